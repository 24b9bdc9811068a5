/*
 * Puts process-wide state back after each test, so that one test's changes don't reach the next.
 * Pieces of state are registered through Keep as a function that takes a snapshot and returns
 * another that restores it. Once InstallStateGuard has added the listener, it takes the snapshots
 * when a test starts and runs the restores when it ends. The environment and the current directory
 * are registered here during static initialisation.
 */
#include "support/process_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace teststate {

namespace {

struct Piece {
    const char* name;
    Snapshot snapshot;
};

// The list is a local static, so it exists on first use, even when Keep is called from another
// file's static initialiser.
std::vector<Piece>& Pieces()
{
    static std::vector<Piece> pieces;
    return pieces;
}

class StateGuard : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override
    {
        restores_.clear();
        for (const Piece& piece : Pieces())
            restores_.emplace_back(piece.name, piece.snapshot());
    }
    // Runs before the result printer reports the test, after the fixture is gone, so that a
    // piece that cannot be put back fails the test that changed it.
    void OnTestEnd(const testing::TestInfo&) override
    {
        // Restores run in the reverse order of the snapshots. Each has its own try block, so one
        // that throws doesn't keep the others from running.
        for (auto it = restores_.rbegin(); it != restores_.rend(); ++it) {
            try {
                it->second();
            } catch (const std::exception& error) {
                ADD_FAILURE() << "putting back " << it->first << ": " << error.what();
            } catch (...) {
                ADD_FAILURE() << "putting back " << it->first << " threw";
            }
        }
        restores_.clear();
    }

private:
    std::vector<std::pair<const char*, Restore>> restores_;
};

std::map<std::string, std::string> Environment()
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        // Splits at the first equals sign: A=b=c gives the name A and the value b=c. Entries
        // without one are skipped.
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return variables;
}

[[maybe_unused]] const bool kept[] = {
    Keep("environment",
         [] {
             return Restore([saved = Environment()] {
                 // The loop walks a copy of the environment, so unsetenv can't disturb it.
                 for (const auto& [name, value] : Environment())
                     if (!saved.contains(name))
                         unsetenv(name.c_str());
                 const auto now = Environment();
                 for (const auto& [name, value] : saved) {
                     const auto it = now.find(name);
                     if (it == now.end() || it->second != value)
                         setenv(name.c_str(), value.c_str(), 1);
                 }
             });
         }),
    Keep("current directory",
         [] {
             std::string saved;
             if (char* path = getcwd(nullptr, 0)) {
                 saved = path;
                 // With a null buffer getcwd allocates the path itself, and the caller has to free
                 // it.
                 std::free(path);
             }
             return Restore([saved] {
                 // An empty path means getcwd failed at the start of the test, and there is
                 // nothing to go back to.
                 if (!saved.empty() && chdir(saved.c_str()) != 0)
                     ADD_FAILURE() << "the current directory " << saved << " cannot be entered again";
             });
         }),
};

}  // namespace

// Keeps the name as a pointer, so it must outlive the tests, as a string literal does.
bool Keep(const char* name, Snapshot snapshot)
{
    Pieces().push_back({name, std::move(snapshot)});
    return true;
}

void InstallStateGuard()
{
    // Appended after the default printer, so its OnTestEnd runs first (the end events go in
    // reverse order) and a failure it adds still belongs to the test.
    testing::UnitTest::GetInstance()->listeners().Append(new StateGuard);
}

}  // namespace teststate
