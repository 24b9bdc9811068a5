// Ends a saving process at each write, sync, truncation and deletion of its files in turn, and
// checks after each that save.dat holds either everything from before the operation or
// everything from after it.
#include "save_test_support.h"

#include "game/common_data.h"
#include "game/globals.h"
#include "game/save/save_db.h"
#include "game/save/save_slots.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "script/interpreter.h"
#include "script/variables.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file system that forwards to the usual one and kills the process at its n-th change.
int changesLeft = 0;
// Looked up in the child by InstallCrashVfs; every forwarded open and delete goes through it.
sqlite3_vfs* realVfs = nullptr;

// Called before the change is forwarded, so a count of 3 lets two changes through and dies with
// the third not begun. A count of 0 goes straight to -1 and does not come back to zero, which lets
// the process finish. SIGKILL cannot be caught and runs no destructors, so nothing tidies the
// files on the way out.
void Change()
{
    if (--changesLeft == 0)
        raise(SIGKILL);
}

// SQLite allocates szOsFile bytes per file and passes them around as a sqlite3_file, so base must
// stay the first member. The real file system's own file object occupies the bytes right after
// this struct.
struct CrashFile {
    sqlite3_file base;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<CrashFile*>(file)->real(); }

// Closing, reading, locking and the queries below leave the file's bytes alone, so they forward
// without counting; only Write, Truncate, Sync and Delete call Change.
int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), b, n, o); }
int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
{
    Change();
    return Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size)
{
    Change();
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags)
{
    Change();
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

// Version 1 methods only: the rollback journal needs no shared memory or mapping.
const sqlite3_io_methods crashMethods = { 1, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock,
    CheckReservedLock, FileControl, SectorSize, DeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr };

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* crash = reinterpret_cast<CrashFile*>(file);
    // SQLite calls xClose after a failed open if pMethods is set, so it stays null until the real
    // open has succeeded.
    crash->base.pMethods = nullptr;
    int result = realVfs->xOpen(realVfs, name, crash->real(), flags, outFlags);
    if (result == SQLITE_OK)
        crash->base.pMethods = &crashMethods;
    return result;
}

// Deleting a rollback journal is the moment its transaction commits, so ending the process just
// before this call must leave the old state.
int Delete(sqlite3_vfs*, const char* name, int syncDir)
{
    Change();
    return realVfs->xDelete(realVfs, name, syncDir);
}

// SQLite keeps the pointer it is given at registration, so this object must live as long as the
// process.
sqlite3_vfs crashVfs;

void InstallCrashVfs(int changes)
{
    changesLeft = changes;
    realVfs = sqlite3_vfs_find(nullptr);
    // The copy supplies every function that is not replaced below. Version 1 then hides the later
    // additions to the structure from SQLite.
    crashVfs = *realVfs;
    crashVfs.iVersion = 1;
    // Room for both halves of a CrashFile; with less, the real file object would run past the
    // allocation.
    crashVfs.szOsFile = int(sizeof(CrashFile)) + realVfs->szOsFile;
    crashVfs.zName = "crashpoints";
    crashVfs.xOpen = Open;
    crashVfs.xDelete = Delete;
    crashVfs.pAppData = nullptr;
    // The 1 makes it the default, which brings in connections that name no file system of their
    // own.
    sqlite3_vfs_register(&crashVfs, 1);
}

// What a test can compare of the file: the slots' pages and the COMMON row; "none" without
// the schema.
std::string Contents(const std::string& path)
{
    if (!std::filesystem::exists(path) || Query(path, "SELECT name FROM sqlite_master WHERE name='global';").empty())
        return "none";
    // The schema is made in one transaction, so global without entry would mean that half of it
    // was committed.
    EXPECT_EQ(Query(path, "SELECT name FROM sqlite_master WHERE name='entry';").size(), 1u);
    std::string contents;
    for (const auto& row : Query(path, "SELECT number, length(header), substr(header, 57, 4), value_data FROM entry ORDER BY number;")) {
        // The full header size. SQL's substr counts from 1, so position 57 in the query is byte
        // offset 56, where the page number lies.
        EXPECT_EQ(*row[1], "65796");
        uint32_t page = 0;
        std::memcpy(&page, row[2]->data(), 4);
        VariableTable variables;
        ReadVariablesBlob(reinterpret_cast<const uint8_t*>(row[3]->data()), row[3]->size(), variables);
        ScriptVariable* gen = variables.Find(ScriptVariable::Integer, u"GEN");
        // SaveMarked puts the same number into the page and into GEN, so a difference means that
        // the header and the variables come from different saves.
        EXPECT_TRUE(gen && uint32_t(gen->m_value) == page) << "a slot mixes two saves";
        contents += *row[0] + ":" + std::to_string(page) + " ";
    }
    for (const auto& row : Query(path, "SELECT name, value_bin FROM global ORDER BY id;"))
        contents += *row[0] + "=" + (row[1] ? std::to_string(std::hash<std::string>()(*row[1])) : "NULL") + " ";
    return contents;
}

struct Operation {
    const char* what;
    std::function<void()> prepare;  // in the test's process, before the copy
    std::function<void()> run;      // in the child that is ended
};

// Stamps one generation number on both parts of a save. The snapshot is taken after GEN is set, so
// that the saved variables carry it. A failed save exits with 3, which runEndedAt reports, as it
// accepts only a kill or exit code 0.
void SaveMarked(int gen, bool quick)
{
    LiveVariables.Clear();
    LiveVariables.Set(u"GEN", gen);
    SnapshotVariables();
    CurrentPage = uint32_t(gen);
    int saved = quick ? QuickSave() : SaveToSlot(7, u"x");
    if (saved != 1)
        _exit(3);
}

void LoadSystem()
{
    std::vector<std::u16string> scenes;
    LoadSystemData(scenes);
}

TEST(SaveCrashPointTest, EveryChangeOfTheFilesLeavesTheOldOrTheNewState)
{
    const Operation operations[] = {
        { "the first session making the file", [] {}, [] { LoadSystem(); } },
        { "a quick save", [] { LoadSystem(); for (int g = 1; g <= 4; ++g) SaveMarked(g, true); },
            [] { SaveMarked(5, true); } },
        { "a slot save over an older one", [] { LoadSystem(); SaveMarked(1, false); }, [] { SaveMarked(2, false); } },
        { "the system data", [] { LoadSystem(); },
            [] {
                // The new flag and scene make the stored data differ from before, which the last
                // check of the loop requires.
                SetGlobalFlag(77);
                SaveSystemData({ u"SCENE01" });
            } },
    };
    for (const Operation& operation : operations) {
        SaveFolder folder;
        const std::string path = folder.DbPath();
        StrCopy16(CommonData.familyName, 64, u"山田");
        operation.prepare();
        const std::string saved = path + ".before";
        if (std::filesystem::exists(path))
            std::filesystem::copy_file(path, saved);
        const std::string before = Contents(path);

        // Puts the file back as it was before the operation.
        auto restore = [&] {
            std::filesystem::remove(path);
            // A journal left by the previous kill would be rolled back into the restored file and
            // spoil it.
            std::filesystem::remove(path + "-journal");
            if (std::filesystem::exists(saved))
                std::filesystem::copy_file(saved, path);
        };
        // Runs the operation in a child ended at its k-th change (0: never); true when it was.
        auto runEndedAt = [&](int k) {
            pid_t child = fork();
            if (child == 0) {
                MessageBoxScript boxes;
                // Installed after the fork, so the parent's own SQLite calls below keep the usual
                // file system and are not counted.
                InstallCrashVfs(k);
                operation.run();
                // Skips destructors and exit handlers: the child has a copy of the SaveFolder, and
                // the parent still needs the files.
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << operation.what;
            return WIFSIGNALED(status);
        };

        restore();
        // An undisturbed run gives the state that counts as after.
        EXPECT_FALSE(runEndedAt(0));
        const std::string after = Contents(path);
        int changes = 0;
        // The first k beyond the operation's changes ends the loop: with 9 changes, k = 1 to 9 are
        // killed, k = 10 finishes and changes stays 9. The limit of 500 only bounds the loop.
        for (int k = 1; k <= 500; ++k) {
            restore();
            if (!runEndedAt(k))
                break;
            changes = k;
            // Opening the file rolls a hot journal back.
            EXPECT_EQ(Shell(path, "PRAGMA integrity_check;"), "ok\n") << operation.what << ", change " << k;
            std::string found = Contents(path);
            EXPECT_TRUE(found == before || found == after)
                << operation.what << ", change " << k << ":\n" << found << "\nbefore: " << before << "\nafter: " << after;
            // The game still starts on it.
            CommonData = {};
            std::vector<std::u16string> scenes;
            EXPECT_NO_THROW(LoadSystemData(scenes)) << operation.what << ", change " << k;
            EXPECT_EQ(SaveDatabase.OpenCount(), 0);
        }
        std::cout << operation.what << ": ended at each of " << changes << " changes\n";
        // Without this, an operation that bypassed the crash file system would end the loop at k =
        // 1 with nothing tested.
        EXPECT_GT(changes, 2) << operation.what;
        EXPECT_NE(after, before) << operation.what;
    }
}

}
