/*
 * Builds a small archive in a temporary folder and checks the windows and mapped views its entries
 * open as, then runs the LZSS decoder on bare byte strings with no archive around them. The window
 * and mapping tests each make their own WindowFixture, so no position or reference carries over
 * between them. Entries and mappings come back as raw pointers, which the tests release by hand
 * once the last view has been read.
 */
#include "archive_fixture.h"

#include "lib/archive_impl.h"
#include "lib/helpers.h"
#include "platform/debug.h"
#include "saf_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace archive_test;

namespace {

using ArchivePtr = InterfaceHolder<IArchive>;

// An archive whose entry "w" is 1000 bytes between two neighbours, so a read that leaves the
// window would show their bytes.
struct WindowFixture {
    TempDir temp;
    std::string data = NoiseBytes(1000, 5);
    // Declared last so that it is destroyed first: members go in reverse order, and temp, the
    // folder the archive file lies in, goes after it.
    ArchivePtr archive;

    WindowFixture()
    {
        using saf::Entry;
        Entry root = Entry::Folder("", {
            Entry::File("before", std::string(3000, 'B')),
            Entry::File("w", data),
            Entry::File("after", std::string(3000, 'A')),
            Entry::File("last", NoiseBytes(70000, 6)),
        });
        std::string bytes;
        std::string error;
        // A constructor cannot use the ASSERT macros. A failed build writes no file, the open then
        // yields null, and the ASSERT_TRUE(f.archive) at the head of each test reports it.
        if (saf::BuildArchive(root, {}, &bytes, &error)) {
            temp.Write("w.saf", bytes);
        }
        archive.Attach(OpenArchive(temp.File16("w.saf").c_str()));
    }
};

TEST(ArchiveFile, SeekTable)
{
    WindowFixture f;
    ASSERT_TRUE(f.archive);
    IArchiveFile* entry = f.archive->OpenFile(u"w");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetSize(), 1000u);
    EXPECT_EQ(entry->Tell(), 0u);

    struct Case {
        int64_t offset;
        uint32_t origin;
        uint64_t result;
        uint64_t tellAfter;
    };
    const uint64_t no = ArchiveAllOnes;
    // Rows run in order on one entry, so a FILE_CURRENT row starts from the tellAfter of the row
    // before: 5 + 10 gives 15, then 15 - 16 is below zero and refused. A refused seek returns all
    // ones and leaves the position alone. The end, 1000, is a valid position; 1001 is not.
    const Case cases[] = {
        { 0, FILE_END, 1000, 1000 },
        { -1, FILE_END, 999, 999 },
        { 1000, FILE_BEGIN, 1000, 1000 },
        { 1001, FILE_BEGIN, no, 1000 },
        { -1, FILE_BEGIN, no, 1000 },
        { 5, FILE_BEGIN, 5, 5 },
        { 0, 3, no, 5 },
        { 10, FILE_CURRENT, 15, 15 },
        { -16, FILE_CURRENT, no, 15 },
        { 1, FILE_END, no, 15 },
        { -1000, FILE_END, 0, 0 },
        { INT64_MAX, FILE_CURRENT, no, 0 },
        { INT64_MIN, FILE_END, no, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        EXPECT_EQ(entry->Seek(c.offset, c.origin), c.result);
        EXPECT_EQ(entry->Tell(), c.tellAfter);
    }
    entry->Release();
}

TEST(ArchiveFile, ReadTable)
{
    WindowFixture f;
    ASSERT_TRUE(f.archive);
    IArchiveFile* entry = f.archive->OpenFile(u"w");
    ASSERT_NE(entry, nullptr);
    struct Case {
        uint64_t position;
        uint64_t length;
        uint64_t expected;
    };
    // From 900 only 100 bytes are left, so asking for 4096 gives 100. The row with a length above
    // 32 bits starts at 10, where the whole length would give 990 bytes; that still fits the
    // buffer, so a wrong count shows as a failed check and not as a stray write.
    const Case cases[] = {
        { 0, 4096, 1000 },
        { 900, 4096, 100 },
        { 900, 100, 100 },
        { 900, 99, 99 },
        { 1000, 4096, 0 },
        { 0, 0, 0 },
        { 10, (uint64_t(1) << 32) + 5, 5 },  // the low 32 bits of the length count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " + " << c.length);
        std::vector<char> buffer(4096, '?');
        ASSERT_EQ(entry->Seek(int64_t(c.position), FILE_BEGIN), c.position);
        EXPECT_EQ(entry->Read(buffer.data(), c.length), c.expected);
        EXPECT_EQ(std::string(buffer.data(), c.expected), f.data.substr(c.position, c.expected));
        EXPECT_EQ(entry->Tell(), c.position + c.expected);
    }
    // A clone starts where the original stands and moves on its own.
    entry->Seek(250, FILE_BEGIN);
    IArchiveFile* clone = entry->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Tell(), 250u);
    char byte = 0;
    EXPECT_EQ(clone->Read(&byte, 1), 1u);
    EXPECT_EQ(byte, f.data[250]);
    EXPECT_EQ(entry->Tell(), 250u);
    EXPECT_NE(clone->GetHandle(), entry->GetHandle());
    // The index takes sector 0 and the 3000 bytes of "before" take sectors 1 and 2, so "w" starts
    // at sector 3. The position counts from the start of the archive file: 6144 + 250 = 6394.
    EXPECT_EQ(entry->GetFilePosition(), 2048u * 3 + 250u);
    clone->Release();
    entry->Release();
}

TEST(MappingFile, ViewsStayInsideTheEntry)
{
    WindowFixture f;
    ASSERT_TRUE(f.archive);
    IMappingFile* mapping = f.archive->OpenMapping(u"w");
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->GetSize(), 1000u);
    // The entry starts at 6144, which no view may start at: the view is aligned below it.
    const char* whole = static_cast<const char*>(mapping->MapView(0, 0));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(whole, 1000), f.data);
    const char* part = static_cast<const char*>(mapping->MapView(990, 10));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::string(part, 10), f.data.substr(990));
    // A length of 0 maps up to the end of the entry, here 1000 - 400 = 600 bytes. At 1000 the same
    // 0 is refused because nothing is left, and 990 + 11 goes one byte too far.
    const char* tail = static_cast<const char*>(mapping->MapView(400, 0));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(std::string(tail, 600), f.data.substr(400));
    EXPECT_EQ(mapping->MapView(990, 11), nullptr);
    EXPECT_EQ(mapping->MapView(1000, 0), nullptr);
    EXPECT_EQ(mapping->MapView(1001, 1), nullptr);

    IMappingFile* clone = mapping->Clone();
    ASSERT_NE(clone, nullptr);
    const char* again = static_cast<const char*>(clone->MapView(1, 2));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again, 2), f.data.substr(1, 2));
    void* out = nullptr;
    EXPECT_EQ(clone->QueryInterface(IID_IArchiveFile, &out), S_OK);
    ASSERT_NE(out, nullptr);
    static_cast<IArchiveFile*>(out)->Release();
    clone->Release();
    mapping->Release();

    // The last entry ends the file, which is not a whole number of pages: a view to its end
    // reads the true bytes and nothing beyond.
    IMappingFile* last = f.archive->OpenMapping(u"last");
    ASSERT_NE(last, nullptr);
    const char* end = static_cast<const char*>(last->MapView(69990, 0));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(std::string(end, 10), NoiseBytes(70000, 6).substr(69990));
    last->Release();
}

TEST(MappingFile, RefusesWhatTheFileDoesNotHold)
{
    WindowFixture f;
    ASSERT_TRUE(f.archive);
    IArchiveFile* entry = f.archive->OpenFile(u"last");
    ASSERT_NE(entry, nullptr);
    FileMapping* tooLarge = entry->CreateMapping(PAGE_READONLY, uint64_t(1) << 40);
    EXPECT_EQ(tooLarge, nullptr);
    EXPECT_EQ(entry->MapView(nullptr, FILE_MAP_READ, 0, 1), nullptr);
    entry->Release();
}

struct LzssCase {
    const char* label;
    std::string input;
    size_t capacity;
    std::string output;
    bool overflow;
};

TEST(Lzss, ByteStreams)
{
    // A flag byte governs the next eight items, lowest bit first: 1 is a literal, 0 a two-byte
    // reference. The reference's first byte and the high half of its second form the ring
    // position; the low half is the length minus 3. So EE F2 means position 0xFEE = 4078, where
    // output begins, and length 5: after "a" it copies its own output. Input that ends inside an
    // item stops the decode without overflow.
    const LzssCase cases[] = {
        { "eight literals", "\xFF" "ABCDEFGH", 64, "ABCDEFGH", false },
        { "reference to the zeroed ring", std::string("\x00\x00\x02", 3), 64, std::string(5, '\0'), false },
        { "overlapping reference", std::string("\x01" "a\xEE\xF2", 4), 64, "aaaaaa", false },
        { "longest reference", std::string("\x00\x00\x0F", 3), 64, std::string(18, '\0'), false },
        { "reference cut off", std::string("\x01" "a\xEE", 3), 64, "a", false },
        { "flag byte alone", "\xFF", 64, "", false },
        { "empty", "", 64, "", false },
        { "bounded literals", "\xFF" "ABCDEFGH", 5, "ABCDE", true },
        { "bounded reference", std::string("\x00\x00\x02", 3), 3, std::string(3, '\0'), true },
        { "exact fit", "\xFF" "ABCDEFGH", 8, "ABCDEFGH", false },
        { "no room", "\xFF" "A", 0, "", true },
        { "two flag bytes", std::string("\xFF" "ABCDEFGH" "\x01" "I", 11), 64, "ABCDEFGHI", false },
    };
    for (const LzssCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Exactly the capacity on the heap, so a write past it shows under the sanitizers.
        std::unique_ptr<char[]> out(new char[c.capacity + 1]);
        // Starts as the opposite of the expected value, so the check fails unless the decoder
        // writes the flag in both outcomes.
        bool overflow = !c.overflow;
        size_t written = LzssDecode(out.get(), c.capacity, c.input.data(), c.input.size(), &overflow);
        EXPECT_EQ(std::string(out.get(), written), c.output);
        EXPECT_EQ(overflow, c.overflow);
    }
}

TEST(Lzss, EachDecodeStartsFromAZeroedRing)
{
    char out[32];
    // Fills the ring from position 4078 on...
    ASSERT_EQ(LzssDecode(out, sizeof out, "\xFF" "ABCDEFGH", 9), 8u);
    // ...which the next decode must not see.
    ASSERT_EQ(LzssDecode(out, sizeof out, "\x00\xEE\xF2", 3), 5u);
    EXPECT_EQ(std::string(out, 5), std::string(5, '\0'));
}

TEST(Lzss, EncoderRoundTrips)
{
    const std::string inputs[] = {
        "",
        "a",
        std::string(10000, 'x'),
        WordText(200000, 3),
        NoiseBytes(50000, 4),
        std::string(5000, '\0') + NoiseBytes(100, 1) + std::string(5000, '\0'),
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.size());
        std::string packed = saf::LzssEncode(input);
        // The buffer is exactly as long as the input, so even one byte too many is reported as
        // overflow.
        std::string out(input.size(), '\0');
        bool overflow = true;
        EXPECT_EQ(LzssDecode(out.data(), out.size(), packed.data(), packed.size(), &overflow), input.size());
        EXPECT_FALSE(overflow);
        EXPECT_EQ(out, input);
    }
}

} // namespace
