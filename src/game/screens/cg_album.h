// The CG album: pages of thumbnails of the event pictures seen in any game; an unlocked one
// shows its composed pictures one after the other.
#pragma once

// Modal until the player leaves; a ScriptException from a frame is thrown on after the views
// are gone.
void RunCgAlbum();
// Shows one composed picture until a click: 1 after a left click, 0 after a right click.
int ShowCgImage(const char16_t* code);
