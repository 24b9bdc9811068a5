// The game data of the "system" element of config.xml: the hero's default names, the title
// menu's place, the number of ending stills, the title and album music and the x positions of
// the character pictures.
#pragma once

#include "platform/window_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One x position of a character picture; key is an upper-case letter, '*' for any letter, or 0.
struct CharPosEntry {
    char16_t key;
    int32_t x;
};

extern POINT TitleMenuOrigin;    // the first button of the title screen, the extras menu and the settings popup
extern int32_t EndingStillCount; // stills shown after an ending
extern std::u16string TitleBgm;  // music of the title, the extras menu and the scene replay
extern std::u16string CgModeBgm; // music of the CG album
extern std::vector<CharPosEntry> ChrPositions;  // in document order; the first match wins
extern std::vector<CharPosEntry> ChlPositions;

// Reads config.xml from the script archive and fills the globals above and the hero's names of
// CommonData. A missing file, element or attribute is a fatal error naming it.
void LoadSystemConfig();

// The same from the bytes of the document (code page 932).
void LoadSystemConfigFromText(const void* bytes, size_t size);

// The entry made from a pos element's name and x texts.
CharPosEntry MakeCharPosEntry(const std::u16string& name, const std::u16string& x);
