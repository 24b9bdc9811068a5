// The story's pictures: looking a picture up by base name in an archive, and the two composers
// that build the stage picture from the GRP and CHR/CHL codes.
#pragma once

class IArchive;
namespace DxDraw {
class DxSurface32;
}

// "name.jpg", ".tif", ".png" then ".bmp", the first the archive holds, decoded (count 1). None:
// null when quiet, else the "file not found" error. One that does not decode is always an error.
DxDraw::DxSurface32* LoadScriptImage(IArchive* archive, const char16_t* name, int quiet);
// The first length units of text (-1: all of it) and a NUL, in a new[] array.
char16_t* DuplicateWideString(const char16_t* text, int length);
// A GRP code of 7 or 9 characters onto StageSurface: the base and each overlay in turn.
void ComposeGrpImage(const char16_t* code);
// A character code onto StageSurface; kind is the command's, 3 CHR or 4 CHL.
void DrawCharacterCode(const char16_t* code, int kind);
