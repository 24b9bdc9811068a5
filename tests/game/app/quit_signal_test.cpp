// SIGTERM, SIGINT and SIGHUP end the game in order in every state: with a modal dialog open, a
// dialog over a dialog, the quit question itself, the driver chooser before the game run, and
// while the window is inactive and the pump sleeps on its events.
#include "game/app/child_game.h"
#include "game/save/save_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

namespace startuptest {
namespace {

struct SignalCase {
    const char* state;
    int signal;
    bool inSession;  // the session's system data was read, so it is written at the end
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.state << " with signal " << c.signal; }

class QuitSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(QuitSignal, EndsInOrderWithTheIniAndTheSystemDataWritten)
{
    const SignalCase& c = GetParam();
    if (!std::filesystem::exists(std::filesystem::path(DEMO_DATA_DIR) / "system.saf"))
        GTEST_SKIP() << "no demo data at " << DEMO_DATA_DIR;
    ProgramTree tree;
    const ChildResult result = RunChildGame(tree, c.state, {}, [&c](pid_t child) { kill(child, c.signal); });
    ASSERT_GE(result.secondsAfterReady, 0) << "never got into the state or never ended:\n" << result.errors;
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_NE(tree.Ini().find("[morun]"), std::string::npos) << result.errors;
    const std::string db = tree.UserFolder() + "/save.dat";
    if (c.inSession) {
        ASSERT_TRUE(std::filesystem::exists(db)) << result.errors;
        EXPECT_EQ(Query(db, "SELECT name FROM global WHERE name='COMMON';").size(), 1u);
    }
    std::printf("%s: ended %.3f s after the signal\n", c.state, result.secondsAfterReady);
}

INSTANTIATE_TEST_SUITE_P(States, QuitSignal,
                         testing::Values(SignalCase{"dialog", SIGTERM, true}, SignalCase{"nested", SIGHUP, true},
                                         SignalCase{"box", SIGINT, true}, SignalCase{"inactive", SIGTERM, true},
                                         SignalCase{"driver", SIGHUP, false}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.state); });

}  // namespace
}  // namespace startuptest
