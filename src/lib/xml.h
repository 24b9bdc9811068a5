// A small XML reader: a push parser over UTF-16 characters and a tree builder on top of it.
// It accepts the subset the game's data files use and is lenient where those files are sloppy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace XML {

class IReader {
public:
    virtual ~IReader() = default;
    // The next UTF-16 character, or 0 at the end (and on every call after it).
    virtual char16_t ReadChar() = 0;
};

} // namespace XML

// Reads a byte buffer in code page 932; never reads past its end.
class CMemoryReaderSJIS final : public XML::IReader {
public:
    CMemoryReaderSJIS(const void* bytes, size_t size);
    char16_t ReadChar() override;

private:
    const uint8_t* m_current;
    size_t m_left;
};

namespace XML {

using Attribute = std::pair<std::u16string, std::u16string>;
using AttributeList = std::vector<Attribute>;

class Element {
public:
    static constexpr uint32_t KindElement = 0;
    static constexpr uint32_t KindText = 1;

    Element() = default;
    // Frees the subtree without recursion, so a deep document cannot exhaust the stack.
    ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // Names are matched exactly (case-sensitive); a null name finds nothing.
    const Element* FindChild(const char16_t* name) const;
    std::vector<const Element*> GetChildren(const char16_t* name) const;
    const Attribute* FindAttribute(const char16_t* name) const;
    // The texts of the text-node children, joined in order.
    std::u16string GetText() const;

    Element* m_parent = nullptr;
    uint32_t m_kind = KindElement;
    std::u16string m_name;
    AttributeList m_attributes;
    std::vector<std::unique_ptr<Element>> m_children;
    std::u16string m_text;
};

class Parser;

// Each callback returns true to go on, false to stop the parse; a null slot is skipped.
// StartElement may move the attributes out of the list.
struct Handler {
    bool (*StartDocument)(Parser* parser, void* user);
    bool (*Text)(Parser* parser, void* user, const std::u16string& text);
    bool (*StartElement)(Parser* parser, void* user, const std::u16string& name, AttributeList& attributes);
    bool (*EndElement)(Parser* parser, void* user, const std::u16string& name);
    bool (*Comment)(Parser* parser, void* user, const std::u16string& text);

    // The tree builder behind Load; user is its state.
    static bool OnText(Parser* parser, void* user, const std::u16string& text);
    static bool OnStartElement(Parser* parser, void* user, const std::u16string& name, AttributeList& attributes);
    static bool OnEndElement(Parser* parser, void* user, const std::u16string& name);
};

// Flags bit 0: each text line is trimmed and the non-empty lines are joined by LF.
constexpr uint32_t TrimTextFlag = 1;

enum ParseResult : int {
    ParseDone = 0,        // read to the end with every element closed
    ParseStopped = 1,     // a callback returned false
    ParseSyntaxError = 2, // bad syntax, or the text ended with elements still open
};

class Parser {
public:
    Parser();
    int Parse(IReader* reader, const Handler* handler, void* user, uint32_t flags);

    // Exposed for the callbacks and the tests; the parse keeps its state here.
    char16_t GetChar();
    void UngetChar(char16_t c);
    void SkipSpaces();
    std::u16string ReadName();
    void AddEntity(const std::u16string& name, const std::u16string& value);
    const std::u16string& LookupEntity(const std::u16string& name) const;

private:
    enum class Mode { Content, Tag, DocumentType };

    bool ReadQuoted(char16_t quote, std::u16string& out);
    bool ReadEntityReference(std::u16string& out);
    void FlushLine(bool atLineEnd, uint32_t flags);
    int ParseTag();
    int ParseStartTag();
    int ParseDocumentType();

    IReader* m_reader = nullptr;
    const Handler* m_handler = nullptr;
    void* m_user = nullptr;
    std::vector<char16_t> m_pushedBack;
    std::unordered_map<std::u16string, std::u16string> m_entities;
    std::u16string m_line;
    std::u16string m_gathered;
    bool m_elementSeen = false;
    int64_t m_depth = 0;
    // Units that entity references added beyond their own length; bounded against expansion bombs.
    size_t m_expansion = 0;
};

// Trims leading and trailing space, tab and LF (CR is kept).
std::u16string TrimText(const std::u16string& text);

// Parses a code page 932 document; null after any failure (the partial tree is freed).
std::unique_ptr<Element> Load(const void* bytes, size_t size, uint32_t flags);

} // namespace XML
