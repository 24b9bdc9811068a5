/*
 * Answers a request for a modal box by going through a fixed series of takers, the first that
 * applies winning: the calling thread's refusal, the active script, the process-wide refusal, the
 * installed backend, and last standard error with the default button. The thread's refusal is a
 * thread-local pointer and needs no lock, the script's queue and record sit behind one mutex, and
 * the backend and the process-wide flag are atomics. So a script still gives its answers while
 * modal loops are refused, and a refusing thread leaves the script's queue untouched.
 */
#include "platform/message_box.h"

#include "platform/text.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

struct ScriptState {
    std::deque<int> answers;
    std::vector<ShownMessageBox> shown;
};

std::mutex scriptMutex;
ScriptState* activeScript = nullptr;

constinit std::atomic<MessageBoxBackend> backend{nullptr};
constinit std::atomic<bool> refused{false};

thread_local MessageBoxRefusal* threadRefusal = nullptr;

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

void WriteBox(const char16_t* text, const char16_t* caption)
{
    std::fprintf(stderr, "%s: %s\n", Utf16ToUtf8(caption ? caption : u"").c_str(), Utf16ToUtf8(text ? text : u"").c_str());
}

// Without a window system the box goes to standard error and takes its default button.
int FallbackBox(const char16_t* text, const char16_t* caption, uint32_t type)
{
    WriteBox(text, caption);
    int first = FirstButtonAnswer(type);
    // With MB_YESNO | MB_DEFBUTTON2 (0x104) the low nibble is 4 and the answer IDNO; an MB_OK box
    // has no second button and keeps the first answer.
    if (!(type & MB_DEFBUTTON2))
        return first;
    switch (type & 0xF) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDRETRY;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDNO;
    default: return first;
    }
}

} // namespace

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type)
{
    if (threadRefusal) {
        ++threadRefusal->refused_;
        return 0;
    }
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

    if (refused.load()) {
        WriteBox(text, caption);
        return CancellingAnswer(type);
    }
    // Loaded once into a local, so that a backend removed by another thread cannot turn null
    // between the test and the call.
    if (MessageBoxBackend show = backend.load())
        return show(owner, text, caption, type);
    return FallbackBox(text, caption, type);
}

void SetModalLoopsRefused(bool on) { refused.store(on); }

bool ModalLoopsRefused() { return refused.load(); }

int CancellingAnswer(uint32_t type)
{
    switch (type & 0xF) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDIGNORE;
    default: return IDOK;
    }
}

MessageBoxBackend SetMessageBoxBackend(MessageBoxBackend show)
{
    return backend.exchange(show);
}

// Refusals on a thread form a chain: the newest counts the boxes and its end brings back the one
// before, so they must end in reverse order of their making.
MessageBoxRefusal::MessageBoxRefusal() : previous_(threadRefusal) { threadRefusal = this; }

MessageBoxRefusal::~MessageBoxRefusal() { threadRefusal = previous_; }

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

// The reference points into state that the destructor deletes, so it must not outlive the script.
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
