/*
 * Shows a failed assertion in a message box and acts on the button pressed. For Retry it asks
 * whether a debugger is attached, which is read from the process's own status text; parsing that
 * text is a separate function that needs no file.
 */
#include "game/assert_report.h"

#include "game/globals.h"
#include "lib/exception.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/text.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

void AssertReport(const char* expression, const char* file, int line, const char* text)
{
    // A null expression or file is shown as empty text.
    std::u16string wideExpression = Utf8ToUtf16(expression ? expression : "");
    std::u16string wideFile = Utf8ToUtf16(file ? file : "");
    std::u16string message;
    if (text) {
        std::u16string wideText = Utf8ToUtf16(text);
        message = FormatString16(u"Assert(%s);\nFile %s, line %d.  %s", wideExpression.c_str(), wideFile.c_str(),
            line, wideText.c_str());
    } else {
        message = FormatString16(u"Assert(%s);\nFile %s, line %d.", wideExpression.c_str(), wideFile.c_str(), line);
    }

    int answer = MessageBoxW(MainWindow, message.c_str(), u"MORUN", MB_ICONERROR | MB_ABORTRETRYIGNORE);
    // The message goes in as an argument, not as the format, so a percent sign in the expression
    // is printed as it is.
    if (answer == IDABORT)
        RaiseException(u"misc", 55, 0, u"%s", message.c_str());
    // Without a debugger there is nothing to stop in, so Retry goes on like Ignore.
    if (answer == IDRETRY && DebuggerAttached())
        std::raise(SIGTRAP);
}

long TracerPidFromStatus(std::string_view status)
{
    constexpr std::string_view field = "TracerPid:";
    size_t at = 0;
    for (;;) {
        at = status.find(field, at);
        if (at == std::string_view::npos)
            return 0;
        // The name counts only at the start of a line; a match inside another line's value is
        // passed over.
        if (at == 0 || status[at - 1] == '\n')
            break;
        at += field.size();
    }
    size_t pos = at + field.size();
    while (pos < status.size() && (status[pos] == ' ' || status[pos] == '\t'))
        ++pos;
    long pid = 0;
    while (pos < status.size() && status[pos] >= '0' && status[pos] <= '9') {
        // Checked before multiplying, so the largest result is 100000000 * 10 + 9, which still
        // fits a 32-bit long.
        if (pid > 100000000)
            return pid;  // absurdly long, but plainly not 0
        pid = pid * 10 + (status[pos] - '0');
        ++pos;
    }
    return pid;
}

bool DebuggerAttached()
{
    std::ifstream file("/proc/self/status");
    // Where the status file cannot be opened, the answer is that no debugger is attached.
    if (!file)
        return false;
    std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return TracerPidFromStatus(status) != 0;
}
