// The real backend: SDL's audio callback pulls the mix. SDL converts to the hardware's format.
#include "platform/audio/audio_device.h"

#include <SDL.h>

namespace {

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
        id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        return id_ != 0;
    }

    ~SdlAudioDevice() override
    {
        // Closing waits for a running callback, so the mixer is idle before the buffers go.
        if (id_)
            SDL_CloseAudioDevice(id_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    static void Callback(void* self, Uint8* stream, int length)
    {
        static_cast<SdlAudioDevice*>(self)->Render(reinterpret_cast<int16_t*>(stream), uint32_t(length) / 4);
    }

    void SetRunning(bool running) override { SDL_PauseAudioDevice(id_, running ? 0 : 1); }

    SDL_AudioDeviceID id_ = 0;
};

} // namespace

AudioDevice* AudioDevice::OpenSdl(uint32_t rate)
{
    if (rate < DSBFREQUENCY_MIN || rate > DSBFREQUENCY_MAX)
        return nullptr;
    // The application keeps SIGINT and SIGTERM for itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    auto* device = new SdlAudioDevice(rate, CallbackFramesFor(rate));
    if (!device->Open()) {
        device->Release();
        return nullptr;
    }
    return device;
}
