#include "platform/qt/desktop.h"

#include "platform/message_box.h"
#include "platform/process.h"

#include <QApplication>
#include <QByteArray>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTranslator>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A variable that is set but empty counts as unset.
bool Set(const char* name)
{
    const char* value = getenv(name);
    return value && *value;
}

std::unique_ptr<QSocketNotifier>& Notifier()
{
    static std::unique_ptr<QSocketNotifier> notifier;
    return notifier;
}

// Qt's messages pass through here on their way to standard error.
struct Messages {
    QtMessageHandler next = nullptr;
    // While the application is being made: what Qt says is held back, and a fatal message
    // means no display could be opened.
    bool opening = false;
    void (*noDisplay)() = nullptr;
    struct Held {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    std::vector<Held> held;
    std::atomic<void (*)()> lost{nullptr};
    std::atomic<bool> lostSeen{false};
    std::thread::id mainThread;
};

Messages& State()
{
    static Messages messages;
    return messages;
}

// Qt's words when the display connection ends; it ends the process right after them.
bool SaysTheDisplayIsGone(const QString& text)
{
    return text.startsWith(QLatin1String("The X11 connection broke"))
        || text.startsWith(QLatin1String("The Wayland connection broke"))
        || text.startsWith(QLatin1String("The Wayland connection experienced a fatal error"));
}

void RunLostHandler()
{
    Messages& m = State();
    if (m.lostSeen.exchange(true))
        return;
    if (void (*lost)() = m.lost.load())
        lost();
}

// Qt ends the process as soon as its message returns. The end belongs to the main thread,
// which runs the game: a message from another thread (Wayland's event reader) asks the main
// thread and holds its own thread meanwhile, for a few seconds at most.
void DisplayGone()
{
    Messages& m = State();
    if (std::this_thread::get_id() == m.mainThread) {
        RunLostHandler();
        return;
    }
    if (!m.lostSeen.load())
        QMetaObject::invokeMethod(qApp, [] { RunLostHandler(); }, Qt::QueuedConnection);
    for (int i = 0; i < 500; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Messages& m = State();
    // The offscreen platform warns at every fixed-size window; nothing to act on.
    if (text.contains(QLatin1String("propagateSizeHints")))
        return;
    if (m.opening) {
        if (type == QtFatalMsg && m.noDisplay)
            m.noDisplay();
        if (type != QtFatalMsg) {
            m.held.push_back({type, QByteArray(context.category ? context.category : ""), text});
            return;
        }
    }
    if (m.next)
        m.next(type, context, text);
    if (SaysTheDisplayIsGone(text) && m.lost.load())
        DisplayGone();
}

}  // namespace

void EnsureGuiApplication()
{
    if (QApplication::instance())
        return;
    static bool filtering = false;
    if (!filtering) {
        filtering = true;
        State().mainThread = std::this_thread::get_id();
        State().next = qInstallMessageHandler(FilterQtMessages);
    }
    static int argc = 1;
    static char name[] = "morun";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    // Every word the player reads is Japanese, Qt's own (box buttons, edit menus) included.
    static QTranslator* japanese = new QTranslator;
    if (japanese->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(japanese);
}

void OpenDisplay(void (*noDisplay)())
{
    Messages& m = State();
    m.opening = true;
    m.noDisplay = noDisplay;
    EnsureGuiApplication();
    m.opening = false;
    m.noDisplay = nullptr;
    // It opened: what Qt said meanwhile (a platform it tried first, say) is said now.
    std::vector<Messages::Held> held;
    held.swap(m.held);
    for (const Messages::Held& h : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, h.category.isEmpty() ? nullptr : h.category.constData());
        FilterQtMessages(h.type, context, h.text);
    }
}

DisplayLostHandler SetDisplayLostHandler(DisplayLostHandler onLost)
{
    State().lostSeen.store(false);
    return State().lost.exchange(onLost);
}

bool DisplayAvailable() { return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

std::u16string DocumentsFolder()
{
    if (!Set("HOME"))
        return {};
    EnsureGuiApplication();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The size check keeps a lone "/" from becoming empty.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder.toStdU16String();
}

void WatchQuitSignals(void (*onSignal)())
{
    StopWatchingQuitSignals();
    const int fd = InstallQuitSignals();
    if (fd < 0)
        return;
    EnsureGuiApplication();
    Notifier() = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(Notifier().get(), &QSocketNotifier::activated, [onSignal] {
        // TakeQuitSignal runs even when the callback is null.
        if (TakeQuitSignal() && onSignal)
            onSignal();
    });
}

void StopWatchingQuitSignals()
{
    // The notifier goes first, so it no longer watches the descriptor when the signals are
    // removed.
    Notifier().reset();
    RemoveQuitSignals();
}
