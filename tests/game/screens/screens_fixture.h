// The screens on the real frame: a folder archive of generated pictures and config.xml as the
// script archive, a generated parts picture, the sound calls logged, boxes answered by script,
// and the screen's pixels read back (and written as PNG for a look).
#pragma once

#include "../frame/frame_fixture.h"

#include "dxdraw/surface/surface.h"
#include "game/stage/sound_front.h"
#include "lib/archive.h"
#include "platform/message_box.h"
#include "support/temp_dir.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace screenstest {

// 0xRRGGBB of a solid colour block test pictures use.
inline QColor Rgb(uint32_t c) { return QColor(int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)); }

class ScreensTest : public frametest::FrameFixture {
protected:
    void SetUp() override
    {
        frametest::FrameFixture::SetUp();
        pump.frameMs = 16;
        std::filesystem::create_directories(dir.Path() / "title");
        SetSoundCallObserver([this](const SoundCall& call) {
            const std::u16string channel(1, char16_t(u'0' + call.channel));
            if (call.kind == SoundCall::Play)
                sounds.push_back(u"play " + channel + u" " + call.path);
            else if (call.kind == SoundCall::Stop)
                sounds.push_back(u"stop " + channel);
        });
    }
    void TearDown() override
    {
        SetSoundCallObserver({});
        for (auto& record : SoundChannelRecord)
            record.name.clear();
        if (ScriptArchive)
            ScriptArchive->Release();
        ScriptArchive = nullptr;
        if (SystemImage)
            SystemImage->Release();
        SystemImage = nullptr;
        AlbumList.reset();
        frametest::FrameFixture::TearDown();
    }

    // The folder becomes the script archive; call after writing every file.
    void OpenArchive()
    {
        ScriptArchive = OpenDirArchive((dir.Path().u16string() + u"/").c_str());
        ASSERT_NE(ScriptArchive, nullptr);
    }

    void WriteText(const std::string& name, const std::string& text) { dir.Write(name, text); }

    // A picture of one colour, with optional blocks of other colours (x, y, w, h, colour; a
    // colour with opacity in its top byte, 0 meaning opaque).
    struct Block {
        int x, y, w, h;
        uint32_t colour;
    };
    void WritePicture(const std::string& name, int w, int h, uint32_t colour, const std::vector<Block>& blocks = {},
                      bool alpha = false)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(alpha ? QColor(0, 0, 0, 0) : Rgb(colour));
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const Block& b : blocks) {
            QColor c = Rgb(b.colour);
            if (b.colour >> 24)
                c.setAlpha(int(b.colour >> 24));
            painter.fillRect(b.x, b.y, b.w, b.h, c);
        }
        painter.end();
        const std::filesystem::path path = dir.Path() / (name + ".png");
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    }

    // A picture made in memory (count 1) standing for the parts picture.
    void MakeSystemImage(const std::vector<Block>& blocks)
    {
        auto* surface = static_cast<DxDraw::DxSurface32*>(CreateSurface(32));
        ASSERT_EQ(surface->Create(800, 808), 1);
        surface->Fill(nullptr, 0x202020, 255);
        for (const Block& b : blocks) {
            RECT r{b.x, b.y, b.x + b.w, b.y + b.h};
            surface->Fill(&r, b.colour, 255);
        }
        SystemImage = surface;
    }

    // 0xRRGGBB on the screen's back buffer.
    uint32_t Pixel(int x, int y) const
    {
        const uint8_t* p = screen->BackBuffer()->PixelAddress(x, y);
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    // The screen as a PNG in the build's temp folder, for a look by eye.
    void SaveScreen(const std::string& name) const
    {
        QImage image(800, 600, QImage::Format_RGB32);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                image.setPixel(x, y, 0xFF000000u | Pixel(x, y));
        const char* folder = std::getenv("SCREENS_PNG_DIR");
        if (folder)
            image.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"), "PNG");
    }

    // A click of a button (0 left, 1 right) at (x, y): moved there, down on frame f, up on f + 1.
    void ClickAt(int f, int x, int y, int button = 0)
    {
        CursorAt(f, x, y);
        ButtonAt(f, button, true);
        ButtonAt(f + 1, button, false);
    }
    void CheckAt(int f, std::function<void()> check) { pump.At(f, std::move(check)); }

    TempDir dir;
    std::vector<std::u16string> sounds;
    MessageBoxScript boxes;
};

}  // namespace screenstest
