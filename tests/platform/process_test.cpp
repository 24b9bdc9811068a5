// The single-instance lock: where it may live, and what another user could leave in its way.
#include "platform/process.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sets (or, with nullopt, removes) the variables the lock reads, and puts them back after.
class ScopedLockEnvironment {
public:
    // The parameters stand in the same order as Names, since the loop pairs them by index.
    ScopedLockEnvironment(std::optional<std::string> runtime, std::optional<std::string> home,
                          std::optional<std::string> temporary)
    {
        const std::optional<std::string>* values[] = {&runtime, &home, &temporary};
        for (int i = 0; i < 3; ++i) {
            const char* old = getenv(Names[i]);
            // Copied into a string at once, because the setenv that follows may invalidate what
            // getenv returned. An unset variable is kept as nullopt, apart from one set to an
            // empty string, so each comes back as it was.
            saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
            Set(Names[i], *values[i]);
        }
    }
    // Nested objects undo themselves in reverse order, so an inner one gives back the outer one's
    // values before the outer restores the real environment.
    ~ScopedLockEnvironment()
    {
        for (int i = 0; i < 3; ++i)
            Set(Names[i], saved_[i]);
    }

private:
    static void Set(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    static constexpr const char* Names[3] = {"XDG_RUNTIME_DIR", "HOME", "TMPDIR"};
    std::optional<std::string> saved_[3];
};

fs::path Folder(const TempDir& dir, const char* name, fs::perms mode)
{
    const fs::path path = dir.Path() / name;
    fs::create_directories(path);
    // Set separately after creation, because the umask would otherwise take bits away and the
    // group or shared folders would not be writable as the tests need.
    fs::permissions(path, mode);
    return path;
}

constexpr fs::perms OwnerOnly = fs::perms::owner_all;
constexpr fs::perms Shared = fs::perms::all | fs::perms::sticky_bit;  // as /tmp is

// Holds a flock on the file the way another program would, through its own open file.
struct ForeignHolder {
    // A flock belongs to the open file description, not to the process, so a separate open
    // conflicts with the game's lock even inside this one test program.
    explicit ForeignHolder(const fs::path& path) : fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        EXPECT_GE(fd, 0);
        // LOCK_NB makes a lock already held a failed check instead of a test that hangs.
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    // No other descriptor shares this open file, so closing it also releases the flock.
    ~ForeignHolder() { close(fd); }
    int fd;
};

TEST(SingleInstanceLock, LivesOnlyInAFolderOfTheUsersOwn)
{
    TempDir dir;
    const fs::path home = Folder(dir, "home", OwnerOnly);
    const fs::path runtime = Folder(dir, "run", OwnerOnly);
    const fs::path groupWritable = Folder(dir, "group", OwnerOnly | fs::perms::group_all);
    const fs::path shared = Folder(dir, "shared", Shared);
    // The name gets a leading dot in the home folder but none in the runtime folder.
    const std::string inHome = (home / ".MORUN.lock").string();
    struct Case {
        const char* label;
        std::optional<std::string> runtime;
        std::string expected;
    };
    // Only the first case uses the runtime folder. Each of the others gives a value that does not
    // qualify, and the lock must fall back to the home folder rather than give up.
    const Case cases[] = {
        {"the runtime folder", runtime.string(), (runtime / "MORUN.lock").string()},
        {"no runtime folder", std::nullopt, inHome},
        {"an empty one", std::string(), inHome},
        {"a relative one", std::string("run"), inHome},
        {"a missing one", (dir.Path() / "none").string(), inHome},
        {"a file", dir.Write("file", "x").string(), inHome},
        {"one the group can write", groupWritable.string(), inHome},
        {"one everybody can write", shared.string(), inHome},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // TMPDIR names the shared folder in every case, so finding it empty afterwards shows that
        // the lock was not put there.
        ScopedLockEnvironment environment(c.runtime, home.string(), shared.string());
        EXPECT_EQ(SingleInstanceLock::LockPath("MORUN"), c.expected);
        // Released at the end of each round. Seven cases share the file in the home folder, and a
        // lock still held would turn the next one into HeldByAnother.
        SingleInstanceLock lock;
        EXPECT_EQ(lock.Acquire("MORUN"), SingleInstanceLock::Taken);
        EXPECT_TRUE(fs::is_regular_file(c.expected));
        EXPECT_TRUE(fs::is_empty(shared));
    }
    // Root owns the root folder, so run as root this case would not be about another user's
    // folder.
    if (geteuid() != 0) {
        // A folder of another user: the root folder.
        ScopedLockEnvironment environment(std::string("/"), home.string(), shared.string());
        EXPECT_EQ(SingleInstanceLock::LockPath("MORUN"), inHome);
    }
    // Neither folder qualifies: no lock, and nothing made anywhere.
    ScopedLockEnvironment environment(shared.string(), shared.string(), shared.string());
    // An empty path stands for no usable folder, and Acquire reports the same state as NoPlace.
    EXPECT_EQ(SingleInstanceLock::LockPath("MORUN"), "");
    SingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire("MORUN"), SingleInstanceLock::NoPlace);
    EXPECT_TRUE(fs::is_empty(shared));
}

// What another user can leave in the shared temporary folder neither locks the player out nor
// makes the game write elsewhere.
TEST(SingleInstanceLock, IgnoresWhatOthersLeaveInTheSharedFolder)
{
    TempDir dir;
    const fs::path home = Folder(dir, "home", OwnerOnly);
    const fs::path shared = Folder(dir, "shared", Shared);
    ScopedLockEnvironment environment(std::nullopt, home.string(), shared.string());
    {
        // The foreign lock is on the plain name in the shared folder; ours is taken in the home
        // folder at the same time, so the two never meet.
        ForeignHolder foreign(shared / "MORUN.lock");
        SingleInstanceLock lock;
        EXPECT_EQ(lock.Acquire("MORUN"), SingleInstanceLock::Taken);
    }
    // Removed first, because a link cannot be created over an existing name.
    fs::remove(shared / "MORUN.lock");
    // The link points to a file that does not exist. Opening it with creation would make "victim",
    // so its absence shows that the link was not followed.
    fs::create_symlink(shared / "victim", shared / "MORUN.lock");
    SingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire("MORUN"), SingleInstanceLock::Taken);
    EXPECT_FALSE(fs::exists(shared / "victim"));
    EXPECT_TRUE(fs::is_regular_file(home / ".MORUN.lock"));
}

TEST(SingleInstanceLock, NeverOpensThroughALink)
{
    TempDir dir;
    const fs::path home = Folder(dir, "home", OwnerOnly);
    const fs::path runtime = Folder(dir, "run", OwnerOnly);
    // Both places are blocked, the runtime one by a dangling link and the home one by a folder, so
    // Acquire must end at NoPlace without creating "target".
    fs::create_symlink(home / "target", runtime / "MORUN.lock");
    fs::create_directory(home / ".MORUN.lock");
    ScopedLockEnvironment environment(runtime.string(), home.string(), std::nullopt);
    SingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire("MORUN"), SingleInstanceLock::NoPlace);
    EXPECT_FALSE(fs::exists(home / "target"));
    // Takes the runtime folder away, so that the folder standing in the home file's place is met
    // on its own.
    ScopedLockEnvironment noRuntime(std::nullopt, home.string(), std::nullopt);
    EXPECT_EQ(lock.Acquire("MORUN"), SingleInstanceLock::NoPlace) << "a folder in the file's place";
}

TEST(SingleInstanceLock, ASecondHolderWaitsForTheFirstAndNoChildInheritsIt)
{
    TempDir dir;
    const fs::path home = Folder(dir, "home", OwnerOnly);
    ScopedLockEnvironment environment(std::nullopt, home.string(), std::nullopt);
    // Held by pointer so that it can be destroyed in the middle of the test, which is what frees
    // the lock.
    auto first = std::make_unique<SingleInstanceLock>();
    ASSERT_EQ(first->Acquire("MORUN"), SingleInstanceLock::Taken);
    EXPECT_EQ(first->Acquire("MORUN"), SingleInstanceLock::Taken) << "taking it again keeps it";
    SingleInstanceLock second;
    EXPECT_EQ(second.Acquire("MORUN"), SingleInstanceLock::HeldByAnother);

    // The descriptor holding it closes on exec, so a program the game starts cannot keep it.
    int found = 0;
    // Each entry here is a link named after a descriptor number and pointing to what that
    // descriptor has open.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // With an error code, an entry that cannot be read gives an empty path, which matches
        // nothing and is skipped instead of throwing.
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) != home / ".MORUN.lock")
            continue;
        ++found;
        const int fd = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    // Exactly one: neither the repeated Acquire of the first lock nor the failed one of the second
    // left another descriptor open on the file.
    EXPECT_EQ(found, 1);

    first.reset();
    // The same object that was turned away can try again and succeeds once the first holder is
    // gone.
    EXPECT_EQ(second.Acquire("MORUN"), SingleInstanceLock::Taken);
}

}  // namespace
