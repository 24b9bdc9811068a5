// The real backend: SDL's audio callback pulls the mix. SDL converts to the hardware's format.
//
// SDL is loaded when sound starts, not with the program: it and the libraries it needs take
// milliseconds to map. LoadSdlAhead has that done on a thread of its own while the program
// does other things; the loading has no effect of its own, SDL starts only when a device opens.
#include "platform/audio/audio_device.h"

#include <SDL.h>

#include <cstdio>
#include <dlfcn.h>
#include <future>
#include <mutex>

namespace {

struct SdlFunctions {
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
};

// The library's functions, or null when it cannot be loaded; loaded once and kept.
const SdlFunctions* Sdl()
{
    static std::once_flag once;
    static SdlFunctions functions;
    static const SdlFunctions* loaded = nullptr;
    std::call_once(once, [] {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            // The game goes on without sound, as without a device, but says why.
            const char* why = dlerror();
            std::fprintf(stderr, "no sound: %s\n", why ? why : "libSDL2-2.0.so.0 cannot be loaded");
            return;
        }
        bool all = true;
        const auto find = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            all = all && function;
        };
        find(functions.SetHint, "SDL_SetHint");
        find(functions.InitSubSystem, "SDL_InitSubSystem");
        find(functions.QuitSubSystem, "SDL_QuitSubSystem");
        find(functions.OpenAudioDevice, "SDL_OpenAudioDevice");
        find(functions.CloseAudioDevice, "SDL_CloseAudioDevice");
        find(functions.PauseAudioDevice, "SDL_PauseAudioDevice");
        if (all)
            loaded = &functions;
        else
            std::fprintf(stderr, "no sound: libSDL2-2.0.so.0 lacks a function the game needs\n");
    });
    return loaded;
}

// A power of two near 10 ms of output: 512 at 44.1 kHz, 256 at 22.05 kHz, 128 at 11.025 kHz.
uint32_t CallbackFramesFor(uint32_t rate)
{
    uint32_t frames = 16;
    while (frames * 2 <= rate / 80)
        frames *= 2;
    return frames;
}

class SdlAudioDevice final : public AudioDevice {
public:
    SdlAudioDevice(uint32_t rate, uint32_t frames) : AudioDevice(rate, frames) {}

    bool Open()
    {
        SDL_AudioSpec want {};
        want.freq = int(Rate());
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = uint16_t(CallbackFrames());
        want.callback = &SdlAudioDevice::Callback;
        want.userdata = this;
        SDL_AudioSpec have {};
        id_ = Sdl()->OpenAudioDevice(nullptr, 0, &want, &have, 0);
        return id_ != 0;
    }

    ~SdlAudioDevice() override
    {
        // Closing waits for a running callback, so the mixer is idle before the buffers go.
        if (id_)
            Sdl()->CloseAudioDevice(id_);
        Sdl()->QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    static void Callback(void* self, Uint8* stream, int length)
    {
        static_cast<SdlAudioDevice*>(self)->Render(reinterpret_cast<int16_t*>(stream), uint32_t(length) / 4);
    }

    void SetRunning(bool running) override { Sdl()->PauseAudioDevice(id_, running ? 0 : 1); }

    SDL_AudioDeviceID id_ = 0;
};

} // namespace

AudioDevice* AudioDevice::OpenSdl(uint32_t rate)
{
    const SdlFunctions* sdl = Sdl();
    if (!sdl || rate < DSBFREQUENCY_MIN || rate > DSBFREQUENCY_MAX)
        return nullptr;
    // The application keeps SIGINT and SIGTERM for itself.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    auto* device = new SdlAudioDevice(rate, CallbackFramesFor(rate));
    if (!device->Open()) {
        device->Release();
        return nullptr;
    }
    return device;
}

void AudioDevice::LoadSdlAhead()
{
    // Waited for at exit, if nothing waited before.
    static std::future<void> loading = std::async(std::launch::async, [] { Sdl(); });
}
