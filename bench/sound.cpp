// bench-link: morun_sound ogg_fixture saf_writer
// Sound, each beside its reference in one run: the stream control's Fill through the archive
// reader against a plain ov_read loop over the same file; four channels mixed (equal rates, and
// resampled with gains) against memcpy of the output; the CPU share of one looping stream on
// SDL's dummy driver over 10 s; the stall of a start for block factors 1, 4 and 64; and the
// start and one refill of loops of 1, 8 and 64 frames against those of a long loop.
#include "lib/archive.h"
#include "ogg_fixture.h"
#include "platform/text.h"
#include "saf_writer.h"
#include "sound/sound.h"
#include "sound/stream_control.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// At 44.1 kHz this is 2,646,000 frames, about 10.6 MB once decoded to 16-bit stereo.
constexpr int Seconds = 60;
// Fixture writes a file per length and RatioReporter looks results up by the same numbers. The Arg
// lists of the two loop benchmarks repeat them by hand, so a new length has to go in there too, or
// its ratio is silently left out.
constexpr uint32_t ShortLoopFrames[] = { 1, 8, 64 };

// Encodes the music once and puts the same bytes in memory and in the archive, so the plain
// decoder and the stream control work on identical data.
struct Fixture {
    fs::path folder;
    std::string ogg;
    std::u16string file;
    IArchive* archive = nullptr;

    Fixture()
    {
        // The process id keeps two runs at the same time from sharing a folder, which the
        // destructor deletes.
        folder = fs::temp_directory_path() / ("morun_bench_sound_" + std::to_string(getpid()));
        fs::create_directories(folder);
        ogg = oggfix::EncodeOgg(oggfix::TestSignal(2, 44100, 44100 * Seconds), 2, 44100);
        std::string error;
        std::vector<saf::Entry> se;
        for (uint32_t frames : ShortLoopFrames)
            se.push_back(saf::Entry::File("loop" + std::to_string(frames) + ".ogg",
                                          oggfix::EncodeOgg(oggfix::TestSignal(2, 44100, frames), 2, 44100)));
        saf::Entry root = saf::Entry::Folder("", { saf::Entry::Folder("bgm", { saf::Entry::File("m.ogg", ogg) }),
                                                   saf::Entry::Folder("se", se) });
        std::string path = (folder / "sound.saf").string();
        if (!saf::WriteArchive(root, {}, path, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        archive = OpenArchive(Utf8ToUtf16(path).c_str());
        std::FILE* f = std::fopen((folder / "m.ogg").string().c_str(), "wb");
        std::fwrite(ogg.data(), 1, ogg.size(), f);
        std::fclose(f);
        file = Utf8ToUtf16((folder / "m.ogg").string());
        std::printf("fixture: %d s of 44.1 kHz stereo, %zu bytes of Ogg\n", Seconds, ogg.size());
    }
    ~Fixture()
    {
        // The archive is let go before its file is deleted. The error_code overload is used
        // because a filesystem error thrown out of a destructor would end the process.
        archive->Release();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Fixture& Data()
{
    // Built on the first call and kept until exit. The benchmarks call this before their timing
    // loop, so the encoding is not measured, and the library's repeated calls to find an iteration
    // count do not encode again.
    static Fixture fixture;
    return fixture;
}

void BM_OvReadPlain(benchmark::State& state)
{
    Fixture& f = Data();
    std::vector<char> block(88200);
    int64_t bytes = 0;
    for (auto _ : state) {
        // A new source at position 0 for each pass. Opening is timed here because
        // BM_StreamControlFill times its own opening as well.
        oggfix::MemorySource memory { &f.ogg, 0 };
        OggVorbis_File file;
        oggfix::OpenFromMemory(&file, &memory);
        for (;;) {
            int link;
            // Little-endian, 16-bit, signed samples. Zero is the end of the stream; a negative
            // result, such as a hole in the data, is not counted and reading goes on.
            long n = ov_read(&file, block.data(), int(block.size()), 0, 2, 1, &link);
            if (n == 0)
                break;
            if (n > 0)
                bytes += n;
        }
        ov_clear(&file);
    }
    state.SetBytesProcessed(bytes);
}

void BM_StreamControlFill(benchmark::State& state)
{
    Fixture& f = Data();
    std::vector<char> block;
    int64_t bytes = 0;
    for (auto _ : state) {
        IStreamControl* control = NewStreamControlOgg(NewStreamArchiveReader(f.archive));
        if (!control->Open(u"bgm/m.ogg")) {
            state.SkipWithError("open failed");
            return;
        }
        // Zeroed first, so the flags start clear. The format has to be in place before
        // SetupChannel, and blockBytes holds a usable size after that call, which is why the block
        // is sized below it.
        StreamChannel channel {};
        channel.format = *control->GetFormat();
        // The cast is unchecked: it holds as long as what NewStreamControlOgg returns derives from
        // CStreamControl.
        static_cast<CStreamControl*>(control)->SetupChannel(&channel);
        block.resize(channel.blockBytes);
        // The end is told by the flag Fill sets in the channel, not by a short or zero count.
        while (!(channel.flags & StreamDataEnded))
            bytes += control->Fill(&channel, block.data(), channel.blockBytes);
        control->Release();
    }
    state.SetBytesProcessed(bytes);
}

// Four one-second rings on an offline device; each iteration mixes one second.
void Mix(benchmark::State& state, bool resample)
{
    AudioDevice* device = AudioDevice::NewOffline(44100);
    // Against the 44100 output these step 0.5, about 0.73, about 1.09 and 0.25 source frames per
    // output frame, so both raising and lowering of the rate are covered.
    const uint32_t rates[4] = { 22050, 32000, 48000, 11025 };
    std::vector<AudioBuffer*> buffers;
    for (int i = 0; i < 4; ++i) {
        uint32_t rate = resample ? rates[i] : 44100;
        WAVEFORMATEX format { WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0 };
        // Four bytes per frame times the rate makes a ring of one second: 44,100 bytes at 11025,
        // 176,400 at 44100.
        DSBUFFERDESC desc { DSBUFFERDESC_SIZE, 0, rate * 4, 0, &format };
        AudioBuffer* b = nullptr;
        device->CreateSoundBuffer(&desc, &b);
        std::vector<int16_t> pcm = oggfix::TestSignal(2, int(rate), rate);
        void *p1, *p2;
        uint32_t n1, n2;
        // A lock of the whole ring from offset 0 does not wrap, so the first part covers it and
        // the second needs no copy.
        b->Lock(0, rate * 4, &p1, &n1, &p2, &n2);
        std::memcpy(p1, pcm.data(), n1);
        b->Unlock(p1, n1, p2, n2);
        if (resample) {
            // In hundredths of a decibel: volumes 0, -300, -600, -900 and pans -2000, -500, 1000,
            // 2500, so the four channels differ in their left and right gains.
            b->SetVolume(-300 * i);
            b->SetPan(-2000 + 1500 * i);
        }
        // Looping keeps the four channels sounding past the first second; otherwise later
        // iterations would mix silence.
        b->Play(DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    std::vector<int16_t> out(44100 * 2);
    for (auto _ : state) {
        device->Render(out.data(), 44100);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the output, 176,400 bytes per iteration, not the four inputs. BM_MemcpyOutput copies
    // the same amount, so the two times divide without scaling.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size() * 2));
    for (AudioBuffer* b : buffers)
        b->Release();
    device->Release();
}

void BM_Mix4Equal(benchmark::State& state) { Mix(state, false); }
void BM_Mix4Resample(benchmark::State& state) { Mix(state, true); }

void BM_MemcpyOutput(benchmark::State& state)
{
    std::vector<int16_t> in(44100 * 2, 7), out(44100 * 2);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), out.size() * 2);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as read, so that repeated identical copies are
        // not dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size() * 2));
}

// User plus system time of the whole process since it started; useful as the difference of two
// calls.
double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Nanoseconds on a processor of each thread of the process, by thread name.
std::map<std::string, double> ThreadRunTimes()
{
    std::map<std::string, double> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r");
        std::FILE* c = std::fopen((task.path() / "comm").c_str(), "r");
        double ns = 0;
        char name[64] = "?";
        // The first field of schedstat is the time on a processor in nanoseconds. A thread may
        // exit between the listing and the opens, so a failed open or read just leaves it out.
        if (f && std::fscanf(f, "%lf", &ns) == 1 && c && std::fgets(name, sizeof name, c)) {
            name[std::strcspn(name, "\n")] = 0;
            // The thread id is part of the key because threads can share a name.
            out[std::string(name) + " " + task.path().filename().string()] = ns;
        }
        if (f)
            std::fclose(f);
        if (c)
            std::fclose(c);
    }
    return out;
}

// The whole process (SDL's thread, the sound thread, the idle main thread) over 10 s of play.
void BM_LoopingStreamCpuShare(benchmark::State& state)
{
    Fixture& f = Data();
    // The last argument 0 leaves a driver already chosen in the environment in force.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SoundSetBlockFactor(4);
    SoundConfig config { 1, 44100, 2, 16, 2, 0, 0 };
    SoundInit(nullptr, &config);
    if (!SoundIsAvailable()) {
        state.SkipWithError("no SDL audio device");
        SoundExit();
        return;
    }
    for (auto _ : state) {
        int id = SoundPlayStream(f.archive, u"bgm/m.ogg", 0, 1, 4096, 0, 0);
        // The baselines are taken after the start, so opening the stream does not count towards
        // the share.
        double cpu0 = CpuSeconds();
        auto threads0 = ThreadRunTimes();
        auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        double cpu = CpuSeconds() - cpu0;
        // Divides by the time really passed, as the sleep may overrun. Both totals are closed
        // before the second ThreadRunTimes, which keeps that walk through /proc out of them.
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        for (const auto& [name, ns] : ThreadRunTimes()) {
            // A thread born during the sleep has no earlier figure and counts from zero. For
            // example, 50,000,000 ns more over 10 s prints as 0.500%.
            double before = threads0.count(name) ? threads0[name] : 0.0;
            std::printf("  thread %-24s %.3f%% of a core\n", name.c_str(), 100.0 * (ns - before) / 1e9 / wall);
        }
        // Read before the stop: a 0 here means the stream ended early and the CPU share covers
        // less than 10 s of play.
        state.counters["still_playing"] = SoundIsPlaying(id);
        SoundStop(id);
    }
    SoundExit();
}

void BM_PlayStreamStall(benchmark::State& state)
{
    Fixture& f = Data();
    SoundSetBlockFactor(int32_t(state.range(0)));
    SoundSetManualPump(true);
    SoundSetDeviceFactory([](uint32_t rate) { return AudioDevice::NewOffline(rate); });
    SoundConfig config { 1, 44100, 2, 16, 2, 0, 0 };
    SoundInit(nullptr, &config);
    for (auto _ : state) {
        int id = SoundPlayStream(f.archive, u"bgm/m.ogg", 0, 1, 4096, 0, 0);
        // Stopping is kept out of the time, so the figure is that of SoundPlayStream alone.
        state.PauseTiming();
        if (id < 0)
            state.SkipWithError("play failed");
        SoundStop(id);
        state.ResumeTiming();
    }
    // These settings are global to the process. Left in place, they would put
    // BM_LoopingStreamCpuShare, registered last, on the offline device without its thread.
    SoundExit();
    SoundSetDeviceFactory({});
    SoundSetManualPump(false);
    SoundSetBlockFactor(4);
}

// The module on an offline device without the thread, at the default block factor.
class OfflineModule {
public:
    OfflineModule()
    {
        // The settings come before SoundInit so that it starts with them.
        SoundSetBlockFactor(4);
        SoundSetManualPump(true);
        SoundSetDeviceFactory([](uint32_t rate) { return AudioDevice::NewOffline(rate); });
        SoundConfig config { 1, 44100, 2, 16, 2, 0, 0 };
        SoundInit(nullptr, &config);
    }
    // Also runs on the early return in BM_LoopRefill, so a failed start does not leave the offline
    // settings to later benchmarks.
    ~OfflineModule()
    {
        SoundExit();
        SoundSetDeviceFactory({});
        SoundSetManualPump(false);
    }
};

// Has to agree with the names Fixture writes: 8 gives se/loop8.ogg, 0 gives bgm/m.ogg.
std::u16string LoopName(int64_t frames)
{
    return frames ? u"se/loop" + Utf8ToUtf16(std::to_string(frames)) + u".ogg" : u"bgm/m.ogg";
}

// What the caller of a start waits for: opening the loop and its first four blocks. Frames 0
// is the 60 s music loop, the reference.
void BM_LoopStart(benchmark::State& state)
{
    Fixture& f = Data();
    OfflineModule module;
    std::u16string name = LoopName(state.range(0));
    for (auto _ : state) {
        int id = SoundPlayStream(f.archive, name.c_str(), 1, 1, 4096, 0, 0);
        state.PauseTiming();
        if (id < 0)
            state.SkipWithError("play failed");
        SoundStop(id);
        state.ResumeTiming();
    }
}

// One refill of a block, which holds the sound lock while it runs.
void BM_LoopRefill(benchmark::State& state)
{
    Fixture& f = Data();
    OfflineModule module;
    std::u16string name = LoopName(state.range(0));
    // Started once outside the loop, so opening and the first blocks are not part of the refill
    // time.
    int id = SoundPlayStream(f.archive, name.c_str(), 1, 1, 4096, 0, 0);
    if (id < 0) {
        state.SkipWithError("play failed");
        return;
    }
    StreamChannel* channel = SoundChannelAt(1);
    for (auto _ : state) {
        SoundLock();
        // Block 0 is overwritten again and again; nothing renders the offline device here, so no
        // playback comes between. The lock and unlock are inside the time.
        channel->refill(channel, 0);
        SoundUnlock();
    }
    SoundStop(id);
}

// Prints the console report, then each measured case against its reference.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the median stands for the case.
        for (const Run& r : runs) {
            // Plain runs have an empty aggregate name and are reported before the aggregates, so
            // the median overwrites them. The time is in the unit the case was registered with, so
            // both sides of a ratio need the same unit.
            if (r.aggregate_name.empty() || r.aggregate_name == "median")
                times_[r.run_name.str()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // The names carry the /real_time suffix that UseRealTime adds at registration; without it
        // the lookup finds nothing. Working in Finalize makes the order of the cases irrelevant.
        Ratio("BM_StreamControlFill/real_time", "BM_OvReadPlain/real_time", "Fill through the archive / plain ov_read");
        Ratio("BM_Mix4Equal/real_time", "BM_MemcpyOutput/real_time", "mix of 4 at equal rates / memcpy");
        Ratio("BM_Mix4Resample/real_time", "BM_MemcpyOutput/real_time", "mix of 4 resampled / memcpy");
        for (uint32_t frames : ShortLoopFrames) {
            std::string n = std::to_string(frames);
            Ratio("BM_LoopStart/" + n + "/real_time", "BM_LoopStart/0/real_time",
                  ("start of a loop of " + n + " frames / of a long loop").c_str());
            Ratio("BM_LoopRefill/" + n + "/real_time", "BM_LoopRefill/0/real_time",
                  ("refill of a loop of " + n + " frames / of a long loop").c_str());
        }
    }

private:
    void Ratio(const std::string& a, const std::string& b, const char* what)
    {
        // A case left out by a filter has no entry, and its ratio is skipped. The counts are
        // checked first because operator[] would insert a zero. 12 ms against 10 ms prints 1.200.
        if (times_.count(a) && times_.count(b) && times_[b] > 0)
            std::printf("ratio %-44s %.3f\n", what, times_[a] / times_[b]);
    }
    std::map<std::string, double> times_;
};

} // namespace

BENCHMARK(BM_OvReadPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamControlFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Mix4Equal)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Mix4Resample)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlayStreamStall)->Arg(1)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
// Arg 0 is the long loop that the ratios divide by; the others have to be in ShortLoopFrames, or
// the archive has no such file.
BENCHMARK(BM_LoopStart)->Arg(0)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoopRefill)->Arg(0)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration already lasts 10 s, so the library is kept from choosing a count itself.
BENCHMARK(BM_LoopingStreamCpuShare)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
