// bench-link: morun_game
// Opening the save/load dialog's list on a save.dat with all 99 slots occupied: the 99 lines as
// the dialog fills them (an exists test and a header read per slot, each its own transaction,
// then the formatting), beside one bare SQLite query that reads the same 99 headers' first
// bytes on its own connection. The ratio to it is printed at the end.
#include "game/dialogs/save_load_dialog.h"
#include "game/globals.h"
#include "game/save/save_slots.h"
#include "platform/text.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Fixture {
    fs::path folder;
    Fixture()
    {
        std::string pattern = (fs::temp_directory_path() / "morun-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        UserFolder = Utf8ToUtf16(folder.string());
        std::vector<std::u16string> scenes;
        LoadSystemData(scenes);
        for (int number = 1; number <= 99; ++number)
            SaveToSlot(number, u"ベンチのコメント");
    }
    ~Fixture() { fs::remove_all(folder); }
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

class NoHandler : public DialogHandler {
public:
    void OnInitDialog(Dialog&) override {}
    void OnCommand(Dialog&, int, int) override {}
};

void BM_BareHeaderQuery(benchmark::State& state)
{
    Fixture& f = Shared();
    std::string path = (f.folder / "save.dat").string();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT substr(header, 1, 56) FROM entry WHERE number BETWEEN 1 AND 99 ORDER BY number;", -1,
            &statement, nullptr);
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows += sqlite3_column_bytes(statement, 0) > 0;
        sqlite3_finalize(statement);
        sqlite3_close(db);
        if (rows != 99)
            state.SkipWithError("rows missing");
    }
}

void BM_FillSaveSlotList(benchmark::State& state)
{
    Shared();
    NoHandler handler;
    Dialog dialog(SaveLoadDialogTemplate(), handler, nullptr, nullptr);
    SaveLoadDialogState list{1, SaveLoadSlotCount, 4, {}};
    for (auto _ : state) {
        dialog.ResetContent(IDC_SAVE_LIST);
        FillSaveSlotList(list, dialog);
        benchmark::DoNotOptimize(dialog.Count(IDC_SAVE_LIST));
    }
}

BENCHMARK(BM_BareHeaderQuery)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillSaveSlotList)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char** argv)
{
    // The dialog's units come from its font, which needs the offscreen platform at least.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("BM_BareHeaderQuery/real_time", "the bare query");
    benchmark::Shutdown();
    return 0;
}
