// bench-link: morun_lib saf_writer
// Reads every entry of a generated archive of over 200 MB through ReadArchiveFile, beside the
// plain ways of getting the same bytes: read() of the stored range, zlib's own uncompress of
// the same stream, and the LZSS decoder on its own.
#include "lib/archive.h"
#include "platform/text.h"
#include "sample_data.h"
#include "saf_writer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using saf::WordText;

// An xorshift generator, eight bytes a step. It can never leave a zero state, so seed | 1 makes
// sure it does not start in one. The same seed always gives the same bytes. If size is not a
// multiple of eight, the last bytes stay zero.
std::string NoiseBytes(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    uint64_t x = seed | 1;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(out.data() + i, &x, 8);
    }
    return out;
}

// What a benchmark needs to reach one archived file by either route. The offset serves the plain
// read of the archive file, the path serves ReadArchiveFile, and storedBytes is filled for
// compressed entries alone.
struct Entry {
    std::u16string path;
    uint64_t offset;  // in the file
    uint64_t stored;
    uint64_t unpacked;
    std::string storedBytes;  // kept for the zlib and LZSS baselines
};

// Builds both archives on disk, opens them and sorts their entries into lists by how they are
// stored. The archives stay open until the destructor. All the benchmarks that read or decode
// write into the one buffer, so its contents mean nothing from one entry to the next.
struct Fixture {
    fs::path folder;
    std::string mainPath;
    std::string lzssPath;
    IArchive* main = nullptr;
    IArchive* lzss = nullptr;
    std::vector<Entry> stored;
    std::vector<Entry> zlib;
    std::vector<Entry> packedLzss;
    std::vector<char> buffer;

    Fixture()
    {
        std::string pattern = (fs::temp_directory_path() / "morun-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so pattern holds the real folder
        // name only after this call.
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        mainPath = (folder / "main.saf").string();
        lzssPath = (folder / "lzss.saf").string();

        // Ogg files are stored whatever the compression, so one archive holds both kinds.
        saf::Entry root = saf::Entry::Folder("", {});
        saf::Entry bgm = saf::Entry::Folder("bgm", {});
        // 50 tracks of 4 MiB make about 209.7 million bytes, which alone takes the archive past
        // 200 MB.
        for (int i = 0; i < 50; ++i)
            bgm.children.push_back(saf::Entry::File("track" + std::to_string(i) + ".ogg", NoiseBytes(4 << 20, i + 1)));
        saf::Entry script = saf::Entry::Folder("script", {});
        // Seeds start at 100 here and at 200 for the LZSS files, so no two text files share a
        // seed. The 24 scripts hold 48 MiB before packing.
        for (int i = 0; i < 24; ++i)
            script.children.push_back(saf::Entry::File("s" + std::to_string(i) + ".txt", WordText(2 << 20, i + 100)));
        root.children.push_back(std::move(bgm));
        root.children.push_back(std::move(script));
        std::string error;
        if (!saf::WriteArchive(root, { 6, true, saf::Compression::Zlib }, mainPath, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        // WriteArchive takes one compression for a whole archive, so the LZSS entries need an
        // archive of their own.
        saf::Entry lzssRoot = saf::Entry::Folder("", {});
        for (int i = 0; i < 12; ++i)
            lzssRoot.children.push_back(saf::Entry::File("l" + std::to_string(i) + ".txt", WordText(2 << 20, i + 200)));
        if (!saf::WriteArchive(lzssRoot, { 6, false, saf::Compression::Lzss }, lzssPath, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }

        main = OpenArchive(Utf8ToUtf16(mainPath).c_str());
        lzss = OpenArchive(Utf8ToUtf16(lzssPath).c_str());
        if (!main || !lzss)
            std::abort();
        Collect(main, stored, zlib);
        // Takes whatever the LZSS archive holds uncompressed. Those entries are dropped, and no
        // benchmark reads them.
        std::vector<Entry> none;
        Collect(lzss, none, packedLzss);
        size_t largest = 0;
        // The buffer must hold the larger of the two sizes of every entry, because the plain read
        // fills it with stored bytes and the others with unpacked ones.
        for (auto* list : { &stored, &zlib, &packedLzss })
            for (const Entry& e : *list)
                largest = std::max<size_t>(largest, size_t(std::max(e.stored, e.unpacked)));
        // resize writes zeros through the whole buffer, so its memory has been touched before any
        // timed loop starts.
        buffer.resize(largest);
        std::fprintf(stderr, "archive %s: %.1f MB (%zu stored, %zu zlib entries); LZSS archive %.1f MB\n",
                     mainPath.c_str(), double(fs::file_size(mainPath)) / 1e6, stored.size(), zlib.size(),
                     double(fs::file_size(lzssPath)) / 1e6);
    }

    // Sorts the entries of one archive into stored and compressed ones. ListFiles gives the stored
    // size; the unpacked size has to be asked of a reader opened on each entry, which is released
    // at once.
    void Collect(IArchive* archive, std::vector<Entry>& flat, std::vector<Entry>& packed)
    {
        for (const ArchiveFileInfo& info : archive->ListFiles()) {
            Entry e { info.path, info.offset, info.size, 0, {} };
            ICompressedFile* reader = archive->OpenCompressed(info.path);
            e.unpacked = reader->GetSize();
            reader->Release();
            // A stored entry needs no copy of its bytes, since its baseline reads them from the
            // archive file by offset.
            if (!archive->IsCompressed(info.path)) {
                flat.push_back(std::move(e));
                continue;
            }
            // OpenFile hands out the bytes still packed, as they lie in the archive. They are
            // loaded here, so the zlib and LZSS baselines time decoding from memory with no file
            // access.
            IArchiveFile* file = archive->OpenFile(info.path);
            e.storedBytes.resize(size_t(e.stored));
            file->Read(e.storedBytes.data(), e.stored);
            file->Release();
            packed.push_back(std::move(e));
        }
    }

    // The archives are released before their files are removed. The error_code overload of
    // remove_all reports failure without throwing, which matters in a destructor.
    ~Fixture()
    {
        main->Release();
        lzss->Release();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// Built on the first call and destroyed at program exit. Each benchmark calls this before its
// timing loop, so the cost of writing the archives is not measured.
Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

// One iteration reads the whole list, so the reported time is for the set and not for one file.
// Throughput counts the size ReadArchiveFile reports for each entry.
void ReadEntries(benchmark::State& state, IArchive* archive, const std::vector<Entry>& entries, std::vector<char>& buffer)
{
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const Entry& e : entries) {
            size_t size = 0;
            if (!ReadArchiveFile(archive, e.path.c_str(), buffer.data(), &size, buffer.size())) {
                state.SkipWithError("ReadArchiveFile failed");
                return;
            }
            bytes += int64_t(size);
        }
    }
    state.SetBytesProcessed(bytes);
}

// Opens, seeks and closes once per entry, so the baseline includes those system calls as well as
// the copying.
void BM_StoredPlainRead(benchmark::State& state)
{
    Fixture& f = Data();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const Entry& e : f.stored) {
            int fd = ::open(f.mainPath.c_str(), O_RDONLY | O_CLOEXEC);
            ::lseek(fd, off_t(e.offset), SEEK_SET);
            size_t done = 0;
            // read may return fewer bytes than asked, so the loop goes on from done until the
            // range is complete. End of file or an error ends it early, and only the bytes
            // received are counted.
            while (done < e.stored) {
                ssize_t n = ::read(fd, f.buffer.data() + done, size_t(e.stored) - done);
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            ::close(fd);
            bytes += int64_t(done);
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_StoredReadArchiveFile(benchmark::State& state)
{
    Fixture& f = Data();
    ReadEntries(state, f.main, f.stored, f.buffer);
}

void BM_ZlibUncompress(benchmark::State& state)
{
    Fixture& f = Data();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const Entry& e : f.zlib) {
            // uncompress takes the room available in length and leaves the real size there, so it
            // is set afresh for every entry. A 2 MiB script starts with 2097152.
            uLongf length = uLongf(e.unpacked);
            if (uncompress(reinterpret_cast<Bytef*>(f.buffer.data()), &length,
                           reinterpret_cast<const Bytef*>(e.storedBytes.data()), uLong(e.stored)) != Z_OK) {
                state.SkipWithError("uncompress failed");
                return;
            }
            bytes += int64_t(length);
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_ZlibReadArchiveFile(benchmark::State& state)
{
    Fixture& f = Data();
    ReadEntries(state, f.main, f.zlib, f.buffer);
}

void BM_LzssDecode(benchmark::State& state)
{
    Fixture& f = Data();
    int64_t bytes = 0;
    for (auto _ : state) {
        // The return value of LzssDecode is taken as the number of bytes produced and feeds the
        // throughput.
        for (const Entry& e : f.packedLzss)
            bytes += int64_t(LzssDecode(f.buffer.data(), size_t(e.unpacked), e.storedBytes.data(), e.storedBytes.size()));
    }
    state.SetBytesProcessed(bytes);
}

void BM_LzssReadArchiveFile(benchmark::State& state)
{
    Fixture& f = Data();
    ReadEntries(state, f.lzss, f.packedLzss, f.buffer);
}

} // namespace

// UseRealTime makes the library go by wall-clock time, so waiting for the disk counts too, which
// CPU time would leave out.
BENCHMARK(BM_StoredPlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoredReadArchiveFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibReadArchiveFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LzssDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LzssReadArchiveFile)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
