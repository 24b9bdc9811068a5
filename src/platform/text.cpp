#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

size_t StrLen16(const char16_t* s)
{
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

void StrCopy16(char16_t* dst, size_t capacity, std::u16string_view src)
{
    if (capacity == 0)
        return;
    size_t n = src.size() < capacity - 1 ? src.size() : capacity - 1;
    for (size_t i = 0; i < n; ++i)
        dst[i] = src[i];
    dst[n] = 0;
}

void StrCopy16(char16_t* dst, size_t capacity, const char16_t* src)
{
    StrCopy16(dst, capacity, src ? std::u16string_view(src) : std::u16string_view());
}

char16_t AsciiUpper16(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
char16_t AsciiLower16(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

int StrICmp16(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        char16_t x = AsciiLower16(*a), y = AsciiLower16(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

bool EqualsIgnoreCase16(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower16(a[i]) != AsciiLower16(b[i]))
            return false;
    return true;
}

namespace {

// One converter per direction, shared under a lock: iconv_open is slow and the handles keep state.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (handle_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much as it can; returns the bytes consumed. Output is appended to out.
    size_t Run(const char* in, size_t inLeft, std::string& out)
    {
        std::lock_guard lock(mutex_);
        if (handle_ == reinterpret_cast<iconv_t>(-1))
            return 0;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        const size_t start = inLeft;
        char buffer[4096];
        while (inLeft > 0) {
            char* src = const_cast<char*>(in);
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            size_t r = iconv(handle_, &src, &inLeft, &dst, &dstLeft);
            out.append(buffer, dst - buffer);
            in = src;
            if (r == static_cast<size_t>(-1) && errno != E2BIG)
                break;  // EILSEQ or EINVAL: the caller replaces the bad unit and goes on
        }
        return start - inLeft;
    }

private:
    iconv_t handle_;
    std::mutex mutex_;
};

Converter& FromCp932()
{
    static Converter c("UTF-16LE", "CP932");
    return c;
}

Converter& ToCp932()
{
    static Converter c("CP932", "UTF-16LE");
    return c;
}

void AppendUtf16Le(std::u16string& out, const std::string& bytes)
{
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
}

} // namespace

std::u16string Cp932ToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    std::string chunk;
    while (pos < bytes.size()) {
        chunk.clear();
        size_t used = FromCp932().Run(bytes.data() + pos, bytes.size() - pos, chunk);
        AppendUtf16Le(out, chunk);
        pos += used;
        if (pos < bytes.size()) {
            out.push_back(u'\u30FB');
            ++pos;
        }
    }
    return out;
}

std::string Utf16ToCp932(std::u16string_view text)
{
    std::string le;
    le.reserve(text.size() * 2);
    for (char16_t c : text) {
        le.push_back(char(c & 0xFF));
        le.push_back(char(c >> 8));
    }
    std::string out;
    size_t pos = 0;
    while (pos < le.size()) {
        size_t used = ToCp932().Run(le.data() + pos, le.size() - pos, out);
        pos += used;
        if (pos < le.size()) {
            out.push_back('?');
            pos += 2;
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else {
            size_t need = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            if (need != 0 && i + need <= text.size()) {
                uint32_t v = c & (0x7F >> need);
                bool ok = true;
                for (size_t k = 1; k < need; ++k) {
                    unsigned char t = static_cast<unsigned char>(text[i + k]);
                    if ((t & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    v = (v << 6) | (t & 0x3F);
                }
                bool minimal = (need == 2) || (need == 3 && v >= 0x800) || (need == 4 && v >= 0x10000);
                if (ok && minimal && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    cp = v;
                    len = need;
                }
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
    }
    return out;
}
