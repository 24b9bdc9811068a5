/*
 * Expands printf-style UTF-16 format strings into either a fixed buffer or a growing string. Each
 * public function wraps its target in a Sink, directly or through its va_list twin, and Run walks
 * the format once, gathering flags, width, precision and size into a Spec before it takes the
 * matching argument. Text goes out through PutPadded and numbers through PutInteger; both emit
 * unit by unit through the Sink, so the length limit is kept in one place. For a buffer, Finish
 * must come last, since it writes the NUL.
 */
#include "platform/format.h"

#include "platform/text.h"

#include <cstdint>
#include <cstring>

namespace {

// Appends units up to a limit; remembers nothing past it.
class Sink {
public:
    Sink(char16_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
    explicit Sink(std::u16string* out) : out_(out) {}

    // One slot is held back for the NUL, so a capacity of 4 takes "abc" out of "abcdef" and drops
    // the rest. Capacity 0 is tested first because capacity_ - 1 would wrap to a huge number.
    void Put(char16_t c)
    {
        if (out_) {
            out_->push_back(c);
        } else if (capacity_ > 0 && length_ < capacity_ - 1) {
            buffer_[length_] = c;
        } else {
            // Dropped units are not counted. length_ therefore stays a valid index for the NUL,
            // and the result is the length written, not the length of the full text that C's
            // snprintf returns.
            return;
        }
        ++length_;
    }
    void Repeat(char16_t c, int n)
    {
        for (int i = 0; i < n; ++i)
            Put(c);
    }
    // With a capacity of 0 the buffer is not touched at all, here or in Put.
    size_t Finish()
    {
        if (!out_ && capacity_ > 0)
            buffer_[length_] = 0;
        return length_;
    }

private:
    char16_t* buffer_ = nullptr;
    size_t capacity_ = 0;
    // When set, the string is the target and buffer_ and capacity_ play no part; length_ counts in
    // both cases.
    std::u16string* out_ = nullptr;
    size_t length_ = 0;
};

struct Spec {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    int width = 0;
    // -1 means no precision, which is not the same as 0: for a zero value "%.0d" prints nothing
    // and "%d" prints 0. A negative '*' argument is stored as it comes and so also reads as
    // absent.
    int precision = -1;
};

// `measured` is the length the width is counted against; it differs from n for narrow text.
void PutPadded(Sink& sink, const Spec& spec, const char16_t* body, size_t n, size_t measured, char16_t pad = u' ')
{
    // Two double-byte characters measure 4 bytes but decode to 2 units: a width of 6 then adds 2
    // blanks, and 4 units go out.
    int fill = spec.width > int(measured) ? spec.width - int(measured) : 0;
    if (!spec.left)
        sink.Repeat(pad, fill);
    for (size_t i = 0; i < n; ++i)
        sink.Put(body[i]);
    if (spec.left)
        sink.Repeat(u' ', fill);
}

// Digits are made lowest first and printed from the end. The order on output is blanks, prefix,
// zeros, digits, with the blanks moved to the end for '-'. The sign comes apart from the
// magnitude.
void PutInteger(Sink& sink, Spec spec, uint64_t magnitude, bool negative, unsigned base, bool upper, bool isSigned)
{
    // The longest case is a 64-bit value in octal, 22 digits, and '#' can add one more.
    char16_t digits[32];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Noted before the loop divides magnitude down to 0; a zero value gets no 0x prefix from '#'.
    const bool zero = magnitude == 0;
    do {
        digits[n++] = char16_t(set[magnitude % base]);
        magnitude /= base;
    } while (magnitude != 0);
    // A precision of 0 prints a zero value as no digits, though the width still pads.
    if (spec.precision == 0 && n == 1 && digits[0] == u'0')
        n = 0;
    // '#' with octal makes the first digit a 0, as C does.
    if (spec.alt && base == 8 && (n == 0 || digits[n - 1] != u'0'))
        digits[n++] = u'0';

    char16_t prefix[3];
    int prefixLength = 0;
    // A minus wins over '+', and '+' over a blank; unsigned conversions ignore both flags.
    if (negative)
        prefix[prefixLength++] = u'-';
    else if (isSigned && spec.plus)
        prefix[prefixLength++] = u'+';
    else if (isSigned && spec.space)
        prefix[prefixLength++] = u' ';
    if (spec.alt && base == 16 && !zero) {
        prefix[prefixLength++] = u'0';
        prefix[prefixLength++] = upper ? u'X' : u'x';
    }

    int zeros = spec.precision > n ? spec.precision - n : 0;
    int body = prefixLength + zeros + n;
    int fill = spec.width > body ? spec.width - body : 0;
    // The fill becomes zeros behind the prefix: "%05d" with -42 has a body of 3 and a fill of 2,
    // giving -0042. A '-' flag or an explicit precision cancels '0', as in C.
    if (spec.zero && !spec.left && spec.precision < 0) {
        zeros += fill;
        fill = 0;
    }
    if (!spec.left)
        sink.Repeat(u' ', fill);
    for (int i = 0; i < prefixLength; ++i)
        sink.Put(prefix[i]);
    sink.Repeat(u'0', zeros);
    while (n > 0)
        sink.Put(digits[--n]);
    if (spec.left)
        sink.Repeat(u' ', fill);
}

// The arguments must match the conversions in order and type, because va_arg cannot check them. A
// null format prints nothing.
void Run(Sink& sink, const char16_t* format, va_list args)
{
    if (!format)
        return;
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') {
            sink.Put(*p);
            continue;
        }
        ++p;
        Spec spec;
        for (;; ++p) {
            if (*p == u'-') spec.left = true;
            else if (*p == u'0') spec.zero = true;
            else if (*p == u'+') spec.plus = true;
            else if (*p == u' ') spec.space = true;
            else if (*p == u'#') spec.alt = true;
            else break;
        }
        if (*p == u'*') {
            spec.width = va_arg(args, int);
            // A negative '*' width asks for left alignment: -8 acts like "%-8".
            if (spec.width < 0) {
                spec.left = true;
                spec.width = -spec.width;
            }
            ++p;
        } else {
            while (*p >= u'0' && *p <= u'9') {
                // Stops the number before int can overflow: 99999 followed by another 9 gives
                // 999999 and grows no further. Later digits are still consumed, so the conversion
                // letter is found.
                if (spec.width < 100000)
                    spec.width = spec.width * 10 + (*p - u'0');
                ++p;
            }
        }
        if (*p == u'.') {
            ++p;
            spec.precision = 0;
            if (*p == u'*') {
                spec.precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9') {
                    if (spec.precision < 100000)
                        spec.precision = spec.precision * 10 + (*p - u'0');
                    ++p;
                }
            }
        }
        enum class Size { Default, Short, Long, LongLong, SizeT } size = Size::Default;
        if (*p == u'h') {
            size = Size::Short;
            ++p;
        } else if (*p == u'l') {
            size = Size::Long;
            ++p;
            if (*p == u'l') {
                size = Size::LongLong;
                ++p;
            }
        } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
            // The tests above stop at the first mismatch, so a format that ends early is not read
            // past its NUL.
            size = Size::LongLong;
            p += 3;
        } else if (*p == u'z') {
            size = Size::SizeT;
            ++p;
        }

        switch (*p) {
        case u'%':
            sink.Put(u'%');
            break;
        case u'c': {
            char16_t c;
            if (size == Size::Short) {
                // A narrow byte of code page 932 on its own.
                char narrow = char(va_arg(args, int));
                std::u16string w = Cp932ToUtf16(std::string_view(&narrow, 1));
                c = w.empty() ? u'?' : w[0];
            } else {
                // A char16_t passed through '...' is promoted to int, so int is the type to take.
                c = char16_t(va_arg(args, int));
            }
            PutPadded(sink, spec, &c, 1, 1);
            break;
        }
        case u's': {
            if (size == Size::Short) {
                // Width and precision of a narrow string count its bytes, as on Windows: a
                // double-byte character takes two cells of a fixed-pitch column.
                const char* s = va_arg(args, const char*);
                if (!s)
                    s = "(null)";
                // strnlen looks at no more than precision bytes, so a string given with a
                // precision needs no NUL within them.
                std::string_view narrow = spec.precision >= 0 ? std::string_view(s, strnlen(s, size_t(spec.precision))) : std::string_view(s);
                std::u16string w = Cp932ToUtf16(narrow);
                PutPadded(sink, spec, w.data(), w.size(), narrow.size());
            } else {
                const char16_t* s = va_arg(args, const char16_t*);
                if (!s)
                    s = u"(null)";
                size_t n = 0;
                while (s[n] && (spec.precision < 0 || n < size_t(spec.precision)))
                    ++n;
                PutPadded(sink, spec, s, n, n);
            }
            break;
        }
        case u'd':
        case u'i': {
            int64_t v;
            switch (size) {
            // A short arrives as int and is cut back here: 65535 with "%hd" prints -1.
            case Size::Short: v = short(va_arg(args, int)); break;
            case Size::Long: v = va_arg(args, long); break;
            case Size::LongLong: v = va_arg(args, long long); break;
            case Size::SizeT: v = va_arg(args, ptrdiff_t); break;
            default: v = va_arg(args, int); break;
            }
            // Subtracting in unsigned arithmetic avoids the overflow that -v has for the lowest
            // int64_t, whose magnitude of 2^63 does fit uint64_t.
            uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
            PutInteger(sink, spec, m, v < 0, 10, false, true);
            break;
        }
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            uint64_t v;
            switch (size) {
            case Size::Short: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
            case Size::Long: v = va_arg(args, unsigned long); break;
            case Size::LongLong: v = va_arg(args, unsigned long long); break;
            case Size::SizeT: v = va_arg(args, size_t); break;
            default: v = va_arg(args, unsigned); break;
            }
            unsigned base = *p == u'u' ? 10 : *p == u'o' ? 8 : 16;
            PutInteger(sink, spec, v, false, base, *p == u'X', false);
            break;
        }
        case u'p': {
            // Windows prints pointers as upper-case hex with all their digits and no prefix.
            uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            // The precision forces leading zeros: with 8-byte pointers, 0x1F prints as 14 zeros
            // and then 1F. Clearing alt keeps '#' from adding 0X.
            Spec pointerSpec = spec;
            pointerSpec.precision = int(sizeof(void*) * 2);
            pointerSpec.alt = false;
            PutInteger(sink, pointerSpec, v, false, 16, true, false);
            break;
        }
        case 0:
            // A break would let the loop's ++p step over the terminator and read on behind it.
            return;  // a lone '%' at the end
        default:
            // Unknown conversion: shown as written.
            sink.Put(u'%');
            sink.Put(*p);
            break;
        }
    }
}

} // namespace

// The call uses up args, so a caller that needs the arguments again must pass a va_copy.
size_t FormatV16(char16_t* buffer, size_t capacity, const char16_t* format, va_list args)
{
    Sink sink(buffer, capacity);
    Run(sink, format, args);
    return sink.Finish();
}

size_t Format16(char16_t* buffer, size_t capacity, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t n = FormatV16(buffer, capacity, format, args);
    va_end(args);
    return n;
}

std::u16string FormatString16V(const char16_t* format, va_list args)
{
    std::u16string out;
    Sink sink(&out);
    Run(sink, format, args);
    return out;
}

std::u16string FormatString16(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string out = FormatString16V(format, args);
    va_end(args);
    return out;
}
