/*
 * Finds the program's own path, holds a one-instance file lock, and turns quit signals into bytes
 * in a pipe. InstallQuitSignals makes the pipe before the handlers that write to it, and
 * TakeQuitSignal empties it. The pipe stays open after RemoveQuitSignals, so a later install
 * returns the same end.
 */
#include "platform/process.h"

#include "platform/text.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::u16string ProgramFilePath()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return Utf8ToUtf16(std::string(buffer, size_t(n)));
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (fd_ >= 0)
        close(fd_);  // closing drops the lock
}

std::string SingleInstanceLock::LockPath(const char* name)
{
    const char* folder = getenv("XDG_RUNTIME_DIR");
    if (!folder || !*folder || access(folder, W_OK) != 0) {
        folder = getenv("TMPDIR");
        if (!folder || !*folder)
            folder = "/tmp";
    }
    return std::string(folder) + "/" + name + ".lock";
}

bool SingleInstanceLock::Acquire(const char* name)
{
    // An object that already holds a lock reports success without looking at name.
    if (fd_ >= 0)
        return true;
    const int fd = open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // LOCK_NB fails at once instead of waiting for the holder. The descriptor is O_CLOEXEC, so a
    // program started by exec does not keep the lock alive.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

namespace {

int quitPipe[2] = {-1, -1};

void OnQuitSignal(int)
{
    // The signal may interrupt code that is about to read errno, so write must not leave its own
    // value there.
    const int saved = errno;
    const char byte = 1;
    // On a full pipe the non-blocking write fails at once, and the bytes already waiting still
    // wake the reader.
    if (quitPipe[1] >= 0)
        (void)!write(quitPipe[1], &byte, 1);
    errno = saved;
}

constexpr int QuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

int InstallQuitSignals()
{
    if (quitPipe[0] < 0 && pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : QuitSignals)
        sigaction(s, &action, nullptr);
    return quitPipe[0];
}

bool TakeQuitSignal()
{
    if (quitPipe[0] < 0)
        return false;
    bool any = false;
    char buffer[64];
    while (read(quitPipe[0], buffer, sizeof buffer) > 0)
        any = true;
    return any;
}

void RemoveQuitSignals()
{
    for (int s : QuitSignals)
        signal(s, SIG_DFL);
    // Drops a pending byte that would otherwise be reported after the next install.
    TakeQuitSignal();
}
