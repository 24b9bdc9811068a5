/*
 * Gives the save tests a known starting state and a view of the database apart from the game's own
 * code. SaveFolder resets the shared globals on both ends of its life and redirects UserFolder in
 * between. The SQL helpers open and close a connection per call, so they hold no lock while the
 * game code runs. StagePicture supplies a one-coloured picture for thumbnails as long as it lives.
 */
#include "save_test_support.h"

#include "dxdraw/surface/surface.h"
#include "game/backlog.h"
#include "game/globals.h"
#include "game/game_test_support.h"
#include "game/save/save_db.h"
#include "game/save/save_slots.h"
#include "game/save/thumbnail.h"
#include "game/stage_state.h"
#include "platform/text.h"
#include "script/interpreter.h"
#include "script/variables.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <sys/wait.h>

namespace {

void ResetSaveState()
{
    ResetGameGlobals();
    // A test that failed midway may leave nested opens behind; each Abandon has to lower the count
    // or this would not end.
    while (SaveDatabase.OpenCount() > 0)
        SaveDatabase.Abandon();
    ClearStageState();
    LiveVariables.Clear();
    VariableSnapshot.Clear();
    CurrentPage = 0;
    StartPage = 0;
    PendingLoadSlot = 0;
    SetSaveThumbnailSources({});
    // The list holds raw pointers that destroying the vector would not delete, so the clearing
    // comes before the reset.
    ClearBacklogList();
    BacklogList.reset();
    AlbumList.reset();
}

}

SaveFolder::SaveFolder()
{
    ResetSaveState();
    UserFolder = m_dir.File16("");
    // UserFolder is kept without a trailing slash.
    while (!UserFolder.empty() && UserFolder.back() == u'/')
        UserFolder.pop_back();
}

// Runs before m_dir is destroyed, so open connections are dropped while the directory still
// exists.
SaveFolder::~SaveFolder() { ResetSaveState(); }

std::string SaveFolder::DbPath() const { return (m_dir.Path() / "save.dat").string(); }

Rows Query(const std::string& path, const std::string& sql, const std::vector<int64_t>& numbers)
{
    Rows rows;
    sqlite3* db = nullptr;
    // Without the create flag a missing file is an error here, not a new empty database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        // SQLite usually hands out a handle even when opening fails, and it must be closed too.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    // SQL parameters count from 1.
    for (size_t i = 0; i < numbers.size(); ++i)
        sqlite3_bind_int64(statement, int(i + 1), numbers[i]);
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<Cell> row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                row.push_back(std::nullopt);
                continue;
            }
            // Texts as UTF-8 whatever the file's encoding.
            const void* bytes = sqlite3_column_type(statement, c) == SQLITE_BLOB ? sqlite3_column_blob(statement, c)
                                                                                 : sqlite3_column_text(statement, c);
            // Asked after the text call, which may convert the value; the size is then that of the
            // UTF-8 form.
            int size = sqlite3_column_bytes(statement, c);
            // A blob of length zero comes as a null pointer and becomes an empty string, distinct
            // from the nullopt of an SQL NULL.
            row.push_back(std::string(static_cast<const char*>(bytes), bytes ? size_t(size) : 0));
        }
        rows.push_back(std::move(row));
    }
    // The loop also ends on an error; the rows read until then are still returned.
    if (result != SQLITE_DONE)
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

void Exec(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

std::string Shell(const std::string& path, const std::string& sql)
{
    // The file and the SQL are passed as arguments of their own; neither goes through a shell.
    int out[2];
    if (pipe(out) != 0)
        return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execlp("sqlite3", "sqlite3", "-batch", path.c_str(), sql.c_str(), static_cast<char*>(nullptr));
        // Reached just when the tool cannot be started. _exit keeps the child from running the
        // test program's exit handlers.
        _exit(127);
    }
    // While the parent holds a write end, read would never see the end of the output.
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    // Read to the end before waiting: a child blocked on a full pipe would never exit.
    while ((got = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(got));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "sqlite3 " << sql;
    return text;
}

void ExecWithBlob(const std::string& path, const std::string& sql, const std::string& bytes)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // SQLITE_STATIC makes no copy; bytes outlives the statement, which is finalized below.
    sqlite3_bind_blob(statement, 1, bytes.data(), int(bytes.size()), SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

namespace {
// The picture callback captures nothing and finds the surface here, so one StagePicture can be
// active at a time.
DxDraw::DxSurface* shownStagePicture = nullptr;
}

StagePicture::StagePicture(uint32_t colour) : m_surface(CreateSurface(32))
{
    m_surface->Create(800, 600);
    m_surface->Fill(nullptr, colour, 255);
    shownStagePicture = m_surface;
    SaveThumbnailSources sources;
    sources.stagePicture = [] { return shownStagePicture; };
    SetSaveThumbnailSources(sources);
}

StagePicture::~StagePicture()
{
    // The callback is removed before the surface is released, so no thumbnail can reach a surface
    // that is gone.
    SetSaveThumbnailSources({});
    shownStagePicture = nullptr;
    m_surface->Release();
}
