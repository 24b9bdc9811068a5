// The buffers and the mixer shared by every backend, and the offline device.
#include "platform/audio/audio_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// 1.0 in 32.32 fixed point. A step of exactly this moves one source frame per output frame, which
// lets MixFrames skip interpolation.
constexpr uint64_t One = uint64_t(1) << 32;

// Rounds to nearest, so 1.0 gives 65536 and 0.5 gives 32768.
int32_t ToFixed16(double gain) { return int32_t(std::lround(gain * 65536.0)); }

// A passing format has an nBlockAlign of 1 to 4, so later divisions by it never meet zero.
// nAvgBytesPerSec is not looked at here; SetFormat checks it separately.
bool ValidFormat(const WAVEFORMATEX& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2)
        && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16)
        && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 && f.nSamplesPerSec >= DSBFREQUENCY_MIN
        && f.nSamplesPerSec <= DSBFREQUENCY_MAX;
}

} // namespace

double AttenuationGain(int32_t attenuation)
{
    if (attenuation <= DSBVOLUME_MIN)
        return 0.0;
    if (attenuation >= 0)
        return 1.0;
    // Dividing by 100 gives dB and by 20 more the amplitude exponent: -600 is 10^-0.3, about 0.50.
    return std::pow(10.0, attenuation / 2000.0);
}

// ---- buffers ----

AudioBuffer::AudioBuffer(AudioDevice* device, bool primary) : device_(device), primary_(primary) {}

// Call with the device mutex held, as the mixer reads both gains. Every factor is at most 1.0,
// which keeps the gains within the 65536 that MixFrames relies on.
void AudioBuffer::UpdateGains(double master)
{
    double g = AttenuationGain(volume_) * master;
    // Pan only quietens the far side. With pan 1000, full volume and master 1.0, the left gets
    // 10^-0.5 (20724) and the right stays at 65536.
    gainLeft_ = ToFixed16(g * AttenuationGain(std::min(0, -pan_)));
    gainRight_ = ToFixed16(g * AttenuationGain(std::min(0, pan_)));
}

HRESULT AudioBuffer::GetStatus(uint32_t* status)
{
    if (!status)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(device_->mutex_);
    *status = playing_ ? (DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0)) : 0;
    return DS_OK;
}

HRESULT AudioBuffer::Restore() { return DS_OK; }

// One lock at a time per buffer. A later Lock may reallocate staging_, so pointers from an earlier
// one must not be kept.
HRESULT AudioBuffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                          uint32_t* bytes2)
{
    if (primary_ || !part1 || !bytes1)
        return DSERR_INVALIDPARAM;
    *part1 = nullptr;
    *bytes1 = 0;
    if (part2)
        *part2 = nullptr;
    if (bytes2)
        *bytes2 = 0;
    // Counted before the range checks, so a call refused below still uses up a number. The count
    // starts at 1, so a failLockAt of 0 never matches.
    int call = device_->faults_.lockCalls.fetch_add(1) + 1;
    if (call == device_->faults_.failLockAt.load())
        return DSERR_INVALIDCALL;
    uint32_t size = uint32_t(ring_.size());
    if (locked_ || offset >= size || bytes == 0 || bytes > size)
        return DSERR_INVALIDPARAM;
    // In a 1000-byte ring, offset 900 with 300 bytes gives a first part of 100 and a second of 200
    // from the ring's start.
    uint32_t first = std::min(bytes, size - offset);
    uint32_t second = bytes - first;
    if (second && (!part2 || !bytes2))
        return DSERR_INVALIDPARAM;
    staging_.resize(bytes);
    {
        std::lock_guard lock(device_->mutex_);
        // Starting from the ring's bytes means that whatever the caller leaves unwritten goes back
        // unchanged at Unlock.
        std::memcpy(staging_.data(), ring_.data() + offset, first);
        std::memcpy(staging_.data() + first, ring_.data(), second);
    }
    locked_ = true;
    lockOffset_ = offset;
    *part1 = staging_.data();
    *bytes1 = first;
    if (second) {
        *part2 = staging_.data() + first;
        *bytes2 = second;
    }
    return DS_OK;
}

// The sizes may be smaller than those locked; only that many bytes are copied back. part2 is
// checked only when bytes2 is nonzero, so it may be null otherwise. A refused call leaves the
// buffer locked.
HRESULT AudioBuffer::Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2)
{
    if (!locked_ || part1 != staging_.data() || size_t(bytes1) + bytes2 > staging_.size()
        || (bytes2 && part2 != staging_.data() + bytes1))
        return DSERR_INVALIDPARAM;
    uint32_t size = uint32_t(ring_.size());
    uint32_t first = std::min(bytes1, size - lockOffset_);
    {
        std::lock_guard lock(device_->mutex_);
        std::memcpy(ring_.data() + lockOffset_, staging_.data(), first);
        std::memcpy(ring_.data(), staging_.data() + bytes1, bytes2);
    }
    locked_ = false;
    return DS_OK;
}

HRESULT AudioBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write)
{
    if (primary_)
        return DSERR_INVALIDCALL;
    if (device_->faults_.position != DS_OK)
        return device_->faults_.position;
    std::lock_guard lock(device_->mutex_);
    uint32_t align = format_.nBlockAlign;
    // The upper half of position_ is the whole frame. The fraction is dropped, so the cursor lies
    // on a frame boundary.
    uint32_t frame = uint32_t(position_ >> 32);
    if (play)
        *play = frame * align;
    if (write) {
        // Source frames used by one callback, rounded up: 441 output frames at 44100 Hz use 220.5
        // frames of a 22050 Hz buffer, so the write cursor is 221 ahead.
        uint64_t ahead = (uint64_t(device_->callbackFrames_) * rate_ + device_->rate_ - 1) / device_->rate_;
        *write = uint32_t((frame + ahead) % frames_) * align;
    }
    return DS_OK;
}

HRESULT AudioBuffer::SetCurrentPosition(uint32_t offset)
{
    if (primary_)
        return DSERR_INVALIDCALL;
    std::lock_guard lock(device_->mutex_);
    if (offset >= ring_.size())
        return DSERR_INVALIDPARAM;
    // Rounds down to a whole frame and clears the fraction: offset 10 with 4-byte frames is frame
    // 2.
    position_ = uint64_t(offset / format_.nBlockAlign) << 32;
    return DS_OK;
}

HRESULT AudioBuffer::Play(uint32_t flags)
{
    if (primary_) {
        // Called without the device mutex. The audio callback takes that mutex in Render, so a
        // backend that waits for its callback would deadlock if it were held here.
        device_->SetRunning(true);
        return DS_OK;
    }
    std::lock_guard lock(device_->mutex_);
    // position_ is left alone, so playback resumes where Stop left it. A one-shot buffer that ran
    // out was put back to 0 and starts over.
    playing_ = true;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

HRESULT AudioBuffer::Stop()
{
    if (primary_) {
        device_->SetRunning(false);
        return DS_OK;
    }
    std::lock_guard lock(device_->mutex_);
    playing_ = false;
    return DS_OK;
}

HRESULT AudioBuffer::SetVolume(int32_t attenuation)
{
    if (attenuation < DSBVOLUME_MIN || attenuation > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    if (primary_) {
        {
            // This scope must end before SetMaster, which locks the same non-recursive mutex.
            std::lock_guard lock(device_->mutex_);
            volume_ = attenuation;
        }
        device_->SetMaster(attenuation);
        return DS_OK;
    }
    std::lock_guard lock(device_->mutex_);
    volume_ = attenuation;
    UpdateGains(device_->master_);
    return DS_OK;
}

HRESULT AudioBuffer::GetVolume(int32_t* attenuation)
{
    if (!attenuation)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(device_->mutex_);
    *attenuation = volume_;
    return DS_OK;
}

HRESULT AudioBuffer::SetPan(int32_t pan)
{
    if (primary_)
        return DSERR_INVALIDCALL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(device_->mutex_);
    pan_ = pan;
    UpdateGains(device_->master_);
    return DS_OK;
}

HRESULT AudioBuffer::SetFrequency(uint32_t rate)
{
    if (primary_)
        return DSERR_INVALIDCALL;
    // Zero returns to the rate the buffer was created with.
    if (rate == 0)
        rate = format_.nSamplesPerSec;
    if (rate < DSBFREQUENCY_MIN || rate > DSBFREQUENCY_MAX)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(device_->mutex_);
    // MixInto works out its step from rate_ on each call, so the new pitch starts with the next
    // chunk and the cursor does not jump.
    rate_ = rate;
    return DS_OK;
}

HRESULT AudioBuffer::GetFormat(WAVEFORMATEX* format)
{
    if (!format)
        return DSERR_INVALIDPARAM;
    *format = format_;
    return DS_OK;
}

// The format is only recorded for GetFormat; Render goes on producing 16-bit stereo at the
// device's rate. Until a call succeeds, the primary buffer reports an all-zero format.
HRESULT AudioBuffer::SetFormat(const WAVEFORMATEX* format)
{
    if (!primary_)
        return DSERR_INVALIDCALL;
    if (device_->faults_.primaryFormat != DS_OK)
        return device_->faults_.primaryFormat;
    if (!format || !ValidFormat(*format) || format->nAvgBytesPerSec != format->nBlockAlign * format->nSamplesPerSec)
        return DSERR_BADFORMAT;
    format_ = *format;
    return DS_OK;
}

void AudioBuffer::Release()
{
    // device_ is null when the device was destroyed first. Otherwise Unlink waits for the mutex,
    // so no mix can still be using the buffer when it is deleted.
    if (device_)
        device_->Unlink(this);
    delete this;
}

namespace {

// One buffer's frames into the accumulator; the format is fixed per instantiation so that the
// inner loops stay tight. Returns false when a one-shot buffer reached its end. Gains are at
// most 1.0 (65536), so a sample times a gain fits in 32 bits.
template <int Channels, int Bits>
bool MixFrames(const uint8_t* ring, uint32_t ringFrames, uint64_t& position, uint64_t step, bool looping,
               int32_t gl, int32_t gr, int32_t* acc, uint32_t frames)
{
    auto at = [ring](uint32_t i, int c) -> int32_t {
        if constexpr (Bits == 8) {
            // 8-bit samples are unsigned around 128; this brings them to the 16-bit scale, 0 to
            // -32768 and 255 to 32512.
            return (int32_t(ring[size_t(i) * Channels + size_t(c)]) - 128) * 256;
        } else {
            int16_t s;
            std::memcpy(&s, ring + (size_t(i) * Channels + size_t(c)) * 2, 2);
            return s;
        }
    };
    const uint64_t end = uint64_t(ringFrames) << 32;
    uint32_t k = 0;
    if (step == One) {
        // Equal rates: a straight copy with gain, in runs up to the ring's end.
        while (k < frames) {
            uint32_t i = uint32_t(position >> 32);
            uint32_t n = std::min(frames - k, ringFrames - i);
            int32_t* __restrict out = acc + 2 * size_t(k);
            if constexpr (Bits == 16) {
                // The ring's bytes are 16-bit aligned (a vector of bytes from operator new).
                const int16_t* __restrict in = reinterpret_cast<const int16_t*>(ring) + size_t(i) * Channels;
                for (uint32_t j = 0; j < n; ++j) {
                    int32_t l = in[Channels * j];
                    // For mono the index is the same as the left one, so both sides get the one
                    // channel.
                    int32_t r = in[Channels * j + Channels - 1];
                    // Adding 0x8000 rounds to nearest: sample 3 at gain 32768 gives 2, not 1.
                    out[2 * j] += (l * gl + 0x8000) >> 16;
                    out[2 * j + 1] += (r * gr + 0x8000) >> 16;
                }
            } else {
                for (uint32_t j = 0; j < n; ++j) {
                    int32_t l = at(i + j, 0);
                    int32_t r = Channels == 2 ? at(i + j, 1) : l;
                    out[2 * j] += (l * gl + 0x8000) >> 16;
                    out[2 * j + 1] += (r * gr + 0x8000) >> 16;
                }
            }
            k += n;
            position += uint64_t(n) << 32;
            if (position >= end) {
                if (!looping) {
                    // Rewound so that the next Play starts from the first frame.
                    position = 0;
                    return false;
                }
                // The run stops at the ring's end, so position passes end by less than a frame.
                // Subtracting keeps that fraction, which can be left over from a time at another
                // rate.
                position -= end;
            }
        }
        return true;
    }
    for (; k < frames; ++k) {
        // Linear between this frame and the next; past the end of a one-shot buffer, silence.
        uint32_t i = uint32_t(position >> 32);
        uint32_t j = i + 1 == ringFrames ? 0 : i + 1;
        // The top 16 bits of the fraction. It is 64-bit because a sample difference of up to 65535
        // times it would overflow 32 bits.
        int64_t frac = int64_t((position >> 16) & 0xFFFF);
        bool next = j != 0 || looping;
        int32_t l = at(i, 0);
        int32_t l1 = next ? at(j, 0) : 0;
        // From 100 towards 200 at a quarter of the way (frac 0x4000), this gives 125.
        l += int32_t(((l1 - l) * frac) >> 16);
        int32_t r = l;
        if constexpr (Channels == 2) {
            r = at(i, 1);
            int32_t r1 = next ? at(j, 1) : 0;
            r += int32_t(((r1 - r) * frac) >> 16);
        }
        acc[2 * k] += int32_t((l * gl + 0x8000) >> 16);
        acc[2 * k + 1] += int32_t((r * gr + 0x8000) >> 16);
        position += step;
        if (position >= end) {
            if (!looping) {
                position = 0;
                return false;
            }
            // A remainder and not a subtraction, since one step can cross a short ring several
            // times: with 2 frames and a step of 5, frame 1 goes to 6 and then to 0.
            position %= end;
        }
    }
    return true;
}

} // namespace

// A buffer at 22050 Hz on a 44100 Hz device steps half a frame per output frame; equal rates give
// exactly One. The position advances through the reference passed to MixFrames, so successive
// chunks join up.
void AudioBuffer::MixInto(int32_t* acc, uint32_t frames, uint32_t deviceRate)
{
    if (!playing_ || frames_ == 0)
        return;
    const uint64_t step = (uint64_t(rate_) << 32) / deviceRate;
    auto mix = format_.nChannels == 2 ? (format_.wBitsPerSample == 8 ? MixFrames<2, 8> : MixFrames<2, 16>)
                                      : (format_.wBitsPerSample == 8 ? MixFrames<1, 8> : MixFrames<1, 16>);
    if (!mix(ring_.data(), frames_, position_, step, looping_, gainLeft_, gainRight_, acc, frames))
        playing_ = false;
}

// ---- the device ----

AudioDevice::AudioDevice(uint32_t rate, uint32_t callbackFrames) : rate_(rate), callbackFrames_(callbackFrames) {}

AudioDevice::~AudioDevice()
{
    std::lock_guard lock(mutex_);
    // Surviving buffers are detached so that their Release skips Unlink. Their calls that lock the
    // device's mutex need a living device.
    for (AudioBuffer* b : buffers_)
        b->device_ = nullptr;
    if (primary_)
        primary_->device_ = nullptr;
}

void AudioDevice::Release() { delete this; }

AudioDevice* AudioDevice::NewOffline(uint32_t rate)
{
    if (rate < DSBFREQUENCY_MIN || rate > DSBFREQUENCY_MAX)
        return nullptr;
    // About 10 ms a "callback", as the SDL backend asks for.
    return new AudioDevice(rate, std::max<uint32_t>(1, rate / 100));
}

HRESULT AudioDevice::SetCooperativeLevel(HWND, uint32_t) { return faults_.cooperativeLevel; }

HRESULT AudioDevice::CreateSoundBuffer(const DSBUFFERDESC* desc, AudioBuffer** out)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!desc || desc->dwSize != DSBUFFERDESC_SIZE)
        return DSERR_INVALIDPARAM;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        if (faults_.primaryBuffer != DS_OK)
            return faults_.primaryBuffer;
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(mutex_);
        // One primary buffer at a time; releasing it clears primary_ and allows another.
        if (primary_)
            return DSERR_INVALIDCALL;
        primary_ = new AudioBuffer(this, true);
        *out = primary_;
        return DS_OK;
    }
    if (faults_.createBuffer != DS_OK)
        return faults_.createBuffer;
    const WAVEFORMATEX* f = desc->lpwfxFormat;
    if (!f || !ValidFormat(*f))
        return DSERR_BADFORMAT;
    uint32_t bytes = desc->dwBufferBytes;
    // Whole frames only. With the minimum size this leaves at least one frame, so the modulo by
    // frames_ in GetCurrentPosition is defined.
    if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX || bytes % f->nBlockAlign != 0)
        return DSERR_INVALIDPARAM;
    auto* buffer = new AudioBuffer(this, false);
    buffer->format_ = *f;
    // Silence is the midpoint 0x80 for unsigned 8-bit samples and 0 for 16-bit ones.
    buffer->ring_.assign(bytes, f->wBitsPerSample == 8 ? 0x80 : 0);
    buffer->frames_ = bytes / f->nBlockAlign;
    buffer->rate_ = f->nSamplesPerSec;
    // The mixer cannot see the buffer until it is in buffers_, so only the gains, which need
    // master_, and the insertion are locked.
    std::lock_guard lock(mutex_);
    buffer->UpdateGains(master_);
    buffers_.push_back(buffer);
    *out = buffer;
    return DS_OK;
}

void AudioDevice::Unlink(AudioBuffer* buffer)
{
    std::lock_guard lock(mutex_);
    if (buffer == primary_)
        primary_ = nullptr;
    std::erase(buffers_, buffer);
}

void AudioDevice::SetMaster(int32_t attenuation)
{
    std::lock_guard lock(mutex_);
    master_ = AttenuationGain(attenuation);
    // Each buffer's gains have the master folded in, so all must be recomputed when it changes.
    for (AudioBuffer* b : buffers_)
        b->UpdateGains(master_);
}

void AudioDevice::Render(int16_t* out, uint32_t frames)
{
    constexpr uint32_t Chunk = 512;
    int32_t acc[2 * Chunk];
    // Held for the whole request, so buffer calls wait and every chunk is mixed with the same
    // settings.
    std::lock_guard lock(mutex_);
    while (frames) {
        // A request for 1200 frames is mixed as 512, 512 and 176.
        uint32_t n = std::min(frames, Chunk);
        std::fill(acc, acc + 2 * n, 0);
        for (AudioBuffer* b : buffers_)
            b->MixInto(acc, n, rate_);
        for (uint32_t k = 0; k < 2 * n; ++k)
            out[k] = int16_t(std::clamp(acc[k], -32768, 32767));
        // Sums stay in 32 bits until here, so loud buffers can cancel out before the clamp; 30000
        // plus 10000 ends as 32767.
        out += 2 * n;
        frames -= n;
    }
}
