// bench-link: morun_lib saf_writer
// Looks up every entry of one large folder, by the upper-cased names a script gives, in a ".saf"
// archive and in a folder on disk, at 1,000 to 40,000 entries. Beside each: a plain hash-map
// lookup of the same upper-cased paths (for the archive), and one stat() of the exact path (for
// the folder). After the run each lookup's cost is printed per size, as a multiple of its
// reference and of its own cost at the smallest size.
#include "lib/archive.h"
#include "platform/text.h"
#include "saf_writer.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

const int Sizes[] = { 1000, 4000, 10000, 40000 };

std::string VoiceName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "v%05d.ogg", i);
    return name;
}

std::u16string Upper(std::u16string text)
{
    for (char16_t& c : text)
        c = AsciiUpper16(c);
    return text;
}

// One size: the archive, the folder and the names to look up, in a shuffled order.
struct Folder {
    IArchive* saf = nullptr;
    IArchive* disk = nullptr;
    std::vector<std::u16string> lookups;  // "VOICE/V00012.OGG"
    std::vector<std::string> exactPaths;  // the disk files as they are spelt
};

class Fixture {
public:
    static Fixture& Get()
    {
        static Fixture fixture;
        return fixture;
    }
    const Folder& At(int size) { return m_folders.at(size); }

    ~Fixture()
    {
        for (auto& [size, folder] : m_folders) {
            folder.saf->Release();
            folder.disk->Release();
        }
        std::error_code error;
        fs::remove_all(m_root, error);
    }

private:
    Fixture()
    {
        m_root = fs::temp_directory_path() / ("morun_lookup_bench_" + std::to_string(::getpid()));
        fs::create_directories(m_root);
        for (int size : Sizes) {
            Folder folder;
            const fs::path disk = m_root / std::to_string(size);
            std::vector<saf::Entry> files;
            for (int i = 0; i < size; ++i) {
                const std::string name = VoiceName(i);
                files.push_back(saf::Entry::File(name, ""));
                const fs::path file = disk / "voice" / name;
                fs::create_directories(file.parent_path());
                std::ofstream(file, std::ios::binary);
                folder.exactPaths.push_back(file.string());
                folder.lookups.push_back(Upper(Utf8ToUtf16("voice/" + name)));
            }
            std::string error;
            const std::string safPath = (m_root / (std::to_string(size) + ".saf")).string();
            saf::Entry root = saf::Entry::Folder("", { saf::Entry::File("title.ogg", ""), saf::Entry::Folder("voice", files) });
            if (!saf::WriteArchive(root, {}, safPath, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                std::exit(1);
            }
            folder.saf = OpenArchive(Utf8ToUtf16(safPath).c_str());
            folder.disk = OpenDirArchive(Utf8ToUtf16(disk.string()).c_str());
            if (!folder.saf || !folder.disk) {
                std::fprintf(stderr, "cannot open the archives of %d entries\n", size);
                std::exit(1);
            }
            std::mt19937 random { uint32_t(size) };
            std::vector<size_t> order(folder.lookups.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::shuffle(order.begin(), order.end(), random);
            Folder shuffled = folder;
            for (size_t i = 0; i < order.size(); ++i) {
                shuffled.lookups[i] = folder.lookups[order[i]];
                shuffled.exactPaths[i] = folder.exactPaths[order[i]];
            }
            m_folders.emplace(size, std::move(shuffled));
        }
    }

    fs::path m_root;
    std::map<int, Folder> m_folders;
};

void Report(benchmark::State& state, size_t lookups)
{
    state.SetItemsProcessed(int64_t(state.iterations() * lookups));
    state.counters["entries"] = double(lookups);
}

void BM_SafLookup(benchmark::State& state)
{
    const Folder& folder = Fixture::Get().At(int(state.range(0)));
    size_t found = 0;
    for (auto _ : state)
        for (const std::u16string& name : folder.lookups)
            found += folder.saf->Exists(name.c_str());
    if (found != folder.lookups.size() * state.iterations())
        state.SkipWithError("an entry was not found");
    Report(state, folder.lookups.size());
}

// A hash map from upper-cased path to record, asked with the upper-cased query: the least a
// lookup without regard to case can cost.
void BM_HashMapLookup(benchmark::State& state)
{
    const Folder& folder = Fixture::Get().At(int(state.range(0)));
    std::unordered_map<std::u16string, uint32_t> index;
    for (size_t i = 0; i < folder.lookups.size(); ++i)
        index.emplace(Upper(folder.lookups[i]), uint32_t(i));
    size_t found = 0;
    for (auto _ : state)
        for (const std::u16string& name : folder.lookups)
            found += index.count(Upper(name));
    benchmark::DoNotOptimize(found);
    Report(state, folder.lookups.size());
}

void BM_FolderLookup(benchmark::State& state)
{
    const Folder& folder = Fixture::Get().At(int(state.range(0)));
    size_t found = 0;
    for (auto _ : state)
        for (const std::u16string& name : folder.lookups)
            found += folder.disk->Exists(name.c_str());
    if (found != folder.lookups.size() * state.iterations())
        state.SkipWithError("a file was not found");
    Report(state, folder.lookups.size());
}

// One stat() of the path as the disk spells it: what finding a file costs the system.
void BM_StatExactPath(benchmark::State& state)
{
    const Folder& folder = Fixture::Get().At(int(state.range(0)));
    size_t found = 0;
    for (auto _ : state) {
        for (const std::string& path : folder.exactPaths) {
            struct stat info;
            found += ::stat(path.c_str(), &info) == 0;
        }
    }
    benchmark::DoNotOptimize(found);
    Report(state, folder.exactPaths.size());
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int size : Sizes)
        b->Arg(size);
    b->Unit(benchmark::kMillisecond);
}

// Prints each lookup's nanoseconds per entry, its multiple of the reference at the same size,
// and its multiple of its own cost at the smallest size (flat: about 1).
class LookupReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            std::string name = run.benchmark_name();
            size_t slash = name.find('/');
            int size = std::atoi(name.c_str() + slash + 1);
            double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            m_perEntry[name.substr(0, slash)][size] = seconds * 1e9 / size;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const char* pairs[][2] = { { "BM_SafLookup", "BM_HashMapLookup" }, { "BM_FolderLookup", "BM_StatExactPath" } };
        for (auto& pair : pairs) {
            auto& own = m_perEntry[pair[0]];
            auto& reference = m_perEntry[pair[1]];
            if (own.empty())
                continue;
            const double smallest = own.begin()->second;
            for (auto& [size, ns] : own) {
                double ref = reference.count(size) ? reference[size] : 0;
                std::printf("%s at %5d entries: %7.1f ns a lookup, %.2f x %s, %.2f x its cost at %d\n", pair[0] + 3,
                            size, ns, ref > 0 ? ns / ref : 0.0, pair[1] + 3, ns / smallest, own.begin()->first);
            }
        }
    }

private:
    std::map<std::string, std::map<int, double>> m_perEntry;
};

} // namespace

BENCHMARK(BM_SafLookup)->Apply(Arguments);
BENCHMARK(BM_HashMapLookup)->Apply(Arguments);
BENCHMARK(BM_FolderLookup)->Apply(Arguments);
BENCHMARK(BM_StatExactPath)->Apply(Arguments);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    LookupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
