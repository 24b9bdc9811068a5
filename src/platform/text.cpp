#include "platform/text.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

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

    // One plain call from the initial state.
    size_t Call(char** in, size_t* inLeft, char** out, size_t* outLeft)
    {
        std::lock_guard lock(mutex_);
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            errno = EBADF;
            return size_t(-1);
        }
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        return iconv(handle_, in, inLeft, out, outLeft);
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

namespace {

// Code page 932 decoding, tabled once from iconv's own answers for every byte and byte pair,
// so that a short text costs no call into iconv and a long one runs at memory speed.
class Cp932Decoder {
public:
    static constexpr int32_t Bad = -1;
    static constexpr int32_t Lead = -2;

    Cp932Decoder()
    {
        for (int b = 0; b < 256; ++b) {
            const char one[1] = { char(b) };
            char16_t unit = 0;
            int result = Convert(one, 1, &unit);
            m_single[b] = result == 1 ? unit : result == 0 ? Lead : Bad;
        }
        for (int b = 0; b < 256; ++b) {
            if (m_single[b] != Lead)
                continue;
            m_leadIndex[b] = uint8_t(m_pairs.size() / 256);
            m_pairs.resize(m_pairs.size() + 256, 0);
            char16_t* row = &m_pairs[m_pairs.size() - 256];
            for (int t = 0; t < 256; ++t) {
                const char two[2] = { char(b), char(t) };
                char16_t unit = 0;
                if (Convert(two, 2, &unit) == 1 && unit != 0)
                    row[t] = unit;
            }
        }
    }

    size_t Decode(const unsigned char* in, size_t size, char16_t* out) const
    {
        char16_t* const start = out;
        size_t i = 0;
        while (i < size) {
            int32_t v = m_single[in[i]];
            if (v >= 0) {
                *out++ = char16_t(v);
                ++i;
                continue;
            }
            if (v == Lead && i + 1 < size) {
                if (char16_t pair = m_pairs[size_t(m_leadIndex[in[i]]) * 256 + in[i + 1]]) {
                    *out++ = pair;
                    i += 2;
                    continue;
                }
            }
            *out++ = u'\u30FB';  // the byte iconv stops at
            ++i;
        }
        return size_t(out - start);
    }

private:
    // 1 when the bytes are one character, 0 when they are the start of one, -1 when refused.
    static int Convert(const char* bytes, size_t size, char16_t* unit)
    {
        char out[8];
        char* dst = out;
        size_t outLeft = sizeof out;
        char* src = const_cast<char*>(bytes);
        size_t inLeft = size;
        size_t r = FromCp932().Call(&src, &inLeft, &dst, &outLeft);
        if (r != size_t(-1) && inLeft == 0 && dst - out == 2) {
            std::memcpy(unit, out, 2);
            return 1;
        }
        return r == size_t(-1) && errno == EINVAL && inLeft == size ? 0 : -1;
    }

    int32_t m_single[256];
    uint8_t m_leadIndex[256] = {};
    std::vector<char16_t> m_pairs;
};

const Cp932Decoder& Decoder()
{
    static const Cp932Decoder decoder;
    return decoder;
}

} // namespace

size_t Cp932ToUtf16(const char* bytes, size_t size, char16_t* out)
{
    return Decoder().Decode(reinterpret_cast<const unsigned char*>(bytes), size, out);
}

std::u16string Cp932ToUtf16(std::string_view bytes)
{
    // Every character of the code page, and every byte replaced, is one UTF-16 unit.
    std::u16string out(bytes.size(), u'\0');
    out.resize(Cp932ToUtf16(bytes.data(), bytes.size(), out.data()));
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
