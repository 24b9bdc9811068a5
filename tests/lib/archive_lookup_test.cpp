// Lookups in large folders: the entry found is the first of its folder whose name matches without
// regard to ASCII case, in ".saf" archives of both versions and in folders on disk.
#include "archive_fixture.h"

#include "lib/helpers.h"
#include "platform/text.h"
#include "saf_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace archive_test;

namespace {

namespace fs = std::filesystem;
using ArchivePtr = InterfaceHolder<IArchive>;

std::u16string U16(const std::string& s) { return Utf8ToUtf16(s); }

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return s;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return s;
}

// Letter case changed at every other letter, so that no stored spelling is met exactly.
std::string Mixed(std::string s)
{
    bool up = false;
    for (char& c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            c = up ? Upper(std::string(1, c))[0] : Lower(std::string(1, c))[0];
            up = !up;
        }
    }
    return s;
}

// One entry of the model. Every file's data is a prefix of one run of bytes, as long as the
// file's id plus one, so the length read back tells which record a lookup found.
struct ModelEntry {
    std::string name;
    bool folder = false;
    std::vector<ModelEntry> children;
    uint32_t id = 0;
};

// The id of the first entry of files whose name matches ignoring ASCII case, or -1.
int64_t FirstMatch(const std::vector<ModelEntry>& entries, const std::string& name)
{
    for (const ModelEntry& entry : entries)
        if (Upper(entry.name) == Upper(name))
            return entry.id;
    return -1;
}

// Thousands of names in one folder, with later entries that repeat an earlier name exactly or
// in other letter case (the writer refuses both; other tools' archives may hold them), and a
// name that differs from another only past its stem.
std::vector<ModelEntry> CrowdedFolder(int count, uint32_t& nextId)
{
    std::vector<ModelEntry> files;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "v%05d.ogg", i);
        files.push_back({ name, false, {}, nextId++ });
        if (i % 7 == 3)
            files.push_back({ Upper(files[size_t(i) / 2].name), false, {}, nextId++ });
        if (i % 11 == 5)
            files.push_back({ files[size_t(i) / 3].name, false, {}, nextId++ });
    }
    files.push_back({ "v00001.ogg2", false, {}, nextId++ });
    return files;
}

// A stored archive of the tree, index written record by record: each folder's children
// follow one another, folders in the order they are reached.
std::string BuildByHand(int version, const std::vector<ModelEntry>& top, uint32_t ids)
{
    struct Record {
        const ModelEntry* entry;
        uint32_t first = 0;
        uint32_t count = 0;
    };
    std::vector<Record> records { { nullptr, 1, uint32_t(top.size()) } };
    std::vector<std::pair<const std::vector<ModelEntry>*, size_t>> pending { { &top, 0 } };
    for (size_t at = 0; at < pending.size(); ++at) {
        const auto [children, parent] = pending[at];
        records[parent].first = uint32_t(records.size());
        records[parent].count = uint32_t(children->size());
        for (const ModelEntry& child : *children) {
            records.push_back({ &child });
            if (child.folder)
                pending.push_back({ &child.children, records.size() - 1 });
        }
    }
    const size_t indexBytes = 8 + records.size() * 32 + records.size() * 24;
    const uint32_t dataSector = uint32_t(indexBytes / 2048 + 1);
    std::string file;
    if (version == 5) {
        std::vector<Raw5> raw;
        for (const Record& r : records) {
            if (!r.entry || r.entry->folder)
                raw.push_back({ r.entry ? r.entry->name : "", true, r.first, 0, r.count });
            else
                raw.push_back({ r.entry->name, false, dataSector, r.entry->id + 1, 0 });
        }
        file = BuildIndex5(0, raw);
    } else {
        std::vector<Raw6> raw;
        std::string names;
        for (const Record& r : records) {
            uint32_t nameWord = uint32_t(names.size());
            names += (r.entry ? r.entry->name : "") + std::string(1, '\0');
            if (!r.entry || r.entry->folder)
                raw.push_back({ nameWord | 0x80000000u, r.first, 0, r.count });
            else
                raw.push_back({ nameWord, dataSector, r.entry->id + 1, 0 });
        }
        file = BuildIndex6(1, raw, names);
    }
    std::string data(ids, '\0');
    for (uint32_t i = 0; i < ids; ++i)
        data[i] = char('a' + i % 26);
    PutAt(file, size_t(dataSector) * 2048, data);
    return file;
}

// The id of the record the path finds, or -1.
int64_t FoundId(IArchive* archive, const std::string& path)
{
    std::optional<std::string> bytes = ReadEntry(archive, U16(path).c_str());
    return bytes ? int64_t(bytes->size()) - 1 : -1;
}

class LargeFolderLookup : public ::testing::TestWithParam<int> {};

TEST_P(LargeFolderLookup, TheFirstOfEqualNamesIsFoundInItsOwnFolder)
{
    const int version = GetParam();
    uint32_t ids = 0;
    std::vector<ModelEntry> top;
    top.push_back({ "voice", true, CrowdedFolder(3000, ids) });
    top.push_back({ "Other", true, CrowdedFolder(500, ids) });
    // A file before a folder of the same name hides the folder, as the first match does.
    top.push_back({ "bgm", false, {}, ids++ });
    top.push_back({ "A.TXT", false, {}, ids++ });
    top.push_back({ "a.txt", false, {}, ids++ });
    top.push_back({ "BGM", true, { { "title.ogg", false, {}, ids++ } } });
    TempDir temp;
    temp.Write("big.saf", BuildByHand(version, top, ids));
    ArchivePtr archive(OpenArchive(temp.File16("big.saf").c_str()));
    ASSERT_TRUE(archive);

    for (const ModelEntry& folder : { top[0], top[1] }) {
        for (const ModelEntry& file : folder.children) {
            for (const std::string& spelling : { file.name, Upper(file.name), Mixed(file.name) }) {
                const std::string path = Mixed(folder.name) + "/" + spelling;
                ASSERT_EQ(FoundId(archive.Get(), path), FirstMatch(folder.children, spelling)) << path;
            }
        }
    }
    EXPECT_FALSE(archive->Exists(u"voice/v03000.ogg"));
    EXPECT_FALSE(archive->Exists(u"voice/v0000.ogg"));
    EXPECT_FALSE(archive->Exists(u"other/v00600.ogg"));  // only the other folder holds it
    EXPECT_TRUE(archive->Exists(u"VOICE/V00600.OGG"));
    EXPECT_EQ(FoundId(archive.Get(), "a.TXT"), int64_t(top[3].id));
    EXPECT_FALSE(archive->Exists(u"bgm/title.ogg"));
    EXPECT_TRUE(archive->Exists(u"BGM"));
}

INSTANTIATE_TEST_SUITE_P(Versions, LargeFolderLookup, ::testing::Values(5, 6));

void WriteFile(const fs::path& path, const std::string& data)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// A folder on disk: names that only differ in case resolve to the exact spelling when it is
// there, else to the first the folder lists; the folder's changes are seen at once.
TEST(DirArchiveLookup, LargeFoldersKeepTheFirstMatchAndFollowTheDisk)
{
    TempDir temp;
    const fs::path voice = temp.Path() / "data" / "voice";
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "v%05d.ogg", i);
        names.push_back(name);
        WriteFile(voice / name, std::to_string(i));
    }
    for (const char* name : { "Dup.txt", "DUP.TXT", "dup.txt" })
        WriteFile(voice / name, name);

    ArchivePtr archive(OpenDirArchive(temp.File16("data").c_str()));
    ASSERT_TRUE(archive);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string upper = "VOICE/" + Upper(names[i]);
        ASSERT_EQ(ReadEntry(archive.Get(), U16(upper).c_str()), std::optional<std::string>(std::to_string(i))) << upper;
    }

    // The exact spelling wins; another finds the first of the folder's listing.
    EXPECT_EQ(ReadEntry(archive.Get(), u"voice/DUP.TXT"), std::optional<std::string>("DUP.TXT"));
    EXPECT_EQ(ReadEntry(archive.Get(), u"voice/dup.txt"), std::optional<std::string>("dup.txt"));
    EXPECT_EQ(ReadEntry(archive.Get(), u"VOICE/DUP.TXT"), std::optional<std::string>("DUP.TXT"));
    EXPECT_EQ(ReadEntry(archive.Get(), u"Voice/Dup.txt"), std::optional<std::string>("Dup.txt"));
    std::string firstListed;
    for (const fs::directory_entry& entry : fs::directory_iterator(voice)) {
        if (Upper(entry.path().filename().string()) == "DUP.TXT") {
            firstListed = entry.path().filename().string();
            break;
        }
    }
    ASSERT_FALSE(firstListed.empty());
    EXPECT_EQ(ReadEntry(archive.Get(), u"VOICE/dUp.TxT"), std::optional<std::string>(firstListed));

    // Files that come and go after the folder was first read.
    WriteFile(voice / "new.ogg", "new");
    EXPECT_EQ(ReadEntry(archive.Get(), u"VOICE/NEW.OGG"), std::optional<std::string>("new"));
    fs::remove(voice / "v00007.ogg");
    EXPECT_FALSE(archive->Exists(u"VOICE/V00007.OGG"));
    EXPECT_TRUE(archive->Exists(u"VOICE/V00008.OGG"));
    fs::remove(voice / firstListed);
    std::string nextListed;
    for (const fs::directory_entry& entry : fs::directory_iterator(voice)) {
        if (Upper(entry.path().filename().string()) == "DUP.TXT") {
            nextListed = entry.path().filename().string();
            break;
        }
    }
    EXPECT_EQ(ReadEntry(archive.Get(), u"VOICE/dUp.TxT"), std::optional<std::string>(nextListed));

    // Changes that leave the folder's time as it was, as two within one step of the file
    // system's clock do, are seen as well.
    const fs::file_time_type stamp = fs::last_write_time(voice);
    WriteFile(voice / "late.ogg", "late");
    fs::last_write_time(voice, stamp);
    EXPECT_EQ(ReadEntry(archive.Get(), u"VOICE/LATE.OGG"), std::optional<std::string>("late"));
    fs::remove(voice / "v00009.ogg");
    fs::last_write_time(voice, stamp);
    EXPECT_FALSE(archive->Exists(u"VOICE/V00009.OGG"));
    EXPECT_TRUE(archive->Exists(u"VOICE/V00010.OGG"));

    // A folder made after the archive was opened, and a name in it.
    WriteFile(temp.Path() / "data" / "se" / "door.ogg", "door");
    EXPECT_EQ(ReadEntry(archive.Get(), u"SE/DOOR.OGG"), std::optional<std::string>("door"));
    EXPECT_FALSE(archive->Exists(u"SE/WINDOW.OGG"));
}

// Two threads looking up names in one folder archive at once find the same entries.
TEST(DirArchiveLookup, LookupsFromTwoThreads)
{
    TempDir temp;
    for (int i = 0; i < 300; ++i)
        WriteFile(temp.Path() / "data" / ("f" + std::to_string(i) + ".txt"), std::to_string(i));
    ArchivePtr archive(OpenDirArchive(temp.File16("data").c_str()));
    ASSERT_TRUE(archive);
    auto lookAll = [&](int* wrong) {
        for (int round = 0; round < 5; ++round)
            for (int i = 0; i < 300; ++i)
                if (ReadEntry(archive.Get(), U16("F" + std::to_string(i) + ".TXT").c_str()) != std::to_string(i))
                    ++*wrong;
    };
    int wrongHere = 0;
    int wrongThere = 0;
    std::thread other(lookAll, &wrongThere);
    lookAll(&wrongHere);
    other.join();
    EXPECT_EQ(wrongHere, 0);
    EXPECT_EQ(wrongThere, 0);
}

} // namespace
