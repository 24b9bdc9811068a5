/*
 * Answers questions about the desktop session and links quit signals to Qt's event loop. A socket
 * notifier watches the descriptor from InstallQuitSignals, and starting a watch first ends the
 * previous one.
 */
#include "platform/qt/desktop.h"

#include "platform/message_box.h"
#include "platform/process.h"

#include <QSocketNotifier>
#include <QStandardPaths>

#include <cstdlib>
#include <memory>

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

}  // namespace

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
