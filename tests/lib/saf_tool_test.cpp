#include "archive_fixture.h"

#include "saf_writer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace archive_test;
namespace fs = std::filesystem;

namespace {

struct Refusal {
    const char* label;
    saf::Entry root;
    saf::PackOptions options;
    const char* message;  // a part of the message
};

TEST(SafWriter, RefusesWhatTheFormatCannotHold)
{
    using saf::Entry;
    auto one = [](std::string name) { return Entry::Folder("", { Entry::File(std::move(name), "x") }); };
    const saf::PackOptions v5 { 5, false, saf::Compression::None };
    const saf::PackOptions v6 { 6, false, saf::Compression::None };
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
        { "names differing in case", Entry::Folder("", { Entry::File("A.txt", ""), Entry::File("a.TXT", "") }), v6,
          "letter case" },
        { "version 7", one("a.txt"), { 7, false, saf::Compression::None }, "5 or 6" },
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes;
        std::string error;
        EXPECT_FALSE(saf::BuildArchive(c.root, c.options, &bytes, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // At the limits the same names are taken.
    std::string bytes;
    std::string error;
    EXPECT_TRUE(saf::BuildArchive(one("abcdefghijklmnop.txt"), v5, &bytes, &error)) << error;
    EXPECT_TRUE(saf::BuildArchive(one("abテストテストテ.txt"), v5, &bytes, &error)) << error;
    EXPECT_TRUE(saf::BuildArchive(one("my file.txt"), v6, &bytes, &error)) << error;
    EXPECT_TRUE(saf::BuildArchive(Entry::Folder("", { Entry::Folder(std::string(31, 'f'), {}) }), v6, &bytes, &error));
}

TEST(SafWriter, RefusesArchivesOver4GiB)
{
    // Sparse files: nothing is read or written before the sizes are checked.
    TempDir temp;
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
    saf::Entry tooLarge = saf::Entry::Folder("", { sparse("huge.bin", uintmax_t(1) << 32) });
    EXPECT_FALSE(saf::WriteArchive(tooLarge, {}, (temp.Path() / "a.saf").string(), &error));
    EXPECT_NE(error.find("larger than 4 GiB - 1"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(temp.Path() / "a.saf"));

    saf::Entry together = saf::Entry::Folder("", { sparse("one.bin", 3u << 30), sparse("two.bin", 1u << 30) });
    EXPECT_FALSE(saf::WriteArchive(together, {}, (temp.Path() / "b.saf").string(), &error));
    EXPECT_NE(error.find("larger than 4 GiB"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(temp.Path() / "b.saf"));
}

struct ToolRun {
    int status;
    std::string output;
};

ToolRun RunTool(const std::string& arguments)
{
    std::string command = std::string("'") + SAF_TOOL_PATH + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun run { -1, "" };
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SafTool, PackListExtractRoundTrip)
{
    TempDir temp;
    temp.Write("in/Config.xml", "<config/>");
    temp.Write("in/bgm/Title.OGG", NoiseBytes(9000, 1));
    temp.Write("in/script/_start.txt", WordText(50000, 2));
    temp.Write("in/script/empty.txt", "");
    std::string in = (temp.Path() / "in").string();
    for (const char* options : { "--version 5 --compress zlib --scramble", "--version 6 --compress lzss", "" }) {
        SCOPED_TRACE(options);
        std::string archive = (temp.Path() / "out.saf").string();
        ToolRun pack = RunTool(std::string("pack ") + options + " '" + in + "' '" + archive + "'");
        ASSERT_EQ(pack.status, 0) << pack.output;

        ToolRun list = RunTool("list '" + archive + "'");
        ASSERT_EQ(list.status, 0) << list.output;
        EXPECT_NE(list.output.find("bgm/Title.OGG\t9000\t"), std::string::npos) << list.output;
        EXPECT_NE(list.output.find("Config.xml\t"), std::string::npos);
        EXPECT_NE(list.output.find("script/_start.txt\t"), std::string::npos);
        EXPECT_NE(list.output.find("script/empty.txt\t0\t"), std::string::npos);

        fs::path out = temp.Path() / "extracted";
        fs::remove_all(out);
        ToolRun extract = RunTool("extract '" + archive + "' '" + out.string() + "'");
        ASSERT_EQ(extract.status, 0) << extract.output;
        for (const char* name : { "Config.xml", "bgm/Title.OGG", "script/_start.txt", "script/empty.txt" })
            EXPECT_EQ(Slurp(out / name), Slurp(temp.Path() / "in" / name)) << name;
    }
}

TEST(SafTool, RefusalsAndUsage)
{
    TempDir temp;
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

TEST(SafTool, ExtractKeepsInsideItsFolder)
{
    // Names that would climb out of the target folder are skipped.
    std::string names = std::string("\0..\0x.txt\0", 10);
    std::string file = BuildIndex6(0, { { 0x80000000u, 1, 0, 1 }, { 0x80000001u, 2, 0, 1 }, { 4, 1, 2, 0 } }, names);
    PutAt(file, 2048, "up");
    TempDir temp;
    temp.Write("evil.saf", file);
    fs::path out = temp.Path() / "deep" / "out";
    ToolRun run = RunTool("extract '" + (temp.Path() / "evil.saf").string() + "' '" + out.string() + "'");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("would leave"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(temp.Path() / "deep" / "x.txt"));
}

} // namespace
