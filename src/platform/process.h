// What the program asks of its process: its own file, the one-instance lock, and the signals
// that ask it to end.
#pragma once

#include <string>

// The program file's full path (from /proc/self/exe), or empty.
std::u16string ProgramFilePath();

// An exclusive lock on "<name>.lock" in the runtime folder ($XDG_RUNTIME_DIR, else the
// temporary folder), held while the object lives. The kernel drops it when the process dies.
class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another holder has it (or the lock file cannot be made).
    bool Acquire(const char* name);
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
