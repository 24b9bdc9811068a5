#include "platform/message_box.h"

#include "platform/text.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <deque>
#include <mutex>

namespace {

struct ScriptState {
    std::deque<int> answers;
    std::vector<ShownMessageBox> shown;
};

std::mutex scriptMutex;
ScriptState* activeScript = nullptr;

QString ToQString(const char16_t* s)
{
    return s ? QString::fromUtf16(s) : QString();
}

int FirstButtonAnswer(uint32_t type)
{
    switch (type & 0xF) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
    }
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

} // namespace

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

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type)
{
    {
        std::lock_guard lock(scriptMutex);
        if (activeScript) {
            ShownMessageBox box{owner, text ? text : u"", caption ? caption : u"", type, 0, true};
            if (activeScript->answers.empty()) {
                box.answer = FirstButtonAnswer(type);
                box.expected = false;
            } else {
                box.answer = activeScript->answers.front();
                activeScript->answers.pop_front();
            }
            activeScript->shown.push_back(box);
            return box.answer;
        }
    }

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

MessageBoxScript::MessageBoxScript()
{
    std::lock_guard lock(scriptMutex);
    activeScript = new ScriptState;
}

MessageBoxScript::~MessageBoxScript()
{
    std::lock_guard lock(scriptMutex);
    delete activeScript;
    activeScript = nullptr;
}

void MessageBoxScript::Answer(int id)
{
    std::lock_guard lock(scriptMutex);
    activeScript->answers.push_back(id);
}

const std::vector<ShownMessageBox>& MessageBoxScript::Shown() const { return activeScript->shown; }

int MessageBoxScript::UnexpectedCount() const
{
    std::lock_guard lock(scriptMutex);
    int n = 0;
    for (const auto& b : activeScript->shown)
        n += b.expected ? 0 : 1;
    return n;
}

size_t MessageBoxScript::PendingAnswers() const
{
    std::lock_guard lock(scriptMutex);
    return activeScript->answers.size();
}
