// The game session: the title screen with its buttons, the brand logo before the first
// session, the extras menu, and one pass from the title (or a slot load) through the story.
#pragma once

#include <cstdint>

namespace DxDraw {
class DxSprite;
class DxSurface32;
}

// 1 when the player chose to skip the prologue on the title screen.
extern int32_t PrologueSkipAnswer;

// 0 end the program, 1 show the title again, 2 + n load slot index n.
int RunGameSession(const char16_t* scriptPath, int mode);
// What the end of the running session writes, for an end of the program that cannot unwind to
// it (the display went away). Nothing outside a session.
void EndSessionAtOnce();
// -1 show the title again, 0 exit, 1 new game, 2 + n load slot index n.
int RunTitleScreen();
void ShowBrandLogo();
// The debug window over the running session; a label it asks for is jumped to at the story's
// next wait. Nothing outside a session.
void ShowSessionVariables();
void RunExtrasMenu(DxDraw::DxSurface32* titlePicture, DxDraw::DxSprite* background);
