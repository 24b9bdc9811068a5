// The real message box: a modal Qt box with the buttons and icon the type asks for.
#include "platform/message_box.h"

#include "platform/qt/modal.h"
#include "platform/qt/window.h"

#include <QAbstractButton>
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

// The buttons as the Japanese system labels them. Qt's translation gives the same; where it
// is missing (or lacks a text) the English text is replaced.
void JapaneseText(QAbstractButton* button, QMessageBox::StandardButton which)
{
    static const struct {
        QMessageBox::StandardButton which;
        const char* english;
        const char16_t* japanese;
    } texts[] = {
        {QMessageBox::Ok, "OK", u"OK"},           {QMessageBox::Cancel, "Cancel", u"キャンセル"},
        {QMessageBox::Yes, "&Yes", u"はい(&Y)"},  {QMessageBox::No, "&No", u"いいえ(&N)"},
        {QMessageBox::Abort, "Abort", u"中止"},   {QMessageBox::Retry, "Retry", u"再試行"},
        {QMessageBox::Ignore, "Ignore", u"無視"},
    };
    if (!button)
        return;
    for (const auto& t : texts)
        if (t.which == which && button->text() == QLatin1String(t.english))
            button->setText(QString::fromUtf16(t.japanese));
}

// Over the dialog open now, else over the owner window.
QWidget* BoxParent(HWND owner)
{
    if (QWidget* modal = InnermostModal())
        return modal;
    if (IsWindow(owner))
        if (auto* view = static_cast<QWidget*>(GameViewWidget(owner)))
            return view->window();
    return nullptr;
}

int QtMessageBox(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type)
{
    EnsureGuiApplication();
    QMessageBox box(BoxParent(owner));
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
    for (const auto& b : buttons)
        JapaneseText(box.button(b.button), b.button);
    if ((type & MB_DEFBUTTON2) && buttons.size() > 1)
        box.setDefaultButton(buttons[1].button);
    if (type & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    bool cancelled = false;
    int result = 0;
    {
        ModalLoop loop(&box, [&] {
            cancelled = true;
            box.done(0);
        });
        result = box.exec();
    }
    if (cancelled)
        return CancellingAnswer(type);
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
