// What the program asks of its process: its own file, the one-instance lock, and the signals
// that ask it to end.
#pragma once

#include <string>

// The program file's full path (from /proc/self/exe), or empty.
std::u16string ProgramFilePath();

// An exclusive lock on a file only this user can write, held while the object lives: the
// runtime folder's "<name>.lock" ($XDG_RUNTIME_DIR when it is this user's own folder), else
// "$HOME/.<name>.lock". The file is never reached through a link. The kernel drops the lock when
// the process dies.
class SingleInstanceLock {
public:
    enum Result {
        Taken,
        HeldByAnother,
        NoPlace,  // no folder of this user's own, or the file there could not be made or is a link
    };

    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Result Acquire(const char* name);
    // Where the lock goes, or empty when no folder qualifies.
    static std::string LockPath(const char* name);

private:
    int fd_ = -1;
};

// SIGTERM, SIGINT and SIGHUP write a byte to a pipe instead of ending the process; the reader
// end becomes readable so an event loop can wake and end the program in order.
// Returns the reader end (the same one on later calls), or -1.
int InstallQuitSignals();
// Takes the bytes written so far; true when a signal came since the last call.
bool TakeQuitSignal();
// Puts the default actions back.
void RemoveQuitSignals();
