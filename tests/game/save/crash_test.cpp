// Kills a process at random moments of its saves and checks that save.dat always comes back
// whole: every slot holds either the old save or the new one, and the game still starts.
#include "save_test_support.h"

#include "game/common_data.h"
#include "game/globals.h"
#include "game/save/save_db.h"
#include "game/save/save_slots.h"
#include "platform/message_box.h"
#include "script/interpreter.h"
#include "script/variables.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What save generation gen does: a slot save into 10..13 every third time, else a quick save;
// every fifth also stores the system data.
bool IsSlotSave(int gen) { return gen % 3 == 2; }
int SlotOf(int gen) { return 10 + gen % 4; }

using SlotState = std::map<int, int>;  // number -> generation

void Apply(SlotState& slots, int gen)
{
    if (IsSlotSave(gen)) {
        slots[SlotOf(gen)] = gen;
        return;
    }
    SlotState moved;
    for (auto [number, g] : slots) {
        if (number < 91)
            moved[number] = g;
        else if (number < 99)
            moved[number + 1] = g;
    }
    moved[91] = gen;
    slots = moved;
}

[[noreturn]] void RunSaver(int firstGen, int reportFd)
{
    MessageBoxScript boxes;  // a failure must not wait for a player
    std::vector<std::u16string> scenes;
    LoadSystemData(scenes);
    for (int gen = firstGen; gen < firstGen + 100000; ++gen) {
        LiveVariables.Clear();
        LiveVariables.Set(u"GEN", gen);
        SnapshotVariables();
        CurrentPage = uint32_t(gen);
        int saved = IsSlotSave(gen) ? SaveToSlot(SlotOf(gen), u"crash") : QuickSave();
        if (saved != 1)
            _exit(3);
        if (gen % 5 == 0) {
            SetGlobalFlag(gen % 16000);
            scenes.push_back(u"S");
            SaveSystemData(scenes);
        }
        if (write(reportFd, &gen, sizeof gen) != sizeof gen)
            _exit(4);
    }
    _exit(0);
}

// The slots the file holds, each checked for a whole save of one generation. Null when the
// file has no schema (killed before the first commit).
std::optional<SlotState> ReadSlots(const std::string& path)
{
    if (!std::filesystem::exists(path) || Query(path, "SELECT name FROM sqlite_master WHERE name='entry';").empty())
        return std::nullopt;
    SlotState slots;
    for (const auto& row : Query(path, "SELECT number, header, value_data FROM entry;")) {
        int number = std::stoi(*row[0]);
        EXPECT_FALSE(slots.count(number)) << "two rows numbered " << number;
        EXPECT_NE(number, 100);
        if (!row[1] || row[1]->size() != sizeof(SAVEDATA2) || !row[2]) {
            ADD_FAILURE() << "slot " << number << " is not whole";
            continue;
        }
        uint32_t page = 0;
        std::memcpy(&page, row[1]->data() + offsetof(SAVEDATA2, page), 4);
        VariableTable variables;
        ReadVariablesBlob(reinterpret_cast<const uint8_t*>(row[2]->data()), row[2]->size(), variables);
        ScriptVariable* gen = variables.Find(ScriptVariable::Integer, u"GEN");
        EXPECT_TRUE(gen && uint32_t(gen->m_value) == page) << "slot " << number << " mixes two saves";
        slots[number] = int(page);
    }
    return slots;
}

TEST(SaveCrashTest, AKilledSaveLeavesEitherTheOldOrTheNewSlots)
{
    SaveFolder folder;
    const std::string path = folder.DbPath();
    std::mt19937 random(20261219);
    SlotState model;
    int nextGen = 1;
    int kills = 0;
    int hotJournals = 0;
    int inFlightCommitted = 0;
    int beforeTheSchema = 0;
    for (int round = 0; round < 100; ++round) {
        if (round % 10 == 0) {
            // A first session on this machine: the kill may come while the file is made.
            std::filesystem::remove(path);
            std::filesystem::remove(path + "-journal");
            model.clear();
        }
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            RunSaver(nextGen, pipeFds[1]);
        }
        close(pipeFds[1]);
        // Fresh files are killed early, mostly while the schema is made.
        usleep(std::uniform_int_distribution<int>(0, round % 10 == 0 ? 20000 : 120000)(random));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself with " << WEXITSTATUS(status);
        ++kills;
        int lastReported = nextGen - 1;
        int gen;
        while (read(pipeFds[0], &gen, sizeof gen) == sizeof gen) {
            EXPECT_EQ(gen, lastReported + 1);
            lastReported = gen;
            Apply(model, gen);
        }
        close(pipeFds[0]);
        std::error_code ignored;
        if (std::filesystem::file_size(path + "-journal", ignored) > 0)
            ++hotJournals;

        // Opening the file rolls a hot journal back.
        EXPECT_EQ(Shell(path, "PRAGMA integrity_check;"), "ok\n") << "round " << round;
        std::optional<SlotState> found = ReadSlots(path);
        SlotState inFlight = model;
        Apply(inFlight, lastReported + 1);
        if (!found) {
            EXPECT_EQ(lastReported, nextGen - 1) << "committed saves are missing, round " << round;
            EXPECT_TRUE(model.empty());
            ++beforeTheSchema;
        } else if (*found == inFlight) {
            // Killed after the commit but before it was reported.
            model = inFlight;
            lastReported += 1;
            ++inFlightCommitted;
        } else {
            EXPECT_EQ(*found, model) << "round " << round;
        }
        nextGen = lastReported + 1;

        // The game still starts on the file.
        CommonData = {};
        std::vector<std::u16string> scenes;
        ASSERT_NO_THROW(LoadSystemData(scenes)) << "round " << round;
        EXPECT_EQ(Query(path, "SELECT length(value_bin) FROM global WHERE name='COMMON';")[0][0], "2308");
        EXPECT_EQ(SaveDatabase.OpenCount(), 0);
    }
    std::cout << kills << " kills, " << hotJournals << " with a hot journal, " << inFlightCommitted
              << " after an unreported commit, " << beforeTheSchema << " before the schema was committed, "
              << nextGen - 1 << " saves\n";
}

}
