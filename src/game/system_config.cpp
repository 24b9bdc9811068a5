/*
 * Fetches config.xml from the script archive, parses it and copies the values below its "system"
 * element into globals and CommonData. LoadSystemConfig holds the raw bytes,
 * LoadSystemConfigFromText the parsed tree, and ReadSystem walks that tree. Values are stored as
 * they are read, so an exception halfway leaves the earlier ones already replaced. ScriptArchive
 * has to be open before LoadSystemConfig runs.
 */
#include "game/system_config.h"

#include "game/common_data.h"
#include "game/globals.h"
#include "game/settings.h"
#include "lib/archive.h"
#include "lib/exception.h"
#include "lib/xml.h"
#include "platform/text.h"

#include <cstdlib>
#include <iterator>
#include <memory>

POINT TitleMenuOrigin = {0, 0};
int32_t EndingStillCount = 0;
std::u16string TitleBgm;
std::u16string CgModeBgm;
std::vector<CharPosEntry> ChrPositions;
std::vector<CharPosEntry> ChlPositions;

namespace {

constexpr const char16_t* Source = u"game/system_config";

// The result points into the parsed tree and dies with it. path serves only the error message, so
// it must be kept in step with name by hand.
const XML::Element& RequireChild(const XML::Element& parent, const char16_t* name, const char16_t* path)
{
    const XML::Element* child = parent.FindChild(name);
    if (!child)
        RaiseException(Source, __LINE__, 0, u"config.xml: element '%s' not found", path);
    return *child;
}

const std::u16string& RequireAttribute(const XML::Element& element, const char16_t* name, const char16_t* path)
{
    const XML::Attribute* attribute = element.FindAttribute(name);
    if (!attribute)
        RaiseException(Source, __LINE__, 0, u"config.xml: attribute '%s' of element '%s' not found", name, path);
    return attribute->second;
}

void ReadPositions(const XML::Element& system, const char16_t* name, const char16_t* path,
                   const char16_t* posPath, std::vector<CharPosEntry>& list)
{
    const XML::Element& holder = RequireChild(system, name, path);
    // Found before the list is cleared: a missing holder raises with the old positions intact, and
    // a second load replaces entries instead of adding to them.
    list.clear();
    for (const XML::Element* pos : holder.GetChildren(u"pos"))
        list.push_back(MakeCharPosEntry(RequireAttribute(*pos, u"name", posPath), RequireAttribute(*pos, u"x", posPath)));
}

void ReadSystem(const XML::Element& root)
{
    const XML::Element& system = RequireChild(root, u"system", u"system");

    const XML::Element& name = RequireChild(system, u"name", u"system/name");
    const std::u16string& first = RequireAttribute(name, u"first", u"system/name");
    const std::u16string& last = RequireAttribute(name, u"last", u"system/name");
    CopyToField(CommonData.familyName, std::size(CommonData.familyName), first);
    CopyToField(CommonData.givenName, std::size(CommonData.givenName), last);

    const XML::Element& title = RequireChild(system, u"title", u"system/title");
    // Starts from the present origin, so a number that the scan does not store keeps its old
    // value.
    int32_t origin[2] = {TitleMenuOrigin.x, TitleMenuOrigin.y};
    ScanDecimalList(RequireAttribute(title, u"menu", u"system/title").c_str(), origin, 2);
    TitleMenuOrigin = {origin[0], origin[1]};

    const XML::Element& ending = RequireChild(system, u"ending", u"system/ending");
    ScanDecimalList(RequireAttribute(ending, u"credit", u"system/ending").c_str(), &EndingStillCount, 1);

    // Each bgm element needs a mode, even one that is then ignored. When a mode occurs twice, the
    // later element wins.
    for (const XML::Element* bgm : system.GetChildren(u"bgm")) {
        // The name matters only for the two modes the game plays.
        const std::u16string& mode = RequireAttribute(*bgm, u"mode", u"system/bgm");
        if (mode == u"title")
            TitleBgm = RequireAttribute(*bgm, u"name", u"system/bgm");
        else if (mode == u"cgmode")
            CgModeBgm = RequireAttribute(*bgm, u"name", u"system/bgm");
    }

    ReadPositions(system, u"chr", u"system/chr", u"system/chr/pos", ChrPositions);
    ReadPositions(system, u"chl", u"system/chl", u"system/chl/pos", ChlPositions);
}

} // namespace

// Only the first unit of the name counts: "b" with x "320" gives {'B', 320}, and so would "bob".
// An empty name gives key 0.
CharPosEntry MakeCharPosEntry(const std::u16string& name, const std::u16string& x)
{
    // Letters fold by the fixed ASCII rule, never by the process locale.
    char16_t key = name.empty() ? 0 : AsciiUpper16(name[0]);
    return {key, WideAtoi(x.c_str())};
}

void LoadSystemConfigFromText(const void* bytes, size_t size)
{
    std::unique_ptr<XML::Element> root = XML::Load(bytes, size, XML::TrimTextFlag);
    if (!root)
        RaiseException(Source, __LINE__, 0, u"config.xml: the document does not parse");
    ReadSystem(*root);
}

void LoadSystemConfig()
{
    size_t size = 0;
    // A null ScriptArchive ends in the same error as a missing file.
    char* bytes = ScriptArchive ? ReadArchiveText(ScriptArchive, u"config.xml", nullptr, &size) : nullptr;
    if (!bytes)
        RaiseException(Source, __LINE__, 0, u"config.xml: file not found");
    // Frees the text also when parsing or reading raises.
    std::unique_ptr<char, decltype(&free)> owned(bytes, &free);
    LoadSystemConfigFromText(bytes, size);
}
