// fuzz-link: morun_game
// Arbitrary bytes as config.xml through the game's readers: the system element, and the layouts
// of the CG album and the scene replay with the lists their screens make of each entry. A
// document is either read whole or refused with a fatal record; what is read must be what the
// screens can use.
#include "fuzz_support.h"
#include "game/common_data.h"
#include "game/screens/thumbnail_pages.h"
#include "game/system_config.h"
#include "lib/exception.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What a full document of the game holds, in the code page the game reads.
const char* const GameConfig =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
    "<config>\r\n"
    "  <system>\r\n"
    "    <name first=\"\x8e\x52\x93\x63\" last=\"\x91\xbe\x98\x59\"/>\r\n"
    "    <title menu=\"120,380\"/>\r\n"
    "    <ending credit=\"2\"/>\r\n"
    "    <bgm mode=\"title\" name=\"BGM01\"/>\r\n"
    "    <bgm mode=\"cgmode\" name=\"BGM02\"/>\r\n"
    "    <chr><pos name=\"A\" x=\"100\"/><pos name=\"*\" x=\"200\"/></chr>\r\n"
    "    <chl><pos name=\"b\" x=\"-40\"/></chl>\r\n"
    "    <backlog><face chr=\"A\" number=\"0\"/></backlog>\r\n"
    "  </system>\r\n"
    "  <cgalbum width=\"140\" height=\"105\" thumbsize=\"140,105\" exit=\"700,550,80,32,0,0,80,0\"\r\n"
    "           prev=\"20,550,80,32,0,32,80,32\" next=\"600,550,80,32,0,64,80,64\">\r\n"
    "    <page><cg pos=\"40,40\" flag=\"BG1\">BG10000,BG12000</cg><cg pos=\"200,40\" flag=\"EV1\">EV10000</cg></page>\r\n"
    "    <page><cg pos=\"40,40\" flag=\"EV2\">EV20000,,EV21000</cg></page>\r\n"
    "  </cgalbum>\r\n"
    "  <sceneplay width=\"140\" height=\"105\" thumbsize=\"140,105\" exit=\"700,550,80,32,0,0,80,0\"\r\n"
    "             prev=\"20,550,80,32,0,32,80,32\" next=\"600,550,80,32,0,64,80,64\">\r\n"
    "    <page><cg pos=\"40,40\" flag=\"SCENE01\"/></page>\r\n"
    "  </sceneplay>\r\n"
    "</config>\r\n";

bool Terminated(const char16_t* field, size_t capacity)
{
    for (size_t i = 0; i < capacity; ++i)
        if (field[i] == 0)
            return true;
    return false;
}

void ReadSystem(const uint8_t* data, size_t size)
{
    try {
        LoadSystemConfigFromText(data, size);
    } catch (const ExceptionHandle&) {
        return;
    }
    FUZZ_CHECK(Terminated(CommonData.familyName, 64) && Terminated(CommonData.givenName, 64));
    for (const std::vector<CharPosEntry>* list : { &ChrPositions, &ChlPositions })
        for (const CharPosEntry& entry : *list)
            FUZZ_CHECK(entry.key == 0 || entry.key == u'*' || !(entry.key >= u'a' && entry.key <= u'z'));
}

void ReadLayout(const uint8_t* data, size_t size, const char16_t* piece)
{
    ThumbnailLayout layout;
    try {
        layout = ReadThumbnailLayoutFromText(data, size, piece);
    } catch (const ExceptionHandle&) {
        return;
    }
    FUZZ_CHECK(!layout.pages.empty());
    int32_t total = 0;
    std::vector<std::u16string> flags;
    for (const std::vector<ThumbnailEntry>& page : layout.pages) {
        total += int32_t(page.size());
        for (const ThumbnailEntry& entry : page) {
            // What the album makes of an entry's text and the unlock test of its key.
            std::vector<std::u16string> codes = SplitComma(entry.codes.c_str());
            FUZZ_CHECK(!codes.empty());
            size_t units = codes.size() - 1;
            for (const std::u16string& code : codes)
                units += code.size();
            FUZZ_CHECK(units == entry.codes.size());
            flags.push_back(entry.flag);
            FUZZ_CHECK(ListHoldsName(flags, entry.flag.c_str()));
        }
    }
    FUZZ_CHECK(total == layout.total);
}

void ResetConfig()
{
    TitleMenuOrigin = { 0, 0 };
    EndingStillCount = 0;
    TitleBgm.clear();
    CgModeBgm.clear();
    ChrPositions.clear();
    ChlPositions.clear();
    std::memset(CommonData.familyName, 0, sizeof CommonData.familyName);
    std::memset(CommonData.givenName, 0, sizeof CommonData.givenName);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::string full = GameConfig;
    std::vector<std::string> seeds { full };
    // Each piece alone, and the document with one attribute less.
    seeds.push_back(full.substr(0, full.find("  <cgalbum")) + "</config>\r\n");
    seeds.push_back(full.substr(0, full.find("<system>")) + full.substr(full.find("</system>") + 9));
    std::string noPos = full;
    noPos.erase(noPos.find(" pos=\"200,40\""), 13);
    seeds.push_back(noPos);
    fuzz_support::SeedCorpus(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::QuietOutput quiet;
    // An exact-size copy, so that any read past the document shows.
    std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* text = bytes.empty() ? nullptr : bytes.data();
    ReadSystem(text, bytes.size());
    ReadLayout(text, bytes.size(), u"cgalbum");
    ReadLayout(text, bytes.size(), u"sceneplay");
    ResetConfig();
    return 0;
}
