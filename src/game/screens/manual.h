// The four-page manual and the ending stills.
#pragma once

// Modal until closed; a ScriptException from a frame is thrown on after the tear-down.
void ShowManual();
// Each still fades in, stands (the last one longer) or until a click, and fades out; then the
// music fades out. A ScriptException from a frame is thrown on after the tear-down.
void ShowEndingStills();
