/*
 * Drives AssertReport with scripted answers to its message box and checks both the box and what
 * follows from the answer. Ignore returns, Abort throws an ExceptionHandle carrying the message,
 * and Retry returns unless a debugger is attached, in which case it stops with a trap. The trap is
 * tried in a forked child that this process traces, so the test program itself is not stopped. The
 * parser behind the debugger check is tested apart, on plain strings.
 */
#include "game/assert_report.h"
#include "game/globals.h"

#include "lib/exception.h"
#include "platform/message_box.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>

namespace {

struct BoxCase {
    const char* label;
    const char* text;
    int answer;
    std::u16string shown;
};

TEST(AssertReport, ShowsTheBoxAndGoesOnForIgnoreAndRetry)
{
    if (DebuggerAttached())
        GTEST_SKIP() << "Retry would stop in the debugger";
    // Only compared, never used as a window.
    HWND window = reinterpret_cast<HWND>(uintptr_t(0x1000));
    // Set so that the box's owner can be checked, and put back to null at the end because it is a
    // global.
    MainWindow = window;
    const BoxCase cases[] = {
        {"without a text", nullptr, IDIGNORE, u"Assert(BackLog);\nFile script/scr_gui, line 120."},
        {"with a text", "ボイス番号が規定外です", IDIGNORE,
         u"Assert(BackLog);\nFile script/scr_gui, line 120.  ボイス番号が規定外です"},
        {"retry without a debugger", "x", IDRETRY, u"Assert(BackLog);\nFile script/scr_gui, line 120.  x"},
        {"an empty text still follows", "", IDIGNORE, u"Assert(BackLog);\nFile script/scr_gui, line 120.  "},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new script for each case, so the count of shown boxes starts from zero again.
        MessageBoxScript script;
        script.Answer(c.answer);
        EXPECT_NO_THROW(AssertReport("BackLog", "script/scr_gui", 120, c.text));
        ASSERT_EQ(script.Shown().size(), 1u);
        const ShownMessageBox& box = script.Shown()[0];
        EXPECT_EQ(box.text, c.shown);
        EXPECT_EQ(box.caption, u"MORUN");
        EXPECT_EQ(box.type, MB_ICONERROR | MB_ABORTRETRYIGNORE);
        EXPECT_EQ(box.owner, window);
        EXPECT_EQ(script.UnexpectedCount(), 0);
    }
    MainWindow = nullptr;
}

TEST(AssertReport, AbortRaisesTheFatalRecord)
{
    MessageBoxScript script;
    script.Answer(IDABORT);
    try {
        AssertReport("index < 8", "game/backlog.cpp", 77, "face");
        FAIL() << "Abort returned";
    } catch (const ExceptionHandle& record) {
        // Source and Line name the place that throws. The file and line of the failed condition
        // appear in the message alone.
        EXPECT_EQ(std::u16string(record.Source), u"misc");
        EXPECT_EQ(record.Line, 55);
        EXPECT_EQ(record.Type, 0);
        EXPECT_EQ(record.Ptr, nullptr);
        EXPECT_EQ(std::u16string(record.Message), u"Assert(index < 8);\nFile game/backlog.cpp, line 77.  face");
    }
    EXPECT_EQ(script.Shown().size(), 1u);
}

TEST(AssertReport, AbortWithALongMessageIsCutToTheRecord)
{
    MessageBoxScript script;
    script.Answer(IDABORT);
    std::string longText(600, 'z');
    try {
        AssertReport("e", "f", 1, longText.c_str());
        FAIL() << "Abort returned";
    } catch (const ExceptionHandle& record) {
        // The message has 28 characters before the text and 600 in it, 628 together, of which the
        // record keeps 255.
        EXPECT_EQ(std::u16string(record.Message).size(), 255u);
    }
    // The box itself shows the whole message.
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text.size(), std::u16string(u"Assert(e);\nFile f, line 1.  ").size() + 600);
}

// A child traced by this process answers Retry; it must stop with a breakpoint trap.
TEST(AssertReport, RetryStopsInAnAttachedDebugger)
{
    if (DebuggerAttached())
        GTEST_SKIP() << "already traced";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The exit codes tell the parent how far the child came: 3 when tracing was refused, 4
        // when the tracer was not noticed, 5 when AssertReport returned. _exit leaves without
        // running the test program's own cleanup in the child.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(3);
        // Gives the parent a fixed point to wait for before the trap, with tracing already on.
        raise(SIGSTOP);
        if (!DebuggerAttached())
            _exit(4);
        MessageBoxScript script;
        script.Answer(IDRETRY);
        AssertReport("e", "f", 1, nullptr);
        _exit(5);  // reached only after the trap was passed over
    }
    // A failed check below must not leave the child stopped.
    struct Reaper {
        pid_t pid;
        bool done = false;
        // Runs on an early return from a failed assertion too. SIGKILL also ends a stopped
        // process, and waitpid then collects it. done prevents signalling a process that has
        // already been collected.
        ~Reaper()
        {
            if (!done) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{child};
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        reaper.done = true;
        GTEST_SKIP() << "tracing is not allowed here";
    }
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_EQ(WSTOPSIG(status), SIGSTOP);
    // The last argument is the signal to deliver. Null drops the SIGSTOP, so the child runs on.
    ptrace(PTRACE_CONT, child, nullptr, nullptr);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP)
        << (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status)) : std::string("other"));
    // Let it go on without the signal; after the trap Retry returns.
    ptrace(PTRACE_CONT, child, nullptr, nullptr);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // If the child has merely stopped again, done stays false and the Reaper ends it.
    reaper.done = WIFEXITED(status) || WIFSIGNALED(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5);
}

// The field counts only at the start of a line, so "XTracerPid:" and the same word inside the Name
// line are passed over. A tab or a space may precede the number. A missing field or one without
// digits gives 0, the same as no tracer.
TEST(TracerPidFromStatus, ReadsTheField)
{
    const struct {
        const char* status;
        long pid;
    } cases[] = {
        {"Name:\tgame\nState:\tR (running)\nTracerPid:\t0\nUid:\t1000\n", 0},
        {"Name:\tgame\nTracerPid:\t4321\nUid:\t1000\n", 4321},
        {"TracerPid: 17", 17},
        {"Name:\tgame\n", 0},
        {"", 0},
        {"XTracerPid:\t9\nTracerPid:\t0\n", 0},
        {"Name:\tTracerPid:\t5\nTracerPid:\t0\n", 0},
        {"TracerPid:\tabc\n", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TracerPidFromStatus(c.status), c.pid) << c.status;
}

} // namespace
