/*
 * Checks two stream readers, one over an entry inside an archive and one over a loose disk file,
 * through the same open, read, seek, tell and close calls. A fixture builds an archive in memory,
 * writes it to a temporary directory and opens it, and the tests compare what a reader delivers
 * with the bytes that went in. The seek tables run in order on one open reader, so a row starts
 * from the position the row before left behind. The last test runs both readers on a second thread
 * while the main thread unpacks a compressed entry of the same archive.
 */
#include "archive_fixture.h"

#include "lib/helpers.h"
#include "lib/stream_reader.h"
#include "saf_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace archive_test;

namespace {

using ArchivePtr = InterfaceHolder<IArchive>;
using ReaderPtr = InterfaceHolder<IStreamReader>;

// The archive holder is declared last, so it is destroyed first and lets go of the archive before
// the temporary directory is torn down.
struct StreamFixture {
    TempDir temp;
    std::string voice = NoiseBytes(1000, 11);
    std::string music = NoiseBytes(300000, 12);
    // This text has to shrink when packed: ReadsTheEntryWindow expects the stored entry to be
    // smaller than the string.
    std::string packedText = WordText(150000, 13);
    ArchivePtr archive;

    explicit StreamFixture(saf::Compression compression = saf::Compression::Zlib)
    {
        using saf::Entry;
        Entry root = Entry::Folder("", {
            Entry::Folder("voice", { Entry::File("v001.ogg", voice) }),
            Entry::Folder("bgm", { Entry::File("title.ogg", music) }),
            Entry::File("script.txt", packedText),
            Entry::File("small.txt", WordText(3000, 14)),
        });
        std::string bytes;
        std::string error;
        // ASSERT macros cannot be used in a constructor, so a failed build does not stop here; the
        // tests check f.archive themselves before going on.
        EXPECT_TRUE(saf::BuildArchive(root, { 6, true, compression }, &bytes, &error)) << error;
        temp.Write("sound.saf", bytes);
        archive.Attach(OpenArchive(temp.File16("sound.saf").c_str()));
    }
};

TEST(StreamArchiveReader, ReadsTheEntryWindow)
{
    StreamFixture f;
    ASSERT_TRUE(f.archive);
    ReaderPtr reader(NewStreamArchiveReader(f.archive.Get()));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->Open(u"voice/missing.ogg"), 0);
    EXPECT_EQ(reader->Read(nullptr, 10), 0u);  // closed: nothing to read
    EXPECT_EQ(reader->Seek(0, FILE_BEGIN), StreamAllOnes);
    // The entry was stored as voice/v001.ogg, so opening it in capitals shows that the lookup
    // ignores case.
    ASSERT_EQ(reader->Open(u"VOICE/V001.ogg"), 1);
    EXPECT_EQ(reader->GetSize(), 1000u);

    std::vector<char> buffer(4096);
    // A request for 4096 bytes is cut to the 1000 the entry has; without that limit the read would
    // run on into whatever follows it in the archive.
    EXPECT_EQ(reader->Read(buffer.data(), 4096), 1000u);
    EXPECT_EQ(std::string(buffer.data(), 1000), f.voice);
    EXPECT_EQ(reader->Read(buffer.data(), 4096), 0u);
    struct Case {
        int32_t offset;
        uint32_t origin;
        uint32_t result;
        uint32_t readLength;
        uint32_t readResult;
    };
    // The position carries over: reading 5 bytes at 10 leaves it at 15, so 5 from the current
    // position gives 20. Targets of 1001 and -1 and the unknown origin 9 are refused.
    const Case cases[] = {
        { 0, FILE_END, 1000, 4096, 0 },
        { -100, FILE_END, 900, 4096, 100 },
        { 10, FILE_BEGIN, 10, 5, 5 },
        { 5, FILE_CURRENT, 20, 1, 1 },
        { 1, FILE_END, StreamAllOnes, 0, 0 },
        { -1, FILE_BEGIN, StreamAllOnes, 0, 0 },
        { 0, 9, StreamAllOnes, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        uint32_t before = reader->Tell();
        uint32_t result = reader->Seek(c.offset, c.origin);
        EXPECT_EQ(result, c.result);
        // A refused seek must leave the position alone, so the expected value falls back to the
        // one taken before the call.
        uint32_t position = result == StreamAllOnes ? before : result;
        EXPECT_EQ(reader->Tell(), position);
        EXPECT_EQ(reader->Read(buffer.data(), c.readLength), c.readResult);
        // A position of 1000 is still a valid start for substr and gives an empty string, so the
        // end of the entry needs no special case.
        EXPECT_EQ(std::string(buffer.data(), c.readResult), f.voice.substr(position, c.readResult));
    }
    // A packed entry is read raw, as stored.
    ASSERT_EQ(reader->Open(u"script.txt"), 1);
    // The archive's own file object supplies the stored bytes to compare with. The test gives it
    // back with Release as soon as they are copied.
    IArchiveFile* entry = f.archive->OpenFile(u"script.txt");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(reader->GetSize(), entry->GetSize());
    EXPECT_LT(reader->GetSize(), f.packedText.size());
    std::string raw(size_t(entry->GetSize()), '\0');
    entry->Read(raw.data(), raw.size());
    entry->Release();
    std::string streamed(raw.size(), '\0');
    EXPECT_EQ(reader->Read(streamed.data(), uint32_t(streamed.size())), raw.size());
    EXPECT_EQ(streamed, raw);
    EXPECT_EQ(reader->Close(), 1);
    EXPECT_EQ(reader->GetSize(), 0u);

    // Starts as a non-null pointer, so the check for null below proves that the refused query
    // cleared it.
    void* out = &out;
    EXPECT_EQ(reader->QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(NewStreamArchiveReader(nullptr), nullptr);
}

TEST(StreamArchiveReader, KeepsItsArchiveAlive)
{
    StreamFixture f;
    ASSERT_TRUE(f.archive);
    ReaderPtr reader(NewStreamArchiveReader(f.archive.Get()));
    // Drops the test's own holder. The reader must have kept a reference, or the open and read
    // below would work on a destroyed archive.
    f.archive.Clear();
    ASSERT_EQ(reader->Open(u"voice/v001.ogg"), 1);
    std::vector<char> buffer(1000);
    EXPECT_EQ(reader->Read(buffer.data(), 1000), 1000u);
}

TEST(StreamFileReader, ReadsADiskFile)
{
    TempDir temp;
    const std::string data = NoiseBytes(1000, 21);
    temp.Write("v.ogg", data);
    ReaderPtr reader(NewStreamFileReader());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->Open(temp.File16("none.ogg").c_str()), 0);
    EXPECT_EQ(reader->Read(nullptr, 4), 0u);
    ASSERT_EQ(reader->Open(temp.File16("v.ogg").c_str()), 1);
    EXPECT_EQ(reader->GetSize(), 1000u);

    std::vector<char> buffer(4096);
    struct Case {
        int32_t offset;
        uint32_t origin;
        uint32_t result;
        uint32_t readLength;
        uint32_t readResult;
    };
    // Unlike the archive reader, this one accepts 1000 + 100 = 1100 as a position. A target before
    // the start or an unknown origin is still refused and leaves the position at 21, where the
    // one-byte read at 20 ended.
    const Case cases[] = {
        { 0, FILE_BEGIN, 0, 4096, 1000 },
        { 100, FILE_END, 1100, 10, 0 },  // past the end is allowed, and reads nothing
        { -100, FILE_END, 900, 4096, 100 },
        { 10, FILE_BEGIN, 10, 5, 5 },
        { 5, FILE_CURRENT, 20, 1, 1 },
        { -1, FILE_BEGIN, StreamAllOnes, 0, 0 },
        { 0, 7, StreamAllOnes, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        uint32_t before = reader->Tell();
        uint32_t result = reader->Seek(c.offset, c.origin);
        EXPECT_EQ(result, c.result);
        uint32_t position = result == StreamAllOnes ? before : result;
        EXPECT_EQ(reader->Tell(), position);
        EXPECT_EQ(reader->Read(buffer.data(), c.readLength), c.readResult);
        // substr throws when its start lies beyond the string, so the row at 1100 skips the
        // content check.
        if (position < data.size()) {
            EXPECT_EQ(std::string(buffer.data(), c.readResult), data.substr(position, c.readResult));
        }
    }
    EXPECT_EQ(reader->Close(), 1);
    EXPECT_EQ(reader->GetSize(), 0u);
    EXPECT_EQ(reader->Read(buffer.data(), 10), 0u);
}

// The sound thread reads its streams while the main thread unpacks other entries of the
// same archive.
TEST(StreamReaders, ReadOnAnotherThreadWhileEntriesUnpack)
{
    for (saf::Compression compression : { saf::Compression::Zlib, saf::Compression::Lzss }) {
        StreamFixture f(compression);
        ASSERT_TRUE(f.archive);
        f.temp.Write("loose.ogg", f.voice);
        ReaderPtr music(NewStreamArchiveReader(f.archive.Get()));
        ReaderPtr loose(NewStreamFileReader());
        ASSERT_EQ(music->Open(u"bgm/title.ogg"), 1);
        ASSERT_EQ(loose->Open(f.temp.File16("loose.ogg").c_str()), 1);

        std::atomic<bool> done { false };
        // Mismatches are only counted on the sound thread; the check waits until after the join.
        std::atomic<int> streamFaults { 0 };
        std::thread sound([&] {
            std::vector<char> block(4096);
            // One pass over the music takes 74 reads: 73 full blocks make 299008 bytes and the
            // last brings 992. The next read returns 0 and ends the inner loop.
            for (int loop = 0; loop < 8; ++loop) {
                for (IStreamReader* reader : { music.Get(), loose.Get() }) {
                    const std::string& expected = reader == music.Get() ? f.music : f.voice;
                    reader->Seek(0, FILE_BEGIN);
                    std::string got;
                    while (uint32_t n = reader->Read(block.data(), uint32_t(block.size())))
                        got.append(block.data(), n);
                    if (got != expected)
                        ++streamFaults;
                }
            }
            done = true;
        });
        int unpackFaults = 0;
        int rounds = 0;
        // Unpacking goes on as long as the sound thread is reading, and for at least four rounds
        // should that thread finish early.
        while (!done || rounds < 4) {
            if (ReadEntry(f.archive.Get(), u"script.txt") != f.packedText)
                ++unpackFaults;
            ++rounds;
        }
        // The thread uses locals of this loop body by reference, so it must end before they go out
        // of scope.
        sound.join();
        EXPECT_EQ(streamFaults.load(), 0);
        EXPECT_EQ(unpackFaults, 0);
    }
}

} // namespace
