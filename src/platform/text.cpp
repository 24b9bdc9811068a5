#include "platform/text.h"

#include <iconv.h>

#include <bit>
#include <cstring>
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

// UTF-16 in the host's own byte order, so that iconv reads and writes char16_t memory directly.
constexpr const char* Utf16Native = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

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

    // Converts in one call as far as the first unit it cannot take; the caller sizes the output
    // for the whole input. Returns the bytes consumed and advances out.
    size_t Run(const char* in, size_t inLeft, char*& out, size_t outLeft)
    {
        std::lock_guard lock(mutex_);
        if (handle_ == reinterpret_cast<iconv_t>(-1))
            return 0;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in);
        const size_t start = inLeft;
        iconv(handle_, &src, &inLeft, &out, &outLeft);
        return start - inLeft;  // short on EILSEQ or EINVAL: the caller replaces the bad unit
    }

private:
    iconv_t handle_;
    std::mutex mutex_;
};

Converter& FromCp932()
{
    static Converter c(Utf16Native, "CP932");
    return c;
}

Converter& ToCp932()
{
    static Converter c("CP932", Utf16Native);
    return c;
}

} // namespace

std::u16string Cp932ToUtf16(std::string_view bytes)
{
    // Every character of the code page, and every byte replaced, is one UTF-16 unit.
    std::u16string out(bytes.size(), u'\0');
    char* dst = reinterpret_cast<char*>(out.data());
    char* const end = dst + out.size() * sizeof(char16_t);
    size_t pos = 0;
    while (pos < bytes.size()) {
        pos += FromCp932().Run(bytes.data() + pos, bytes.size() - pos, dst, size_t(end - dst));
        if (pos < bytes.size()) {
            if (end - dst < 2)
                break;  // cannot happen: the output has a unit for every byte
            const char16_t mark = u'\u30FB';
            std::memcpy(dst, &mark, sizeof mark);
            dst += sizeof mark;
            ++pos;
        }
    }
    out.resize(size_t(dst - reinterpret_cast<char*>(out.data())) / sizeof(char16_t));
    return out;
}

std::string Utf16ToCp932(std::u16string_view text)
{
    // At most two bytes a unit; a unit that cannot be converted becomes one '?'.
    std::string out(text.size() * 2, '\0');
    char* dst = out.data();
    char* const end = dst + out.size();
    const char* in = reinterpret_cast<const char*>(text.data());
    const size_t length = text.size() * sizeof(char16_t);
    size_t pos = 0;
    while (pos < length) {
        pos += ToCp932().Run(in + pos, length - pos, dst, size_t(end - dst));
        if (pos < length) {
            if (dst == end)
                break;  // cannot happen: the output has two bytes for every unit
            *dst++ = '?';
            pos += 2;
        }
    }
    out.resize(size_t(dst - out.data()));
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
