/*
 * Checks the platform layer piece by piece: files, clocks, locks, debug output and message boxes.
 * Several tests declare a scoped object (a virtual clock, a fixed local time, a debug capture, a
 * message box script or refusal) that changes what plain functions such as timeGetTime or
 * MessageBoxW do while it lives. The object's scope therefore decides which calls are affected.
 * The message box backend is process-wide state instead, so the test that removes it must put it
 * back for the real-box test further down.
 */
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

TEST(PlatformFile, ReadSeekSizeAndAttributes)
{
    TempDir dir;
    dir.Write("data.bin", "0123456789");
    PlatformFile file;
    ASSERT_TRUE(file.Open(dir.File16("data.bin")));
    EXPECT_EQ(file.Size(), 10);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Three before the end of ten bytes is 10 - 3 = 7, so the 16-byte read that follows finds only
    // "789".
    EXPECT_EQ(file.Seek(-3, SeekFrom::End), 7);
    EXPECT_EQ(file.Read(buffer, 16), 3);  // short read at the end
    EXPECT_EQ(std::string(buffer, 3), "789");
    // At the end a read gives 0, while the file that failed to open further down gives -1, so a
    // caller can tell the two apart.
    EXPECT_EQ(file.Read(buffer, 16), 0);
    EXPECT_EQ(file.Seek(2, SeekFrom::Begin), 2);
    EXPECT_EQ(file.Seek(1, SeekFrom::Current), 3);
    EXPECT_EQ(file.Tell(), 3);

    EXPECT_TRUE(FileExists(dir.File16("data.bin")));
    EXPECT_FALSE(DirectoryExists(dir.File16("data.bin")));
    EXPECT_TRUE(DirectoryExists(Utf8ToUtf16(dir.Path().string())));
    EXPECT_EQ(GetFileAttributesW(dir.File16("missing")), INVALID_FILE_ATTRIBUTES);
    PlatformFile missing;
    EXPECT_FALSE(missing.Open(dir.File16("missing")));
    EXPECT_EQ(missing.Read(buffer, 1), -1);
    PlatformFile folder;
    // POSIX open() accepts a folder for reading, so a refusal here cannot be left to that call
    // alone.
    EXPECT_FALSE(folder.Open(Utf8ToUtf16(dir.Path().string())));
}

TEST(PlatformFile, WriteCreatesAndBackslashesSeparate)
{
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "sub");
    // The folder part comes with forward slashes and the rest with backslashes, so one path mixes
    // both kinds.
    std::u16string path = Utf8ToUtf16(dir.Path().string()) + u"\\sub\\名前.txt";
    {
        PlatformFile file;
        ASSERT_TRUE(file.Open(path, FileAccess::Write, FileOpen::CreateAlways));
        EXPECT_EQ(file.Write("abc", 3), 3);
    }
    // Looked up with native separators: this fails if the backslashes ended up as ordinary
    // characters of one long file name, which POSIX would allow.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "sub" / "名前.txt"));
    EXPECT_TRUE(FileExists(path));
}

TEST(Clock, VirtualClockWrapsLikeTimeGetTime)
{
    // Starts 16 ms before the 32-bit counter wraps: 0xFFFFFFF0 + 0x20 is 0x100000010, of which the
    // low 32 bits, 0x10, remain.
    VirtualClock clock(0xFFFFFFF0u);
    uint32_t before = timeGetTime();
    EXPECT_EQ(before, 0xFFFFFFF0u);
    clock.Advance(0x20);
    uint32_t after = timeGetTime();
    EXPECT_EQ(after, 0x10u);
    EXPECT_EQ(after - before, 0x20u);  // the difference survives the wrap
    // Under the virtual clock Sleep moves the time itself: 0x10 + 5 = 0x15 exactly.
    Sleep(5);
    EXPECT_EQ(timeGetTime(), 0x15u);
    int64_t ticks = QueryPerformanceCounter();
    clock.Advance(1);
    // The performance counter follows the same virtual time, so one millisecond is a thousandth of
    // its frequency.
    EXPECT_EQ(QueryPerformanceCounter() - ticks, QueryPerformanceFrequency() / 1000);
}

TEST(Clock, LocalTimeIsTheCalendarTimeOrTheFixedOne)
{
    // The real one matches the C library's reading of the same moment.
    SYSTEMTIME now {};
    time_t before = time(nullptr);
    GetLocalTime(&now);
    tm local {};
    localtime_r(&before, &local);
    // tm counts years from 1900 and months from 0, hence the two offsets; both sides count
    // weekdays from Sunday as 0. Seconds and milliseconds may move on between the two readings, so
    // they are checked for range only.
    EXPECT_EQ(now.wYear, local.tm_year + 1900);
    EXPECT_EQ(now.wMonth, local.tm_mon + 1);
    EXPECT_EQ(now.wDayOfWeek, local.tm_wday);
    EXPECT_LE(now.wMilliseconds, 999);
    EXPECT_LE(now.wSecond, 59);

    // The third field is the weekday and the fourth the day of the month: 6 is Saturday, 19 the
    // day.
    SYSTEMTIME fixed = { 2026, 12, 6, 19, 5, 42, 7, 123 };
    {
        FixedLocalTime hold(fixed);
        SYSTEMTIME read {};
        GetLocalTime(&read);
        EXPECT_EQ(std::memcmp(&read, &fixed, sizeof fixed), 0);
    }
    SYSTEMTIME after {};
    GetLocalTime(&after);
    EXPECT_GE(after.wYear, now.wYear);
}

TEST(Clock, RealClockMoves)
{
    uint32_t start = timeGetTime();
    Sleep(20);
    // The unsigned difference stays right across a wrap. Only a lower bound is checked, because
    // the system may wake the thread late.
    EXPECT_GE(timeGetTime() - start, 20u);
}

TEST(Sync, RecursiveLockAndCounts)
{
    CriticalSection lock;
    EXPECT_FALSE(lock.HeldHere());
    lock.Enter();
    lock.Enter();  // the same thread may enter again
    // Success by TryEnter counts as an entry too: the depth is now 3, so after two Leaves the lock
    // is still held and the third frees it.
    EXPECT_TRUE(lock.TryEnter());
    lock.Leave();
    lock.Leave();
    EXPECT_TRUE(lock.HeldHere());
    lock.Leave();
    EXPECT_FALSE(lock.HeldHere());

    InterlockedCount count{0};
    // Both functions return the value after the change, not before it.
    EXPECT_EQ(InterlockedIncrement(count), 1);
    EXPECT_EQ(InterlockedDecrement(count), 0);
}

TEST(Sync, LockKeepsThreadsApart)
{
    // A plain counter and a check that no two threads are ever inside at once, with nested
    // entries and TryEnter mixed in, so the waiters really sleep and wake.
    CriticalSection lock;
    long counter = 0;
    int inside = 0;
    // Atomic, unlike the two plain counters above, because it must count correctly in the very
    // case where the lock fails to keep threads apart.
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                // Every fifth round tries first, shifted by the thread's number; a failed try
                // falls through to Enter, so each round holds the lock exactly once here.
                bool tried = (i + t) % 5 == 0;
                if (!tried || !lock.TryEnter())
                    lock.Enter();
                if (++inside != 1)
                    ++overlaps;
                {
                    // A nested entry by the owner; leaving it must not let others in, since inside
                    // is lowered only afterwards.
                    std::lock_guard again(lock);
                    ++counter;
                }
                --inside;
                lock.Leave();
            }
        });
    for (auto& t : threads)
        t.join();
    // 4 threads times 20000 rounds; a lost update would leave less.
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_FALSE(lock.HeldHere());
}

TEST(Sync, TryEnterFailsWhileAnotherThreadHolds)
{
    CriticalSection lock;
    lock.Enter();
    // Starts as the opposite of the expected answer, so the check cannot pass unless the thread
    // wrote to it. Joining before the read makes the plain bool enough.
    bool got = true;
    std::thread([&] { got = lock.TryEnter(); }).join();
    EXPECT_FALSE(got);
    lock.Leave();
    std::thread([&] {
        got = lock.TryEnter();
        // The lock belongs to the thread that entered it, so that same thread has to leave before
        // it ends.
        if (got)
            lock.Leave();
    }).join();
    EXPECT_TRUE(got);
}

TEST(DebugOutput, CaptureTakesEveryWrite)
{
    DebugCapture capture;
    OutputDebugStringW(u"one\n");
    OutputDebugStringW(u"二\n");
    ASSERT_EQ(capture.Writes().size(), 2u);
    EXPECT_EQ(capture.Text(), u"one\n二\n");
    {
        // The inner capture takes the writes for itself: the outer one goes from 2 to 3 with
        // "three", without "inner" in between.
        DebugCapture inner;
        OutputDebugStringW(u"inner");
        EXPECT_EQ(inner.Text(), u"inner");
    }
    OutputDebugStringW(u"three");
    EXPECT_EQ(capture.Writes().size(), 3u);
}

TEST(MessageBox, ScriptAnswersAndRecords)
{
    MessageBoxScript script;
    // One answer is queued for two boxes. The second box finds none, takes IDABORT and is recorded
    // as not expected.
    script.Answer(IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"終了してもよろしいですか？", u"確認", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"unasked", u"エラー", MB_ABORTRETRYIGNORE), IDABORT);
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[0].caption, u"確認");
    EXPECT_EQ(script.Shown()[0].text, u"終了してもよろしいですか？");
    EXPECT_EQ(script.Shown()[0].type, MB_YESNO);
    EXPECT_TRUE(script.Shown()[0].expected);
    EXPECT_FALSE(script.Shown()[1].expected);
    EXPECT_EQ(script.UnexpectedCount(), 1);
}

// A refusal holds on its own thread only: the boxes of other threads are shown (here: recorded)
// meanwhile; one refusal inside another counts apart and gives the outer one back; once the last
// goes, the thread's boxes are shown again.
TEST(MessageBox, RefusalKeepsItsThreadsBoxesUnshownAndCountsThem)
{
    MessageBoxScript script;
    // Hands control back and forth: 1 means the worker's refusal is in force, 2 that the main
    // thread has had its box. This fixes the order of the records as "main", then "after".
    std::atomic<int> step{0};
    int refused = -1, nestedRefused = -1, answer = -1;
    std::thread worker([&] {
        {
            MessageBoxRefusal refusal;
            answer = MessageBoxW(nullptr, u"libpng warning", u"worker", MB_OK);
            {
                MessageBoxRefusal nested;
                MessageBoxW(nullptr, u"inner", u"worker", MB_OK);
                MessageBoxW(nullptr, u"inner", u"worker", MB_YESNO);
                // The nested refusal counts its own two boxes. The outer one also ends at 2, from
                // "libpng warning" and "outer", so nothing is added upwards.
                nestedRefused = nested.Refused();
            }
            step = 1;
            while (step != 2)
                std::this_thread::yield();
            MessageBoxW(nullptr, u"outer", u"worker", MB_OK);
            refused = refusal.Refused();
        }
        MessageBoxW(nullptr, u"after", u"worker", MB_OK);
    });
    while (step != 1)
        std::this_thread::yield();
    EXPECT_EQ(MessageBoxW(nullptr, u"本文", u"main", MB_OK), IDOK);
    step = 2;
    worker.join();
    // A refused box answers 0, which is the value of no button. The plain ints may be read here
    // because the join came first.
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(nestedRefused, 2);
    EXPECT_EQ(refused, 2);
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[0].caption, u"main");
    EXPECT_EQ(script.Shown()[1].text, u"after");
}

// Linking the Qt part installs the real box before main; without a backend a box goes to
// standard error and takes its default button.
TEST(MessageBox, WithoutBackendWritesToStderrAndTakesTheDefault)
{
    // Setting a backend returns the former one, which is kept to be installed again at the end;
    // that last call returns null, the value set here.
    MessageBoxBackend qt = SetMessageBoxBackend(nullptr);
    EXPECT_NE(qt, nullptr);
    struct Case {
        uint32_t type;
        int answer;
    };
    // The default is the first button unless MB_DEFBUTTON2 picks the second: for yes, no, cancel
    // that is IDNO. Icon bits leave the answer unchanged.
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxW(nullptr, u"本文", u"題名", c.type), c.answer) << c.type;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "題名: 本文\n");
    }
    EXPECT_EQ(SetMessageBoxBackend(qt), nullptr);
}

TEST(MessageBox, GuiApplicationIsMadeOnce)
{
    EnsureGuiApplication();
    // Qt allows one application object per process, so the second call has to find the first
    // one's; getting past it is the whole check.
    EnsureGuiApplication();
    SUCCEED();
}

} // namespace

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace {

// Shows real Qt boxes and presses a button from a timer once each is open; the buttons read
// as the Japanese system labels them.
TEST(MessageBox, RealBoxMapsButtonsToAnswers)
{
    EnsureGuiApplication();
    struct Case {
        uint32_t type;
        QMessageBox::StandardButton press;
        int answer;
        QStringList texts;
    };
    const Case cases[] = {
        {MB_OK, QMessageBox::Ok, IDOK, {"OK"}},
        {MB_YESNO, QMessageBox::No, IDNO, {"はい(&Y)", "いいえ(&N)"}},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes, IDYES, {"はい(&Y)", "いいえ(&N)"}},
        {MB_ABORTRETRYIGNORE, QMessageBox::Retry, IDRETRY, {"中止", "再試行", "無視"}},
        {MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL, {"OK", "キャンセル"}},
        {MB_YESNOCANCEL, QMessageBox::Cancel, IDCANCEL, {"はい(&Y)", "いいえ(&N)", "キャンセル"}},
    };
    for (const auto& c : cases) {
        QString seenTitle, seenText;
        QStringList seenButtons;
        // MessageBoxW blocks in the box's own event loop, so the press has to come from a timer
        // that runs inside it. The function is named so that it can schedule itself again, every 5
        // ms, until the box is the active modal widget.
        std::function<void()> press = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                QTimer::singleShot(5, press);
                return;
            }
            seenTitle = box->windowTitle();
            seenText = box->text();
            for (const QAbstractButton* button : box->buttons())
                seenButtons << button->text();
            // Clicking ends the box, so title, text and labels are copied before it.
            box->button(c.press)->click();
        };
        QTimer::singleShot(0, press);
        EXPECT_EQ(MessageBoxW(nullptr, u"本文", u"題名", c.type), c.answer) << c.type;
        EXPECT_EQ(seenTitle, QString::fromUtf8("題名"));
        EXPECT_EQ(seenText, QString::fromUtf8("本文"));
        QStringList expected = c.texts;
        // Both lists are sorted, so the order in which Qt lists the buttons does not matter.
        expected.sort();
        seenButtons.sort();
        EXPECT_EQ(seenButtons, expected) << c.type << ": " << seenButtons.join(u' ').toStdString();
    }
}

} // namespace
