/*
 * Keeps a stack of the modal loops running now: the constructor pushes an entry and the destructor
 * removes it. A cancel ends just the top loop; its destructor then schedules the next cancel, so
 * nested loops unwind from the inside out.
 */
#include "platform/qt/modal.h"

#include "platform/message_box.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace {

struct Loop {
    ModalLoop* owner;
    QPointer<QWidget> widget;
    QPointer<QWidget> before;  // the window active when it began
    std::function<void()> cancel;
    bool cancelled = false;
};

std::vector<Loop>& Loops()
{
    static std::vector<Loop> loops;
    return loops;
}

void CancelInnermost()
{
    auto& loops = Loops();
    if (loops.empty() || loops.back().cancelled)
        return;
    // Marked before the call, so a second cancel that arrives while the loop is ending does not
    // run it again.
    loops.back().cancelled = true;
    if (loops.back().cancel)
        loops.back().cancel();
}

}  // namespace

ModalLoop::ModalLoop(QWidget* widget, std::function<void()> cancel)
{
    Loops().push_back(Loop{this, widget, QApplication::activeWindow(), std::move(cancel)});
}

ModalLoop::~ModalLoop()
{
    auto& loops = Loops();
    QPointer<QWidget> target;
    for (auto it = loops.begin(); it != loops.end(); ++it)
        if (it->owner == this) {
            QWidget* parent = it->widget ? it->widget->parentWidget() : nullptr;
            // Read before the entry is erased. The guarded pointers turn null when a widget is
            // deleted, and then nothing is raised.
            target = parent ? parent->window() : it->before.data();
            loops.erase(it);
            break;
        }
    if (target && target->isVisible()) {
        target->raise();
        target->activateWindow();
    }
    // The loop outside ends once control is back in it, not from inside this one.
    if (ModalLoopsRefused() && !loops.empty())
        QTimer::singleShot(0, [] { CancelInnermost(); });
}

QWidget* InnermostModal()
{
    auto& loops = Loops();
    for (auto it = loops.rbegin(); it != loops.rend(); ++it)
        if (it->widget)
            return it->widget;
    return nullptr;
}

void CancelModalLoops()
{
    // Refusal must come first: the destructors pass the cancel outward only while it is set.
    SetModalLoopsRefused(true);
    CancelInnermost();
}
