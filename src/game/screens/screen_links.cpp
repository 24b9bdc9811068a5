/*
 * Gives the screens one picture loader and a pair of sound calls. A picture is searched in the
 * script archive by extension, and the extension that matches picks the decoder. Sounds go to
 * numbered channels at levels worked out from the settings at the time of the call, and are
 * reported as text to an optional observer. The name of the current music is kept between calls,
 * so that asking for it again does not restart it.
 */
#include "game/screens/screen_links.h"

#include "dxdraw/pictures/pictures.h"
#include "dxdraw/surface/surface.h"
#include "game/frame/game_helpers.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/settings.h"
#include "lib/archive.h"
#include "lib/exception.h"
#include "platform/format.h"
#include "sound/sound.h"

#include <cstdlib>

namespace {

ScreenSoundObserver& Observer()
{
    // A local static is built on first use, so it is ready even if called while other static
    // objects are being set up.
    static ScreenSoundObserver observer;
    return observer;
}

void Tell(const std::u16string& event)
{
    if (Observer())
        Observer()(event);
}

std::u16string PlayingMusic;

// The 0..255 level of a channel; music and effects sit ten steps below the voice.
int ChannelLevel(int enabled, int volume, bool voice)
{
    if (!enabled)
        return 0;
    // Fractions are dropped at each division: a volume of 80 gives 204 for the voice and 20 for
    // the others.
    return voice ? volume * 255 / 100 : volume * 255 / 100 / 10;
}

} // namespace

void SetScreenSoundObserver(ScreenSoundObserver observer) { Observer() = std::move(observer); }

DxDraw::DxSurface32* LoadScreenImage(const char16_t* name, int quiet)
{
    static const char16_t* const formats[] = {u"%s.jpg", u"%s.tif", u"%s.png", u"%s.bmp"};
    // The first name that exists ends the search. A .jpg that does not decode is reported, even
    // when quiet, and the .tif is not tried.
    for (const char16_t* format : formats) {
        const std::u16string entry = FormatString16(format, name);
        if (!ScriptArchive || !ResourceExists(ScriptArchive, entry.c_str()))
            continue;
        size_t size = 0;
        std::unique_ptr<void, decltype(&free)> bytes(ReadArchiveFile(ScriptArchive, entry.c_str(), nullptr, &size), &free);
        // Comparing pointers is enough, because format comes from this same array.
        if (format == formats[0]) {
            DxDraw::DxSurface32* jpeg = bytes ? LoadJpegImage(static_cast<const uint8_t*>(bytes.get()), uint32_t(size)) : nullptr;
            if (!jpeg)
                RaiseException(u"script/scr_gui", __LINE__, 0, u"Script Error: JPEG decode error '%s'.", name);
            return jpeg;
        }
        if (format == formats[1]) {
            size_t dibSize = 0;
            std::unique_ptr<void, decltype(&free)> dib(
                bytes ? TiffToDib(static_cast<const uint8_t*>(bytes.get()), uint32_t(size), &dibSize) : nullptr, &free);
            auto* surface = static_cast<DxDraw::DxSurface32*>(CreateSurface(32));
            // One test covers an unread file, a failed decode and a surface that was not made or
            // not filled; only a surface that was made needs a release.
            if (!dib || !surface || !surface->FromDib(static_cast<const BITMAPINFOHEADER*>(dib.get()), nullptr, dibSize)) {
                if (surface)
                    surface->Release();
                RaiseException(u"script/scr_gui", __LINE__, 0, u"Script Error: TIFF decode error '%s'.", name);
            }
            return surface;
        }
        return LoadSurfaceArchive_Dx(ScriptArchive, entry.c_str());
    }
    if (quiet)
        return nullptr;
    RaiseException(u"script/scr_gui", __LINE__, 0, u"Script Error: file not found '%s'.", name);
}

void PlayScreenSound(int channel, const char16_t* name)
{
    const std::u16string text = name ? name : u"";
    if (channel == 0) {
        // The name alone does not decide: music that is no longer playing has to start again.
        if (text == PlayingMusic && SoundIsPlaying(SoundChannelId(0)))
            return;
        SoundStopChannel(0);
        PlayingMusic = text;
        const std::u16string path = u"bgm/" + text + u".ogg";
        Tell(u"play 0 bgm/" + text);
        // With music switched off the stream is still started, at level 0.
        SoundPlayStream(SoundArchive, path.c_str(), 0, 1, 0,
                        VolumeToAttenuation(ChannelLevel(GameSettings.EnableBgm, GameSettings.BgmVolume, false)), 0);
        return;
    }
    SoundStopChannel(channel);
    // Forms a single digit, so the channel must lie in 0 to 9.
    Tell(u"stop " + std::u16string(1, char16_t(u'0' + channel)));
    // Comes after the stop, so a voice that is not played still cuts off the one before it.
    if (channel == 3 && (!GameSettings.EnableVoice || (InputState.held & InputSkipHeld)))
        return;
    const std::u16string folder = channel == 3 ? u"voice/" : u"se/";
    Tell(u"play " + std::u16string(1, char16_t(u'0' + channel)) + u" " + folder + text);
    const int level = channel == 3 ? ChannelLevel(GameSettings.EnableVoice, GameSettings.VoiceVolume, true)
                                   : ChannelLevel(GameSettings.EnableSe, GameSettings.SeVolume, false);
    SoundPlayStream(SoundArchive, (folder + text + u".ogg").c_str(), channel, 0, 0, VolumeToAttenuation(level), 0);
}

void StopScreenSound(int channel)
{
    Tell(u"stop " + std::u16string(1, char16_t(u'0' + channel)));
    SoundStopChannel(channel);
    if (channel == 0)
        PlayingMusic.clear();
}
