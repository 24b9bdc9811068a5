/*
 * Tests the packing of saf archives from two sides. Some tests call the library in this process,
 * through BuildArchive, WriteArchive and EntryFromFolder, and match the error text they hand back.
 * Others start the command line tool with RunTool and judge it by its exit status and its merged
 * output. Input comes from entry trees made in memory, from files and links laid out in a TempDir,
 * or from index bytes put together by hand, so that names a packer would refuse can still reach
 * extract. Most failure checks look for a part of the message too, so that a refusal for another
 * reason does not pass.
 */
#include "archive_fixture.h"

#include "saf_writer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace archive_test;
namespace fs = std::filesystem;

namespace {

// Eight folders of 31 units and a file: a path of 256 units + the file name.
saf::Entry DeepPath(const std::string& fileName)
{
    // The tree grows from the inside out: the file goes into the folder of a's first, and the
    // folder of h's ends up outermost. Each level adds 31 units and a separator, 8 * 32 = 256, so
    // "abc" makes a path of 259 units and "abcd" one of 260.
    saf::Entry node = saf::Entry::File(fileName, "x");
    for (int i = 0; i < 8; ++i)
        node = saf::Entry::Folder(std::string(31, char('a' + i)), { node });
    return saf::Entry::Folder("", { node });
}

// One tree that BuildArchive must turn down. The label goes into the trace of a failed check, and
// the message is searched for inside the error, so it need not be the whole sentence.
struct Refusal {
    const char* label;
    saf::Entry root;
    saf::PackOptions options;
    const char* message;  // a part of the message
};

TEST(SafWriter, RefusesWhatTheFormatCannotHold)
{
    using saf::Entry;
    // Wraps one file in the unnamed top folder. An empty name is right for that top folder but is
    // refused for an entry below it, which one("") tries.
    auto one = [](std::string name) { return Entry::Folder("", { Entry::File(std::move(name), "x") }); };
    const saf::PackOptions v5 { 5, false, saf::Compression::None };
    const saf::PackOptions v6 { 6, false, saf::Compression::None };
    // Lengths sit just past their limits where that is the point: "abcdefghijklmnop.txt1" is 16 +
    // 5 = 21 bytes, the folder of f's has 32 characters, and DeepPath("abcd") has 260 units. The
    // ten katakana take two bytes each in code page 932, so that name is 24 bytes though only 14
    // characters. The two names that differ in case have "b" between them, so comparing neighbours
    // in the given order would not find them.
    const Refusal cases[] = {
        { "v5 name over 20 bytes", one("abcdefghijklmnop.txt1"), v5, "longer than 20 bytes" },
        { "v5 double-byte name over 20 bytes", one("テストテストテストテ.txt"), v5, "longer than 20 bytes" },
        { "v5 name with a space", one("my file.txt"), v5, "space" },
        { "v5 name beginning with a high byte", one("ｱ.txt"), v5, "folder flag" },
        { "v5 LZSS", one("a.txt"), { 5, false, saf::Compression::Lzss }, "LZSS" },
        { "no code page 932 spelling", one("\xF0\x9F\x98\x80.txt"), v6, "code page 932" },
        { "backslash", one("a\\b.txt"), v6, "separator" },
        { "colon", one("c:b.txt"), v6, "separator" },
        { "empty name", one(""), v6, "empty name" },
        { "folder name over 31", Entry::Folder("", { Entry::Folder(std::string(32, 'f'), {}) }), v6, "31 characters" },
        { "names differing in case", Entry::Folder("", { Entry::File("A.txt", ""), Entry::File("b", ""), Entry::File("a.TXT", "") }),
          v6, "\"a.TXT\" and \"A.txt\" differ only in letter case" },
        { "version 7", one("a.txt"), { 7, false, saf::Compression::None }, "5 or 6" },
        { "path over 259", DeepPath("abcd"), v6, "longer than 259" },
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        // Both strings are new for each case, so a message left by an earlier refusal cannot
        // satisfy this one.
        std::string bytes;
        std::string error;
        EXPECT_FALSE(saf::BuildArchive(c.root, c.options, &bytes, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // At the limits the same names are taken.
    std::string bytes;
    std::string error;
    // 16 letters and ".txt" are exactly 20 bytes.
    EXPECT_TRUE(saf::BuildArchive(one("abcdefghijklmnop.txt"), v5, &bytes, &error)) << error;
    // 2 letters, 7 katakana of two bytes and 4 for ".txt" again make 20. The name starts with
    // ASCII letters because a high first byte is refused in version 5.
    EXPECT_TRUE(saf::BuildArchive(one("abテストテストテ.txt"), v5, &bytes, &error)) << error;
    EXPECT_TRUE(saf::BuildArchive(one("my file.txt"), v6, &bytes, &error)) << error;
    EXPECT_TRUE(saf::BuildArchive(Entry::Folder("", { Entry::Folder(std::string(31, 'f'), {}) }), v6, &bytes, &error));
    // 256 + 3 = 259 units, one less than the refused path above.
    EXPECT_TRUE(saf::BuildArchive(DeepPath("abc"), v6, &bytes, &error)) << error;
    // One name in two folders.
    EXPECT_TRUE(saf::BuildArchive(Entry::Folder("", { Entry::Folder("x", { Entry::File("a.txt", "") }),
                                                      Entry::Folder("y", { Entry::File("A.TXT", "") }) }),
                                  v6, &bytes, &error)) << error;
}

TEST(SafWriter, RefusesArchivesOver4GiB)
{
    // Sparse files: nothing is read or written before the sizes are checked.
    TempDir temp;
    // Makes a file of the given length without writing its contents: resize_file only extends it.
    // The entry carries the path in source instead of bytes in memory, so the size has to be taken
    // from the file on disk.
    auto sparse = [&](const char* name, uintmax_t size) {
        fs::path path = temp.Path() / name;
        std::ofstream(path).close();
        fs::resize_file(path, size);
        saf::Entry entry;
        entry.name = name;
        entry.source = path.string();
        return entry;
    };
    std::string error;
    // 1 << 32 is 4294967296, one more than a 32-bit size can hold. The cast comes before the shift
    // because a 32-bit operand could not be shifted by 32.
    saf::Entry tooLarge = saf::Entry::Folder("", { sparse("huge.bin", uintmax_t(1) << 32) });
    EXPECT_FALSE(saf::WriteArchive(tooLarge, {}, (temp.Path() / "a.saf").string(), &error));
    EXPECT_NE(error.find("larger than 4 GiB - 1"), std::string::npos) << error;
    // A refused archive must leave no output file behind.
    EXPECT_FALSE(fs::exists(temp.Path() / "a.saf"));

    // Each file fits by itself, 3 GiB and 1 GiB, but together they reach 4 GiB exactly before any
    // index is counted. This exercises the check on the whole archive and not the one on a single
    // file.
    saf::Entry together = saf::Entry::Folder("", { sparse("one.bin", 3u << 30), sparse("two.bin", 1u << 30) });
    EXPECT_FALSE(saf::WriteArchive(together, {}, (temp.Path() / "b.saf").string(), &error));
    EXPECT_NE(error.find("larger than 4 GiB"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(temp.Path() / "b.saf"));
}

// The result of one tool process. The status is its exit code, or -1 if the pipe could not be
// opened or the process did not exit normally; the output holds standard output and standard error
// in one string.
struct ToolRun {
    int status;
    std::string output;
};

ToolRun RunTool(const std::string& arguments)
{
    // The command goes through a shell. Only the tool's path is quoted here, so callers put their
    // own single quotes around paths in the arguments. popen reads standard output alone, and 2>&1
    // brings the error messages into the same pipe.
    std::string command = std::string("'") + SAF_TOOL_PATH + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun run { -1, "" };
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    // Reads to the end of the output before pclose, so a tool that writes more than the pipe holds
    // is not left blocked or cut off.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    // pclose returns a wait status and not an exit code, so it has to be taken apart with the
    // macros.
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Reads in binary mode so that bytes compare exactly. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SafTool, PackListExtractRoundTrip)
{
    TempDir temp;
    // Version 5 names hold at most 20 bytes and never begin with a double-byte character, so
    // the Japanese and the long names go into the version 6 tree only.
    std::vector<std::string> names = { "Config.xml", "bgm/Title.OGG", "script/_start.txt", "script/empty.txt" };
    std::vector<std::string> names6 = names;
    std::string deep;
    for (int i = 0; i < 8; ++i)
        deep += std::string(31, char('a' + i)) + "/";
    deep += "abc";  // 259 units, the longest path a listing holds
    names6.push_back("音楽/サブ/テスト①.txt");
    names6.push_back(deep);
    // Both trees get the same four files; the names that version 5 cannot hold are added to in6
    // below.
    for (const char* tree : { "in5", "in6" }) {
        const std::string root = std::string(tree) + "/";
        temp.Write(root + "Config.xml", "<config/>");
        temp.Write(root + "bgm/Title.OGG", NoiseBytes(9000, 1));
        temp.Write(root + "script/_start.txt", WordText(50000, 2));
        temp.Write(root + "script/empty.txt", "");
    }
    temp.Write("in6/音楽/サブ/テスト①.txt", "jp");
    temp.Write("in6/" + deep, "deep");
    struct Run {
        const char* options;
        const char* tree;
    };
    // The last run gives no options and packs in6, so the tool's defaults must accept names that
    // version 5 refuses.
    for (const Run& run : { Run { "--version 5 --compress zlib --scramble", "in5" }, Run { "--version 6 --compress lzss", "in6" },
                            Run { "", "in6" } }) {
        SCOPED_TRACE(run.options);
        fs::path in = temp.Path() / run.tree;
        // All runs write to the same path, so from the second run on pack has to replace an
        // existing archive.
        std::string archive = (temp.Path() / "out.saf").string();
        ToolRun pack = RunTool(std::string("pack ") + run.options + " '" + in.string() + "' '" + archive + "'");
        ASSERT_EQ(pack.status, 0) << pack.output;

        ToolRun list = RunTool("list '" + archive + "'");
        ASSERT_EQ(list.status, 0) << list.output;
        // The size column must show the 9000 bytes of the source file, whatever compression the
        // run used. The tabs on both sides keep a longer number from matching.
        EXPECT_NE(list.output.find("bgm/Title.OGG\t9000\t"), std::string::npos) << list.output;
        EXPECT_NE(list.output.find("script/empty.txt\t0\t"), std::string::npos);
        const std::vector<std::string>& expected = std::string(run.tree) == "in5" ? names : names6;
        for (const std::string& name : expected)
            EXPECT_NE(list.output.find(name + "\t"), std::string::npos) << name;

        fs::path out = temp.Path() / "extracted";
        // Without this, files extracted by an earlier run could stand in for ones this run failed
        // to write.
        fs::remove_all(out);
        ToolRun extract = RunTool("extract '" + archive + "' '" + out.string() + "'");
        ASSERT_EQ(extract.status, 0) << extract.output;
        for (const std::string& name : expected)
            EXPECT_EQ(Slurp(out / name), Slurp(in / name)) << name;
    }
}

TEST(SafTool, RefusalsAndUsage)
{
    TempDir temp;
    // This name is 31 bytes long and also contains spaces, so it breaks two version 5 rules. The
    // check below expects the message about the length.
    temp.Write("in/a name that is far too long.txt", "x");
    std::string in = (temp.Path() / "in").string();
    std::string archive = (temp.Path() / "out.saf").string();

    ToolRun refused = RunTool("pack --version 5 '" + in + "' '" + archive + "'");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("longer than 20 bytes"), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(archive));

    ToolRun help = RunTool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("saf pack [--version 5|6]"), std::string::npos);

    // The ways to misuse the command line: no command, missing operands, an unknown compression
    // and an unknown command. All must fail and print the usage text.
    for (const char* arguments : { "", "pack", "pack --compress gzip a b", "frobnicate", "list", "extract x" }) {
        SCOPED_TRACE(arguments);
        ToolRun run = RunTool(arguments);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.output.find("usage:"), std::string::npos) << run.output;
    }

    ToolRun missing = RunTool("list '" + (temp.Path() / "none.saf").string() + "'");
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.output.find("cannot open the archive"), std::string::npos);

    // A damaged entry makes extract fail with a message, and the others still come out.
    std::string bytes;
    std::string error;
    // This has to be an ASSERT: with an empty string the subtraction in the resize below would
    // wrap round to a huge size.
    ASSERT_TRUE(saf::BuildArchive(saf::Entry::Folder("", { saf::Entry::File("good.txt", "fine"),
                                                          saf::Entry::File("bad.txt", WordText(5000, 3)) }),
                                  { 6, false, saf::Compression::Zlib }, &bytes, &error));
    bytes.resize(bytes.size() - 20);  // the last entry loses its end
    temp.Write("cut.saf", bytes);
    fs::path out = temp.Path() / "cut";
    ToolRun cut = RunTool("extract '" + (temp.Path() / "cut.saf").string() + "' '" + out.string() + "'");
    EXPECT_NE(cut.status, 0);
    EXPECT_NE(cut.output.find("cannot read \"bad.txt\""), std::string::npos) << cut.output;
    EXPECT_EQ(Slurp(out / "good.txt"), "fine");
}

// A link back to a folder being packed is a loop and is named as one; links to the same folder
// from two places are no loop and pack twice.
TEST(SafTool, PackDetectsFolderLinkLoops)
{
    // A link's path is relative to "in", but its target is resolved from the folder that holds the
    // link. So "../.." in sub/deep leads to "in" itself, and "../side" directly in "in" leads to
    // the folder beside it.
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> links;  // link inside "in", its target
        bool packs;
    };
    const Case cases[] = {
        { "a link to its own folder", { { "sub/self", "." } }, false },
        { "a link to the top folder", { { "sub/deep/up", "../.." } }, false },
        { "two links to one side folder", { { "one", "../side" }, { "two", "../side" } }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir temp;
        temp.Write("in/sub/deep/a.txt", "a");
        temp.Write("side/s.txt", "s");
        for (const auto& [link, target] : c.links)
            fs::create_directory_symlink(target, temp.Path() / "in" / link);
        saf::Entry root;
        std::string error;
        // The library and the tool are both asked, and both must agree with the expected answer.
        EXPECT_EQ(saf::EntryFromFolder((temp.Path() / "in").string(), &root, &error), c.packs) << error;
        ToolRun run = RunTool("pack '" + (temp.Path() / "in").string() + "' '" + (temp.Path() / "out.saf").string() + "'");
        EXPECT_EQ(run.status == 0, c.packs) << run.output;
        if (!c.packs) {
            EXPECT_NE(run.output.find("link loop"), std::string::npos) << run.output;
            // The loop must not also be reported as an entry of an unknown kind.
            EXPECT_EQ(run.output.find("neither a file nor a folder"), std::string::npos) << run.output;
        }
    }
}

TEST(SafTool, ExtractKeepsInsideItsFolder)
{
    // Names that would climb out of the target folder are skipped.
    std::string names = std::string("\0..\0x.txt\0", 10);
    // The explicit length of 10 in the names is needed because the string holds zero bytes and
    // would otherwise end at its first one. The empty name starts at 0, ".." at 1 and "x.txt" at
    // 4, which are the low bits of the first number in the three rows.
    std::string file = BuildIndex6(0, { { 0x80000000u, 1, 0, 1 }, { 0x80000001u, 2, 0, 1 }, { 4, 1, 2, 0 } }, names);
    PutAt(file, 2048, "up");
    TempDir temp;
    temp.Write("evil.saf", file);
    // The target lies two levels down, so a file that did climb out would land in deep/x.txt,
    // still inside the TempDir, where the last check looks for it.
    fs::path out = temp.Path() / "deep" / "out";
    ToolRun run = RunTool("extract '" + (temp.Path() / "evil.saf").string() + "' '" + out.string() + "'");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("would leave"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(temp.Path() / "deep" / "x.txt"));
}

// Links already in the target folder, to a file, to a folder or to nothing yet, are never
// written through; each is named, and the other files still come out.
TEST(SafTool, ExtractNeverFollowsALinkInTheFolder)
{
    using saf::Entry;
    std::string bytes;
    std::string error;
    ASSERT_TRUE(saf::BuildArchive(Entry::Folder("", { Entry::File("file.txt", "new"), Entry::File("dangling.txt", "new"),
                                                     Entry::Folder("sub", { Entry::File("b.txt", "new") }),
                                                     Entry::Folder("deep", { Entry::Folder("er", { Entry::File("c.txt", "new") }) }),
                                                     Entry::File("plain.txt", "fine") }),
                                  { 6, false, saf::Compression::None }, &bytes, &error))
        << error;
    TempDir temp;
    temp.Write("a.saf", bytes);
    const fs::path out = temp.Path() / "out";
    const fs::path outside = temp.Path() / "outside";
    temp.Write("outside/file.txt", "keep");
    fs::create_directories(outside / "folder");
    // "deep" is a real folder in the target and only "er" inside it is a link, so checking the
    // first part of a path is not enough.
    fs::create_directories(out / "deep");
    fs::create_symlink(outside / "file.txt", out / "file.txt");
    fs::create_symlink(outside / "made.txt", out / "dangling.txt");
    fs::create_directory_symlink(outside / "folder", out / "sub");
    fs::create_directory_symlink(outside / "folder", out / "deep" / "er");

    ToolRun run = RunTool("extract '" + (temp.Path() / "a.saf").string() + "' '" + out.string() + "'");
    EXPECT_NE(run.status, 0);
    for (const char* link : { "/file.txt", "/dangling.txt", "/sub", "/deep/er" })
        EXPECT_NE(run.output.find(out.string() + link + " is a symbolic link"), std::string::npos) << link << "\n" << run.output;
    EXPECT_EQ(Slurp(outside / "file.txt"), "keep");
    EXPECT_FALSE(fs::exists(outside / "made.txt"));
    // This must be checked before the run into "chosen" below, which fills this same folder.
    EXPECT_TRUE(fs::is_empty(outside / "folder"));
    // The link itself must survive too, and not be replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(out / "file.txt"));
    EXPECT_EQ(Slurp(out / "plain.txt"), "fine");

    // The folder named on the command line may itself be a link: the user chose it.
    fs::create_directory_symlink(outside / "folder", temp.Path() / "chosen");
    ToolRun chosen = RunTool("extract '" + (temp.Path() / "a.saf").string() + "' '" + (temp.Path() / "chosen").string() + "'");
    EXPECT_EQ(chosen.status, 0) << chosen.output;
    // The file arrives in outside/folder, which shows that the chosen link was followed.
    EXPECT_EQ(Slurp(outside / "folder" / "deep" / "er" / "c.txt"), "new");
}

} // namespace
