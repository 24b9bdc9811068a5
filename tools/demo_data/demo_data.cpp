// demo_data: writes the demo game into a data folder: system.saf (the parts picture and the
// system beeps), script.saf (scripts, config.xml and pictures) and sound.saf (music, effects
// and voices). Everything is made here by code and comes out byte for byte the same each run.
//
//   demo_data <output folder>
#include "encoders.h"
#include "pictures.h"
#include "sounds.h"
#include "texts.h"

#include "platform/text.h"
#include "saf_writer.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// The GUI and font libraries keep caches for the process's life.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6\nleak:libfontconfig\nleak:libdbus\n";
}

namespace {

using saf::Entry;

// Text for the game: code page 932 with CR LF line ends. A character the code page lacks would
// come out as '?', so it is refused.
std::string GameText(const char* utf8)
{
    std::string crlf;
    for (const char* p = utf8; *p; ++p) {
        if (*p == '\n')
            crlf += '\r';
        crlf += *p;
    }
    std::u16string wide = Utf8ToUtf16(crlf);
    std::string bytes = Utf16ToCp932(wide);
    if (Cp932ToUtf16(bytes) != wide)
        throw std::runtime_error("a text holds a character that code page 932 lacks");
    return bytes;
}

std::string Encode(const demo::Picture& picture)
{
    switch (picture.format) {
    case demo::Format::Png: return demo::EncodePng(picture.image, false);
    case demo::Format::PngAlpha: return demo::EncodePng(picture.image, true);
    case demo::Format::Jpeg: return demo::EncodeJpeg(picture.image);
    case demo::Format::Tiff: return demo::EncodeTiff(picture.image, false);
    case demo::Format::TiffAlpha: return demo::EncodeTiff(picture.image, true);
    case demo::Format::Bmp: return demo::EncodeBmp(picture.image, false);
    case demo::Format::BmpAlpha: return demo::EncodeBmp(picture.image, true);
    }
    return {};
}

// Files by their path inside the archive ("title/title.png"), folders made from the paths.
class Tree {
public:
    void Add(const std::string& path, std::string bytes) { files_[path] = std::move(bytes); }

    Entry Root() const
    {
        Entry root = Entry::Folder("", {});
        for (const auto& [path, bytes] : files_) {
            Entry* folder = &root;
            size_t start = 0;
            for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
                std::string name = path.substr(start, slash - start);
                Entry* found = nullptr;
                for (Entry& child : folder->children)
                    if (child.folder && child.name == name)
                        found = &child;
                if (!found) {
                    folder->children.push_back(Entry::Folder(name, {}));
                    found = &folder->children.back();
                }
                folder = found;
            }
            folder->children.push_back(Entry::File(path.substr(start), bytes));
        }
        return root;
    }

private:
    std::map<std::string, std::string> files_;  // sorted, so the index comes out the same
};

uint32_t SerialOf(const std::string& name)
{
    uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

void AddOgg(Tree& tree, const std::string& path, const demo::Sound& sound)
{
    tree.Add(path, demo::EncodeOgg(sound, SerialOf(path)));
}

struct VoiceLine {
    const char* name;
    int syllables;
};

void Write(const Tree& tree, const saf::PackOptions& options, const std::filesystem::path& path)
{
    std::string error;
    if (!saf::WriteArchive(tree.Root(), options, path.string(), &error))
        throw std::runtime_error(path.string() + ": " + error);
}

void Generate(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);

    Tree system;
    demo::Picture parts = demo::SystemPicture();
    system.Add(parts.path, Encode(parts));
    system.Add("SUBMIT.WAV", demo::EncodeWave(demo::MakeBeep(880.0f, 1320.0f)));
    system.Add("CANCEL.WAV", demo::EncodeWave(demo::MakeBeep(660.0f, 440.0f)));
    saf::PackOptions systemOptions;
    systemOptions.compression = saf::Compression::Lzss;
    Write(system, systemOptions, folder / "system.saf");

    Tree script;
    script.Add("_start.txt", GameText(demo::StartScript));
    script.Add("iv.txt", GameText(demo::IvTables));
    script.Add("config.xml", GameText(demo::ConfigXml));
    for (const demo::Picture& picture : demo::ScriptPictures())
        script.Add(picture.path, Encode(picture));
    saf::PackOptions scriptOptions;
    scriptOptions.scramble = true;
    scriptOptions.compression = saf::Compression::Zlib;
    Write(script, scriptOptions, folder / "script.saf");

    Tree sound;
    AddOgg(sound, "bgm/TITLE.ogg", demo::MakeMusic(demo::Tune::Title));
    AddOgg(sound, "bgm/BGM01.ogg", demo::MakeMusic(demo::Tune::Daily));
    AddOgg(sound, "bgm/BGM02.ogg", demo::MakeMusic(demo::Tune::Evening));
    AddOgg(sound, "bgm/ALBUM.ogg", demo::MakeMusic(demo::Tune::Album));
    AddOgg(sound, "se/RAIN.ogg", demo::MakeEffect(demo::Effect::Rain));
    AddOgg(sound, "se/WIND.ogg", demo::MakeEffect(demo::Effect::Wind));
    AddOgg(sound, "se/DOOR.ogg", demo::MakeEffect(demo::Effect::Door));
    AddOgg(sound, "se/CHIME.ogg", demo::MakeEffect(demo::Effect::Chime));
    AddOgg(sound, "se/THUNDER.ogg", demo::MakeEffect(demo::Effect::Thunder));
    AddOgg(sound, "se/INS02.ogg", demo::MakeEffect(demo::Effect::Pon));
    // Voices start with their speaker's letter, which picks the backlog face.
    static const VoiceLine akane[] = {{"A001", 14}, {"A002", 16}, {"A003", 13}, {"A004", 12}, {"A005", 13},
                                      {"A006", 15}, {"A007", 12}, {"A008", 16}, {"A009", 15}, {"A010", 14}};
    static const VoiceLine aoi[] = {{"B001", 14}, {"B002", 10}, {"B003", 15}, {"B004", 14},
                                    {"B005", 13}, {"B006", 14}, {"B007", 11}};
    uint32_t seed = 1;
    for (const VoiceLine& line : akane)
        AddOgg(sound, std::string("voice/") + line.name + ".ogg", demo::MakeVoice(250.0f, line.syllables, seed++));
    for (const VoiceLine& line : aoi)
        AddOgg(sound, std::string("voice/") + line.name + ".ogg", demo::MakeVoice(310.0f, line.syllables, seed++));
    // The voice test of the sound settings.
    AddOgg(sound, "voice/V_TEST.ogg", demo::MakeVoice(280.0f, 8, seed++));
    // More of Akane's lines, on the seeds after the test voice's.
    static const VoiceLine akaneLater[] = {{"A011", 14}, {"A012", 18}, {"A013", 30}, {"A014", 18}};
    for (const VoiceLine& line : akaneLater)
        AddOgg(sound, std::string("voice/") + line.name + ".ogg", demo::MakeVoice(250.0f, line.syllables, seed++));
    saf::PackOptions soundOptions;
    soundOptions.version = 5;
    Write(sound, soundOptions, folder / "sound.saf");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_data <output folder>\n");
        return 2;
    }
    // Pictures are drawn with Qt's painter, which needs the font database but no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const QStringList families = QFontDatabase::families();
    for (const char* family : {demo::GothicFamily, demo::MinchoFamily, "IPAGothic"})
        if (!families.contains(QString::fromUtf8(family))) {
            std::fprintf(stderr, "demo_data: the font %s is not installed (fonts-ipafont-gothic, fonts-ipafont-mincho)\n",
                         family);
            return 1;
        }
    try {
        Generate(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo_data: %s\n", e.what());
        return 1;
    }
    return 0;
}
