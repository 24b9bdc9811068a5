// The debugger output: UTF-8 lines on standard error, or a test's capture.
#pragma once

#include <functional>
#include <string>
#include <vector>

void OutputDebugStringW(const char16_t* text);

// While a capture lives, debug output goes to it instead of standard error.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // Everything written so far, joined.
    std::u16string Text() const;
    // Each call of OutputDebugStringW, in order.
    const std::vector<std::u16string>& Writes() const { return writes_; }
    void Clear() { writes_.clear(); }

private:
    std::vector<std::u16string> writes_;
    DebugCapture* previous_;
};
