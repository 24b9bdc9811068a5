/*
 * Sends each debug string to the innermost living capture, or to standard error when there is
 * none. Captures form a stack through previous_, so they must be destroyed in reverse order of
 * creation.
 */
#include "platform/debug.h"

#include "platform/text.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex debugMutex;
DebugCapture* activeCapture = nullptr;
std::vector<std::u16string>* activeWrites = nullptr;
} // namespace

void OutputDebugStringW(const char16_t* text)
{
    if (!text)
        return;
    std::lock_guard lock(debugMutex);
    if (activeWrites) {
        activeWrites->emplace_back(text);
        return;
    }
    // Written as is, with no newline added, and flushed at once.
    std::string utf8 = Utf16ToUtf8(text);
    fwrite(utf8.data(), 1, utf8.size(), stderr);
    fflush(stderr);
}

DebugCapture::DebugCapture()
{
    std::lock_guard lock(debugMutex);
    previous_ = activeCapture;
    activeCapture = this;
    activeWrites = &writes_;
}

DebugCapture::~DebugCapture()
{
    std::lock_guard lock(debugMutex);
    activeCapture = previous_;
    // The outer capture resumes with the writes it already had.
    activeWrites = previous_ ? &previous_->writes_ : nullptr;
}

std::u16string DebugCapture::Text() const
{
    std::lock_guard lock(debugMutex);
    std::u16string all;
    for (const auto& w : writes_)
        all += w;
    return all;
}
