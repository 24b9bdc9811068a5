/*
 * Writes SAF archives to temporary files, opens them with OpenArchive and checks lookups, listings
 * and unpacked bytes against known data; the last test does the same for a plain folder opened
 * with OpenDirArchive. Some archives come from the writer, saf::BuildArchive. Others are put
 * together from BuildIndex5 or BuildIndex6 and PutAt, so that a mistake shared by writer and
 * reader cannot hide. The usual order is to make the bytes, write them, open the file, assert that
 * the archive is there, and only then read. ArchivePtr holds archives, while many entries and
 * readers are raw pointers released by hand.
 */
#include "archive_fixture.h"

#include "lib/archive_impl.h"
#include "lib/helpers.h"
#include "platform/debug.h"
#include "platform/text.h"
#include "saf_writer.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace archive_test;

namespace {

using ArchivePtr = InterfaceHolder<IArchive>;

// Turns the UTF-8 paths of the tables into the UTF-16 the archive takes. Calling c_str() on the
// result inside an argument list works because the temporary lives until the whole call is done.
std::u16string U16(const std::string& s) { return Utf8ToUtf16(s); }

// The files of the fixture tree, by path.
std::map<std::string, std::string> FixtureFiles()
{
    // A map sorts by path, which would put the "cg/" files before "empty.dat". The archive lists
    // them last, in record order, so the combination test spells out its expected list and uses
    // this map only to look up contents.
    return {
        { "a.txt", "abc" },
        { "big.txt", WordText(300000, 1) },
        { "empty.dat", "" },
        { "music.OGG", NoiseBytes(7000, 2) },
        { "cg/cg_p1.png", NoiseBytes(5000, 3) },
        { "cg/sub/deep.txt", WordText(4000, 4) },
        { "cg/sub/more.txt", WordText(70000, 5) },
    };
}

// Names and nesting here must join up to the keys of FixtureFiles, since at() throws on a path it
// lacks. A new fixture file has to be added there, here and in the expected list of the
// combination test.
saf::Entry FixtureTree()
{
    const auto files = FixtureFiles();
    using saf::Entry;
    return Entry::Folder("", {
        Entry::File("a.txt", files.at("a.txt")),
        Entry::File("big.txt", files.at("big.txt")),
        Entry::File("empty.dat", files.at("empty.dat")),
        Entry::File("music.OGG", files.at("music.OGG")),
        Entry::Folder("cg", {
            Entry::File("cg_p1.png", files.at("cg/cg_p1.png")),
            Entry::Folder("sub", {
                Entry::File("deep.txt", files.at("cg/sub/deep.txt")),
                Entry::File("more.txt", files.at("cg/sub/more.txt")),
            }),
        }),
    });
}

struct Combination {
    int version;
    bool scramble;
    saf::Compression compression;
    bool nested;
};

std::string Describe(const Combination& c)
{
    // Indexed by the enumerator's value, so the order must stay that of saf::Compression: None,
    // Zlib, Lzss.
    const char* names[] = { "stored", "zlib", "lzss" };
    return "v" + std::to_string(c.version) + (c.scramble ? " scrambled " : " plain ") +
           names[int(c.compression)] + (c.nested ? " nested" : "");
}

TEST(SafArchive, EveryCombinationReadsBack)
{
    TempDir temp;
    const auto files = FixtureFiles();
    // Two versions, two scramble settings, three compressions and two nestings make 24
    // combinations. Version 5 with LZSS accounts for four of them, so 20 run, each with an archive
    // built and opened afresh.
    for (int version : { 5, 6 })
        for (bool scramble : { false, true })
            for (saf::Compression compression : { saf::Compression::None, saf::Compression::Zlib, saf::Compression::Lzss })
                for (bool nested : { false, true }) {
                    if (version == 5 && compression == saf::Compression::Lzss)
                        continue;  // refused by the writer; see the writer's tests
                    Combination c { version, scramble, compression, nested };
                    SCOPED_TRACE(Describe(c));
                    saf::PackOptions options { version, scramble, compression };
                    std::string bytes;
                    std::string error;
                    ASSERT_TRUE(saf::BuildArchive(FixtureTree(), options, &bytes, &error)) << error;
                    if (nested) {
                        // The inner archive sits in the second sector run of an outer one.
                        saf::Entry outer = saf::Entry::Folder("", {
                            saf::Entry::File("first.txt", "x"),
                            saf::Entry::Folder("data", { saf::Entry::File("inner.saf", bytes) }),
                        });
                        // The outer archive stays uncompressed, so the inner one lies in the file
                        // byte for byte and its index and sectors can be read in place. Only the
                        // inner archive carries the compression under test.
                        saf::PackOptions outerOptions { version, scramble, saf::Compression::None };
                        ASSERT_TRUE(saf::BuildArchive(outer, outerOptions, &bytes, &error)) << error;
                    }
                    // The same file name is rewritten on each pass. The holders below are local to
                    // the loop body, so the archive of one pass is let go before the next pass
                    // writes over its file.
                    temp.Write("test.saf", bytes);
                    ArchivePtr top(OpenArchive(temp.File16("test.saf").c_str()));
                    ASSERT_TRUE(top);
                    ArchivePtr inner(nested ? top->OpenArchive(u"DATA/Inner.saf") : nullptr);
                    // Borrowed from whichever holder owns it, so it gets no Release here. The
                    // inner holder is declared after the outer one and therefore goes first.
                    IArchive* archive = nested ? inner.Get() : top.Get();
                    ASSERT_NE(archive, nullptr);

                    std::vector<ArchiveFileInfo> list = archive->ListFiles();
                    std::vector<std::string> paths;
                    for (const ArchiveFileInfo& info : list) {
                        paths.push_back(Utf16ToUtf8(info.path));
                        // This holds for nested archives too: the inner archive itself begins on a
                        // sector of the outer one, so an entry's offset is a multiple of the
                        // sector size whether it is counted from the inner start or from the start
                        // of the file.
                        EXPECT_EQ(info.offset % SafSectorSize, 0u);
                    }
                    // Depth first, each folder's files at the place of its record.
                    std::vector<std::string> expected = { "a.txt", "big.txt", "empty.dat", "music.OGG", "cg/cg_p1.png",
                                                          "cg/sub/deep.txt", "cg/sub/more.txt" };
                    EXPECT_EQ(paths, expected);

                    for (const ArchiveFileInfo& info : list) {
                        std::string path = Utf16ToUtf8(info.path);
                        SCOPED_TRACE(path);
                        const std::string& data = files.at(path);
                        EXPECT_EQ(ReadEntry(archive, info.path), data);
                        // An entry counts as packed only if the archive compresses, it has at
                        // least one byte, and its name is not one the writer always stores. For
                        // the rest the stored size must equal the data size, and the reader must
                        // be the flat one.
                        bool packed = compression != saf::Compression::None && !data.empty() && !saf::IsAlwaysStored(path);
                        EXPECT_EQ(archive->IsCompressed(info.path), packed);
                        if (!packed) {
                            EXPECT_EQ(info.size, data.size());
                        }
                        ICompressedFile* reader = archive->OpenCompressed(info.path);
                        ASSERT_NE(reader, nullptr);
                        EXPECT_EQ(reader->GetSize(), data.size());
                        // Two sizes are kept apart: GetSize is the unpacked length, GetStoredSize
                        // the bytes held in the archive, which is also what the listing and the
                        // raw window report.
                        EXPECT_EQ(reader->GetStoredSize(), info.size);
                        if (!packed) {
                            EXPECT_NE(dynamic_cast<CFlatFile*>(reader), nullptr);
                        } else if (compression == saf::Compression::Lzss) {
                            EXPECT_NE(dynamic_cast<CEggFile*>(reader), nullptr);
                        } else {
                            EXPECT_NE(dynamic_cast<CZipFile*>(reader), nullptr);
                        }
                        reader->Release();
                        // The raw window holds the stored bytes, whatever the unpacked size says.
                        IArchiveFile* entry = archive->OpenFile(info.path);
                        ASSERT_NE(entry, nullptr);
                        EXPECT_EQ(entry->GetSize(), info.size);
                        entry->Release();
                    }
                    EXPECT_TRUE(archive->Exists(u"cg/sub"));
                    EXPECT_FALSE(archive->Exists(u"cg/missing.png"));
                }
}

// The scrambler's key runs are part of the format: every archive already made depends on them.
// The expected bytes are worked out by hand from the start values 0x6B, 0xC5 and 0x39.
TEST(SafScrambler, KeyRunsArePinned)
{
    struct Case {
        const char* label;
        void (*scramble)(uint8_t*, size_t);
        std::vector<std::pair<size_t, uint8_t>> keys;  // position, key byte
    };
    // The v5 key is 0x6B + i % 60, so position 59 gives 0xA6 and position 60 starts again at 0x6B.
    // The v6 record key is 0xC5 + i % 16. The name key counts down from 0x39, reaches 0 at
    // position 0x39, goes on at 0xFF and repeats after 256 bytes.
    const Case cases[] = {
        { "v5 records", DescrambleSafRecords5,
          { { 0, 0x6B }, { 1, 0x6C }, { 31, 0x8A }, { 32, 0x8B }, { 59, 0xA6 }, { 60, 0x6B }, { 119, 0xA6 }, { 120, 0x6B } } },
        { "v6 records", DescrambleSafRecords6, { { 0, 0xC5 }, { 1, 0xC6 }, { 15, 0xD4 }, { 16, 0xC5 }, { 47, 0xD4 } } },
        { "v6 names", DescrambleSafNames6, { { 0, 0x39 }, { 1, 0x38 }, { 0x39, 0x00 }, { 0x3A, 0xFF }, { 0x100, 0x39 } } },
    };
    for (const Case& c : cases) {
        // Zero bytes XORed with the key leave the key itself in the buffer. At 300 bytes it covers
        // a full turn of the longest key run, the 256 bytes of the name key.
        std::vector<uint8_t> bytes(300, 0);
        c.scramble(bytes.data(), bytes.size());
        for (auto [at, key] : c.keys)
            EXPECT_EQ(bytes[at], key) << c.label << " at " << at;
        // XOR undoes itself, so a second pass over the same bytes must bring back the zeros. One
        // function therefore serves for scrambling and descrambling.
        c.scramble(bytes.data(), bytes.size());
        EXPECT_EQ(bytes, std::vector<uint8_t>(300, 0)) << c.label;
    }
}

// Small scrambled archives whose every byte is written out: a root folder holding the file
// "a" (sector 1, one stored byte).
TEST(SafScrambler, HandScrambledIndexesRead)
{
    // The length is passed because the bytes contain NULs, at which a plain C string would end. It
    // is the 4-byte header plus two 32-byte records, 68. The version 6 index below is 8 + 2 * 16
    // plus 3 bytes of names, 43.
    const std::string v5(
        "\x01\x05\x02\x00\xCB\x4C\x4D\x4E\x4F\x50\x51\x52\x53\x54\x55\x56"
        "\x57\x58\x59\x5A\x5B\x5C\x5D\x5E\x7E\x80\x81\x82\x83\x84\x85\x86"
        "\x86\x88\x89\x8A\xEA\xAC\xAD\xAE\xAF\xB0\xB1\xB2\xB3\xB4\xB5\xB6"
        "\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\x9E\xA0\xA1\xA2\xA2\xA4\xA5\xA6"
        "\x6B\x6C\x6D\x6E", 68);
    const std::string v6(
        "\x01\x06\x02\x00\x03\x00\x00\x00\xC5\xC6\xC7\x48\xC8\xCA\xCB\xCC"
        "\xCD\xCE\xCF\xD0\xD0\xD2\xD3\xD4\xC4\xC6\xC7\xC8\xC8\xCA\xCB\xCC"
        "\xCC\xCE\xCF\xD0\xD1\xD2\xD3\xD4\x39\x59\x37", 43);
    TempDir temp;
    for (const std::string* index : { &v5, &v6 }) {
        std::string file = *index;
        // Sector 1 begins at 2048; PutAt fills the gap after the index with zeros.
        PutAt(file, 2048, "A");
        temp.Write("s.saf", file);
        ArchivePtr archive(OpenArchive(temp.File16("s.saf").c_str()));
        ASSERT_TRUE(archive) << int((*index)[1]);
        // Asked for in upper case although the record says "a", so this also covers matching
        // without regard to case.
        EXPECT_EQ(ReadEntry(archive.Get(), u"A"), "A") << int((*index)[1]);
        std::vector<ArchiveFileInfo> list = archive->ListFiles();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(std::u16string(list[0].path), u"a");
        EXPECT_EQ(list[0].offset, 2048u);
    }
}

// A version 5 archive written by hand: four records, so the scrambled index runs past two
// 60-byte key periods; a stored and a zlib entry.
TEST(SafArchive, HandWrittenVersion5)
{
    const std::string hello = "Hello";
    const std::string packedText = WordText(3000, 9);
    // compressBound gives the worst-case size, which compress needs as room. It then sets zlibSize
    // to the real length, and the resize drops the rest, so that the record's size field counts
    // only true bytes.
    std::string zlib(compressBound(uLong(packedText.size())), '\0');
    uLongf zlibSize = uLongf(zlib.size());
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(zlib.data()), &zlibSize, reinterpret_cast<const Bytef*>(packedText.data()),
                       uLong(packedText.size())), Z_OK);
    zlib.resize(zlibSize);

    // A folder's first and count fields name a run of records: the root covers records 1 and 2,
    // and DIR covers record 3. For files they are the sector and the unpacked size. An unpacked
    // size of 0 marks a stored entry, so Hello.txt is read as it stands and x.bin goes through
    // zlib.
    std::string file = BuildIndex5(1, {
        { "", true, 1, 0, 2 },
        { "Hello.txt", false, 1, uint32_t(hello.size()), 0 },
        { "DIR", true, 3, 0, 1 },
        { "x.bin", false, 2, uint32_t(zlib.size()), uint32_t(packedText.size()) },
    });
    ASSERT_EQ(file.size(), 4u + 128u);
    // The scrambled bytes really are scrambled: the second record's name is not in clear.
    EXPECT_EQ(file.find("Hello"), std::string::npos);
    PutAt(file, 2048, hello);
    PutAt(file, 4096, zlib);

    TempDir temp;
    temp.Write("v5.saf", file);
    ArchivePtr archive(OpenArchive(temp.File16("v5.saf").c_str()));
    ASSERT_TRUE(archive);
    EXPECT_EQ(ReadEntry(archive.Get(), u"hello.TXT"), hello);
    EXPECT_EQ(ReadEntry(archive.Get(), u"dir\\X.BIN"), packedText);
    EXPECT_TRUE(archive->IsCompressed(u"dir/x.bin"));
    EXPECT_FALSE(archive->IsCompressed(u"Hello.txt"));
    std::vector<ArchiveFileInfo> list = archive->ListFiles();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::u16string(list[0].path), u"Hello.txt");
    EXPECT_EQ(list[0].offset, 2048u);
    EXPECT_EQ(std::u16string(list[1].path), u"DIR/x.bin");
    EXPECT_EQ(list[1].size, zlib.size());
    EXPECT_EQ(list[1].offset, 4096u);
}

// A version 6 archive written by hand: scrambled, LZSS, a name with a space and a
// double-byte name.
TEST(SafArchive, HandWrittenVersion6)
{
    const std::string names = std::string("\0a.txt\0my file.txt\0", 19) + "\x83\x65\x83\x58\x83\x67.txt" + '\0';
    std::string lzss = "\xFF" "abcdefgh";
    lzss += std::string("\x01" "Z\xF6\xF2", 4);  // a literal, then 5 bytes copied from it (ring position 4086)
    // Flags 3 sets both bit 0, scrambling, and bit 1, LZSS. The first number of each record is its
    // name's offset in the block: "a.txt" at 1, "my file.txt" at 7, the double-byte name at 19.
    // Only the first file has an unpacked size, 14, which is 8 literals, one more literal and 5
    // copied bytes; the other two are stored.
    std::string file = BuildIndex6(3, {
        { 0x80000000u, 1, 0, 3 },
        { 1, 1, uint32_t(lzss.size()), 14 },
        { 7, 2, 4, 0 },
        { 19, 3, 2, 0 },
    }, names);
    EXPECT_EQ(file.find("my file"), std::string::npos);
    PutAt(file, 2048, lzss);
    PutAt(file, 4096, "data");
    PutAt(file, 6144, "jp");

    TempDir temp;
    temp.Write("v6.saf", file);
    ArchivePtr archive(OpenArchive(temp.File16("v6.saf").c_str()));
    ASSERT_TRUE(archive);
    EXPECT_EQ(ReadEntry(archive.Get(), u"A.TXT"), "abcdefghZZZZZZ");
    EXPECT_EQ(ReadEntry(archive.Get(), u"My File.txt"), "data");
    EXPECT_EQ(ReadEntry(archive.Get(), u"テスト.txt"), "jp");
    // Stored entries read flat whatever the LZSS flag says.
    ICompressedFile* reader = archive->OpenCompressed(u"my file.txt");
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(dynamic_cast<CFlatFile*>(reader), nullptr);
    reader->Release();
}

// The parameter is the archive version, 5 or 6, so that one table of paths holds for both index
// formats.
class SafLookup : public ::testing::TestWithParam<int> {};

TEST_P(SafLookup, Paths)
{
    int version = GetParam();
    using saf::Entry;
    std::string longFolder(version == 5 ? 20 : 31, 'f');  // the longest name each can hold
    Entry root = Entry::Folder("", {
        Entry::Folder("bgm", { Entry::File("title.ogg", "ogg!") }),
        Entry::Folder(longFolder, { Entry::File("x.txt", "long") }),
        Entry::File("b.txt", "b"),
        Entry::File("bgm2", "file, not folder"),
    });
    std::string bytes;
    std::string error;
    ASSERT_TRUE(saf::BuildArchive(root, { version, true, saf::Compression::None }, &bytes, &error)) << error;
    TempDir temp;
    temp.Write("l.saf", bytes);
    ArchivePtr archive(OpenArchive(temp.File16("l.saf").c_str()));
    ASSERT_TRUE(archive);

    struct Case {
        const char* path;
        bool exists;
    };
    // A drive letter with its colon is dropped, either slash separates, and each piece between
    // separators has to name a record. A leading, doubled or trailing separator makes an empty
    // piece, which matches nothing.
    const Case cases[] = {
        { "bgm/title.ogg", true },
        { "BGM/Title.OGG", true },
        { "bgm\\title.ogg", true },
        { "C:bgm/title.ogg", true },
        { "c:BGM\\TITLE.OGG", true },
        { "c:\\BGM\\TITLE.OGG", false },  // a leading separator is an empty folder name
        { "bgm", true },  // a folder record
        { "bgm/", false },
        { "bgm//title.ogg", false },
        { "/b.txt", false },
        { "b.txt", true },
        { "bgm/missing.ogg", false },
        { "missing/title.ogg", false },
        { "bgm2/x", false },  // a file is no folder
        { "b.txt/", false },
        { "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(archive->Exists(U16(c.path).c_str()), c.exists);
        if (std::string(c.path) == "bgm")
            continue;  // a folder record opens as whatever window its fields make
        IArchiveFile* entry = archive->OpenFile(U16(c.path).c_str());
        // Opening must agree with Exists on these paths: a path that is found gives an entry, any
        // other gives null.
        EXPECT_EQ(entry != nullptr, c.exists);
        if (entry)
            entry->Release();
    }
    EXPECT_EQ(ReadEntry(archive.Get(), U16(longFolder + "/x.txt").c_str()), "long");
}

// Without an instantiation the body of the parameterised test would not run at all.
INSTANTIATE_TEST_SUITE_P(Versions, SafLookup, ::testing::Values(5, 6));

TEST(SafArchive, LookupDetailsOfTheIndex)
{
    // Version 5 names end at their first space; a later duplicate is never found; a folder
    // component of 32 units is not found even when a record has that name.
    std::string file = BuildIndex5(0, {
        { "", true, 1, 0, 3 },
        { "my file.txt", false, 1, 2, 0 },
        { "dup", false, 1, 1, 0 },
        { "DUP", false, 2, 1, 0 },
    });
    PutAt(file, 2048, "my");
    PutAt(file, 4096, "2");
    TempDir temp;
    temp.Write("d.saf", file);
    ArchivePtr archive(OpenArchive(temp.File16("d.saf").c_str()));
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->Exists(u"my"));
    EXPECT_FALSE(archive->Exists(u"my file.txt"));
    // The two records point at different sectors: the first at "my" with size 1, which reads "m",
    // the second at "2". The value read therefore tells which record the lookup picked.
    EXPECT_EQ(ReadEntry(archive.Get(), u"Dup"), "m");

    std::string longName(32, 'L');
    // The root's empty name is the NUL at 0, the 32 letters start at 1 with their NUL at 33, and
    // "x" is at 34, which is the offset the third record uses.
    std::string names = std::string(1, '\0') + longName + '\0' + "x" + '\0';
    std::string v6 = BuildIndex6(0, {
        { 0x80000000u, 1, 0, 1 },
        { 0x80000000u | 1, 2, 0, 1 },
        { 34, 1, 1, 0 },
    }, names);
    PutAt(v6, 2048, "!");
    temp.Write("long.saf", v6);
    ArchivePtr longArchive(OpenArchive(temp.File16("long.saf").c_str()));
    ASSERT_TRUE(longArchive);
    // The same 32-unit name is found as the last piece of a path but not as a folder on the way to
    // another name.
    EXPECT_TRUE(longArchive->Exists(U16(longName).c_str()));
    EXPECT_FALSE(longArchive->Exists(U16(longName + "/x").c_str()));
}

// Damaged archives: each is refused, or loads and then fails where it is damaged; none crashes.
TEST(SafArchive, DamagedArchives)
{
    struct Case {
        const char* label;
        std::string bytes;
        // True if OpenArchive must still return an archive, in which case the damage has to show
        // when the entry is read.
        bool loads;
    };
    const std::string names = std::string("\0a\0b\0", 5);
    std::vector<Case> cases;
    auto add = [&cases](const char* label, std::string bytes, bool loads) { cases.push_back({ label, std::move(bytes), loads }); };

    add("empty file", "", false);
    add("one byte", std::string(1, '\0'), false);
    add("v5 header only", std::string("\x00\x05\x02\x00", 4), false);
    // The header claims three records but only two follow it.
    add("v5 index cut short", BuildIndex5(0, { { "", true, 1, 0, 2 }, { "a", false, 1, 1, 0 } }, 3), false);
    add("v5 no records", BuildIndex5(0, {}, 0), false);
    add("v5 root range outside", BuildIndex5(0, { { "", true, 1, 0, 9 }, { "a", false, 1, 1, 0 } }), false);
    // First child 0xFFFFFFFF plus count 2 wraps to 1 in 32 bits, which would pass a plain check
    // against the two records. The range test must not be fooled by the wrapped sum.
    add("v5 root range wraps", BuildIndex5(0, { { "", true, 0xFFFFFFFFu, 0, 2 }, { "a", false, 1, 1, 0 } }), false);
    add("v5 folder range outside",
        BuildIndex5(0, { { "", true, 1, 0, 1 }, { "d", true, 2, 0, 5 }, { "a", false, 1, 1, 0 } }), false);
    // Record 1 claims records 0 and 1 as children, so a walk would go back to the root and never
    // end. The next two cases are a folder inside its own range and two folders that claim the
    // same child.
    add("v5 cycle to the root", BuildIndex5(0, { { "", true, 1, 0, 1 }, { "d", true, 0, 0, 2 } }), false);
    add("v5 folder holds itself", BuildIndex5(0, { { "", true, 1, 0, 1 }, { "d", true, 1, 0, 1 } }), false);
    add("v5 folders share children",
        BuildIndex5(0, { { "", true, 1, 0, 2 }, { "d", true, 3, 0, 1 }, { "e", true, 3, 0, 1 }, { "a", false, 1, 1, 0 } }), false);
    add("v6 header only", std::string("\x00\x06\x01\x00\x05\x00\x00\x00", 8), false);
    add("v6 no records", BuildIndex6(0, {}, names, 0), false);
    add("v6 empty name block", BuildIndex6(0, { { 0x80000000u, 0, 0, 0 } }, "", -1, 0), false);
    // The header claims 64 bytes of names where 5 follow.
    add("v6 name block cut short", BuildIndex6(0, { { 0x80000000u, 1, 0, 1 }, { 1, 1, 1, 0 } }, names, -1, 64), false);
    add("v6 name block larger than the file", BuildIndex6(0, { { 0x80000000u, 1, 0, 1 }, { 1, 1, 1, 0 } }, names, -1, 0x50000000), false);
    add("v6 name offset outside", BuildIndex6(0, { { 0x80000000u, 1, 0, 1 }, { 77, 1, 1, 0 } }, names), false);
    add("v6 name without NUL", BuildIndex6(0, { { 0x80000000u, 1, 0, 1 }, { 1, 1, 1, 0 } }, std::string("\0abc", 4)), false);
    // Names that share bytes of the block need more room than the block has.
    add("v6 overlapping names", BuildIndex6(0, { { 0x80000000u, 1, 0, 2 }, { 1, 1, 1, 0 }, { 2, 1, 1, 0 } }, std::string("\0abc\0", 5)), false);
    add("v6 cycle", BuildIndex6(0, { { 0x80000000u, 1, 0, 1 }, { 0x80000001u, 1, 0, 1 } }, names), false);
    add("v6 child range outside", BuildIndex6(0, { { 0x80000000u, 1, 0, 3 }, { 1, 1, 1, 0 } }, names), false);
    // These load; their entries fail.
    add("v5 entry past the end", BuildIndex5(0, { { "", true, 1, 0, 1 }, { "a", false, 1, 10, 0 } }) + "short", true);
    // Multiplied by 2048 this sector lies more than 4 TB into the file, so the offset needs 64
    // bits.
    add("v5 sector past the end", BuildIndex5(0, { { "", true, 1, 0, 1 }, { "a", false, 0x7FFFFFFF, 1, 0 } }), true);
    add("v6 size past the end", BuildIndex6(0, { { 0x80000000u, 1, 0, 1 }, { 1, 0, 0xFFFFFFFFu, 0 } }, names), true);
    // 0x200000 * 2048 is exactly 2 to the power 32. An offset cut to 32 bits would become 0, and
    // the read would return the first four bytes of the archive itself in place of a failure.
    add("v6 sector wraps 32 bits", BuildIndex6(0, { { 0x80000000u, 1, 0, 1 }, { 1, 0x200000, 4, 0 } }, names), true);
    {
        std::string file = BuildIndex5(0, { { "", true, 1, 0, 1 }, { "a", false, 1, 5, 100 } });
        PutAt(file, 2048, "junk!");
        add("v5 zlib data corrupt", file, true);
    }
    {
        // Five stored bytes claim to unpack to almost 4 GiB, so the read has to fail without a
        // crash however the memory for it is obtained.
        std::string file = BuildIndex5(0, { { "", true, 1, 0, 1 }, { "a", false, 1, 5, 0xFFFFFFFFu } });
        PutAt(file, 2048, "junk!");
        add("v5 unpacked size impossible", file, true);
    }
    {
        // Flags 2 selects LZSS without scrambling. The stream yields eight bytes, far short of the
        // declared size.
        std::string file = BuildIndex6(2, { { 0x80000000u, 1, 0, 1 }, { 1, 1, 9, 0xFFFFFFF0u } }, names);
        PutAt(file, 2048, "\xFF" "abcdefgh");
        add("v6 lzss unpacked size impossible", file, true);
    }

    TempDir temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        temp.Write("bad.saf", c.bytes);
        DebugCapture capture;  // the unknown-version report of the short files
        ArchivePtr archive(OpenArchive(temp.File16("bad.saf").c_str()));
        ASSERT_EQ(bool(archive), c.loads);
        if (!archive)
            continue;
        // Each case that loads has one file, "a", and that is the damaged one, so a read that
        // succeeds for a listed file is an error.
        for (const ArchiveFileInfo& info : archive->ListFiles()) {
            EXPECT_EQ(ReadEntry(archive.Get(), info.path), std::nullopt);
            // An entry at sector 0 is the archive itself, which opens again.
            ArchivePtr nested(archive->OpenArchive(info.path));
            // Only that case points at sector 0, where the window begins with a readable index.
            // The others point past the data or at bytes that are no archive.
            EXPECT_EQ(bool(nested), std::string(c.label) == "v6 size past the end");
        }
        // Lookup needs the index alone, so the entry is found although its bytes cannot be read.
        EXPECT_TRUE(archive->Exists(u"a"));
        EXPECT_EQ(ReadEntry(archive.Get(), u"a"), std::nullopt);
    }
}

// An entry whose stored bytes run past the end of the file opens: its window reads what the
// file holds, no view maps past the file's end, and a whole read of it fails.
TEST(SafArchive, EntryPastTheEndOfTheFileOpens)
{
    std::string file = BuildIndex5(0, { { "", true, 1, 0, 1 }, { "a", false, 1, 10, 0 } });
    PutAt(file, 2048, "short");
    TempDir temp;
    temp.Write("p.saf", file);
    ArchivePtr archive(OpenArchive(temp.File16("p.saf").c_str()));
    ASSERT_TRUE(archive);
    InterfaceHolder<IArchiveFile> entry(archive->OpenFile(u"a"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetSize(), 10u);
    char buffer[16] = {};
    // The request for 16 bytes is cut twice: to 10 by the entry's declared size and to 5 by the
    // end of the file at 2053. The zeroed buffer supplies the NUL that ends the string compared
    // next.
    EXPECT_EQ(entry->Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer), "short");
    // Seeking goes by the declared size, not by what the file holds: 10 - 2 = 8 is accepted, and
    // the read there then finds nothing.
    EXPECT_EQ(entry->Seek(-2, FILE_END), 8u);
    EXPECT_EQ(entry->Read(buffer, sizeof buffer), 0u);
    InterfaceHolder<IMappingFile> mapping(archive->OpenMapping(u"a"));
    ASSERT_TRUE(mapping);
    // A length of 0 asks for the whole entry, 10 bytes, which the file does not hold, so it is
    // refused; the 5 bytes that do exist can be mapped.
    EXPECT_EQ(mapping->MapView(0, 0), nullptr);
    EXPECT_NE(mapping->MapView(0, 5), nullptr);
    EXPECT_EQ(archive->OpenCompressed(u"a"), nullptr);
    EXPECT_EQ(ReadEntry(archive.Get(), u"a"), std::nullopt);
}

// A file whose version byte is neither 5 nor 6 is refused with a debug report, while a file that
// does not exist is refused without one.
TEST(SafArchive, UnknownVersionIsReported)
{
    TempDir temp;
    temp.Write("v7.saf", std::string("\x00\x07\x01\x00", 4));
    DebugCapture capture;
    EXPECT_EQ(OpenArchive(temp.File16("v7.saf").c_str()), nullptr);
    std::u16string text = capture.Text();
    EXPECT_NE(text.find(u"未対応のSAF形式"), std::u16string::npos);
    EXPECT_NE(text.find(u"archive"), std::u16string::npos);
    DebugCapture quiet;
    EXPECT_EQ(OpenArchive(temp.File16("missing.saf").c_str()), nullptr);
    EXPECT_TRUE(quiet.Text().empty());
}

TEST(SafArchive, NestedArchiveStaysInsideItsEntry)
{
    // The nested entry is 4 bytes long: its 8-byte header does not fit, although the file
    // goes on after it.
    std::string inner = BuildIndex6(0, { { 0x80000000u, 1, 0, 1 }, { 1, 1, 1, 0 } }, std::string("\0a\0", 3));
    PutAt(inner, 2048, "A");
    // "n" and "m" both start at sector 1, on the same bytes, and differ only in size: 4 against
    // the full length of the inner archive. That "m" opens shows the bytes are good and that only
    // the size of the window stops "n".
    std::string file = BuildIndex6(0, { { 0x80000000u, 1, 0, 2 }, { 1, 1, 4, 0 }, { 3, 1, uint32_t(inner.size()), 0 } },
                                   std::string("\0n\0m\0", 5));
    PutAt(file, 2048, inner);
    TempDir temp;
    temp.Write("n.saf", file);
    ArchivePtr archive(OpenArchive(temp.File16("n.saf").c_str()));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->OpenArchive(u"n"), nullptr);
    ArchivePtr whole(archive->OpenArchive(u"m"));
    ASSERT_TRUE(whole);
    // Sectors of the inner archive count from its own start, so its sector 1 lies at 2048 + 2048 =
    // 4096 in the outer file.
    EXPECT_EQ(ReadEntry(whole.Get(), u"a"), "A");
    EXPECT_EQ(archive->OpenArchive(u"missing"), nullptr);
}

// Finds an input size whose zlib stream (stored blocks) is exactly stored bytes long.
std::string ZlibOfExactSize(size_t stored, std::string* data)
{
    // Level 0 adds only a 2-byte header, 5 bytes per block and a 4-byte checksum. With full blocks
    // of 65535 bytes, 400000 stored bytes need 7 of them, 41 bytes extra, so the input to look for
    // lies less than 64 below the target.
    for (size_t n = stored - 64; n < stored; ++n) {
        std::string input = NoiseBytes(n, 77);
        std::string out(compressBound(uLong(n)), '\0');
        uLongf length = uLongf(out.size());
        compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(input.data()), uLong(n), 0);
        if (length == stored) {
            out.resize(length);
            *data = input;
            return out;
        }
    }
    // Some lengths cannot be hit, since a byte that opens a new block brings the block's header
    // with it. The caller's check of the size catches an empty result.
    return {};
}

// Both zlib paths count an entry whole once its declared size is reached: an index that
// claims less than the data holds, or a stream without its checksum trailer, reads. Output
// short of the declared size is a failure.
TEST(SafArchive, ZlibAtTheStreamedThreshold)
{
    TempDir temp;
    // The first two sizes lie on either side of 128 KiB, 131072 bytes, and the third well above
    // it, so the same table of cases runs below, at and beyond that size.
    for (size_t stored : { size_t(131071), size_t(131072), size_t(400000) }) {
        SCOPED_TRACE(stored);
        std::string data;
        std::string zlib = ZlibOfExactSize(stored, &data);
        ASSERT_EQ(zlib.size(), stored);
        struct Case {
            const char* label;
            std::string bytes;
            uint32_t unpacked;
            std::optional<std::string> expected;
        };
        const uint32_t size = uint32_t(data.size());
        // The last 4 bytes of a zlib stream are its checksum. Cutting exactly those still leaves
        // the full output, but cutting 10 also loses the last 6 data bytes. A checksum that is
        // there and wrong fails even though the output is complete, unlike one that is absent.
        const Case cases[] = {
            { "exact", zlib, size, data },
            { "index claims less", zlib, size - 1, data.substr(0, size - 1) },
            { "index claims much less", zlib, size / 2, data.substr(0, size / 2) },
            { "no checksum trailer", zlib.substr(0, zlib.size() - 4), size, data },
            { "index claims more", zlib, size + 1, std::nullopt },
            { "stream cut short", zlib.substr(0, zlib.size() - 10), size, std::nullopt },
            { "damaged checksum", zlib.substr(0, zlib.size() - 1) + char(zlib.back() ^ 1), size, std::nullopt },
        };
        for (const Case& c : cases) {
            std::string file = BuildIndex6(0, { { 0x80000000u, 1, 0, 1 }, { 1, 1, uint32_t(c.bytes.size()), c.unpacked } },
                                           std::string("\0z\0", 3));
            PutAt(file, 2048, c.bytes);
            temp.Write("z.saf", file);
            ArchivePtr archive(OpenArchive(temp.File16("z.saf").c_str()));
            ASSERT_TRUE(archive);
            EXPECT_EQ(ReadEntry(archive.Get(), u"z"), c.expected) << c.label;
        }
    }
}

// LZSS has no end code: data that runs on past the declared size is cut there; data that
// stops short of it is a failure.
TEST(SafArchive, LzssAgainstTheDeclaredSize)
{
    TempDir temp;
    const std::string stream = "\xFF" "abcdefgh";
    // The stream holds eight literals after its flag byte. A declared 7 gives the first seven,
    // while 9 can never be reached and so gives nothing.
    const struct {
        uint32_t unpacked;
        std::optional<std::string> expected;
    } cases[] = { { 8, "abcdefgh" }, { 7, "abcdefg" }, { 1, "a" }, { 9, std::nullopt } };
    for (const auto& c : cases) {
        std::string file = BuildIndex6(2, { { 0x80000000u, 1, 0, 1 }, { 1, 1, uint32_t(stream.size()), c.unpacked } },
                                       std::string("\0e\0", 3));
        PutAt(file, 2048, stream);
        temp.Write("e.saf", file);
        ArchivePtr archive(OpenArchive(temp.File16("e.saf").c_str()));
        ASSERT_TRUE(archive);
        EXPECT_EQ(ReadEntry(archive.Get(), u"e"), c.expected) << c.unpacked;
    }
}

TEST(SafArchive, InterfacesAnswered)
{
    TempDir temp;
    std::string bytes;
    std::string error;
    ASSERT_TRUE(saf::BuildArchive(FixtureTree(), {}, &bytes, &error));
    temp.Write("q.saf", bytes);
    ArchivePtr archive(OpenArchive(temp.File16("q.saf").c_str()));
    ASSERT_TRUE(archive);

    void* out = &out;
    EXPECT_EQ(archive->QueryInterface(IID_IArchive, &out), S_OK);
    EXPECT_EQ(out, archive.Get());
    // Gives back the reference that the successful QueryInterface added; the holder keeps its own.
    archive->Release();
    // Going in, out still holds the archive pointer, so the null checked next must have been
    // written by the refused query.
    EXPECT_EQ(archive->QueryInterface(IID_IArchiveFile, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // Cloning an archive returns the same object with one more reference, whereas a cloned entry
    // is a new object with its own position.
    IArchive* clone = archive->Clone();
    EXPECT_EQ(clone, archive.Get());
    clone->Release();

    IArchiveFile* entry = archive->OpenFile(u"a.txt");
    ASSERT_NE(entry, nullptr);
    // An entry answers for the archive it came from. The pointer equals the one in the holder, so
    // the reference is given back through archive.
    EXPECT_EQ(entry->QueryInterface(IID_IArchive, &out), S_OK);
    EXPECT_EQ(out, archive.Get());
    archive->Release();
    EXPECT_EQ(entry->QueryInterface(IID_ICompressedFile, &out), E_NOINTERFACE);

    ICompressedFile* reader = archive->OpenCompressed(u"a.txt");
    ASSERT_NE(reader, nullptr);
    // Asked for IArchiveFile, the reader gives an entry of three bytes with a reference of its
    // own, which is released separately.
    EXPECT_EQ(reader->QueryInterface(IID_IArchiveFile, &out), S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<IArchiveFile*>(out)->GetSize(), 3u);
    static_cast<IArchiveFile*>(out)->Release();
    // Here the reader returns itself, so it now carries two references, hence the two Release
    // calls below.
    EXPECT_EQ(reader->QueryInterface(IID_ICompressedFile, &out), S_OK);
    EXPECT_EQ(out, reader);
    reader->Release();
    reader->Release();
    entry->Release();
}

// A caller's buffer cannot be passed without its capacity; the block of its own needs none.
template <class... Args>
concept ReadsFile = requires(Args... args) { ReadArchiveFile(args...); };
template <class... Args>
concept ReadsText = requires(Args... args) { ReadArchiveText(args...); };
// These checks run at compile time: a call that passes a size pointer with a typed buffer but no
// capacity must not compile, for void* and char* alike.
static_assert(!ReadsFile<IArchive*, const char16_t*, void*, size_t*>);
static_assert(!ReadsFile<IArchive*, const char16_t*, char*>);
static_assert(ReadsFile<IArchive*, const char16_t*, void*, size_t*, size_t>);
// A literal nullptr has a type of its own, std::nullptr_t, so the call that asks for a new block
// can be told apart from one with a void* variable, even a null one.
static_assert(ReadsFile<IArchive*, const char16_t*, std::nullptr_t, size_t*>);
static_assert(ReadsFile<IArchive*, const char16_t*>);
static_assert(!ReadsText<IArchive*, const char16_t*, char*, size_t*>);
static_assert(ReadsText<IArchive*, const char16_t*, char*, size_t*, size_t>);
static_assert(ReadsText<IArchive*, const char16_t*, std::nullptr_t, size_t*>);

TEST(ReadArchive, TextAndBuffersAndExists)
{
    TempDir temp;
    std::string bytes;
    std::string error;
    ASSERT_TRUE(saf::BuildArchive(FixtureTree(), {}, &bytes, &error));
    temp.Write("t.saf", bytes);
    ArchivePtr archive(OpenArchive(temp.File16("t.saf").c_str()));
    ASSERT_TRUE(archive);

    size_t size = 99;
    char* text = ReadArchiveText(archive.Get(), u"a.txt", nullptr, &size);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(size, 3u);
    // The size excludes the terminator, so it is 3, but four bytes are compared to make sure the
    // NUL is there.
    EXPECT_EQ(std::string(text, 4), std::string("abc\0", 4));
    std::free(text);

    char small[3];
    // Text needs room for the NUL as well: three characters do not fit in 3 bytes but do in 4. The
    // raw read further down adds none, so the same 3-byte buffer is enough there.
    EXPECT_EQ(ReadArchiveText(archive.Get(), u"a.txt", small, &size, sizeof small), nullptr);
    char fits[4];
    EXPECT_EQ(ReadArchiveText(archive.Get(), u"a.txt", fits, &size, sizeof fits), fits);
    EXPECT_STREQ(fits, "abc");
    EXPECT_EQ(ReadArchiveFile(archive.Get(), u"a.txt", small, &size, sizeof small), small);

    size = 99;
    EXPECT_EQ(ReadArchiveFile(archive.Get(), u"nope.txt", nullptr, &size), nullptr);
    // A failed read leaves the caller's size untouched, so the return value is what tells success
    // from failure.
    EXPECT_EQ(size, 99u);
    EXPECT_EQ(ReadArchiveFile(nullptr, u"a.txt"), nullptr);
    // An empty entry still gives a non-null block, which keeps it apart from a missing one, and
    // the block has to be freed like any other.
    void* empty = ReadArchiveFile(archive.Get(), u"empty.dat", nullptr, &size);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(size, 0u);
    std::free(empty);

    char16_t name[8] = {};
    EXPECT_EQ(ResourceExists(archive.Get(), u"CG/cg_p1.png", name, 8), 1);
    // The name comes back in the caller's spelling, cut to 7 units so that the terminator fits in
    // the 8 given.
    EXPECT_EQ(std::u16string(name), u"CG/cg_p");
    EXPECT_EQ(ResourceExists(archive.Get(), u"cg/cg_p2.png", name, 8), 0);
}

TEST(DirArchive, FindsNamesWithoutRegardToCase)
{
    TempDir temp;
    temp.Write("script/data/title/cg_p1.png", "png!");
    temp.Write("script/data/Config.xml", "<x/>");
    std::string inner;
    std::string error;
    ASSERT_TRUE(saf::BuildArchive(saf::Entry::Folder("", { saf::Entry::File("in.txt", "inside") }), {}, &inner, &error));
    temp.Write("script/data/sub.saf", inner);

    ArchivePtr archive(OpenDirArchive(temp.File16("script/data").c_str()));
    ASSERT_TRUE(archive);
    EXPECT_EQ(ReadEntry(archive.Get(), u"title/cg_p1.png"), "png!");
    EXPECT_EQ(ReadEntry(archive.Get(), u"TITLE/CG_P1.PNG"), "png!");
    EXPECT_EQ(ReadEntry(archive.Get(), u"Title\\Cg_P1.png"), "png!");
    EXPECT_EQ(ReadEntry(archive.Get(), u"CONFIG.XML"), "<x/>");
    // A folder exists but cannot be opened as a file, so a true Exists does not promise that
    // OpenFile succeeds.
    EXPECT_TRUE(archive->Exists(u"TITLE"));
    EXPECT_FALSE(archive->Exists(u"title/cg_p2.png"));
    EXPECT_EQ(archive->OpenFile(u"missing.txt"), nullptr);
    EXPECT_EQ(archive->OpenFile(u"title"), nullptr);  // a folder is no file
    EXPECT_FALSE(archive->IsCompressed(u"config.xml"));
    // A folder archive lists nothing even though it holds files, so callers cannot use ListFiles
    // to walk one.
    EXPECT_TRUE(archive->ListFiles().empty());

    // An archive file lying in the folder opens as a nested archive, by the same call and with the
    // same disregard for case as an entry of a packed one.
    ArchivePtr nested(archive->OpenArchive(u"SUB.SAF"));
    ASSERT_TRUE(nested);
    EXPECT_EQ(ReadEntry(nested.Get(), u"in.txt"), "inside");

    IMappingFile* mapping = archive->OpenMapping(u"config.xml");
    ASSERT_NE(mapping, nullptr);
    const void* view = mapping->MapView(0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(view), 4), "<x/>");
    mapping->Release();

    EXPECT_EQ(OpenDirArchive(temp.File16("script/none").c_str()), nullptr);
    // A trailing slash on the folder path is accepted and must not upset the paths joined to it,
    // while a folder that does not exist gives null.
    ArchivePtr slash(OpenDirArchive(temp.File16("script/data/").c_str()));
    ASSERT_TRUE(slash);
    EXPECT_EQ(ReadEntry(slash.Get(), u"config.xml"), "<x/>");
}

} // namespace
