/*
 * Looks up a story picture by base name in an archive, decodes it into a surface and blends
 * pictures onto StageSurface at places worked out from a command's code string. Both composers cut
 * the code into fields, build one file name per layer and pass each to DrawStagePicture, which
 * loads it, blits it and gives it up again. Nothing here shows the result or touches the stage
 * flags or records; that stays with the caller. A missing layer brings up a message box and the
 * remaining layers are still drawn, while a JPEG, TIFF or BMP that is found but does not decode
 * raises an exception.
 */
#include "game/stage/stage_pictures.h"

#include "dxdraw/pictures/pictures.h"
#include "game/globals.h"
#include "game/stage/stage.h"
#include "game/stage_state.h"
#include "game/system_config.h"
#include "lib/archive.h"
#include "lib/exception.h"
#include "platform/message_box.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr const char16_t* Source = u"script/scr_gui";

// The blocks from the archive reader and the DIB converters are given back with free, so a plain
// unique_ptr with its delete would not match.
struct FreeBytes {
    void operator()(void* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<void, FreeBytes>;

[[noreturn]] void DecodeError(const char16_t* format, const std::u16string& name)
{
    RaiseException(Source, __LINE__, 0, format, name.c_str());
}

// The surface of a DIB block, or null when the block is not a picture.
DxDraw::DxSurface32* FromDibBlock(const void* dib, size_t size)
{
    // A failed conversion arrives here as null, so callers pass the block on unchecked and test
    // just the surface they get back.
    if (!dib)
        return nullptr;
    auto* surface = static_cast<DxDraw::DxSurface32*>(CreateSurface(32));
    if (surface && !surface->FromDib(static_cast<const BITMAPINFOHEADER*>(dib), nullptr, size)) {
        surface->Release();
        return nullptr;
    }
    return surface;
}

DxDraw::DxSurface32* DecodeEntry(IArchive* archive, const std::u16string& entry, const std::u16string& ext,
                                 const char16_t* name)
{
    // The archive loader reads and decodes PNG itself, so this case leaves before the entry's
    // bytes are read here.
    if (ext == u".png")
        return LoadSurfaceArchive_Dx(archive, entry.c_str());
    size_t size = 0;
    Bytes bytes{ReadArchiveFile(archive, entry.c_str(), nullptr, &size)};
    const auto* data = static_cast<const uint8_t*>(bytes.get());
    // The JPEG and TIFF decoders are given a 32-bit length. A larger entry is clamped, since a
    // plain cast would wrap to a small number; BMP gets the full size.
    const uint32_t length = size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
    if (ext == u".jpg") {
        DxDraw::DxSurface32* surface = data ? LoadJpegImage(data, length) : nullptr;
        if (!surface)
            DecodeError(u"Script Error: JPEG decode error '%s'.", name);
        return surface;
    }
    size_t dibSize = 0;
    if (ext == u".tif") {
        Bytes dib{data ? TiffToDib(data, length, &dibSize) : nullptr};
        DxDraw::DxSurface32* surface = FromDibBlock(dib.get(), dibSize);
        if (!surface)
            DecodeError(u"Script Error: TIFF decode error '%s'.", name);
        return surface;
    }
    Bytes dib{data ? BmpToDib(data, size, &dibSize) : nullptr};
    DxDraw::DxSurface32* surface = FromDibBlock(dib.get(), dibSize);
    if (!surface)
        DecodeError(u"Script Error: BMP decode error '%s'.", name);
    return surface;
}

// Draws one picture of a composition at (x, y); a missing one is reported and left out.
void DrawStagePicture(const std::u16string& name, int x, int y, const char16_t* label)
{
    DxDraw::DxSurface32* picture = LoadScriptImage(ScriptArchive, name.c_str(), 1);
    if (!picture) {
        const std::u16string text = std::u16string(label) + u":画像ファイル " + name + u" がありません。";
        MessageBoxW(MainWindow, text.c_str(), u"エラー", MB_OK);
        return;
    }
    if (StageSurface) {
        BlitParams params;
        params.flags = BlitFlagSourceAlpha;
        StageSurface->Blt(x, y, picture, nullptr, nullptr, &params);
    }
    // The loader's one reference is given up here, also when there was no StageSurface to draw on.
    picture->Release();
}

// Field [at, at + 2) of a character code; "00" where the code is too short.
std::u16string Field(const std::u16string& code, size_t at)
{
    // A half field counts as missing: "A012" has 4 units, so the field at 3 needs 5 and reads as
    // "00".
    if (code.size() < at + 2)
        return u"00";
    return code.substr(at, 2);
}

}  // namespace

DxDraw::DxSurface32* LoadScriptImage(IArchive* archive, const char16_t* name, int quiet)
{
    static const char16_t* const extensions[] = {u".jpg", u".tif", u".png", u".bmp"};
    for (const char16_t* ext : extensions) {
        const std::u16string entry = std::u16string(name) + ext;
        if (ResourceExists(archive, entry.c_str()))
            return DecodeEntry(archive, entry, ext, name);
    }
    if (quiet)
        return nullptr;
    RaiseException(Source, __LINE__, 0, u"Script Error: file not found '%s'.", name);
}

char16_t* DuplicateWideString(const char16_t* text, int length)
{
    // A length of 0 or more is copied exactly, without stopping at a NUL, so text must hold that
    // many units; just a negative one measures the text.
    const size_t n = length < 0 ? std::char_traits<char16_t>::length(text) : size_t(length);
    auto* copy = new char16_t[n + 1];
    std::char_traits<char16_t>::copy(copy, text, n);
    copy[n] = 0;
    return copy;
}

void ComposeGrpImage(const char16_t* codeText)
{
    const std::u16string code = codeText ? codeText : u"";
    if (!GrpCodeComposes(code))
        return;
    // The length check above keeps this from going below zero. "E010203" has the prefix "E01" and
    // 4 layers: the base is "E010000", then come "E010200" and "E010003", each "0" adding no
    // overlay.
    const size_t layers = code.size() - 3;
    const std::u16string prefix = code.substr(0, 3);
    DrawStagePicture(prefix + std::u16string(layers, u'0'), 0, 0, u"GRP");
    for (size_t i = 0; i < layers; ++i) {
        const char16_t c = code[3 + i];
        if (c == u'0')
            continue;
        std::u16string name = prefix + std::u16string(layers, u'0');
        name[3 + i] = c;
        DrawStagePicture(name, 0, 0, u"GRP");
    }
}

// "A012034" draws the background "H010000", the body "A002000" and the face "A000034", in that
// order, as each is blended over the ones before. A field of "00" draws nothing.
void DrawCharacterCode(const char16_t* codeText, int kind)
{
    const std::u16string code = codeText ? codeText : u"";
    if (code.empty())
        return;
    if (code.size() < 7)
        DebugPrintf(u"short character code '%s': missing fields count as 00", code.c_str());
    const char16_t* label = kind == 3 ? u"CHR" : u"CHL";
    const std::u16string letter = code.substr(0, 1);
    const std::u16string body = Field(code, 3);
    const std::u16string face = Field(code, 5);
    if (CharacterCodeHasBackground(code))
        DrawStagePicture(u"H" + Field(code, 1) + u"0000", 0, 0, label);
    // Upper case is just for the position lookup; the picture names keep the letter as it was
    // written.
    char16_t key = letter[0];
    if (key >= u'a' && key <= u'z')
        key = char16_t(key - u'a' + u'A');
    int x = 0;
    // The first match wins, so an entry with the key '*' hides those after it in the table.
    // Without a match x stays 0.
    for (const CharPosEntry& entry : kind == 3 ? ChrPositions : ChlPositions) {
        if (entry.key == key || entry.key == u'*') {
            x = entry.x;
            break;
        }
    }
    if (body != u"00")
        DrawStagePicture(letter + u"00" + body + u"00", x, 0, label);
    if (face != u"00")
        DrawStagePicture(letter + u"0000" + face, x, 0, label);
}
