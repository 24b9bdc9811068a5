/*
 * Checks how config.xml is turned into the game's globals: hero names, title menu position, ending
 * count, music names and character positions. Most tests build a document from replaceable pieces,
 * load it from memory as code page 932 bytes and look at the globals or at the error thrown. The
 * last two go through a folder opened as the script archive instead. Tables cover the lenient
 * side, where odd values are accepted, and the strict side, where a missing element or attribute
 * ends the load with an exception.
 */
#include "game/common_data.h"
#include "game/system_config.h"
#include "game_test_support.h"

#include "game/globals.h"
#include "lib/archive.h"
#include "lib/exception.h"
#include "support/temp_dir.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Beside the type, where the library's comparisons look for them.
static bool operator==(const CharPosEntry& a, const CharPosEntry& b) { return a.key == b.key && a.x == b.x; }

// The key is printed as a number, so an entry for 'A' at 100 reads {65, 100}. This also keeps
// control values such as key 0 readable.
static std::ostream& operator<<(std::ostream& out, const CharPosEntry& e)
{
    return out << "{" << int(e.key) << ", " << e.x << "}";
}

namespace {

// The config text is written as UTF-8 here and stored as the game stores it, in code page 932.
void LoadConfig(const std::string& utf8)
{
    // The loader gets the length with the bytes, so an empty string reaches it as an empty file of
    // size 0.
    std::string bytes = Utf16ToCp932(Utf8ToUtf16(utf8));
    LoadSystemConfigFromText(bytes.data(), bytes.size());
}

// A complete system element with one piece replaced.
std::string Document(const std::string& name = "<name first='山田' last='太郎'/>",
                     const std::string& title = "<title menu='120,380'/>",
                     const std::string& ending = "<ending credit='5'/>",
                     const std::string& bgms = "<bgm mode='title' name='bgm01'/><bgm mode='cgmode' name='bgm07'/>",
                     const std::string& chr = "<chr><pos name='a' x='100'/><pos name='B' x='-40'/>"
                                              "<pos name='*' x='300'/></chr>",
                     const std::string& chl = "<chl><pos name='c' x='12'/></chl>")
{
    // The parameters follow the document's order, so changing a late piece means passing the
    // earlier ones too. An empty string leaves its piece out, which the missing-piece cases rely
    // on. The declared Shift_JIS encoding goes with the code page 932 bytes that LoadConfig makes.
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<config>\n<system>\n" + name + "\n" + title + "\n"
        + ending + "\n" + bgms + "\n" + chr + "\n" + chl + "\n<backlog/>\n</system>\n<cgalbum/>\n</config>\n";
}

// The loader writes to globals, so both ends of each test reset them.
class SystemConfigTest : public ::testing::Test {
protected:
    void SetUp() override { ResetGameGlobals(); }
    void TearDown() override { ResetGameGlobals(); }
};

TEST_F(SystemConfigTest, ACompleteDocumentFillsTheGlobals)
{
    // These entries stand for an earlier load. If the loader only appended, the exact comparisons
    // below would find the Z entries.
    ChrPositions.push_back({u'Z', 1});
    ChlPositions.push_back({u'Z', 1});
    LoadConfig(Document());
    // The attribute 'first' fills familyName and 'last' fills givenName, since a Japanese name is
    // written family name first. Swapping them is an easy mistake to make here.
    EXPECT_EQ(std::u16string(CommonData.familyName), u"山田");
    EXPECT_EQ(std::u16string(CommonData.givenName), u"太郎");
    EXPECT_EQ(TitleMenuOrigin.x, 120);
    EXPECT_EQ(TitleMenuOrigin.y, 380);
    EXPECT_EQ(EndingStillCount, 5);
    EXPECT_EQ(TitleBgm, u"bgm01");
    EXPECT_EQ(CgModeBgm, u"bgm07");
    // Earlier entries go; the keys fold to upper case and '*' stays.
    EXPECT_EQ(ChrPositions, (std::vector<CharPosEntry>{{u'A', 100}, {u'B', -40}, {u'*', 300}}));
    EXPECT_EQ(ChlPositions, (std::vector<CharPosEntry>{{u'C', 12}}));
}

// One row of the table. The check runs after the load and looks only at the globals its row is
// about.
struct PieceCase {
    const char* label;
    std::string document;
    std::function<void()> check;
};

TEST_F(SystemConfigTest, EachPieceIsReadAsWritten)
{
    // 70 units are more than the name field holds, so this name has to be cut.
    const std::u16string seventy(70, u'名');
    // Several rows rely on the start values set in the loop below: a menu of '120' gives x 120 and
    // must leave y at 9.
    const PieceCase cases[] = {
        {"menu with one number changes only x", Document("<name first='a' last='b'/>", "<title menu='120'/>"),
         [] { EXPECT_EQ(TitleMenuOrigin.x, 120); EXPECT_EQ(TitleMenuOrigin.y, 9); }},
        {"menu that is no number changes nothing", Document("<name first='a' last='b'/>", "<title menu='left'/>"),
         [] { EXPECT_EQ(TitleMenuOrigin.x, 7); EXPECT_EQ(TitleMenuOrigin.y, 9); }},
        {"menu with blanks and signs", Document("<name first='a' last='b'/>", "<title menu=' -5, +6'/>"),
         [] { EXPECT_EQ(TitleMenuOrigin.x, -5); EXPECT_EQ(TitleMenuOrigin.y, 6); }},
        {"credit that is no number keeps the count",
         Document("<name first='a' last='b'/>", "<title menu='1,2'/>", "<ending credit='none'/>"),
         [] { EXPECT_EQ(EndingStillCount, 3); }},
        {"the later bgm of a mode wins; other modes and case are ignored",
         Document("<name first='a' last='b'/>", "<title menu='1,2'/>", "<ending credit='1'/>",
             "<bgm mode='title' name='first'/><bgm mode='Title' name='capital'/><bgm mode='extra' name='x'/>"
             "<bgm mode='title' name='second'/><bgm mode='unused'/><bgm mode='Title'/>"),
         [] {
             // 'second' replaces 'first', while 'Title' in capitals does not count as the title
             // mode. The last two bgm elements have no name and still cause no error, because
             // their modes are not used.
             EXPECT_EQ(TitleBgm, u"second");
             EXPECT_EQ(CgModeBgm, u"");
         }},
        {"no bgm at all leaves the music empty",
         Document("<name first='a' last='b'/>", "<title menu='1,2'/>", "<ending credit='1'/>", ""),
         [] { EXPECT_EQ(TitleBgm, u""); }},
        {"x values read like atoi; an empty name gives key 0",
         Document("<name first='a' last='b'/>", "<title menu='1,2'/>", "<ending credit='1'/>", "",
             "<chr><pos name='' x='5'/><pos name='d' x='abc'/><pos name='e' x=' 12px'/>"
             "<pos name='ｆ' x='-0'/><pos name='gh' x='99999999999'/></chr>"),
         [] {
             // Only the first unit of a name becomes the key, so 'gh' gives G. The full-width
             // letter is not folded to upper case, 'abc' reads as 0, ' 12px' as 12, and a number
             // too large for 32 bits stops at 2147483647.
             EXPECT_EQ(ChrPositions, (std::vector<CharPosEntry>{{0, 5}, {u'D', 0}, {u'E', 12}, {u'ｆ', 0},
                                         {u'G', 2147483647}}));
         }},
        {"a chl without pos gives an empty list",
         Document("<name first='a' last='b'/>", "<title menu='1,2'/>", "<ending credit='1'/>", "",
             "<chr/>", "<chl></chl>"),
         [] {
             // An empty element is accepted in either spelling; only an absent one is an error.
             EXPECT_TRUE(ChrPositions.empty());
             EXPECT_TRUE(ChlPositions.empty());
         }},
        {"the first of repeated elements counts",
         Document("<name first='one' last='two'/><name first='three' last='four'/>",
             "<title menu='1,2'/><title menu='3,4'/>", "<ending credit='1'/>", "",
             "<chr><pos name='a' x='1'/></chr><chr><pos name='b' x='2'/></chr>"),
         [] {
             // Unlike bgm, where the later entry wins, a repeated name, title or chr is ignored.
             // The second chr is not merged in either, so there is no B entry.
             EXPECT_EQ(std::u16string(CommonData.familyName), u"one");
             EXPECT_EQ(std::u16string(CommonData.givenName), u"two");
             EXPECT_EQ(TitleMenuOrigin.x, 1);
             EXPECT_EQ(ChrPositions, (std::vector<CharPosEntry>{{u'A', 1}}));
         }},
        {"hero names longer than their field are cut to 63 units",
         Document("<name first='" + Utf16ToUtf8(seventy) + "' last=''/>"),
         [&] {
             // Building the string reads up to the terminator, so this also shows that the cut
             // name is still terminated.
             EXPECT_EQ(std::u16string(CommonData.familyName), seventy.substr(0, 63));
             EXPECT_EQ(std::u16string(CommonData.givenName), u"");
         }},
        {"the root may have any name",
         "<anything><system><name first='x' last='y'/><title menu='4,5'/><ending credit='2'/><chr/><chl/>"
         "</system></anything>",
         [] { EXPECT_EQ(TitleMenuOrigin.y, 5); }},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.label);
        ResetGameGlobals();
        // No row's document contains these values, so a field that still holds 7, 9 or 3 was left
        // alone. They must be set after the reset and before the load.
        TitleMenuOrigin = {7, 9};
        EndingStillCount = 3;
        LoadConfig(c.document);
        c.check();
    }
}

// One broken document and the complete text of the error it must cause.
struct MissingCase {
    const char* label;
    std::string document;
    std::u16string message;
};

TEST_F(SystemConfigTest, AMissingPieceIsAFatalErrorNamingIt)
{
    // The smallest pieces that load. A row passes them up to the point where its own broken or
    // missing piece comes.
    const std::string okName = "<name first='a' last='b'/>";
    const std::string okTitle = "<title menu='1,2'/>";
    const std::string okEnding = "<ending credit='1'/>";
    const std::string okBgm = "<bgm mode='title' name='t'/>";
    const std::string okChr = "<chr/>";
    // The messages give the element's path from 'system' down, without the root's name. Names are
    // case-sensitive: System, Name and LAST all count as missing.
    const MissingCase cases[] = {
        {"not a document", "<config><system>", u"config.xml: the document does not parse"},
        {"empty file", "", u"config.xml: the document does not parse"},
        {"no system", "<config><System/></config>", u"config.xml: element 'system' not found"},
        {"no name", Document("<Name first='a' last='b'/>"), u"config.xml: element 'system/name' not found"},
        {"no first", Document("<name last='b'/>"), u"config.xml: attribute 'first' of element 'system/name' not found"},
        {"no last", Document("<name first='a' LAST='b'/>"),
         u"config.xml: attribute 'last' of element 'system/name' not found"},
        {"no title", Document(okName, ""), u"config.xml: element 'system/title' not found"},
        {"no menu", Document(okName, "<title/>"), u"config.xml: attribute 'menu' of element 'system/title' not found"},
        {"no ending", Document(okName, okTitle, ""), u"config.xml: element 'system/ending' not found"},
        {"no credit", Document(okName, okTitle, "<ending/>"),
         u"config.xml: attribute 'credit' of element 'system/ending' not found"},
        {"bgm without mode", Document(okName, okTitle, okEnding, "<bgm name='x'/>"),
         u"config.xml: attribute 'mode' of element 'system/bgm' not found"},
        {"bgm without name", Document(okName, okTitle, okEnding, "<bgm mode='cgmode'/>"),
         u"config.xml: attribute 'name' of element 'system/bgm' not found"},
        {"no chr", Document(okName, okTitle, okEnding, okBgm, ""), u"config.xml: element 'system/chr' not found"},
        {"no chl", Document(okName, okTitle, okEnding, okBgm, okChr, ""),
         u"config.xml: element 'system/chl' not found"},
        {"pos without name", Document(okName, okTitle, okEnding, okBgm, "<chr><pos x='1'/></chr>"),
         u"config.xml: attribute 'name' of element 'system/chr/pos' not found"},
        {"pos without x", Document(okName, okTitle, okEnding, okBgm, okChr, "<chl><pos name='a'/></chl>"),
         u"config.xml: attribute 'x' of element 'system/chl/pos' not found"},
    };
    // The globals are not reset between rows, since only the error is looked at.
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            LoadConfig(c.document);
            // Reached only if the load succeeds. ADD_FAILURE notes it and goes on to the next row,
            // where FAIL would leave the test.
            ADD_FAILURE() << "no error";
        } catch (const ExceptionHandle& record) {
            // Turning the message into a string makes this a comparison of text.
            EXPECT_EQ(std::u16string(record.Message), c.message);
            EXPECT_EQ(record.Type, 0);
            EXPECT_EQ(std::u16string(record.Source), u"game/system_config");
        }
    }
}

TEST_F(SystemConfigTest, LoadsFromTheScriptArchive)
{
    TempDir folder;
    std::string bytes = Utf16ToCp932(Utf8ToUtf16(Document()));
    // The file gets the same kind of bytes that LoadConfig otherwise passes from memory.
    folder.Write("config.xml", bytes);
    ScriptArchive = OpenDirArchive(Utf8ToUtf16(folder.Path().string()).c_str());
    // A failed open ends the test here, before LoadSystemConfig reads through the archive.
    ASSERT_NE(ScriptArchive, nullptr);
    LoadSystemConfig();
    EXPECT_EQ(std::u16string(CommonData.familyName), u"山田");
    EXPECT_EQ(EndingStillCount, 5);
    ScriptArchive->Release();
    // The global must not keep a pointer to an archive this test has released, least of all into
    // TearDown.
    ScriptArchive = nullptr;
}

TEST_F(SystemConfigTest, AMissingFileIsAFatalError)
{
    // The folder stays empty: it opens as an archive, and the failure comes only when config.xml
    // is looked up.
    TempDir folder;
    ScriptArchive = OpenDirArchive(Utf8ToUtf16(folder.Path().string()).c_str());
    ASSERT_NE(ScriptArchive, nullptr);
    try {
        LoadSystemConfig();
        ADD_FAILURE() << "nothing thrown";
    } catch (const ExceptionHandle& e) {
        EXPECT_EQ(e.Type, 0);
        EXPECT_EQ(std::u16string(e.Message), u"config.xml: file not found");
    }
    // The exception was caught above, so the archive is released whether or not the load threw.
    ScriptArchive->Release();
    ScriptArchive = nullptr;
}

} // namespace
