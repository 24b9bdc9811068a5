#include "platform/command_line.h"

#include "platform/text.h"

namespace {

bool HasBlank(std::u16string_view piece) { return piece.find_first_of(u" \t") != std::u16string_view::npos; }

} // namespace

// Inside quotes every unit but the quote is literal, and outside them a backslash is literal
// unless a quote follows. So each quote is written as \" outside quotes, and the pieces between
// quotes are wrapped in quotes when they hold blanks. A backslash just before a written \"
// stays a backslash, as it is followed by another backslash.
std::u16string QuoteCommandLineArgument(std::u16string_view argument)
{
    if (argument.empty())
        return u"\"\"";
    std::u16string out;
    size_t start = 0;
    for (;;) {
        size_t quote = argument.find(u'"', start);
        std::u16string_view piece = argument.substr(start, quote == std::u16string_view::npos ? std::u16string_view::npos : quote - start);
        if (HasBlank(piece)) {
            out += u'"';
            out += piece;
            out += u'"';
        } else {
            out += piece;
        }
        if (quote == std::u16string_view::npos)
            return out;
        out += u"\\\"";
        start = quote + 1;
    }
}

std::u16string BuildCommandLine(int argc, const char* const* argv)
{
    std::u16string line;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i])
            break;
        if (i > 0)
            line += u' ';
        line += QuoteCommandLineArgument(Utf8ToUtf16(argv[i]));
    }
    return line;
}
