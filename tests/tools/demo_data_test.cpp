// The demo game's data, as the build generated it, read back through the engine's own readers:
// the archives, the script and its jump tables, config.xml, every picture and sound, and the
// names and cells the game looks up.
#include "dxdraw/pictures/pictures.h"
#include "dxdraw/surface/surface.h"
#include "game/dialogs/settings_menu.h"
#include "game/screens/manual.h"
#include "game/stage/message_window.h"
#include "game/system_config.h"
#include "lib/archive.h"
#include "lib/helpers.h"
#include "lib/xml.h"
#include "platform/text.h"
#include "script/script_error.h"
#include "script/script_group.h"
#include "script/script_node.h"
#include "script/variables.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <png.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TextScript::ScriptStateGroup;
using TextScript::ScriptStateNode;

// Checks that the generated demo data fits together and fits the numbers the game draws and looks
// up by. The fixture opens the three archives anew for each test; small helpers turn entries into
// bytes, 32-bit surfaces, an XML tree or a compiled Story, and the tests compare those with fixed
// cells, labels and file names. Tests that need the layout globals load config.xml or set them
// themselves, so none leans on an earlier one. The route test also drives the interpreter through
// one global plan. With an environment variable set, the picture test writes PNG files to look at.
const std::filesystem::path DataDir = DEMO_DATA_DIR;

// Deleter for ArchivePtr: an archive is given back through its own Release, never with delete.
// unique_ptr does not call it for a null pointer, so an archive that did not open needs no check
// here.
struct ArchiveRelease {
    void operator()(IArchive* archive) const { archive->Release(); }
};
using ArchivePtr = std::unique_ptr<IArchive, ArchiveRelease>;

// The name is joined to the build's data folder and turned into UTF-16 for the engine. A null
// result becomes an empty ArchivePtr, which SetUp turns into a failure before a test body can use
// it.
ArchivePtr Open(const char* name)
{
    return ArchivePtr(OpenArchive(Utf8ToUtf16((DataDir / name).string()).c_str()));
}

// Copies a whole entry into a string. A null result from the reader and an entry of no bytes both
// come back as an empty string, so callers test for empty and cannot tell the two apart.
std::string Read(IArchive* archive, const std::u16string& path)
{
    size_t size = 0;
    // With a null destination the reader hands back a buffer of its own making and writes its
    // length to size.
    void* bytes = ReadArchiveFile(archive, path.c_str(), nullptr, &size);
    if (!bytes)
        return {};
    // The length is passed explicitly because pictures and sounds contain zero bytes, at which a
    // plain C string copy would stop.
    std::string out(static_cast<const char*>(bytes), size);
    // The buffer belongs to the caller and goes back through free, not delete.
    std::free(bytes);
    return out;
}

// Gives UTF-8, so text outside ASCII survives as well. It serves both failure messages and the
// std::string names the picture helpers work with.
std::string Ascii(std::u16string_view text) { return Utf16ToUtf8(text); }

bool EndsWith(const std::string& text, const char* suffix)
{
    size_t n = std::strlen(suffix);
    // The length is compared first: for a text shorter than the suffix, text.size() - n would wrap
    // round to a huge offset and compare would throw. The match is case-sensitive, so "SYSTEM.BMP"
    // does not end with ".bmp".
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

struct SurfaceRelease {
    void operator()(DxDraw::DxSurface32* surface) const { surface->Release(); }
};
using SurfacePtr = std::unique_ptr<DxDraw::DxSurface32, SurfaceRelease>;

// The downcast holds only because a depth of 32 is asked for; another depth here would need
// another type.
SurfacePtr NewSurface() { return SurfacePtr(static_cast<DxDraw::DxSurface32*>(CreateSurface(32))); }

// A picture entry decoded the way the game's loader does by its extension; null when it fails.
SurfacePtr Decode(IArchive* archive, const std::string& path)
{
    std::string bytes = Read(archive, Utf8ToUtf16(path));
    if (bytes.empty())
        return nullptr;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // The JPEG loader makes the surface itself, so this case returns before an empty one is
    // created for the other formats.
    if (EndsWith(path, ".jpg"))
        return SurfacePtr(LoadJpegImage(data, uint32_t(bytes.size())));
    SurfacePtr surface = NewSurface();
    if (EndsWith(path, ".png")) {
        // PNG loading goes back to the archive by path; the bytes read above only served to show
        // that the entry exists and is not empty.
        if (!surface->Load(archive, Utf8ToUtf16(path).c_str()))
            return nullptr;
    } else if (EndsWith(path, ".bmp")) {
        // The game reads a BMP file's DIB right after its 14-byte header.
        if (bytes.size() < 14 + sizeof(BITMAPINFOHEADER)
            || !surface->FromDib(reinterpret_cast<const BITMAPINFOHEADER*>(data + 14), nullptr, bytes.size() - 14))
            return nullptr;
    } else if (EndsWith(path, ".tif")) {
        size_t dibSize = 0;
        // The TIFF is first converted to a DIB in a buffer of its own, with its size in dibSize,
        // and then takes the same FromDib way as a BMP without the file header.
        void* dib = TiffToDib(data, uint32_t(bytes.size()), &dibSize);
        if (!dib)
            return nullptr;
        int done = surface->FromDib(static_cast<const BITMAPINFOHEADER*>(dib), nullptr, dibSize);
        // Freed before the result is looked at, so that success and failure both release it. The
        // surface therefore must not go on pointing into the DIB.
        std::free(dib);
        if (!done)
            return nullptr;
    } else {
        // An extension the loader does not know counts as a failure to decode, not as a picture to
        // pass over.
        return nullptr;
    }
    return surface;
}

// The picture the game's loader finds for a base name: ".jpg", ".tif", ".png", ".bmp" in turn.
std::string PicturePath(IArchive* archive, const std::string& name)
{
    // The order decides which file wins: with both "X.jpg" and "X.png" in the archive the answer
    // is "X.jpg", and the PNG is never reached. EveryPictureDecodes forbids such pairs.
    for (const char* extension : {".jpg", ".tif", ".png", ".bmp"})
        if (ResourceExists(archive, Utf8ToUtf16(name + extension).c_str()))
            return name + extension;
    // An empty string means that none of the four exists; the tests check for it with empty().
    return {};
}

// One pixel in the byte order of the surface's memory. The fourth byte runs backwards: 0 is fully
// opaque and 255 invisible, so a t of 55 is an opacity of 200.
struct Pixel {
    uint8_t b, g, r, t;  // t = 255 - opacity
    uint8_t Opacity() const { return uint8_t(255 - t); }
};

// Copies the four bytes at a position. There is no range check, so the caller first makes sure
// that the surface reaches that far.
Pixel At(const DxDraw::DxSurface32& surface, int x, int y)
{
    const uint8_t* p = surface.PixelAddress(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Counts over one cell. Pixels that are partly see-through are in neither of the first two counts,
// so pixels - transparent is the number with any ink and opaque == pixels means a solid cell.
struct CellStats {
    int opaque = 0;       // pixels of full opacity
    int transparent = 0;  // pixels of none
    int pixels = 0;
};

CellStats StatsOf(const DxDraw::DxSurface32& surface, int left, int top, int width, int height)
{
    CellStats stats;
    // Right and bottom edges are exclusive: a cell of 248 x 40 visits 9920 pixels. The whole cell
    // has to lie inside the surface.
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            Pixel p = At(surface, x, y);
            // The comparison adds 1 or 0, so one pass fills all the counts.
            stats.opaque += p.Opacity() == 255;
            stats.transparent += p.Opacity() == 0;
            ++stats.pixels;
        }
    return stats;
}

// Compares two cells of equal size in one picture, pixel by pixel over all four bytes, so a change
// in transparency alone counts too.
bool CellsDiffer(const DxDraw::DxSurface32& surface, int x0, int y0, int x1, int y1, int width, int height)
{
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            differing += std::memcmp(surface.PixelAddress(x0 + x, y0 + y), surface.PixelAddress(x1 + x, y1 + y), 4) != 0;
    // More than a tenth must differ, so a few stray pixels do not pass for a different look. For
    // 248 x 40 the bound is 992 and 993 differing pixels are needed; for 48 x 24 it is 115, so
    // 116.
    return differing > width * height / 10;
}

// An 800x600 (or any) surface as an RGBA PNG, for looking at what the game will show.
void WritePng(const DxDraw::DxSurface32& surface, const std::filesystem::path& path)
{
    // Picture names carry folders, such as "title/title", which need not exist yet under the dump
    // folder.
    std::filesystem::create_directories(path.parent_path());
    FILE* file = std::fopen(path.string().c_str(), "wb");
    // A failed ASSERT leaves only this function; the test is marked as failed, but its caller goes
    // on with the next picture.
    ASSERT_TRUE(file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(surface.GetWidth()), png_uint_32(surface.GetHeight()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One row buffer of four bytes a pixel, filled again for each line.
    std::vector<uint8_t> row(size_t(surface.GetWidth()) * 4);
    for (int y = 0; y < surface.GetHeight(); ++y) {
        for (int x = 0; x < surface.GetWidth(); ++x) {
            Pixel p = At(surface, x, y);
            uint8_t* q = &row[size_t(x) * 4];
            // The surface stores blue, green, red and inverted opacity, while PNG wants red,
            // green, blue and alpha. The bytes are therefore swapped one by one, and t = 0 becomes
            // alpha 255.
            q[0] = p.r;
            q[1] = p.g;
            q[2] = p.b;
            q[3] = p.Opacity();
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Draws the cell (sx, sy, w, h) of source at (x, y) of target, weighted by its alpha, a level
// (0..255) and a colour mask ANDed into it: roughly what the screen shows of a sprite.
void Over(DxDraw::DxSurface32& target, const DxDraw::DxSurface32& source, int sx, int sy, int w, int h, int x, int y,
          int level = 255, uint32_t mask = 0xFFFFFF)
{
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // Clips against the target only, so a cell may hang over the screen's edge. The source
            // cell is not clipped and must lie inside its picture.
            if (x + i < 0 || y + j < 0 || x + i >= target.GetWidth() || y + j >= target.GetHeight())
                continue;
            Pixel s = At(source, sx + i, sy + j);
            uint8_t* d = target.PixelAddress(x + i, y + j);
            // The pixel's opacity and the level multiply: a solid pixel at level 160 gets weight
            // 160, one of opacity 128 at level 128 gets 64.
            int a = s.Opacity() * level / 255;
            // The mask is 0xRRGGBB while the pixels are blue first, so its low byte goes to blue.
            // White under 0x4040F0 becomes blue 240, green 64, red 64.
            const uint8_t colour[3] = {uint8_t(s.b & (mask & 0xFF)), uint8_t(s.g & ((mask >> 8) & 0xFF)),
                                       uint8_t(s.r & ((mask >> 16) & 0xFF))};
            // Weighted mean of new and old colour. A blue of 240 at weight 160 over black gives
            // 240 * 160 / 255 = 150; weight 0 keeps the old value and 255 replaces it.
            for (int c = 0; c < 3; ++c)
                d[c] = uint8_t((colour[c] * a + d[c] * (255 - a)) / 255);
            // The fourth byte is set to 0, fully opaque, because the target stands for a finished
            // screen.
            d[3] = 0;
        }
}

// The compiled start script with its jump tables, as a session makes it.
struct Story {
    // Must outlive the pointers in nodes, which refer to the nodes of this group's chain.
    ScriptStateGroup group;
    std::vector<ScriptStateNode*> nodes;

    // Reads both texts, loads the jump and judge tables and compiles the script into the same
    // group, so that labels from the tables can be looked up among the compiled nodes.
    explicit Story(IArchive* script)
    {
        std::string iv = Read(script, u"iv.txt");
        std::string start = Read(script, u"_start.txt");
        group.LoadIVTables(iv.data(), iv.size(), u"iv.txt");
        group.Compile(start.data(), start.size(), u"_start.txt");
        // The linked chain is flattened in script order, which lets the tests count nodes and look
        // at the neighbours of one by index.
        for (ScriptStateNode* node = group.Head(); node; node = node->Next())
            nodes.push_back(node);
    }

    // Keeps script order. A kind the script does not use gives an empty list, so a loop over it
    // checks nothing; the tests that depend on a kind being present check for that separately.
    std::vector<const ScriptStateNode*> OfKind(int kind) const
    {
        std::vector<const ScriptStateNode*> out;
        for (const ScriptStateNode* node : nodes)
            if (node->m_kind == kind)
                out.push_back(node);
        return out;
    }

    // The page break that starts the label's page, or a failure naming it.
    ::testing::AssertionResult Reaches(const char16_t* label)
    {
        // FindLabel can report trouble in two ways, a null result or a thrown ScriptError2. Both
        // become an ordinary assertion failure, so a loop over many labels goes on and reports
        // each bad one.
        try {
            if (!group.FindLabel(label))
                return ::testing::AssertionFailure() << "no label " << Ascii(label);
        } catch (const TextScript::ScriptError2& error) {
            return ::testing::AssertionFailure() << Ascii(label) << ": " << Ascii(error.m_message);
        }
        return ::testing::AssertionSuccess();
    }
};

// Gives the bare XML tree for tests that walk its elements. Those that need globals such as
// TitleMenuOrigin or ChrPositions filled call LoadSystemConfigFromText instead.
std::unique_ptr<XML::Element> LoadConfig(IArchive* script)
{
    std::string text = Read(script, u"config.xml");
    return XML::Load(text.data(), text.size(), XML::TrimTextFlag);
}

// Reads a comma-separated attribute: "12,34" gives {12, 34}. A missing attribute gives an empty
// list, so callers check the size or use at(), which throws. A piece that is no number counts as
// 0.
std::vector<int> Numbers(const XML::Element& element, const char16_t* attribute)
{
    std::vector<int> out;
    const XML::Attribute* value = element.FindAttribute(attribute);
    if (!value)
        return out;
    std::stringstream in(Ascii(value->second));
    std::string piece;
    while (std::getline(in, piece, ','))
        out.push_back(std::atoi(piece.c_str()));
    return out;
}

// Picture names of a GRP code: the base, then one layer per character other than '0'.
std::vector<std::string> GrpPictures(const std::string& code)
{
    std::vector<std::string> out;
    // A code is three characters of prefix and four or six of layers. Another length gives no
    // names, which the album test reports as a bad code.
    if (code.size() != 7 && code.size() != 9)
        return out;
    const std::string prefix = code.substr(0, 3);
    const size_t layers = code.size() - 3;
    out.push_back(prefix + std::string(layers, '0'));
    for (size_t i = 0; i < layers; ++i)
        if (code[3 + i] != '0') {
            // Each layer picture has its own character in place and zeros elsewhere. "A010203" has
            // the prefix "A01" and the layers "0203", so it gives "A010000", "A010200" and
            // "A010003".
            std::string name = prefix + std::string(layers, '0');
            name[3 + i] = code[3 + i];
            out.push_back(name);
        }
    return out;
}

// Picture names of a CHR or CHL code: the background part, the body, the face.
std::vector<std::string> CharacterPictures(const std::string& code)
{
    std::vector<std::string> out;
    if (code.size() != 7)
        return out;
    // Cuts the seven characters into 1 + 2 + 2 + 2. "A030101" gives "H030000", "A000100" and
    // "A000001": the background is filed under H whatever the letter, and a part "00" adds no
    // picture.
    const std::string letter = code.substr(0, 1), background = code.substr(1, 2), body = code.substr(3, 2),
                      face = code.substr(5, 2);
    if (background != "00")
        out.push_back("H" + background + "0000");
    if (body != "00")
        out.push_back(letter + "00" + body + "00");
    if (face != "00")
        out.push_back(letter + "0000" + face);
    return out;
}

// Fixture that gives each test its own handles on the three archives. Surfaces and entries made in
// a test body are gone before the archives are released, as the fixture outlives the body.
class DemoData : public ::testing::Test {
protected:
    void SetUp() override
    {
        system_ = Open("system.saf");
        script_ = Open("script.saf");
        sound_ = Open("sound.saf");
        // A fatal failure in SetUp keeps the test body from running, so the tests use the three
        // pointers without checking them.
        ASSERT_TRUE(system_ && script_ && sound_) << "the build writes the archives into " << DataDir;
    }

    // The paths of an archive's entries in UTF-8, in the order ListFiles gives them.
    std::vector<std::string> Files(IArchive* archive)
    {
        std::vector<std::string> out;
        for (const ArchiveFileInfo& info : archive->ListFiles())
            out.push_back(Ascii(info.path));
        return out;
    }

    ArchivePtr system_, script_, sound_;
};

TEST_F(DemoData, EveryEntryOfTheThreeArchivesReadsWhole)
{
    for (IArchive* archive : {system_.get(), script_.get(), sound_.get()}) {
        std::vector<ArchiveFileInfo> files = archive->ListFiles();
        ASSERT_FALSE(files.empty());
        for (const ArchiveFileInfo& info : files) {
            SCOPED_TRACE(Ascii(info.path));
            ICompressedFile* entry = archive->OpenCompressed(info.path);
            ASSERT_TRUE(entry);
            // One byte more than the entry needs, so the buffer is real memory even for an entry
            // of size 0, which the check below then reports.
            std::vector<uint8_t> bytes(size_t(entry->GetSize()) + 1);
            // The entry is read through its own object, so the count of bytes delivered can be
            // held against the size the archive states.
            EXPECT_EQ(entry->Read(bytes.data()), entry->GetSize());
            EXPECT_GT(entry->GetSize(), 0u);
            // An opened entry is a handle of its own and has to be released in each round, apart
            // from the archive.
            entry->Release();
        }
    }
    // The parts picture and the system sounds; the game's start scripts; the data folder's
    // sounds under their folders.
    EXPECT_TRUE(ResourceExists(system_.get(), u"SYSTEM.bmp"));
    EXPECT_TRUE(ResourceExists(system_.get(), u"SUBMIT.WAV"));
    EXPECT_TRUE(ResourceExists(system_.get(), u"CANCEL.WAV"));
    for (const char16_t* name : {u"_start.txt", u"iv.txt", u"config.xml"})
        EXPECT_TRUE(ResourceExists(script_.get(), name)) << Ascii(name);
}

// Runs the generator tool once more into a fresh folder and compares its archives with those of
// the build. Output that hung on the time, on addresses or on unseeded random numbers would show
// up here.
TEST_F(DemoData, GeneratorWritesTheSameBytesAgain)
{
    TempDir out;
    // The tool runs in a shell: the quotes keep paths with spaces whole, leak detection is off so
    // that leaks at exit cannot turn a good run into a failing status, and the offscreen platform
    // lets it run without a display.
    std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen '") + DEMO_DATA_TOOL + "' '"
                          + out.Path().string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* name : {"system.saf", "script.saf", "sound.saf"}) {
        std::ifstream a(DataDir / name, std::ios::binary), b(out.Path() / name, std::ios::binary);
        // The extra parentheses keep the line from being parsed as function declarations. Binary
        // mode above keeps the bytes unchanged.
        std::string first((std::istreambuf_iterator<char>(a)), {}), second((std::istreambuf_iterator<char>(b)), {});
        // Files that could not be opened read as empty strings, and two of those would compare
        // equal.
        EXPECT_FALSE(first.empty());
        // Compared inside EXPECT_TRUE and not with EXPECT_EQ, which would print both archives on a
        // mismatch.
        EXPECT_TRUE(first == second) << name << " differs between two runs";
    }
}

TEST_F(DemoData, ScriptCompilesAndEveryJumpFindsItsPage)
{
    // Compiling happens in Story's constructor; the node count that follows shows that the script
    // gave a real chain and not just a few nodes.
    Story story(script_.get());
    ASSERT_GT(story.nodes.size(), 50u);

    // Labels jumped to by the script itself.
    for (const ScriptStateNode* node : story.nodes) {
        // Stays null for commands that do not jump. Where the label stands depends on the command:
        // the first operand for JMP, RJP and SEL, the third for PJP.
        const char16_t* label = nullptr;
        switch (node->m_kind) {
        case CommandJMP:
        case CommandRJP:
        case CommandSEL: label = node->Param(0); break;
        case CommandPJP: label = node->Param(2); break;
        default: break;
        }
        if (label) {
            EXPECT_TRUE(story.Reaches(label)) << "line " << node->m_line;
        }
    }
    // The jump table's twenty lines and the judge records' labels.
    int entries = 0;
    // The counter moves along with the list, so one pass checks every label and the number of
    // entries.
    for (auto* entry = story.group.JumpTable().Head(); entry; entry = entry->Next(), ++entries)
        EXPECT_TRUE(story.Reaches(entry->m_label.c_str()));
    EXPECT_EQ(entries, TextScript::IVJumpTableSize);
    int records = 0;
    for (auto* record = story.group.JudgeTable().Head(); record; record = record->Next(), ++records) {
        EXPECT_TRUE(story.Reaches(record->m_label.c_str()));
        EXPECT_GT(record->m_count, 0);
    }
    EXPECT_GE(records, 1);
    // The prologue skip starts at "PRSK"; a run that reaches it sets "REPR".
    EXPECT_TRUE(story.Reaches(u"PRSK"));
    // One PST command naming the variable is enough, whatever its case; where in the script it
    // stands is not checked.
    bool setsRepr = false;
    for (const ScriptStateNode* node : story.OfKind(CommandPST))
        setsRepr |= EqualsIgnoreCase16(node->Param(0), u"REPR");
    EXPECT_TRUE(setsRepr);

    // Menus of one to three choices; random jumps in threes; pages within the read flags.
    for (size_t i = 0; i < story.nodes.size(); ++i) {
        int kind = story.nodes[i]->m_kind;
        if (kind != CommandSEL && kind != CommandRJP)
            continue;
        // Only the first node of a run goes on. In a menu of three at indices 10 to 12, index 10
        // measures the run, while 11 and 12 see a neighbour of the same kind before them and are
        // skipped.
        if (i > 0 && story.nodes[i - 1]->m_kind == kind)
            continue;
        // Counts equal neighbours from here on, bounded by the end of the list. Separate menus
        // have to have another command between them, or they would count as one.
        size_t run = 1;
        while (i + run < story.nodes.size() && story.nodes[i + run]->m_kind == kind)
            ++run;
        if (kind == CommandSEL)
            EXPECT_LE(run, 3u) << "line " << story.nodes[i]->m_line;
        else
            EXPECT_EQ(run, 3u) << "line " << story.nodes[i]->m_line;
    }
    // The highest page number on any page break, used as the measure of the script's length.
    uint32_t pages = 0;
    for (const ScriptStateNode* node : story.OfKind(CommandPageBreak))
        pages = std::max(pages, node->m_page);
    EXPECT_GT(pages, 20u);
    EXPECT_LE(pages, 16382u);

    // A text operand ends at its line: a following message line would have joined it.
    for (int kind : {CommandSEL, CommandCLM, CommandRMS})
        for (const ScriptStateNode* node : story.OfKind(kind)) {
            // A choice has its label first and its text second; the other two kinds have the text
            // as their first operand.
            const char16_t* text = node->Param(kind == CommandSEL ? 1 : 0);
            EXPECT_EQ(std::u16string_view(text).find(u'\n'), std::u16string_view::npos) << "line " << node->m_line;
        }

    // Every album entry and every replayed scene can be unlocked by playing.
    std::set<std::u16string> albumKeys, scenes;
    // An album flag is matched with the first three characters of a GRP code. Operands that are no
    // picture code, such as BLACK, only add a key that no entry asks for.
    for (const ScriptStateNode* node : story.OfKind(CommandGRP))
        albumKeys.insert(std::u16string(node->Param(0)).substr(0, 3));
    // A scene counts as reachable when an SFS command names exactly its flag.
    for (const ScriptStateNode* node : story.OfKind(CommandSFS))
        scenes.insert(node->Param(0));
    std::unique_ptr<XML::Element> config = LoadConfig(script_.get());
    ASSERT_TRUE(config);
    for (const XML::Element* page : config->FindChild(u"cgalbum")->GetChildren(u"page"))
        for (const XML::Element* cg : page->GetChildren(u"cg"))
            EXPECT_TRUE(albumKeys.count(cg->FindAttribute(u"flag")->second)) << Ascii(cg->FindAttribute(u"flag")->second);
    for (const XML::Element* page : config->FindChild(u"sceneplay")->GetChildren(u"page"))
        for (const XML::Element* cg : page->GetChildren(u"cg"))
            EXPECT_TRUE(scenes.count(cg->FindAttribute(u"flag")->second)) << Ascii(cg->FindAttribute(u"flag")->second);

    // Every command family of the story is there.
    for (int kind : {CommandGRP, CommandCHR, CommandCHL, CommandWAV,
                     CommandVOI, CommandSEL, CommandSSL, CommandSFS,
                     CommandIVG, CommandPJP, CommandRJP, CommandFLS,
                     CommandTOF, CommandEND, CommandEND1, CommandSED,
                     CommandS1A, CommandS1B, CommandS1M, CommandS2A,
                     CommandS2B, CommandS2M})
        EXPECT_FALSE(story.OfKind(kind).empty()) << "no command of kind " << kind;
}

TEST_F(DemoData, MessagesFitTheWindow)
{
    Story story(script_.get());
    std::unique_ptr<XML::Element> config = LoadConfig(script_.get());
    ASSERT_TRUE(config);
    const XML::Element* name = config->FindChild(u"system")->FindChild(u"name");
    // Attribute "first" replaces the mark #1 and "last" replaces #2, so the widths below are
    // measured with the default names in place.
    const std::u16string family = name->FindAttribute(u"first")->second, given = name->FindAttribute(u"last")->second;
    int messages = 0;
    for (const ScriptStateNode* node : story.OfKind(CommandMessage)) {
        ++messages;
        std::u16string text = node->Param(0);
        // Replaces one mark a pass and searches again from the start, until none is left; a
        // message may name the person more than once.
        for (size_t at; (at = text.find(u"#1")) != std::u16string::npos;)
            text.replace(at, 2, family);
        for (size_t at; (at = text.find(u"#2")) != std::u16string::npos;)
            text.replace(at, 2, given);
        // 768 pixels of 32-pixel glyphs a row, four rows; a line without a speaker starts a row down.
        int rows = text[0] == u'【' ? 0 : 1;
        // getline works on char, so the text goes through UTF-8 to be split and each line back to
        // UTF-16 to be measured.
        std::stringstream lines(Utf16ToUtf8(text));
        std::string line;
        while (std::getline(lines, line)) {
            ++rows;
            // Width is counted in half glyphs of 16 pixels: 768 / 16 = 48 units, or 24 full-width
            // characters.
            EXPECT_LE(Utf16DisplayWidth(Utf8ToUtf16(line).c_str()) * 16, 768) << line;
        }
        // With a speaker the count starts at 0 and four lines fit, the speaker's line among them.
        // Without one it starts at 1, which leaves three lines.
        EXPECT_LE(rows, 4) << "line " << node->m_line;
        EXPECT_LE(text.size(), 1023u);
    }
    EXPECT_GT(messages, 20);
}

TEST_F(DemoData, ConfigReadsAndPlacesTheTitleMenuOnScreen)
{
    std::string text = Read(script_.get(), u"config.xml");
    // Fills the globals the rest of the test reads; if it throws there is nothing to check, so the
    // failure is fatal.
    ASSERT_NO_THROW(LoadSystemConfigFromText(text.data(), text.size()));
    // Six title buttons and the settings popup's lowest item (at +240) stand on the screen.
    EXPECT_GE(TitleMenuOrigin.x, 0);
    // With buttons 248 wide the origin's x can be 552 at most.
    EXPECT_LE(TitleMenuOrigin.x + 248, 800);
    EXPECT_GE(TitleMenuOrigin.y, 0);
    // The lowest item starts 240 down and is 40 high, so y can be 320 at most.
    EXPECT_LE(TitleMenuOrigin.y + 240 + 40, 600);
    EXPECT_GE(EndingStillCount, 1);
    for (int i = 1; i <= EndingStillCount; ++i) {
        char still[16];
        // Stills are numbered from 1 with two digits: the first is "ed01".
        std::snprintf(still, sizeof still, "ed%02d", i);
        EXPECT_FALSE(PicturePath(script_.get(), still).empty()) << still;
    }
    for (const std::u16string& music : {TitleBgm, CgModeBgm}) {
        ASSERT_FALSE(music.empty());
        // The config names music without folder or extension; both are added here.
        EXPECT_TRUE(ResourceExists(sound_.get(), (u"bgm/" + music + u".ogg").c_str())) << Ascii(music);
    }
    EXPECT_FALSE(ChrPositions.empty());
    EXPECT_FALSE(ChlPositions.empty());
}

// Right and bottom are exclusive, so rectangles that only touch do not overlap: one ending at x =
// 100 and one starting there give false.
bool Overlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A button that leaves a screen on the title is pressed by the first click of a double click;
// the second lands on the title, and on its exit button the game ends without a question.
TEST_F(DemoData, NoButtonThatGoesBackToTheTitleLiesOverItsExit)
{
    std::unique_ptr<XML::Element> config = LoadConfig(script_.get());
    ASSERT_TRUE(config);
    const std::vector<int> menu = Numbers(*config->FindChild(u"system")->FindChild(u"title"), u"menu");
    ASSERT_EQ(menu.size(), 2u);
    const POINT saved = TitleMenuOrigin;
    // The origin is set by hand from the two config numbers, since this test reads only the XML
    // tree. It has to be in place before the button rectangles are asked for.
    TitleMenuOrigin = POINT{menu[0], menu[1]};
    // The title's buttons are 248 x 40, 48 apart; exit is the sixth, the extras' back the third.
    auto titleButton = [&](int i) { return RECT{menu[0], menu[1] + 48 * i, menu[0] + 248, menu[1] + 48 * i + 40}; };
    // The sixth button has index 5, so its top is 48 * 5 = 240 below the menu's and its bottom at
    // 280.
    const RECT exit = titleButton(5);
    const struct {
        const char* what;
        RECT rect;
    } backs[] = {
        {"the manual's close button", ManualButtonRect(2)},
        {"the settings popup's back button", SettingsMenuButtonRect(3)},
        {"the extras menu's back button", titleButton(2)},
    };
    for (const auto& back : backs)
        EXPECT_FALSE(Overlap(back.rect, exit)) << back.what << " at (" << back.rect.left << ", " << back.rect.top << ")";
    // The rectangles are all taken by now; what follows uses menu and exit only.
    TitleMenuOrigin = saved;

    // The title picture's panel stands behind the whole menu, in the colour of the cells' corners.
    SurfacePtr title = Decode(script_.get(), PicturePath(script_.get(), "title/title"));
    ASSERT_TRUE(title);
    // Top left pixel of the first button's normal cell, which starts at y = 608 in the title
    // picture.
    const Pixel corner = At(*title, 0, 608);
    // The four corners of the whole menu, from the first button's top to the exit's bottom. One is
    // taken off right and bottom because those edges lie outside.
    for (const POINT p : {POINT{exit.left, menu[1]}, POINT{exit.right - 1, menu[1]}, POINT{exit.left, exit.bottom - 1},
                          POINT{exit.right - 1, exit.bottom - 1}}) {
        const Pixel behind = At(*title, p.x, p.y);
        // All four bytes have to match, so a difference in opacity fails as well as one in colour.
        EXPECT_EQ(std::memcmp(&corner, &behind, 4), 0) << p.x << ", " << p.y;
    }
}

// The story run by the interpreter alone, with the choice of the first evening and the turn
// button picked beforehand: the labels it passes, in order.
struct RoutePlan {
    int choice;  // 0 the cafe, 1 running home, 2 waiting
    int button;  // the turn selection's result: 1 A, 2 B, 3 C, 4 D, 5 AB, 6 CD
    std::vector<std::u16string> labels;
};
// The plan of the route being run. Nodes are made by the group during compiling and get no plan of
// their own, so they find it here. RouteNode uses it without a null check: it must be set before
// Run and stay alive until Run returns.
RoutePlan* plannedRoute = nullptr;

// A script node that answers in the player's place: choices and the turn selection take their
// answer from the plan, labels and endings are logged, and the remaining commands run as in the
// base class.
class RouteNode : public ScriptStateNode {
public:
    ScriptStateNode* Execute() override
    {
        switch (m_kind) {
        case CommandLAB:
            // Logged, then handed on to the base class like any other command, so recording does
            // not change the run.
            plannedRoute->labels.push_back(Param(0));
            break;
        case CommandSEL: {
            // Starts at the menu's first choice and steps over neighbouring SEL nodes. Choice 2
            // takes the third of three; in a menu of two the walk stops at the second, since the
            // next node is no SEL.
            ScriptStateNode* chosen = this;
            for (int i = 0; i < plannedRoute->choice && chosen->Next() && chosen->Next()->m_kind == CommandSEL; ++i)
                chosen = chosen->Next();
            // The chosen node's label leads straight to its page; the run goes on there and the
            // menu's other nodes are not executed.
            return Group()->FindLabel(chosen->Param(0));
        }
        case CommandSSL:
            // The judge table picks the target from the button's number, as if the player had
            // pressed it.
            return Group()->JudgeJump(plannedRoute->button);
        case CommandEND:
        case CommandEND1:
        case CommandEND2:
            // Endings are logged under two names, with END1 and END2 sharing one. Null leaves the
            // run no node to go on with, so this is the last entry in the list.
            plannedRoute->labels.push_back(m_kind == CommandEND ? u"END" : u"END1");
            return nullptr;
        default:
            break;
        }
        return ScriptStateNode::Execute();
    }
};

// A script group whose compiler makes RouteNode objects: it calls the overridden factory for each
// node, so nothing else about compiling changes.
class RouteGroup : public ScriptStateGroup {
public:
    ScriptStateNode* NewNode() override
    {
        auto* node = new RouteNode;
        // The factory has to fill in owner and line itself; the node jumps through its group, and
        // the line is where the lexer stands at that moment.
        node->m_owner = this;
        node->m_line = static_cast<uint16_t>(LexLine());
        return node;
    }
};

TEST_F(DemoData, EachRouteTellsWhatItsChoicesChose)
{
    const std::string iv = Read(script_.get(), u"iv.txt");
    const std::string start = Read(script_.get(), u"_start.txt");
    auto passes = [](const RoutePlan& route, const char16_t* label) {
        return std::find(route.labels.begin(), route.labels.end(), label) != route.labels.end();
    };
    // The buttons each evening offers: the cafe joins A and B, running home joins C and D.
    const std::vector<int> offered[3] = {{5, 3, 4}, {1, 2, 6}, {1, 2, 3, 4}};
    // Counts the plans actually run: 3 + 3 + 4 buttons make 10, checked at the end.
    int routes = 0;
    for (int choice = 0; choice < 3; ++choice)
        for (int button : offered[choice]) {
            SCOPED_TRACE(testing::Message() << "choice " << choice << ", button " << button);
            RoutePlan route{choice, button, {}};
            RouteGroup group;
            // The script is compiled anew for each plan, so no route starts from nodes that an
            // earlier one has run.
            group.LoadIVTables(iv.data(), iv.size(), u"iv.txt");
            group.Compile(start.data(), start.size(), u"_start.txt");
            // Script variables and the random generator start from the same state for each plan.
            // Otherwise a route's jumps could depend on the routes run before it.
            LiveVariables.Clear();
            ResetRandForTesting();
            plannedRoute = &route;
            EXPECT_EQ(group.Run(ScriptStateGroup::FromStart), 0);
            // Cleared at once, so that the global does not keep the address of a plan that goes
            // out of scope at the end of this round.
            plannedRoute = nullptr;
            ++routes;
            ASSERT_FALSE(route.labels.empty());
            // Buttons A, B and AB. Each of the checks below compares in both directions, so a
            // scene missing from its route fails as well as one that turns up on a wrong route.
            const bool company = button == 1 || button == 2 || button == 5;
            // Company walks home under the umbrella; a walk alone never meets it.
            EXPECT_EQ(passes(route, u"SCENE01"), company);
            EXPECT_EQ(passes(route, u"IVG_LOW"), !company);
            // The umbrella scene remembers the evening before.
            if (company) {
                EXPECT_EQ(passes(route, u"SC01_RAN"), choice == 1);
            }
            // The cafe's smell only after an evening in the cafe.
            if (passes(route, u"R_C2")) {
                // This holds in one direction only: the label requires the cafe, but an evening in
                // the cafe need not lead to it.
                EXPECT_EQ(choice, 0);
            }
            // An ending is logged last, so this shows that the run reached one and did not stop
            // somewhere in between.
            EXPECT_TRUE(route.labels.back() == u"END" || route.labels.back() == u"END1");
        }
    EXPECT_EQ(routes, 10);
    LiveVariables.Clear();
    ResetRandForTesting();
}

TEST_F(DemoData, AlbumAndReplayPagesHoldTheirLooksAndEntries)
{
    std::unique_ptr<XML::Element> config = LoadConfig(script_.get());
    ASSERT_TRUE(config);
    Story story(script_.get());
    // The config element of a screen, the start of its page pictures' names and its thumbnail
    // sheet. One loop then checks album and replay alike.
    struct Screen {
        const char16_t* element;
        const char* page;
        const char* sheet;
    };
    for (const Screen& screen : {Screen{u"cgalbum", "title/cg_p", "title/cg_thumb1"},
                                 Screen{u"sceneplay", "title/s_p", "title/s_thumb1"}}) {
        SCOPED_TRACE(Ascii(screen.element));
        const XML::Element* layout = config->FindChild(screen.element);
        ASSERT_TRUE(layout);
        // A missing attribute gives an empty list, on which at(0) throws; the test then fails at
        // this point and does not go on with a made-up size.
        const int width = Numbers(*layout, u"width").at(0), height = Numbers(*layout, u"height").at(0);
        const std::vector<int> thumbsize = Numbers(*layout, u"thumbsize");
        ASSERT_EQ(thumbsize.size(), 2u);
        std::vector<const XML::Element*> pages = layout->GetChildren(u"page");
        ASSERT_FALSE(pages.empty());
        int total = 0;
        for (size_t p = 0; p < pages.size(); ++p) {
            // Pages count from 1 in file names: the album's first page is "title/cg_p1".
            SurfacePtr picture = Decode(script_.get(), PicturePath(script_.get(), screen.page + std::to_string(p + 1)));
            ASSERT_TRUE(picture) << "page " << p + 1;
            EXPECT_GE(picture->GetWidth(), 800);
            for (const char16_t* button : {u"exit", u"prev", u"next"}) {
                // Eight numbers a button: x, y, width and height on the screen, then the corner of
                // each of its two looks in the page picture.
                std::vector<int> b = Numbers(*layout, button);
                ASSERT_EQ(b.size(), 8u) << Ascii(button);
                EXPECT_LE(b[0] + b[2], 800);
                EXPECT_LE(b[1] + b[3], 600);
                for (int look = 0; look < 2; ++look) {
                    // Look 0 has its corner in b[4] and b[5], look 1 in b[6] and b[7]. Both have
                    // the size from b[2] and b[3] and are measured against the picture, which may
                    // be larger than the screen.
                    EXPECT_LE(b[4 + 2 * look] + b[2], picture->GetWidth());
                    EXPECT_LE(b[5 + 2 * look] + b[3], picture->GetHeight());
                }
                EXPECT_TRUE(CellsDiffer(*picture, b[4], b[5], b[6], b[7], b[2], b[3])) << Ascii(button);
            }
            // Only cg elements on a page: the thumbnails' rows count every child.
            for (const auto& child : pages[p]->m_children) {
                // Children of other kinds, such as text or comments, are passed over; only
                // elements must be cg.
                if (child->m_kind == XML::Element::KindElement) {
                    EXPECT_TRUE(child->m_name == u"cg");
                }
            }
            for (const XML::Element* cg : pages[p]->GetChildren(u"cg")) {
                // Counts on over all pages, because one sheet holds the thumbnails of the whole
                // screen.
                ++total;
                std::vector<int> pos = Numbers(*cg, u"pos");
                ASSERT_EQ(pos.size(), 2u);
                EXPECT_LE(pos[0] + width, 800);
                EXPECT_LE(pos[1] + height, 600);
                const XML::Attribute* flag = cg->FindAttribute(u"flag");
                ASSERT_TRUE(flag);
                // Through string_view, so that the characters are compared; two plain pointers
                // would compare addresses.
                if (screen.element == std::u16string_view(u"sceneplay")) {
                    // A scene's flag is the label it replays from.
                    EXPECT_TRUE(story.Reaches(flag->second.c_str()));
                } else {
                    // Every code of the list on one line, each with its pictures.
                    std::stringstream codes(Ascii(cg->GetText()));
                    std::string code;
                    int count = 0;
                    while (std::getline(codes, code, ',')) {
                        ++count;
                        // The pieces are not trimmed: a space or line break after a comma makes
                        // the code too long, GrpPictures gives no names and the check below fails.
                        std::vector<std::string> names = GrpPictures(code);
                        EXPECT_FALSE(names.empty()) << code;
                        for (const std::string& name : names)
                            EXPECT_FALSE(PicturePath(script_.get(), name).empty()) << name;
                    }
                    EXPECT_GT(count, 0);
                }
            }
        }
        // Rows of the sheet: one an entry and one more for the locked look, two columns.
        SurfacePtr sheet = Decode(script_.get(), PicturePath(script_.get(), screen.sheet));
        ASSERT_TRUE(sheet);
        EXPECT_GE(sheet->GetWidth(), thumbsize[0] + width);
        // Entries take rows 0 to total - 1 and the locked look row total, which needs only the
        // picture's height. For instance, 12 entries in rows of 80 with pictures 72 high need 12 *
        // 80 + 72 = 1032.
        EXPECT_GE(sheet->GetHeight(), total * thumbsize[1] + height);
    }
}

TEST_F(DemoData, EveryPictureDecodes)
{
    // Unset in a normal run. When it names a folder, each decoded picture and two composed screens
    // are written there.
    const char* dump = std::getenv("MORUN_DEMO_PNG_DIR");
    std::set<std::string> baseNames;
    int pictures = 0;
    for (IArchive* archive : {system_.get(), script_.get()})
        for (const std::string& path : Files(archive)) {
            if (!(EndsWith(path, ".jpg") || EndsWith(path, ".png") || EndsWith(path, ".bmp") || EndsWith(path, ".tif")))
                continue;
            SCOPED_TRACE(path);
            ++pictures;
            // One file a base name: the loader takes the first extension it finds.
            EXPECT_TRUE(baseNames.insert(path.substr(0, path.size() - 4)).second);
            // Cutting four characters above takes off the extension, as each of the accepted ones
            // is that long. The set of base names is shared by both archives, so the same name in
            // both fails too.
            SurfacePtr surface = Decode(archive, path);
            ASSERT_TRUE(surface);
            EXPECT_GT(surface->GetWidth(), 0);
            EXPECT_GT(surface->GetHeight(), 0);
            if (dump)
                WritePng(*surface, std::filesystem::path(dump) / (path.substr(0, path.size() - 4) + ".png"));
        }
    EXPECT_GT(pictures, 40);
    if (!dump)
        return;
    // Two screens put together from the cells at the places the game uses, for looking at.
    std::string text = Read(script_.get(), u"config.xml");
    // Fills the menu origin and the character positions that the composed screens are drawn with.
    LoadSystemConfigFromText(text.data(), text.size());
    auto picture = [this](const char* name) { return Decode(script_.get(), PicturePath(script_.get(), name)); };
    SurfacePtr title = picture("title/title");
    SurfacePtr screen = NewSurface();
    ASSERT_TRUE(screen->Create(800, 600));
    Over(*screen, *title, 0, 0, 800, 600, 0, 0);
    // The second button is taken from the rows at 896, the look under the mouse, and the others
    // from 608, so that both looks appear in one picture.
    for (int i = 0; i < 6; ++i)
        Over(*screen, *title, 0, (i == 1 ? 896 : 608) + 48 * i, 248, 40, TitleMenuOrigin.x, TitleMenuOrigin.y + 48 * i);
    WritePng(*screen, std::filesystem::path(dump) / "preview/title_screen.png");
    // A story page: CHR A030101 and CHL B000102 under the message window in the default colour
    // (64, 64, 240) and opacity 160, its side buttons dim, the click icon.
    SurfacePtr parts = Decode(system_.get(), PicturePath(system_.get(), "SYSTEM"));
    ASSERT_TRUE(screen->Create(800, 600));
    // Drawn back to front: the background, then each figure's body before its face.
    for (const char* name : {"H030000", "A000100", "A000001", "B000100", "B000002"}) {
        SurfacePtr layer = picture(name);
        // The first letter picks the place: A stands at the first CHR position, B at the first CHL
        // position, and the background at the left edge.
        int x = name[0] == 'A' ? ChrPositions[0].x : name[0] == 'B' ? ChlPositions[0].x : 0;
        Over(*screen, *layer, 0, 0, layer->GetWidth(), layer->GetHeight(), x, 0);
    }
    Over(*screen, *parts, 0, 40, 800, 200, 0, 400, 160, 0x4040F0);
    // The first button is drawn at full level and the other four at 128. The window starts at y =
    // 400, so 440 is 40 down inside it.
    for (int i = 0; i < 5; ++i)
        Over(*screen, *parts, 752, 288 + 24 * i, 48, 24, 752, 440 + 24 * i, i == 0 ? 255 : 128);
    Over(*screen, *parts, 752, 408, 24, 24, 752, 560);
    // A three-way choice frame above it.
    Over(*screen, *parts, 72, 240, 584, 124, 108, 148, 128);
    WritePng(*screen, std::filesystem::path(dump) / "preview/story_page.png");
}

TEST_F(DemoData, EveryOggDecodesAndTheWaveFilesArePcm)
{
    int streams = 0;
    for (const std::string& path : Files(sound_.get())) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(EndsWith(path, ".ogg"));
        std::string bytes = Read(sound_.get(), Utf8ToUtf16(path));
        // A read position over the entry's bytes, standing in for a file. It points at the string,
        // so both have to stay in place until ov_clear.
        struct Memory {
            const std::string* bytes;
            size_t at = 0;
        } memory{&bytes};
        // Zeroed, so the close callback stays null and the library leaves the source alone when
        // the stream is cleared.
        ov_callbacks callbacks {};
        callbacks.read_func = [](void* out, size_t size, size_t count, void* source) -> size_t {
            Memory* m = static_cast<Memory*>(source);
            // Never reads past the end: the last read gives what is left and the one after it 0,
            // which the decoder takes as the end of the file.
            size_t n = std::min(size * count, m->bytes->size() - m->at);
            std::memcpy(out, m->bytes->data() + m->at, n);
            m->at += n;
            // The result counts items, as fread does, not bytes; a size of 0 is caught so as not
            // to divide by it.
            return size ? n / size : 0;
        };
        // Seekable, as the game's decoder is, so that the whole length is known.
        callbacks.seek_func = [](void* source, ogg_int64_t offset, int whence) -> int {
            Memory* m = static_cast<Memory*>(source);
            ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(m->at) : ogg_int64_t(m->bytes->size());
            // A target outside the data is refused and the position kept. The end itself is
            // allowed, because the library seeks there to learn the length.
            if (base + offset < 0 || base + offset > ogg_int64_t(m->bytes->size()))
                return -1;
            m->at = size_t(base + offset);
            return 0;
        };
        callbacks.tell_func = [](void* source) -> long { return long(static_cast<Memory*>(source)->at); };
        OggVorbis_File file;
        ASSERT_EQ(ov_open_callbacks(&memory, &file, nullptr, 0, callbacks), 0);
        vorbis_info* info = ov_info(&file, -1);
        EXPECT_TRUE(info->rate == 44100 || info->rate == 22050);
        EXPECT_TRUE(info->channels == 1 || info->channels == 2);
        const ogg_int64_t total = ov_pcm_total(&file, -1);
        // Longer than a quarter of a second: at 44100 Hz that is more than 11025 frames.
        EXPECT_GT(total, info->rate / 4);
        // Decode it all and look for sound in it.
        char buffer[8192];
        int section = 0;
        ogg_int64_t frames = 0;
        int peak = 0;
        // Asks for little-endian, 16-bit, signed samples. The loop stops at the end (0) and at an
        // error (negative); an error in the middle then shows as fewer frames than the total.
        for (long n; (n = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section)) > 0;) {
            // Bytes to frames: 4096 bytes in stereo are 4096 / 4 = 1024 frames.
            frames += n / (2 * info->channels);
            for (long i = 0; i + 1 < n; i += 2) {
                int16_t s;
                std::memcpy(&s, buffer + i, 2);
                // Widened to int first, since the lowest sample, -32768, has no positive
                // counterpart in 16 bits.
                peak = std::max(peak, std::abs(int(s)));
            }
        }
        EXPECT_EQ(frames, total);
        EXPECT_GT(peak, 3000);
        // Releases the decoder's memory while the bytes it read from still exist.
        ov_clear(&file);
        ++streams;
    }
    EXPECT_GT(streams, 20);

    for (const char16_t* name : {u"SUBMIT.WAV", u"CANCEL.WAV"}) {
        std::string wave = Read(system_.get(), name);
        ASSERT_GT(wave.size(), 44u);
        EXPECT_EQ(wave.substr(0, 4), "RIFF");
        EXPECT_EQ(wave.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(wave[20], 1);   // PCM
        EXPECT_EQ(wave[34], 16);  // bits
        uint32_t dataSize;
        std::memcpy(&dataSize, wave.data() + 40, 4);
        // The data length has to account for everything after the 44-byte header, so a cut-off
        // file or a further chunk behind the samples fails.
        EXPECT_EQ(dataSize + 44, wave.size());
    }
}

TEST_F(DemoData, EveryPictureAndSoundTheGameNamesExists)
{
    Story story(script_.get());
    // Starts with fixed names and grows by what the script's commands name. As a set it checks
    // each picture once, however often the story shows it.
    std::set<std::string> pictures = {"brand", "title/title", "title/backlogface", "title/rm_parts", "title/cg_thumb1",
                                      "title/s_thumb1", "select/selbg", "turnbg"};
    for (int i = 1; i <= 4; ++i)
        pictures.insert("title/rm_base" + std::to_string(i));
    std::set<std::string> sounds = {"voice/V_TEST", "se/INS02"};
    for (const ScriptStateNode* node : story.nodes) {
        // Commands without operands have a null first parameter, which becomes an empty string.
        const std::string operand = node->Param(0) ? Ascii(node->Param(0)) : std::string();
        switch (node->m_kind) {
        case CommandGRP:
            // BLACK and WHITE are words and not picture codes, so no file is looked for.
            if (operand != "BLACK" && operand != "WHITE")
                for (const std::string& name : GrpPictures(operand))
                    pictures.insert(name);
            break;
        case CommandCHR:
        case CommandCHL:
            EXPECT_EQ(operand.size(), 7u) << operand;
            for (const std::string& name : CharacterPictures(operand))
                pictures.insert(name);
            break;
        case CommandSSL:
            // One turn selection needs all six buttons in both looks, twelve pictures.
            for (const char* button : {"A", "B", "C", "D", "AB", "CD"})
                for (const char* look : {"_0", "_1"})
                    pictures.insert(std::string("select/SEL_") + button + look);
            break;
        case CommandWAV:
            if (operand != "00")
                sounds.insert("bgm/" + operand);
            break;
        case CommandVOI: sounds.insert("voice/" + operand); break;
        case CommandS1A:
        case CommandS1B:
        case CommandS2A:
        case CommandS2B: sounds.insert("se/" + operand); break;
        default: break;
        }
    }
    for (const std::string& name : pictures)
        EXPECT_FALSE(PicturePath(script_.get(), name).empty()) << name;
    for (const std::string& name : sounds)
        EXPECT_TRUE(ResourceExists(sound_.get(), Utf8ToUtf16(name + ".ogg").c_str())) << name;
    EXPECT_FALSE(PicturePath(system_.get(), "SYSTEM").empty());

    // The turn selection's buttons: single places 170 wide, pairs 356, all 300 high.
    for (const char* button : {"A", "B", "C", "D", "AB", "CD"}) {
        SurfacePtr surface = Decode(script_.get(), PicturePath(script_.get(), std::string("select/SEL_") + button + "_0"));
        ASSERT_TRUE(surface) << button;
        // A pair is as wide as two single places and 16 pixels between them: 2 * 170 + 16 = 356.
        EXPECT_EQ(surface->GetWidth(), std::strlen(button) == 1 ? 170 : 356) << button;
        EXPECT_EQ(surface->GetHeight(), 300) << button;
    }

    // Every voice has a backlog face: the face whose key is the voice's first letter.
    std::unique_ptr<XML::Element> config = LoadConfig(script_.get());
    ASSERT_TRUE(config);
    // Face number by upper-case key. The voice's first letter is looked up below as it stands, so
    // voice names have to start with a capital.
    std::map<char16_t, int> faces;
    for (const XML::Element* face : config->FindChild(u"system")->FindChild(u"backlog")->GetChildren(u"face"))
        faces[AsciiUpper16(face->FindAttribute(u"chr")->second.at(0))] = std::atoi(Ascii(face->FindAttribute(u"number")->second).c_str());
    int most = 0;
    for (const auto& [key, number] : faces) {
        EXPECT_GE(number, 0);
        // Becomes the highest number plus one, the count of 48-pixel cells the strip needs: a
        // highest number of 5 asks for a width of 288.
        most = std::max(most, number + 1);
    }
    for (const ScriptStateNode* node : story.OfKind(CommandVOI))
        EXPECT_TRUE(faces.count(node->Param(0)[0])) << Ascii(node->Param(0));
    SurfacePtr strip = Decode(script_.get(), PicturePath(script_.get(), "title/backlogface"));
    ASSERT_TRUE(strip);
    EXPECT_GE(strip->GetWidth(), 48 * most);
    EXPECT_GE(strip->GetHeight(), 48);
}

TEST_F(DemoData, TitleAndSystemPicturesHoldTheirCells)
{
    std::string text = Read(script_.get(), u"config.xml");
    // Needed for TitleMenuOrigin, which is read below to find the background behind the menu.
    LoadSystemConfigFromText(text.data(), text.size());
    SurfacePtr title = Decode(script_.get(), PicturePath(script_.get(), "title/title"));
    ASSERT_TRUE(title);
    ASSERT_GE(title->GetWidth(), 800);
    // The last row ends at 896 + 48 * 5 + 40 = 1176. The check is fatal, because the cells are
    // read without a range check.
    ASSERT_GE(title->GetHeight(), 1176);
    // Title buttons at x 0, the settings popup's at x 256 and the extras' at x 512: rows of 48
    // from 608 (normal) and 896 (under the mouse).
    struct Column {
        // Left edge of a column of buttons in the title picture, with the rows that are filled in
        // it.
        int x;
        std::vector<int> rows;
    };
    for (const Column& column : {Column{0, {0, 1, 2, 3, 4, 5}}, Column{256, {0, 1, 2, 5}}, Column{512, {0, 1, 5}}})
        for (int row : column.rows) {
            SCOPED_TRACE(testing::Message() << "x " << column.x << " row " << row);
            CellStats normal = StatsOf(*title, column.x, 608 + 48 * row, 248, 40);
            CellStats hover = StatsOf(*title, column.x, 896 + 48 * row, 248, 40);
            // Title buttons have to be solid throughout, unlike most cells of the parts picture,
            // which take their shape from alpha.
            EXPECT_EQ(normal.opaque, normal.pixels);
            EXPECT_EQ(hover.opaque, hover.pixels);
            EXPECT_TRUE(CellsDiffer(*title, column.x, 608 + 48 * row, column.x, 896 + 48 * row, 248, 40));
        }
    // The background under the menu has the colour of the cells' corners, so buttons sit flush.
    Pixel corner = At(*title, 0, 608), behind = At(*title, TitleMenuOrigin.x, TitleMenuOrigin.y);
    EXPECT_EQ(std::memcmp(&corner, &behind, 4), 0);

    SurfacePtr parts = Decode(system_.get(), PicturePath(system_.get(), "SYSTEM"));
    ASSERT_TRUE(parts);
    ASSERT_GE(parts->GetWidth(), 800);
    // The backlog track reaches lowest: 240 + 568 = 808.
    ASSERT_GE(parts->GetHeight(), 808);
    // A named rectangle of the parts picture. Several share a corner on purpose: the choice frames
    // and the notice start at the same point and differ in height.
    struct Cell {
        const char* what;
        int x, y, w, h;
        bool someTransparent;  // drawn with source alpha: its shape comes from its alpha
    };
    static const Cell cells[] = {
        {"message frame", 0, 40, 800, 200, true},
        {"one choice", 72, 240, 584, 40, true},
        {"two choices", 72, 240, 584, 82, true},
        {"three choices", 72, 240, 584, 124, true},
        {"notice", 72, 240, 584, 42, true},
        {"backlog button", 752, 288, 48, 24, true},
        {"skip button", 752, 312, 48, 24, true},
        {"auto button", 752, 336, 48, 24, true},
        {"quick save button", 752, 360, 48, 24, true},
        {"quick load button", 752, 384, 48, 24, true},
        {"click icon", 752, 408, 24, 24, true},
        {"backlog track", 0, 240, 32, 568, true},
        {"backlog thumb", 32, 240, 24, 32, false},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.what);
        CellStats stats = StatsOf(*parts, cell.x, cell.y, cell.w, cell.h);
        // More than a tenth of the cell needs some ink, so an empty or nearly empty cell fails
        // even where transparency is wanted.
        EXPECT_GT(stats.pixels - stats.transparent, stats.pixels / 10);
        if (cell.someTransparent) {
            EXPECT_GT(stats.transparent, 0);
        } else {
            EXPECT_EQ(stats.opaque, stats.pixels);
        }
    }
    // The message frame is white: the player's colour is ANDed into it.
    Pixel frame = At(*parts, 400, 140);
    // The AND of the three channels is 255 only when each of them is, so one comparison tests for
    // pure white.
    EXPECT_EQ(frame.r & frame.g & frame.b, 255);
    EXPECT_GT(frame.Opacity(), 0);
    // Each side button has its own label.
    for (int i = 0; i + 1 < 5; ++i)
        EXPECT_TRUE(CellsDiffer(*parts, 752, 288 + 24 * i, 752, 312 + 24 * i, 48, 24)) << i;
    // The side buttons and the click icon stand on the frame, none past its rounded edge: where
    // a look has ink, the frame (drawn from (0, 40) at the window's (0, 0)) has too.
    std::vector<std::pair<RECT, POINT>> onFrame;
    // Pairs each button's cell in the parts picture with its place in the window, using the game's
    // own table, so a button moved there is checked at its new place.
    for (const MessageButtonLayout& button : MessageButtonTable)
        onFrame.push_back({button.source, button.position});
    onFrame.push_back({MessageClickIconSource, MessageClickIconPosition});
    for (const auto& [source, at] : onFrame) {
        // Counts inked pixels that have nothing of the frame beneath them. For a cell placed at
        // (752, 40) in the window, the first pixel is held against the frame's at (752, 80), as
        // the frame starts at y = 40.
        int outside = 0;
        for (int y = source.top; y < source.bottom; ++y)
            for (int x = source.left; x < source.right; ++x)
                if (At(*parts, x, y).Opacity() > 0
                    && At(*parts, at.x + x - source.left, 40 + at.y + y - source.top).Opacity() == 0)
                    ++outside;
        EXPECT_EQ(outside, 0) << "the cell at (" << source.left << ", " << source.top << ")";
    }

    // The manual's buttons: 50x50 cells, normal at x 0 and highlighted at x 56.
    SurfacePtr manual = Decode(script_.get(), PicturePath(script_.get(), "title/rm_parts"));
    ASSERT_TRUE(manual);
    // The highlighted cells end at 56 + 50 = 106 across, and the third row at 112 + 50 = 162 down.
    ASSERT_GE(manual->GetWidth(), 106);
    ASSERT_GE(manual->GetHeight(), 162);
    for (int y : {0, 56, 112}) {
        // Of the 2500 pixels in a cell more than 1000 have to be solid, so a faint or empty button
        // fails.
        EXPECT_GT(StatsOf(*manual, 0, y, 50, 50).opaque, 1000) << y;
        EXPECT_TRUE(CellsDiffer(*manual, 0, y, 56, y, 50, 50)) << y;
    }
}

} // namespace
