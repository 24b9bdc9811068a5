// bench-link: morun_game
// The saves of the game against save.dat on disk: a slot save with its thumbnail, a quick save
// (the ring), loading a slot and reading the 99 headers the save dialog lists. The reference is
// a bare SQLite write of the same bytes (header and variables) in one transaction on its own
// connection; the ratios to it are printed at the end.
#include "dxdraw/surface/surface.h"
#include "game/globals.h"
#include "game/save/save_db.h"
#include "game/save/save_slots.h"
#include "game/save/thumbnail.h"
#include "platform/text.h"
#include "script/interpreter.h"
#include "script/variables.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A borrowed pointer to the fixture's stage, at namespace level so that the stagePicture callback
// needs no capture.
DxDraw::DxSurface* shownStage = nullptr;

// A temporary user folder whose save.dat has slots 1 to 99 filled, with the inputs for the
// reference write. The constructor's order matters: folder, variables and thumbnail source have to
// be ready before the first SaveToSlot.
struct Fixture {
    fs::path folder;
    std::vector<uint8_t> header = std::vector<uint8_t>(sizeof(SAVEDATA2), 0x5A);
    std::vector<uint8_t> variables;

    Fixture()
    {
        // mkdtemp replaces the six X's in place, so it needs a writable string. On failure the
        // program stops before UserFolder is set and anything is saved.
        std::string pattern = (fs::temp_directory_path() / "morun-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        UserFolder = Utf8ToUtf16(folder.string());
        // A story's worth of variables in the snapshot.
        for (int i = 0; i < 300; ++i)
            LiveVariables.Set(Utf8ToUtf16("FLAG_" + std::to_string(i)).c_str(), i);
        // The snapshot is taken after the 300 variables are set, and the blob is built from the
        // snapshot, so the reference write carries them too.
        SnapshotVariables();
        variables = BuildVariablesBlob(VariableSnapshot);
        // What the stage shows: the thumbnail is shrunk from it on every save.
        stage = CreateSurface(32);
        stage->Create(800, 600);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
            {
                uint32_t value = uint32_t(x * 7 + y * 13) & 0x00FFFFFF;
                std::memcpy(stage->PixelAddress(x, y), &value, 4);
            }
        SaveThumbnailSources sources;
        shownStage = stage;
        sources.stagePicture = [] { return shownStage; };
        SetSaveThumbnailSources(sources);
        std::vector<std::u16string> scenes;
        LoadSystemData(scenes);
        for (int number = 1; number <= 99; ++number)
            SaveToSlot(number, u"bench");
    }
    ~Fixture()
    {
        // The callback is removed before the stage is released, so it can't hand out a dead
        // surface.
        SetSaveThumbnailSources({});
        stage->Release();
        fs::remove_all(folder);
    }

    DxDraw::DxSurface* stage = nullptr;
};

// The library may call a benchmark function several times to settle its iteration count; the
// static keeps the setup to one. Callers fetch it ahead of their loops, so it isn't timed.
Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

// The table is created once, outside the loop. Each iteration then pays for opening a connection,
// one transaction and closing it again.
void BM_BareSqliteWrite(benchmark::State& state)
{
    Fixture& f = Shared();
    std::string path = (f.folder / "bare.db").string();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS entry (id INTEGER PRIMARY KEY, number INTEGER, header BLOB, backlog BLOB, value_data BLOB);",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    for (auto _ : state) {
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        // The fixed id 1 with OR REPLACE makes each iteration overwrite the same row, so the table
        // stays at one row however many iterations run.
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO entry(id, number, header, value_data) VALUES(1, 5, ?, ?);", -1,
            &statement, nullptr);
        // SQLITE_STATIC tells SQLite not to copy the bytes; the fixture's vectors outlive the
        // statement, which is finalized below.
        sqlite3_bind_blob(statement, 1, f.header.data(), int(f.header.size()), SQLITE_STATIC);
        sqlite3_bind_blob(statement, 2, f.variables.data(), int(f.variables.size()), SQLITE_STATIC);
        if (sqlite3_step(statement) != SQLITE_DONE)
            state.SkipWithError("insert failed");
        // Finalized before the connection is closed, since sqlite3_close refuses while a statement
        // is still open.
        sqlite3_finalize(statement);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}

// Slot 5 was filled by the fixture, so each save goes to an occupied slot.
void BM_SlotSave(benchmark::State& state)
{
    Shared();
    for (auto _ : state)
        if (SaveToSlot(5, u"ベンチ") != 1)
            state.SkipWithError("save failed");
}

// The thumbnail part of a slot save on its own.
void BM_ThumbnailShrink(benchmark::State& state)
{
    // Takes the stage directly instead of through the callback, and reuses one record so that its
    // allocation isn't timed.
    Fixture& f = Shared();
    auto record = std::make_unique<SAVEDATA2>();
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteThumbnailFrom(f.stage, *record));
}

void BM_QuickSave(benchmark::State& state)
{
    Shared();
    for (auto _ : state)
        if (QuickSave() != 1)
            state.SkipWithError("quick save failed");
}

void BM_LoadSlot(benchmark::State& state)
{
    Shared();
    for (auto _ : state)
        LoadFromSlot(5);
}

// One iteration reads all 99 headers, so the reported time is for the whole list; divide by 99 for
// one slot.
void BM_List99Headers(benchmark::State& state)
{
    Shared();
    char header[SaveHeaderListBytes];
    for (auto _ : state)
        for (int number = 1; number <= 99; ++number)
            benchmark::DoNotOptimize(ReadSaveHeader(number, header));
}

// Real time is used because waiting for the disk takes no processor time. It also adds
// "/real_time" to the names, which the reference name in main has to include.
BENCHMARK(BM_BareSqliteWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlotSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThumbnailShrink)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuickSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadSlot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_List99Headers)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("BM_BareSqliteWrite/real_time", "the bare write");
    benchmark::Shutdown();
    return 0;
}
