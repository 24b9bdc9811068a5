/*
 * Checks reading and writing of ini files through the two private-profile functions, on files in a
 * temporary folder. The read tests look up values in prepared text. The write tests compare the
 * whole file byte for byte and often read the value back through the same helper, so both
 * directions must agree on the format. The last tests cover what a write does to the folder around
 * it: file modes, refused writes and leftover temporaries.
 */
#include "platform/profile.h"

#include "platform/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Binary, so that CR, LF and the byte-order mark reach the comparison unchanged. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Comparing as UTF-8 lets a failed check print readable text.
std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

// The size must not exceed the 256 units of the buffer. The result is taken up to the first zero,
// so a size of 0, which writes no terminator, cannot go through here and is tested by a direct
// call.
std::u16string Read(const char16_t* section, const char16_t* key, const char16_t* fallback, const std::u16string& path,
    uint32_t size = 256, uint32_t* count = nullptr)
{
    char16_t buffer[256];
    // Filled with a visible mark, so that a missing terminator shows up in the result instead of
    // passing as an empty buffer.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    uint32_t n = GetPrivateProfileStringW(section, key, fallback, buffer, size, path.c_str());
    if (count)
        *count = n;
    return buffer;
}

// Collects the awkward forms: a byte-order mark before a comment, a key before any section, quotes
// paired, mixed and alone, a duplicate key in another case, and a section that appears twice.
// "[broken" has no closing bracket and is no header, so Hidden still belongs to "[ MORUN ]" above
// it.
const char* const SampleIni = "\xEF\xBB\xBF; settings=ignored\n"
                              "top=outside\n"
                              "[Morun]\n"
                              "FullScreen = 1 \n"
                              "Name=  \"  quoted  \"  \n"
                              "Single='x'\n"
                              "Mismatch=\"abc'\n"
                              "Lone=\"\n"
                              "Empty=\n"
                              "Blank=   \n"
                              "Dup=first\n"
                              "dup=second\n"
                              "Font=\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D\n"
                              "Long=0123456789\n"
                              "NoEquals\n"
                              "=nokey\n"
                              "  ; FullScreen=7\n"
                              "[other]\n"
                              "FullScreen=9\n"
                              "[ MORUN ]\n"
                              "Later=yes\n"
                              "[broken\n"
                              "Hidden=1\n";

// Section, key and fallback may each be null; a null section or key gives the fallback, a null
// fallback an empty string.
struct ReadCase {
    const char16_t* section;
    const char16_t* key;
    const char16_t* fallback;
    const char16_t* expected;
};

TEST(ProfileRead, ValuesAndDefaults)
{
    TempDir dir;
    dir.Write("morun.ini", SampleIni);
    std::u16string path = dir.File16("morun.ini");
    // One matching pair of quotes is taken off and the blanks inside it stay; a mixed pair or a
    // lone quote is left as it is. Empty and Blank give "" and not the fallback, because the key
    // exists. Later is found although it stands in the second part of the split section. A
    // fallback loses its trailing blanks.
    const ReadCase cases[] = {
        { u"morun", u"FullScreen", u"2", u"1" },
        { u"MORUN", u"fullscreen", u"2", u"1" },
        { u"morun", u"Name", u"", u"  quoted  " },
        { u"morun", u"Single", u"", u"x" },
        { u"morun", u"Mismatch", u"", u"\"abc'" },
        { u"morun", u"Lone", u"", u"\"" },
        { u"morun", u"Empty", u"d", u"" },
        { u"morun", u"Blank", u"d", u"" },
        { u"morun", u"DUP", u"", u"first" },
        { u"morun", u"Font", u"", u"ＭＳ 明朝" },
        { u"morun", u"Missing", u"50", u"50" },
        { u"nosuch", u"FullScreen", u"2", u"2" },
        { u"morun", u"top", u"d", u"d" },
        { u"morun", u"NoEquals", u"d", u"d" },
        { u"morun", u"", u"d", u"d" },
        { u"other", u"FullScreen", u"2", u"9" },
        { u"morun", u"Later", u"no", u"yes" },
        { u"morun", u"Hidden", u"0", u"1" },
        { u"broken", u"Hidden", u"0", u"0" },
        { u"morun", u"Missing", u"trailing \t ", u"trailing" },
        { u"morun", u"Missing", nullptr, u"" },
        { nullptr, u"FullScreen", u"d", u"d" },
        { u"morun", nullptr, u"d", u"d" },
    };
    for (const auto& c : cases) {
        uint32_t count = 0;
        std::u16string got = Read(c.section, c.key, c.fallback, path, 256, &count);
        EXPECT_EQ(U8(got), U8(c.expected)) << U8(c.section ? c.section : u"(null)") << "/" << U8(c.key ? c.key : u"(null)");
        // The returned count leaves out the terminator.
        EXPECT_EQ(count, got.size());
    }
}

TEST(ProfileRead, ResultIsCutToTheBuffer)
{
    TempDir dir;
    dir.Write("morun.ini", SampleIni);
    std::u16string path = dir.File16("morun.ini");
    uint32_t count = 0;
    // Room for 5 units means 4 characters and the terminator, so "0123456789" becomes "0123" and
    // the count 4. With room for 1 only the terminator fits.
    EXPECT_EQ(Read(u"morun", u"Long", u"", path, 5, &count), u"0123");
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(Read(u"morun", u"Long", u"", path, 1, &count), u"");
    EXPECT_EQ(count, 0u);
    // The fallback is cut by the same rule: 4 units hold "def".
    EXPECT_EQ(Read(u"morun", u"Missing", u"defaulttext", path, 4, &count), u"def");
    EXPECT_EQ(count, 3u);

    char16_t untouched[2] = { u'#', 0 };
    // With no room at all not even a terminator is written, so the mark must survive.
    EXPECT_EQ(GetPrivateProfileStringW(u"morun", u"Long", u"", untouched, 0, path.c_str()), 0u);
    EXPECT_EQ(untouched[0], u'#');
}

TEST(ProfileRead, LineEndsAndUnreadableFiles)
{
    TempDir dir;
    // The last line ends in a CR without LF, which must not become part of C's value.
    dir.Write("crlf.ini", "[morun]\r\nA=1\r\nB = two words \r\nC=3\r");
    std::u16string crlf = dir.File16("crlf.ini");
    EXPECT_EQ(Read(u"morun", u"A", u"", crlf), u"1");
    EXPECT_EQ(Read(u"morun", u"B", u"", crlf), u"two words");
    EXPECT_EQ(Read(u"morun", u"C", u"", crlf), u"3");

    EXPECT_EQ(Read(u"morun", u"A", u"def", dir.File16("missing.ini")), u"def");
    std::filesystem::create_directory(dir.Path() / "folder.ini");
    // A folder in the file's place counts as a file that cannot be read, and gives the fallback.
    EXPECT_EQ(Read(u"morun", u"A", u"def", dir.File16("folder.ini")), u"def");
    // Neither byte can occur in UTF-8; each turns into one replacement character and the value is
    // still returned.
    dir.Write("bad.ini", "[morun]\nA=\xFF\xFE\n");
    EXPECT_EQ(Read(u"morun", u"A", u"", dir.File16("bad.ini")), u"\uFFFD\uFFFD");
}

// A null initial means that no file exists, while an empty string makes a file of no length; both
// must end up with a new section.
struct WriteCase {
    const char* label;
    const char* initial; // null: no file
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
    const char* expected;
};

TEST(ProfileWrite, ExactText)
{
    // A new key goes right after the section's last key, so z=3 lands before the blank line and
    // the comment that lead to [b]. With only a commented key in the section it goes straight
    // below the header. A replacement keeps the indent, the key's spelling and the blanks around
    // the equals sign, but drops those after the old value. New lines take over the file's line
    // ends.
    const WriteCase cases[] = {
        { "creates the file", nullptr, u"morun", u"FullScreen", u"1", "[morun]\nFullScreen=1\n" },
        { "appends a new section, keeps other lines", "; note\nstray line\n[a]\nx=1\n", u"b", u"k", u"v",
          "; note\nstray line\n[a]\nx=1\n[b]\nk=v\n" },
        { "ends an unterminated last line first", "[a]\nx=1", u"b", u"k", u"v", "[a]\nx=1\n[b]\nk=v\n" },
        { "adds a key after the section's last key", "[a]\nx=1\n\n; about b\n[b]\ny=2\n", u"A", u"z", u"3",
          "[a]\nx=1\nz=3\n\n; about b\n[b]\ny=2\n" },
        { "adds a key to a bare header", "[a]", u"a", u"x", u"1", "[a]\nx=1\n" },
        { "replaces in place", "[A]\r\n  Key = old value  \r\nnext=1\r\n", u"a", u"KEY", u"new",
          "[A]\r\n  Key = new\r\nnext=1\r\n" },
        { "replaces the first of duplicates", "[a]\nk=1\nk=2\n", u"a", u"k", u"9", "[a]\nk=9\nk=2\n" },
        { "replaces a quoted value", "[a]\nk=\"old\"\n", u"a", u"k", u"new", "[a]\nk=new\n" },
        { "writes an empty value", "[a]\nk=old\n", u"a", u"k", u"", "[a]\nk=\n" },
        { "follows CR LF line ends", "[a]\r\nx=1\r\n", u"b", u"k", u"v", "[a]\r\nx=1\r\n[b]\r\nk=v\r\n" },
        { "keeps the byte-order mark", "\xEF\xBB\xBF[a]\nx=1\n", u"a", u"x", u"2", "\xEF\xBB\xBF[a]\nx=2\n" },
        { "byte-order mark alone", "\xEF\xBB\xBF", u"a", u"x", u"1", "\xEF\xBB\xBF[a]\nx=1\n" },
        { "writes UTF-8", "", u"morun", u"FontName", u"ＭＳ 明朝",
          "[morun]\nFontName=\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D\n" },
        { "a commented key is not replaced", "[a]\n;k=1\n", u"a", u"k", u"2", "[a]\nk=2\n;k=1\n" },
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.initial)
            dir.Write("morun.ini", c.initial);
        std::u16string path = dir.File16("morun.ini");
        EXPECT_TRUE(WritePrivateProfileStringW(c.section, c.key, c.value, path.c_str())) << c.label;
        EXPECT_EQ(ReadFile(dir.Path() / "morun.ini"), c.expected) << c.label;
        // The fallback differs from every value written, so an empty value that was stored is told
        // apart from a key that is missing.
        EXPECT_EQ(Read(c.section, c.key, u"(missing)", path), c.value) << c.label;
        // Nothing but the ini itself is left in the folder.
        size_t entries = 0;
        for (auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, 1u) << c.label;
    }
}

// A last line cut after its CR already holds half of a line end: what is added after it must not
// leave that CR in the line's value.
TEST(ProfileWrite, AKeyAfterALastLineEndingInACarriageReturnLeavesItsValue)
{
    struct Case {
        const char* label;
        const char16_t* section;
        const char* expected;
    } cases[] = {
        { "into its section", u"a", "[a]\r\nx=1\r\nz=3\r\n" },
        { "into a new section", u"b", "[a]\r\nx=1\r\n[b]\r\nz=3\r\n" },
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The writer has to add only the LF: "x=1\r" becomes "x=1\r\n" and the new line follows.
        // Adding a full CR LF would give "x=1\r\r\n", a stray CR in the line.
        dir.Write("morun.ini", "[a]\r\nx=1\r");
        std::u16string path = dir.File16("morun.ini");
        ASSERT_TRUE(WritePrivateProfileStringW(c.section, u"z", u"3", path.c_str())) << c.label;
        EXPECT_EQ(ReadFile(dir.Path() / "morun.ini"), c.expected) << c.label;
        EXPECT_EQ(Read(u"a", u"x", u"(missing)", path), u"1") << c.label;
        EXPECT_EQ(Read(c.section, u"z", u"(missing)", path), u"3") << c.label;
    }
}

TEST(ProfileWrite, ReadsBackEveryKeyWritten)
{
    TempDir dir;
    std::u16string path = dir.File16("morun.ini");
    const char16_t* keys[] = { u"FullScreen", u"BaseColor", u"FontName", u"MainVolume", u"Options" };
    const char16_t* values[] = { u"0", u"64,64,240,160", u"ＭＳ 明朝", u"50", u"" };
    // The second round finds every key present and must replace it in place; the exact text below
    // would show any key added twice.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < std::size(keys); ++i)
            ASSERT_TRUE(WritePrivateProfileStringW(u"morun", keys[i], values[i], path.c_str()));
    for (size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(Read(u"morun", keys[i], u"(missing)", path), values[i]);
    EXPECT_EQ(ReadFile(dir.Path() / "morun.ini"),
        "[morun]\nFullScreen=0\nBaseColor=64,64,240,160\nFontName=\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D\n"
        "MainVolume=50\nOptions=\n");
}

TEST(ProfileWrite, RefusedWritesLeaveTheFileAlone)
{
    TempDir dir;
    const char* initial = "[a]\nk=1\n";
    dir.Write("morun.ini", initial);
    std::u16string path = dir.File16("morun.ini");
    // Win32 deletes a key when the value is null; here the call is refused and the key stays.
    EXPECT_FALSE(WritePrivateProfileStringW(u"a", u"k", nullptr, path.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"k", u"v", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(u"a", nullptr, u"v", path.c_str()));
    // A line break inside the value would split it, and the rest would be read as a line of its
    // own.
    EXPECT_FALSE(WritePrivateProfileStringW(u"a", u"k", u"two\nlines", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(u"a", u"k", u"cr\rhere", path.c_str()));
    // Names that could not be read back as written are refused: an equals sign in the key, a blank
    // key, a key that starts like a header or a comment, and further down a section name whose
    // bracket would close the header early.
    EXPECT_FALSE(WritePrivateProfileStringW(u"a", u"k=x", u"v", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(u"a", u" ", u"v", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(u"a", u"[k", u"v", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(u"a", u";k", u"v", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(u"a]b", u"k", u"v", path.c_str()));
    EXPECT_EQ(ReadFile(dir.Path() / "morun.ini"), initial);

    // Missing folders are not created on the way; the write just fails.
    EXPECT_FALSE(WritePrivateProfileStringW(u"a", u"k", u"v", dir.File16("no/such/folder/morun.ini").c_str()));
    std::filesystem::create_directory(dir.Path() / "folder.ini");
    EXPECT_FALSE(WritePrivateProfileStringW(u"a", u"k", u"v", dir.File16("folder.ini").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "folder.ini"));
}

// Puts the process's umask back when the test ends.
class ScopedUmask {
public:
    // umask returns the former mask as it sets the new one, so a single call both saves and
    // changes it. The mask is shared by the whole process, which is why it has to be restored.
    explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
    ~ScopedUmask() { umask(saved_); }

private:
    mode_t saved_;
};

// A new file gets what any new file gets under the umask; a rewritten one keeps its own mode,
// whatever the umask says.
TEST(ProfileWrite, ModesFollowTheUmaskAndTheOldFile)
{
    namespace fs = std::filesystem;
    struct Case {
        mode_t mask;
        int oldMode;  // -1: no file yet
        int expected;
    };
    // A new file gets 0666 without the mask's bits: 0666 with 022 gives 0644, with 077 gives 0600.
    // For an existing file the mask plays no part: 0640 stays 0640 under 077, although a newly
    // created file could not have the group bit there.
    const Case cases[] = {
        {022, -1, 0644}, {077, -1, 0600}, {002, -1, 0664}, {0, -1, 0666},
        {077, 0640, 0640}, {022, 0600, 0600}, {0, 0604, 0604},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "umask " << c.mask << (c.oldMode < 0 ? " new file" : " old mode ")
                                         << (c.oldMode < 0 ? 0 : c.oldMode));
        TempDir dir;
        const fs::path file = dir.Path() / "morun.ini";
        if (c.oldMode >= 0) {
            dir.Write("morun.ini", "[a]\nk=1\n");
            // The old mode is set explicitly and before the mask changes, so it does not depend on
            // the umask the test was started under.
            fs::permissions(file, fs::perms(c.oldMode));
        }
        // Declared after the folder, so the mask is restored before the folder is cleaned up.
        ScopedUmask mask(c.mask);
        ASSERT_TRUE(WritePrivateProfileStringW(u"a", u"k", u"2", dir.File16("morun.ini").c_str()));
        EXPECT_EQ(int(fs::status(file).permissions() & fs::perms::all), c.expected);
        EXPECT_EQ(ReadFile(file), "[a]\nk=2\n");
    }
}

} // namespace

namespace {

// A write killed half-way leaves its temporary; the next write removes every one of ours and
// nothing else.
TEST(ProfileWrite, RemovesTemporariesLeftByKilledWrites)
{
    TempDir dir;
    dir.Write("morun.ini", "[a]\nk=1\n");
    // The form that is removed: the ini's full name, a dot and exactly six letters or digits.
    const char* stale[] = { "morun.ini.a1B2c3", "morun.ini.XXXXXX", "morun.ini.000000" };
    // Each misses that form in one way: three, seven or five characters, a dash and an underscore
    // among the six, or another ini's name. The ini itself is listed for the existence check and
    // the count, and skipped when the files are made.
    const char* kept[] = { "morun.ini.bak", "morun.ini.a1B2c3d", "morun.ini.a1B2c", "morun.ini.ab-cd_", "other.ini.a1B2c3", "morun.ini" };
    for (const char* name : stale)
        dir.Write(name, "half");
    for (const char* name : kept)
        if (std::string(name) != "morun.ini")
            dir.Write(name, "keep");
    // "Folder" has six letters and so fits the form; it must stay because it is not a regular
    // file.
    std::filesystem::create_directory(dir.Path() / "morun.ini.Folder");
    ASSERT_TRUE(WritePrivateProfileStringW(u"a", u"k", u"2", dir.File16("morun.ini").c_str()));
    for (const char* name : stale)
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / name)) << name;
    for (const char* name : kept)
        EXPECT_TRUE(std::filesystem::exists(dir.Path() / name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "morun.ini.Folder"));
    EXPECT_EQ(ReadFile(dir.Path() / "morun.ini"), "[a]\nk=2\n");
    // Only regular files are counted, so the folder is left out. The total equals the kept names,
    // which shows that the write left no temporary of its own either.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, std::size(kept));
}

} // namespace
