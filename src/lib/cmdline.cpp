/*
 * Hands out one unquoted argument per Next call and splices in the arguments of a response file
 * where an @ argument names one. CmdLine is a state machine over m_mode: 1 reads the caller's
 * text, 2 reads the open file, 0 is finished. Both kinds of input share the quoting rules in
 * CollectToken, whose source supplies units and decides what counts as blank, line end and end.
 * Every argument lands in m_token, so each one overwrites the last.
 */
#include "lib/cmdline.h"

#include "lib/helpers.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/text.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>

namespace {

constexpr int EndOfFile = -1;

// Fills the token from empty.
class TokenWriter {
public:
    explicit TokenWriter(std::u16string& token) : m_token(token) { m_token.clear(); }
    void Put(int unit) { m_token.push_back(char16_t(unit)); }
    const char16_t* Finish() { return m_token.c_str(); }

private:
    std::u16string& m_token;
};

// The command line, one unit at a time; the position never moves past the terminating 0.
class LineSource {
public:
    explicit LineSource(const char16_t*& position) : m_position(position) {}
    int Get() { return *m_position ? *m_position++ : 0; }
    int Peek() const { return *m_position; }
    static bool IsEnd(int unit) { return unit == 0; }
    static bool IsBlank(int unit) { return unit == u' ' || unit == u'\t'; }
    static bool IsLineEnd(int) { return false; }

private:
    const char16_t*& m_position;
};

bool IsTrailByte932(int byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC); }

// A response file: code page 932 bytes decoded one character at a time, CR LF read as LF.
class FileSource {
public:
    explicit FileSource(FILE* file) : m_file(file) {}
    int Get()
    {
        if (m_pending != NoUnit) {
            int unit = m_pending;
            m_pending = NoUnit;
            return unit;
        }
        return ReadUnit();
    }
    int Peek()
    {
        if (m_pending == NoUnit)
            m_pending = ReadUnit();
        return m_pending;
    }
    // Skips blanks and line ends; false at the end of the file.
    bool SkipBlanks()
    {
        while (IsBlank(Peek()))
            Get();
        return !IsEnd(Peek());
    }
    static bool IsEnd(int unit) { return unit == EndOfFile; }
    static bool IsBlank(int unit) { return unit == u' ' || unit == u'\t' || unit == u'\n'; }
    static bool IsLineEnd(int unit) { return unit == u'\n'; }

private:
    static constexpr int NoUnit = -2;

    int ReadUnit()
    {
        int byte = std::getc(m_file);
        if (byte == EOF)
            return EndOfFile;
        if (byte == '\r') {
            int next = std::getc(m_file);
            if (next == '\n')
                return u'\n';
            // A lone CR is kept as an ordinary character, so the byte after it goes back to be
            // read on its own.
            if (next != EOF)
                std::ungetc(next, m_file);
            return u'\r';
        }
        if (byte < 0x80)
            return byte;
        char bytes[2] = {char(byte), 0};
        size_t count = 1;
        if (isleadbyte(byte)) {
            int trail = std::getc(m_file);
            if (trail != EOF && IsTrailByte932(trail)) {
                bytes[1] = char(trail);
                count = 2;
            } else if (trail != EOF) {
                // The byte cannot be a second half, so it is put back; otherwise a quote or line
                // end after a stray lead byte would vanish.
                std::ungetc(trail, m_file);
            }
        }
        std::u16string wide = Cp932ToUtf16(std::string_view(bytes, count));
        // Whatever does not map stands as one replacement character.
        return wide.size() == 1 ? wide[0] : 0x30FB;
    }

    FILE* m_file;
    // One unit of lookahead. CollectToken consumes any peeked unit before it returns, so no text
    // is lost when CmdLineReadFileToken drops this source and makes a new one for the next
    // argument.
    int m_pending = NoUnit;
};

// Collects one argument after the blanks before it were skipped. Returns false when the end of
// the text (not a blank) ended it.
template <class Source>
bool CollectToken(Source& source, TokenWriter& token)
{
    for (;;) {
        int unit = source.Get();
        if (Source::IsEnd(unit))
            return false;
        if (Source::IsBlank(unit))
            return true;
        if (unit == u'\\') {
            // Outside quotes, only a backslash directly before a quote is special: a\"b gives a"b,
            // while C:\dir keeps its backslash.
            if (source.Peek() == u'"') {
                source.Get();
                token.Put(u'"');
            } else {
                token.Put(u'\\');
            }
            continue;
        }
        // Quotes switch blank handling off and are not stored, so a" b"c is the single argument a
        // bc.
        if (unit == u'"') {
            for (;;) {
                int quoted = source.Get();
                if (quoted == u'"')
                    break;
                if (Source::IsEnd(quoted))
                    return false;
                // An unclosed quote in a response file stops at its line end and so cannot swallow
                // the following lines; on the command line IsLineEnd is false and the quote runs
                // to the end of the text.
                if (Source::IsLineEnd(quoted))
                    return true;
                token.Put(quoted);
            }
            continue;
        }
        token.Put(unit);
    }
}

bool OpenResponseFile(const char16_t* name, FILE** file)
{
    FILE* opened = std::fopen(NativePath(name).c_str(), "rb");
    if (!opened)
        return false;
    struct stat info;
    // On Linux fopen can open a directory for reading and only the later reads fail, so
    // directories are refused here.
    if (fstat(fileno(opened), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(opened);
        return false;
    }
    *file = opened;
    return true;
}

} // namespace

CmdLine::CmdLine(const char16_t* commandLine)
    : m_position(commandLine ? commandLine : u""), m_mode(1), m_file(nullptr)
{
}

CmdLine::~CmdLine()
{
    if (m_file)
        std::fclose(m_file);
}

const char16_t* CmdLine::Next()
{
    for (;;) {
        switch (m_mode) {
        case 1: {
            const char16_t* token = CmdLineReadToken();
            if (!token)
                return nullptr;
            if (token[0] != u'@')
                return token;
            const char16_t* name = token + 1;
            if (!OpenResponseFile(name, &m_file)) {
                char16_t message[256];
                FormatToBuffer(message, 256, u"File not found '%s'", name);
                MessageBoxW(nullptr, message, u"Error", MB_OK | MB_ICONWARNING);
                std::exit(1);
            }
            // This also replaces the 0 that CmdLineReadToken stores when the @ argument ends the
            // line; without it the file would not be read.
            m_mode = 2;
            break;
        }
        case 2: {
            // Arguments from the file are returned as they are, so one that begins with @ does not
            // open another file.
            if (const char16_t* token = CmdLineReadFileToken(m_token, m_file))
                return token;
            std::fclose(m_file);
            // Cleared so that the destructor does not close the file a second time.
            m_file = nullptr;
            m_mode = 1;
            break;
        }
        default:
            return nullptr;
        }
    }
}

const char16_t* CmdLine::CmdLineReadToken()
{
    while (*m_position == u' ' || *m_position == u'\t')
        ++m_position;
    if (*m_position == 0) {
        m_mode = 0;
        return nullptr;
    }
    LineSource source(m_position);
    TokenWriter token(m_token);
    // The text ran out inside this argument, which is still returned; the following call then
    // gives null, unless this argument opens a response file.
    if (!CollectToken(source, token))
        m_mode = 0;
    return token.Finish();
}

const char16_t* CmdLineReadFileToken(std::u16string& token, FILE* file)
{
    FileSource source(file);
    if (!source.SkipBlanks())
        return nullptr;
    TokenWriter writer(token);
    CollectToken(source, writer);
    return writer.Finish();
}

void FormatToBuffer(char16_t* buffer, size_t capacity, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV16(buffer, capacity, format, args);
    va_end(args);
}
