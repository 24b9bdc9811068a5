// The stage on the real frame step: a generated SYSTEM picture, a folder of generated story
// pictures as the script archive, a log of the sound calls, queued message-box answers, and
// reads of the screen's pixels.
#pragma once

#include "dxdraw/pictures/picture_writer.h"
#include "dxdraw/surface/surface.h"
#include "game/frame/frame_fixture.h"
#include "game/stage/sound_front.h"
#include "game/stage/stage.h"
#include "game/stage/stage_pictures.h"
#include "game/system_config.h"
#include "game/stage_state.h"
#include "lib/archive.h"
#include "platform/message_box.h"
#include "support/temp_dir.h"

#include <array>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace stagetest {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
// Packs the colour as 0xRRGGBB, the form the surface fills take: SystemFrameColour becomes
// 0xC86432.
inline uint32_t Colour(Rgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// Cells of the generated SYSTEM picture.
constexpr Rgb SystemFrameColour{200, 100, 50};  // the message frame (0,40)-(800,240)
constexpr Rgb BoxFrameColour{40, 160, 90};      // the box and choice frames (72,240)-(656,364)
// Gives a different colour for each i from 0 to 4, from (30, 220, 200) to (190, 220, 80), so a
// pixel tells which button was drawn.
inline Rgb ButtonColour(int i) { return Rgb{uint8_t(30 + 40 * i), 220, uint8_t(200 - 30 * i)}; }

// Pictures written into the script folder.
struct Picture {
    // The order matters: Extension uses the value as an index into its table of names.
    enum Format { Jpg, Png, Bmp, Tif } format;
    std::string name;  // without extension
    Rgb colour;
    RECT opaque;  // Png: the opaque part; the rest is transparent. Others: whole.
};

// Returns the pixels from the top row down, three bytes each, or four with alpha. Outside the
// opaque part the colour stays and just the alpha drops to 0; without alpha the opaque rectangle
// has no effect.
inline std::vector<uint8_t> Rows(const Picture& p, int w, int h, bool alpha)
{
    std::vector<uint8_t> rows;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool in = x >= p.opaque.left && x < p.opaque.right && y >= p.opaque.top && y < p.opaque.bottom;
            rows.push_back(p.colour.r);
            rows.push_back(p.colour.g);
            rows.push_back(p.colour.b);
            if (alpha)
                rows.push_back(in ? 255 : 0);
        }
    return rows;
}

inline std::string Encode(const Picture& p, int w = 800, int h = 600)
{
    using namespace picture_writer;
    switch (p.format) {
    case Picture::Png:
        // The final true goes with the four-byte rows; DumpScreen passes false with three-byte
        // rows.
        return WritePngPixels(uint32_t(w), uint32_t(h), Rows(p, w, h, true), true);
    case Picture::Jpg: {
        JpegSpec spec = PatternJpeg(uint32_t(w), uint32_t(h), JCS_RGB);
        spec.samples = Rows(p, w, h, false);
        // Even at the highest quality JPEG is lossy, so tests compare such a picture with Near
        // instead of ==.
        spec.quality = 100;
        return WriteJpeg(spec);
    }
    case Picture::Tif: {
        TiffSpec spec;
        spec.width = uint32_t(w);
        spec.height = uint32_t(h);
        // At the default height of 600 this splits the picture into 38 strips, the last with 8
        // rows.
        spec.rowsPerStrip = 16;
        spec.rows = Rows(p, w, h, false);
        return WriteTiff(spec);
    }
    case Picture::Bmp: {
        BmpSpec spec;
        spec.width = w;
        spec.height = h;
        spec.bits = 24;
        const uint32_t stride = BmpStride(spec);
        spec.pixels.assign(size_t(stride) * size_t(h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // BMP rows run from the bottom up, so row y goes to h - 1 - y: with 800 x 600 and
                // a stride of 2400, the top row starts at byte 1437600. Pixels are stored blue
                // first.
                uint8_t* px = &spec.pixels[size_t(h - 1 - y) * stride + size_t(x) * 3];
                px[0] = p.colour.b;
                px[1] = p.colour.g;
                px[2] = p.colour.r;
            }
        return WriteBmp(spec);
    }
    }
    return {};
}

inline const char* Extension(Picture::Format f)
{
    static const char* const names[] = {".jpg", ".png", ".bmp", ".tif"};
    return names[f];
}

// The streams started, in order.
inline std::vector<SoundCall> PlayCalls(const std::vector<SoundCall>& calls)
{
    std::vector<SoundCall> out;
    for (const SoundCall& c : calls)
        if (c.kind == SoundCall::Play)
            out.push_back(c);
    return out;
}

// Prepares everything the stage needs but does not build it; a test that wants a stage calls
// BuildStage itself. The SYSTEM picture and the archive belong to the fixture, which releases them
// in TearDown.
class StageTest : public frametest::FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        ClearStageState();
        SettingsChangeFlags = 0;
        GameSettings.EnableBgm = GameSettings.EnableSe = GameSettings.EnableVoice = 1;
        GameSettings.BgmVolume = GameSettings.SeVolume = GameSettings.VoiceVolume = 100;
        GameSettings.BaseColor[0] = GameSettings.BaseColor[1] = GameSettings.BaseColor[2] = 255;
        GameSettings.BaseColor[3] = 255;
        SkipMode = AutoMode = PageShown = 0;
        for (auto& record : SoundChannelRecord)
            record.name.clear();
        MakeSystemImage();
        OpenScripts();
        // Installed last, so the log holds no calls from the set-up.
        SetSoundCallObserver([this](const SoundCall& call) { calls.push_back(call); });
    }
    void TearDown() override
    {
        SetSoundCallObserver({});
        // StageRoot is null when no stage was built. A built stage is taken down before the
        // archive and the SYSTEM picture are released.
        if (StageRoot)
            TearDownStage();
        if (ScriptArchive)
            ScriptArchive->Release();
        ScriptArchive = nullptr;
        if (SystemImage)
            SystemImage->Release();
        SystemImage = nullptr;
        // Tests fill these global tables, so they are emptied for the next one.
        ChrPositions.clear();
        ChlPositions.clear();
        FrameFixture::TearDown();
    }

    void MakeSystemImage()
    {
        SystemImage = static_cast<DxDraw::DxSurface32*>(CreateSurface(32));
        ASSERT_TRUE(SystemImage->Create(800, 808));
        SystemImage->Fill(nullptr, 0x808080, 255);
        SystemImage->FillRect(0, 40, 800, 200, Colour(SystemFrameColour), 255);
        // FillRect takes a width and a height: 584 x 124 from (72, 240) ends at (656, 364).
        SystemImage->FillRect(72, 240, 584, 124, Colour(BoxFrameColour), 255);
        // The five cells stand below each other from y 288 to 408, where the yellow cell begins.
        // What no cell covers stays grey.
        for (int i = 0; i < 5; ++i)
            SystemImage->FillRect(752, 288 + 24 * i, 48, 24, Colour(ButtonColour(i)), 255);
        SystemImage->FillRect(752, 408, 24, 24, 0xFFFF00, 255);
    }

    void OpenScripts()
    {
        // The folder has to exist before it is opened as an archive. Pictures are written into it
        // later, by the tests.
        std::filesystem::create_directories(scripts.Path() / "data");
        ScriptArchive = OpenDirArchive(scripts.File16("data").c_str());
        ASSERT_NE(ScriptArchive, nullptr);
    }

    // Adds the extension itself and encodes at 800 x 600, while WriteBytes takes the full file
    // name and the raw content.
    void Write(const Picture& p) { scripts.Write("data/" + p.name + Extension(p.format), Encode(p)); }
    void WriteBytes(const std::string& name, const std::string& bytes) { scripts.Write("data/" + name, bytes); }

    // (B, G, R, T) of the screen's back buffer.
    const uint8_t* ScreenPixel(int x, int y) const { return screen->BackBuffer()->PixelAddress(x, y); }
    Rgb ScreenRgb(int x, int y) const
    {
        const uint8_t* p = ScreenPixel(x, y);
        // The surface stores blue first, so the bytes are swapped here.
        return Rgb{p[2], p[1], p[0]};
    }
    static Rgb SurfaceRgb(DxDraw::DxSurface* s, int x, int y)
    {
        const uint8_t* p = s->PixelAddress(x, y);
        return Rgb{p[2], p[1], p[0]};
    }

    // The screen as a PNG, to look at.
    void DumpScreen(const std::string& path) const
    {
        std::vector<uint8_t> rows;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                const Rgb c = ScreenRgb(x, y);
                rows.insert(rows.end(), {c.r, c.g, c.b});
            }
        // The temporary stream closes at the end of this statement, so the file is complete on
        // return. Binary mode keeps newline bytes in the PNG unchanged.
        std::ofstream(path, std::ios::binary) << picture_writer::WritePngPixels(800, 600, rows, false);
    }

    std::vector<SoundCall> Plays() const { return PlayCalls(calls); }

    TempDir scripts;
    std::vector<SoundCall> calls;
};

// The two blitter families: the two-pixel one the game draws with, and the one-pixel one that
// the -m switch keeps to. They differ in the rounding of blends.
enum class Blitters { TwoPixel, OnePixel };
inline void UseBlitters(Blitters family) { EnableMmxBlit(family == Blitters::TwoPixel); }
inline void PrintTo(Blitters family, std::ostream* out) { *out << (family == Blitters::TwoPixel ? "two-pixel" : "one-pixel"); }

// The opacity blend without source alpha: source by level / 256 over the rest of the destination.
inline Rgb LevelBlend(Rgb s, Rgb d, int level, Blitters family = Blitters::TwoPixel)
{
    auto mix = [level, family](int a, int b) {
        if (family == Blitters::TwoPixel)
            return uint8_t((a * level + b * (256 - level)) >> 8);
        return uint8_t(a * level / 256 + b * (256 - level) / 256);
    };
    return Rgb{mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b)};
}
// The same with an opaque source's alpha: the opacity level x 255 / 256, in 255ths; the two-pixel
// family weighs by that opacity + 1 in 256ths.
inline Rgb LevelAlphaBlend(Rgb s, Rgb d, int level, Blitters family = Blitters::TwoPixel)
{
    const int a = level * 255 / 256;
    auto mix = [a, family](int x, int y) {
        if (family == Blitters::TwoPixel) {
            const int w = a ? a + 1 : 0;
            return uint8_t((x * w + y * (256 - w)) >> 8);
        }
        return uint8_t(a * x / 255 + (255 - a) * y / 255);
    };
    return Rgb{mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b)};
}

// Colours within the rounding of a lossy picture.
inline bool Near(Rgb a, Rgb b, int tolerance)
{
    // The channels widen to int before the subtraction, so a negative difference is handled. A
    // difference equal to the tolerance still passes.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace stagetest
