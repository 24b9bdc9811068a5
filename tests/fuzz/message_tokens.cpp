// fuzz-link: morun_dxdraw
// Builds message tokens from arbitrary text and hero names (names may fill all 64 units with no
// end, as a damaged save can give) into arrays of every small size, and checks the bounds: the
// closing record always written, never more than n records, nothing past the array.
#include "dxdraw/message/message_host.h"
#include "dxdraw/message/message_token.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using fuzz_support::Check;
using namespace TextScript;

class FuzzHost : public MessageHost {
public:
    uint32_t WaitTime(uint32_t, uint32_t) override { return 0; }
    uint32_t HeldInput() override { return 0; }
    const char16_t* HeroName(int which) override { return which == 1 ? family : given; }

    char16_t family[HeroNameLength];
    char16_t given[HeroNameLength];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzHost host;
    SetMessageHost(&host);
    // Units: the first 64 the family name, the next 64 the given name, the rest the text.
    const size_t units = size / 2;
    auto unit = [&](size_t i) { return char16_t(data[2 * i] | (data[2 * i + 1] << 8)); };
    for (size_t i = 0; i < size_t(HeroNameLength); ++i) {
        host.family[i] = i < units ? unit(i) : 0;
        host.given[i] = i + HeroNameLength < units ? unit(i + HeroNameLength) : 0;
    }
    std::u16string text;
    for (size_t i = 2 * HeroNameLength; i < units; ++i)
        text += unit(i);
    for (int n : {0, 1, 2, 7, 64, 1024}) {
        std::unique_ptr<MessageToken[]> out(new MessageToken[n + 1]);
        out[n].Set(99, 0);
        MessageToken* end = BuildMessageTokens(nullptr, out.get(), n, text.c_str());
        Check(end >= out.get() && end <= out.get() + n);
        Check(n == 0 ? end == out.get() : end[-1].type == MessageTokenEnd);
        for (MessageToken* t = out.get(); n > 0 && t < end - 1; ++t)
            Check(t->type == MessageTokenChar);
        Check(out[n].type == 99);
    }
    return 0;
}
