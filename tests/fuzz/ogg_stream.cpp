// fuzz-link: morun_sound ogg_fixture saf_writer
// Arbitrary bytes played as an Ogg stream by the sound module on an offline device: read through
// the file reader, a folder archive's or a .saf archive's entry reader, decoded by the refills
// the pumps ask for, looping or not, at several block factors and frequencies. The channel
// records must stay consistent after every pump, a stop must free the channel, and a stream
// that ends by itself must end within the time its length allows.
//
// The first four bytes choose: the reader and the loop; the device rate and the block factor;
// the frequency factor; how long to play. With the "mend checksums" bit the Ogg pages get their
// checksums set again, so that changed bytes reach the decoder instead of dropping the page.
#include "fuzz_support.h"
#include "lib/archive.h"
#include "ogg_fixture.h"
#include "platform/text.h"
#include "saf_writer.h"
#include "sound/sound.h"
#include "sound/stream_control.h"

#include <ogg/ogg.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

enum Flags : uint8_t {
    LoopFlag = 1,
    MendChecksums = 2,
    ReaderMask = 0x0C,  // 0 file, 4 folder archive, 8 .saf archive, 12 file again
    StopEarly = 0x10,
    AnyChannel = 0x20,
};

const uint32_t DeviceRates[] = { 44100, 22050, 11025, 8000 };
const int32_t BlockFactors[] = { 1, 2, 4, 64 };
const uint32_t Frequencies[] = { 4096, 2048, 8192, 1, 0, 3000, 65535, 4096 * 48 };

const std::filesystem::path& Folder()
{
    static std::filesystem::path folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path()
            / ("morun-fuzz-ogg-" + std::to_string(getpid()));
        std::filesystem::create_directories(path / "se");
        static std::string removeAtExit;
        removeAtExit = path.string();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return path;
    }();
    return folder;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Sets the checksum of every whole page found in the bytes.
void MendPageChecksums(std::string& bytes)
{
    size_t at = 0;
    while ((at = bytes.find("OggS", at)) != std::string::npos) {
        if (bytes.size() - at < 27)
            break;
        auto* header = reinterpret_cast<unsigned char*>(&bytes[at]);
        size_t segments = header[26];
        size_t headerBytes = 27 + segments;
        if (bytes.size() - at < headerBytes)
            break;
        size_t bodyBytes = 0;
        for (size_t i = 0; i < segments; ++i)
            bodyBytes += header[27 + i];
        if (bytes.size() - at - headerBytes < bodyBytes)
            break;
        ogg_page page { header, long(headerBytes), header + headerBytes, long(bodyBytes) };
        ogg_page_checksum_set(&page);
        at += headerBytes + bodyBytes;
    }
}

// The records the pumps and refills keep for a channel with a stream.
void CheckChannels()
{
    SoundLock();
    for (int i = 0; i < SoundChannelCount; ++i) {
        StreamChannel* c = SoundChannelAt(i);
        if (!c->buffer) {
            FUZZ_CHECK(c->streamId.load() == -1 && c->control == nullptr);
            continue;
        }
        FUZZ_CHECK(c->blockBytes > 0 && c->ringBytes == 8 * c->blockBytes);
        FUZZ_CHECK(c->left <= c->total);
        FUZZ_CHECK(c->writeOffset < c->ringBytes && c->writeOffset % c->blockBytes == 0);
        FUZZ_CHECK(c->refillTrigger < c->ringBytes && (c->refillTrigger + 1) % c->blockBytes == 0);
        FUZZ_CHECK(c->streamId.load() >= 0 && c->control != nullptr);
    }
    SoundUnlock();
}

std::string Seed(uint8_t flags, uint8_t rateAndFactor, uint8_t frequency, uint8_t length, const std::string& ogg)
{
    return std::string { char(flags), char(rateAndFactor), char(frequency), char(length) } + ogg;
}

} // namespace

// libvorbisfile 1.3.7 keeps the serial numbers it met in a list that it does not free when the
// headers of a stream fail to read; nothing outside the library can reach that list. The
// library has no frame pointers, so its frames are known by the library's name alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    using oggfix::EncodeOgg;
    using oggfix::TestSignal;
    std::vector<std::string> seeds;
    const uint32_t lengths[] = { 0, 1, 8, 64, 1000, 12000 };
    for (uint32_t frames : lengths) {
        std::string stereo = EncodeOgg(TestSignal(2, 44100, frames), 2, 44100, 0.0f);
        seeds.push_back(Seed(0, 0x02, 0, 40, stereo));
        seeds.push_back(Seed(LoopFlag | 0x04, 0x00, 0, 60, stereo));
        seeds.push_back(Seed(LoopFlag | MendChecksums | 0x08, 0x21, 1, 30, stereo));
    }
    std::string mono = EncodeOgg(TestSignal(1, 11025, 3000), 1, 11025, 0.0f);
    seeds.push_back(Seed(MendChecksums, 0x12, 5, 80, mono));
    // Two links of different layouts one after the other.
    seeds.push_back(Seed(LoopFlag, 0x02, 0, 80, mono + EncodeOgg(TestSignal(2, 22050, 2000), 2, 22050, 0.0f)));
    fuzz_support::SeedCorpus(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    fuzz_support::QuietOutput quiet;
    const uint8_t flags = data[0];
    const uint32_t rate = DeviceRates[data[1] & 3];
    const int32_t factor = BlockFactors[(data[1] >> 4) & 3];
    const uint32_t frequency = Frequencies[data[2] & 7];
    const uint32_t chunks = data[3];
    std::string ogg(reinterpret_cast<const char*>(data) + 4, size - 4);
    if (flags & MendChecksums)
        MendPageChecksums(ogg);

    const std::filesystem::path& folder = Folder();
    IArchive* archive = nullptr;
    std::u16string name;
    switch (flags & ReaderMask) {
    case 4:
        WriteFile(folder / "se" / "s.ogg", ogg);
        archive = OpenDirArchive(Utf8ToUtf16(folder.string()).c_str());
        name = u"se/s.ogg";
        break;
    case 8: {
        std::string error;
        saf::Entry root = saf::Entry::Folder("", { saf::Entry::Folder("se", { saf::Entry::File("s.ogg", ogg) }) });
        std::string path = (folder / "sound.saf").string();
        FUZZ_CHECK(saf::WriteArchive(root, {}, path, &error));
        archive = OpenArchive(Utf8ToUtf16(path).c_str());
        name = u"se/s.ogg";
        break;
    }
    default:
        WriteFile(folder / "s.ogg", ogg);
        name = Utf8ToUtf16((folder / "s.ogg").string());
        break;
    }
    FUZZ_CHECK((flags & ReaderMask) == 0 || (flags & ReaderMask) == 12 || archive != nullptr);

    SoundSetBlockFactor(factor);
    SoundSetManualPump(true);
    SoundSetDeviceFactory([](uint32_t r) { return AudioDevice::NewOffline(r); });
    SoundConfig config { 1, int32_t(rate), 2, 16, 2, 0, 0 };
    FUZZ_CHECK(SoundInit(nullptr, &config) == 0);

    const int loop = flags & LoopFlag;
    const int channel = (flags & AnyChannel) ? -1 : 2;
    int id = SoundPlayStream(archive, name.c_str(), channel, loop, frequency, -300, 1200);
    CheckChannels();
    if (id >= 0) {
        int index = channel == -1 ? 0 : channel;
        FUZZ_CHECK(SoundChannelId(index) == id && SoundIsPlaying(id) == 1);
        SoundLock();
        const StreamChannel* c = SoundChannelAt(index);
        const uint64_t total = c->total;
        const uint32_t block = c->blockBytes;
        const uint32_t channelRate = c->format.nSamplesPerSec;
        const uint32_t align = c->format.nBlockAlign;
        SoundUnlock();
        // Chunks of 10 ms of the device; a stream that does not loop ends once its blocks played.
        const uint32_t chunk = rate / 100;
        std::vector<int16_t> out(size_t(chunk) * 2);
        const uint32_t played = (flags & StopEarly) ? chunks / 8 : chunks;
        for (uint32_t n = 0; n < played; ++n) {
            SoundDevice()->Render(out.data(), chunk);
            SoundLock();
            SoundPumpStreams();
            SoundUnlock();
            CheckChannels();
            if (SoundChannelId(index) != id)
                break;
        }
        if (!loop && SoundChannelId(index) == id && channelRate >= 100 && align > 0) {
            // Played to the end: the blocks of its length, one more, and a chunk of slack.
            uint64_t blocks = (total + block - 1) / block + 1;
            uint64_t sourceFrames = blocks * block / align;
            uint64_t deviceFrames = sourceFrames * rate / channelRate + 2 * chunk;
            if (deviceFrames <= uint64_t(rate) * 4) {
                for (uint64_t done = 0; done < deviceFrames && SoundChannelId(index) == id; done += chunk) {
                    SoundDevice()->Render(out.data(), chunk);
                    SoundLock();
                    SoundPumpStreams();
                    SoundUnlock();
                    CheckChannels();
                }
                FUZZ_CHECK(SoundChannelId(index) == -1);
            }
        }
        SoundSetVolume(id, -600);
        SoundStop(id);
        FUZZ_CHECK(SoundIsPlaying(id) == 0 && SoundChannelId(index) == -1);
        CheckChannels();
    }
    SoundExit();
    SoundSetDeviceFactory({});
    SoundSetManualPump(false);
    SoundSetBlockFactor(4);
    if (archive)
        archive->Release();
    return 0;
}
