// The modal loops of the program's dialogs and message boxes. While one runs no frame runs;
// when it ends, the window it came over is made active again, so the player's next click
// counts; and a quit signal ends them all as cancelled.
#pragma once

#include <functional>

class QWidget;

class ModalLoop {
public:
    // Around the exec of a modal widget; cancel ends it as cancelled.
    ModalLoop(QWidget* widget, std::function<void()> cancel);
    ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;
};

// The modal widget of the innermost loop running now, or null.
QWidget* InnermostModal();

// Ends the loops running now as cancelled, the innermost first and each outer one once the
// loop inside it has ended, and refuses every later one (SetModalLoopsRefused).
void CancelModalLoops();
