// The real message box: a modal Qt box with the buttons and icon the type asks for.
#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <vector>

namespace {

QString ToQString(const char16_t* s)
{
    return s ? QString::fromUtf16(s) : QString();
}

struct ButtonMap {
    QMessageBox::StandardButton button;
    int answer;
};

std::vector<ButtonMap> ButtonsFor(uint32_t type)
{
    switch (type & 0xF) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

int QtMessageBox(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type)
{
    (void)owner;
    EnsureGuiApplication();
    QMessageBox box;
    box.setWindowTitle(ToQString(caption));
    box.setText(ToQString(text));
    switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    auto buttons = ButtonsFor(type);
    QMessageBox::StandardButtons set;
    for (const auto& b : buttons)
        set |= b.button;
    box.setStandardButtons(set);
    if ((type & MB_DEFBUTTON2) && buttons.size() > 1)
        box.setDefaultButton(buttons[1].button);
    if (type & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    int result = box.exec();
    for (const auto& b : buttons)
        if (result == b.button)
            return b.answer;
    // Closed by Esc or the close box: Windows answers Cancel where there is one.
    for (const auto& b : buttons)
        if (b.answer == IDCANCEL)
            return IDCANCEL;
    return buttons.size() == 1 ? buttons[0].answer : IDCANCEL;
}

// Any program that links this part shows its boxes through Qt from the start.
struct InstallQtBoxes {
    InstallQtBoxes() { SetMessageBoxBackend(QtMessageBox); }
} installQtBoxes;

} // namespace

// Named by the link of every program using this part (see src/CMakeLists.txt).
extern "C" const char MorunQtMessageBoxes = 1;

void EnsureGuiApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "morun";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}
