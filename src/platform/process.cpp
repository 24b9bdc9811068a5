/*
 * Finds the program's own file, keeps the program to one instance through a file lock, and turns
 * quit signals into bytes an event loop can read. Acquire opens the file that LockPath names,
 * checks what it opened and locks it; the descriptor it keeps is the lock. The signal functions
 * share one pipe: the handler writes to it, InstallQuitSignals hands out its reader end and
 * TakeQuitSignal empties it.
 */
#include "platform/process.h"

#include "platform/text.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::u16string ProgramFilePath()
{
    char buffer[4096];
    // readlink adds no NUL, so the string is built from the count it returns.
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

namespace {

// A folder no other user can change: a folder owned by this user without write rights for
// the group or others.
bool OwnFolder(const char* path)
{
    if (!path || path[0] != '/')
        return false;
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string SingleInstanceLock::LockPath(const char* name)
{
    // Never the shared temporary folder: another user could hold the name there, or plant a link.
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (OwnFolder(runtime))
        return std::string(runtime) + "/" + name + ".lock";
    const char* home = getenv("HOME");
    if (OwnFolder(home))
        return std::string(home) + "/." + name + ".lock";
    return {};
}

SingleInstanceLock::Result SingleInstanceLock::Acquire(const char* name)
{
    // An object holds one lock; a later call answers Taken without looking at the name.
    if (fd_ >= 0)
        return Taken;
    const std::string path = LockPath(name);
    if (path.empty())
        return NoPlace;
    int fd;
    do {
        // Non-blocking, so that a pipe in the file's place cannot hold the start-up.
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return NoPlace;
    struct stat info;
    // Checked through the descriptor, not the path, so the file checked is the one locked even if
    // the name changes meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        return NoPlace;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? HeldByAnother : NoPlace;
    }
    fd_ = fd;
    return Taken;
}

namespace {

int quitPipe[2] = {-1, -1};

// Can interrupt any code, so it calls just write, which is async-signal-safe, and puts errno back.
// A full pipe loses the byte without harm: the reader is readable already.
void OnQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    if (quitPipe[1] >= 0)
        (void)!write(quitPipe[1], &byte, 1);
    errno = saved;
}

constexpr int QuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

int InstallQuitSignals()
{
    // The pipe is made once and outlives RemoveQuitSignals, so installing again gives the same
    // reader end.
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
    // The non-blocking read fails once the pipe is empty, which ends the loop; several waiting
    // signals count as one.
    while (read(quitPipe[0], buffer, sizeof buffer) > 0)
        any = true;
    return any;
}

void RemoveQuitSignals()
{
    for (int s : QuitSignals)
        signal(s, SIG_DFL);
    // Emptied after the default actions are back, so a signal left unread is not reported after
    // the next InstallQuitSignals.
    TakeQuitSignal();
}
