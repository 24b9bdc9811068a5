/*
 * Turns code page 932 bytes into UTF-16 characters, parses them as XML one character at a time,
 * and reports what it finds through a table of callbacks. Parse switches between content, tag and
 * document type modes; the mode functions return either a negative value that picks the next mode
 * or a final result. Text moves from the current line into a gathered buffer and is reported at
 * the next "<". Load plugs in callbacks that build a tree, using a stack of open elements, and
 * gives the tree out only when the parse succeeds.
 */
#include "lib/xml.h"

#include "platform/text.h"

#include <string_view>

CMemoryReaderSJIS::CMemoryReaderSJIS(const void* bytes, size_t size)
    : m_current(static_cast<const uint8_t*>(bytes))
    , m_left(bytes ? size : 0)
{
}

// Decodes one character per call and moves past its one or two bytes. The end gives 0 without
// moving, so further calls give 0 again.
char16_t CMemoryReaderSJIS::ReadChar()
{
    if (m_left == 0)
        return 0;
    uint8_t first = *m_current;
    if (first < 0x80) {
        ++m_current;
        --m_left;
        return first;
    }
    // A lead byte takes its follower with it, unless it is the last byte of the data.
    size_t length = (IsLeadByte932(first) && m_left >= 2) ? 2 : 1;
    std::u16string wide = Cp932ToUtf16(std::string_view(reinterpret_cast<const char*>(m_current), length));
    m_current += length;
    m_left -= length;
    // Bytes that do not decode become a middle dot. Returning 0 instead would look like the end of
    // the data. Only the first UTF-16 unit of a decoded character is used.
    return wide.empty() ? u'\u30FB' : wide[0];
}

namespace XML {

namespace {

constexpr char16_t LF = u'\n';
constexpr char16_t CR = u'\r';

// Internal results: keep reading content, or enter the document type's internal subset.
constexpr int BackToContent = -1;
// Both internal results are negative, so they cannot collide with the ParseResult values 0 to 2
// that the mode functions return through the same int.
constexpr int EnterDocumentType = -2;

// Entity values may add at most this many units to a document, so that nested declarations
// cannot blow a small file up into gigabytes.
constexpr size_t MaxEntityExpansion = size_t(1) << 22;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == LF || c == CR; }

// Everything from U+0100 up counts, which lets Japanese names through. Hyphen, dot and U+0080 to
// U+00FF end a name: ReadName stops after "a" in "a-b".
bool IsNameChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':'
        || c >= 0x100;
}

bool Equals(const char16_t* a, const std::u16string& b) { return a && b == a; }

} // namespace

// Takes descendants apart with a list on the heap. For a chain a > b > c, b is moved into the
// list, then c is moved out of b before b dies, so each nested destructor finds no children left
// and the call depth stays constant.
Element::~Element()
{
    std::vector<std::unique_ptr<Element>> pending = std::move(m_children);
    while (!pending.empty()) {
        std::unique_ptr<Element> element = std::move(pending.back());
        pending.pop_back();
        for (auto& child : element->m_children)
            pending.push_back(std::move(child));
        element->m_children.clear();
    }
}

const Element* Element::FindChild(const char16_t* name) const
{
    for (const auto& child : m_children)
        if (Equals(name, child->m_name))
            return child.get();
    return nullptr;
}

std::vector<const Element*> Element::GetChildren(const char16_t* name) const
{
    std::vector<const Element*> found;
    for (const auto& child : m_children)
        if (Equals(name, child->m_name))
            found.push_back(child.get());
    return found;
}

const Attribute* Element::FindAttribute(const char16_t* name) const
{
    for (const auto& attribute : m_attributes)
        if (Equals(name, attribute.first))
            return &attribute;
    return nullptr;
}

// Looks at direct children only: for <a>x<b>y</b>z</a>, a gives "xz".
std::u16string Element::GetText() const
{
    std::u16string text;
    for (const auto& child : m_children)
        if (child->m_kind == KindText)
            text += child->m_text;
    return text;
}

std::u16string TrimText(const std::u16string& text)
{
    auto isTrimmed = [](char16_t c) { return c == u' ' || c == u'\t' || c == LF; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

Parser::Parser()
{
    // Saves early allocations only; the vector still grows if more is pushed back.
    m_pushedBack.reserve(10);
}

// Pushed-back characters come first, the latest one before the others. Fresh input has CR LF
// folded into one LF; a CR followed by something else is returned as CR, and the character read to
// find that out is pushed back.
char16_t Parser::GetChar()
{
    if (!m_pushedBack.empty()) {
        char16_t c = m_pushedBack.back();
        m_pushedBack.pop_back();
        return c;
    }
    char16_t c = m_reader->ReadChar();
    if (c == CR) {
        char16_t next = m_reader->ReadChar();
        if (next == LF)
            return LF;
        UngetChar(next);
    }
    return c;
}

void Parser::UngetChar(char16_t c)
{
    m_pushedBack.push_back(c);
}

void Parser::SkipSpaces()
{
    char16_t c;
    do
        c = GetChar();
    while (IsBlank(c));
    // The character that ended the run is pushed back even when it is the 0 of the end, so the
    // caller's next GetChar still sees it.
    UngetChar(c);
}

// Returns an empty name, with nothing consumed, when the next character cannot be part of a name.
// Callers use that as their syntax check.
std::u16string Parser::ReadName()
{
    std::u16string name;
    char16_t c;
    while (IsNameChar(c = GetChar()))
        name.push_back(c);
    UngetChar(c);
    return name;
}

void Parser::AddEntity(const std::u16string& name, const std::u16string& value)
{
    // emplace keeps an existing entry, so the first declaration of a name wins and a later one is
    // ignored.
    m_entities.emplace(name, value);
}

const std::u16string& Parser::LookupEntity(const std::u16string& name) const
{
    // Unknown names are not an error; they show up in the text as a question mark.
    static const std::u16string unknown = u"?";
    auto it = m_entities.find(name);
    return it == m_entities.end() ? unknown : it->second;
}

// After an ampersand: the name runs to ";" or the end of the text. False when the document's
// entity expansion grows beyond its bound.
bool Parser::ReadEntityReference(std::u16string& out)
{
    std::u16string name;
    char16_t c;
    // The closing 0 is consumed here, not pushed back. Callers still notice the end because the
    // reader must go on returning 0.
    while ((c = GetChar()) != 0 && c != u';')
        name.push_back(c);
    const std::u16string& value = LookupEntity(name);
    // The 2 stands for "&" and ";". A 100-unit value named "a" replaces 3 units and so adds 97 to
    // the total, while "&lt;" shrinks from 4 units to 1 and adds nothing.
    size_t referenceLength = name.size() + 2;
    if (value.size() > referenceLength) {
        m_expansion += value.size() - referenceLength;
        if (m_expansion > MaxEntityExpansion)
            return false;
    }
    // The value goes to the output and is not read again as input, so the "<" from "&lt;" stays
    // text and cannot open a tag.
    out += value;
    return true;
}

// Reads up to the closing quote, but a line break, a tab or the end of the text closes the value
// as well and still counts as success. False means only that entity expansion went over its bound.
bool Parser::ReadQuoted(char16_t quote, std::u16string& out)
{
    for (;;) {
        char16_t c = GetChar();
        if (c == quote || c == LF || c == CR || c == u'\t' || c == 0)
            return true;
        if (c == u'&') {
            if (!ReadEntityReference(out))
                return false;
            continue;
        }
        out.push_back(c);
    }
}

// Moves the current line into the gathered text; the caller clears m_line afterwards. With
// trimming, "  a ", an empty line and " b" become "a", LF, "b". Without it, a line keeps its
// blanks and its LF, but a line of nothing except blanks is dropped whole.
void Parser::FlushLine(bool atLineEnd, uint32_t flags)
{
    if (flags & TrimTextFlag) {
        std::u16string trimmed = TrimText(m_line);
        if (trimmed.empty())
            return;
        if (!m_gathered.empty())
            m_gathered.push_back(LF);
        m_gathered += trimmed;
        return;
    }
    if (atLineEnd)
        m_line.push_back(LF);
    for (char16_t c : m_line) {
        if (c != u' ' && c != u'\t' && c != LF) {
            m_gathered += m_line;
            return;
        }
    }
}

// Resets all state first, so one Parser can run several documents in turn. Reader, handler and
// user are borrowed and must outlive the call; a null handler becomes a table of empty slots,
// which spares the later code a null check.
int Parser::Parse(IReader* reader, const Handler* handler, void* user, uint32_t flags)
{
    static const Handler noCallbacks {};
    m_reader = reader;
    m_handler = handler ? handler : &noCallbacks;
    m_user = user;
    m_pushedBack.clear();
    m_entities.clear();
    m_line.clear();
    m_gathered.clear();
    m_elementSeen = false;
    m_depth = 0;
    m_expansion = 0;
    // These come before StartDocument and before the document's own declarations. As the first
    // entry wins, neither can redefine the five standard names, though the callback may add
    // others.
    AddEntity(u"lt", u"<");
    AddEntity(u"gt", u">");
    AddEntity(u"amp", u"&");
    AddEntity(u"quot", u"\"");
    AddEntity(u"apos", u"'");

    if (m_handler->StartDocument && !m_handler->StartDocument(this, m_user))
        return ParseStopped;

    Mode mode = Mode::Content;
    for (;;) {
        if (mode == Mode::DocumentType) {
            int result = ParseDocumentType();
            if (result == BackToContent)
                mode = Mode::Content;
            else if (result != EnterDocumentType)
                return result;
            continue;
        }
        if (mode == Mode::Tag) {
            int result = ParseTag();
            if (result == BackToContent)
                mode = Mode::Content;
            else if (result == EnterDocumentType)
                mode = Mode::DocumentType;
            else
                return result;
            continue;
        }

        char16_t c = GetChar();
        switch (c) {
        // Text after the last tag is discarded. Empty input also ends here with depth 0, and so
        // counts as done.
        case 0:
            m_line.clear();
            m_gathered.clear();
            return m_depth == 0 ? ParseDone : ParseSyntaxError;
        case u'&':
            if (!ReadEntityReference(m_line))
                return ParseSyntaxError;
            break;
        case LF:
            FlushLine(true, flags);
            m_line.clear();
            break;
        case u'<':
            FlushLine(false, flags);
            m_line.clear();
            // Text ahead of the first element is dropped. Since this runs at each "<" in content,
            // a comment or child element in the middle of a text splits it into separate Text
            // calls.
            if (m_elementSeen && !m_gathered.empty() && m_handler->Text && !m_handler->Text(this, m_user, m_gathered))
                return ParseStopped;
            m_gathered.clear();
            // Counts the "<" itself, and the tag code settles the balance: a start tag keeps the
            // 1, a comment or self-closing tag takes it back, and an end tag takes 2, its own and
            // its start tag's. So <a><b/></a> goes 1, 2, 1, 2, 0.
            ++m_depth;
            mode = Mode::Tag;
            break;
        default:
            m_line.push_back(c);
            break;
        }
    }
}

// After "<". Gives BackToContent, EnterDocumentType or a final result.
int Parser::ParseTag()
{
    char16_t c = GetChar();
    if (c == 0)
        return ParseSyntaxError;

    if (c == u'?') {
        // m_gathered is free for use as a buffer, because Parse has just reported and cleared the
        // text before this tag.
        m_gathered = u"<?";
        while ((c = GetChar()) != u'>') {
            if (c == 0)
                return ParseSyntaxError;
            m_gathered.push_back(c);
        }
        m_gathered.push_back(u'>');
        // Processing instructions are passed to the Comment callback with their delimiters, so a
        // handler can tell "<?" from "<!--". They end at the first ">".
        if (m_handler->Comment && !m_handler->Comment(this, m_user, m_gathered))
            return ParseStopped;
        m_gathered.clear();
        --m_depth;
        return BackToContent;
    }

    if (c == u'/') {
        SkipSpaces();
        std::u16string name = ReadName();
        if (name.empty() || GetChar() != u'>')
            return ParseSyntaxError;
        // The name is passed on but not compared with the element being closed; the depth count
        // alone decides whether the document is balanced.
        if (m_handler->EndElement && !m_handler->EndElement(this, m_user, name))
            return ParseStopped;
        // An end tag without an open element must not make the count forget a later open one.
        m_depth = m_depth >= 2 ? m_depth - 2 : 0;
        m_gathered.clear();
        return BackToContent;
    }

    if (c != u'!') {
        UngetChar(c);
        return ParseStartTag();
    }

    c = GetChar();
    if (c == u'-') {
        if (GetChar() != u'-')
            return ParseSyntaxError;
        m_gathered = u"<!--";
        for (;;) {
            c = GetChar();
            if (c == 0)
                return ParseSyntaxError;
            if (c != u'-') {
                m_gathered.push_back(c);
                continue;
            }
            char16_t next = GetChar();
            if (next != u'-') {
                m_gathered.push_back(u'-');
                UngetChar(next);
                continue;
            }
            // "--": the comment ends at ">"; further dashes still leave "--" pending.
            char16_t after;
            while ((after = GetChar()) == u'-')
                m_gathered.push_back(u'-');
            if (after == u'>')
                break;
            m_gathered.push_back(u'-');
            UngetChar(after);
        }
        m_gathered += u"-->";
        if (m_handler->Comment && !m_handler->Comment(this, m_user, m_gathered))
            return ParseStopped;
        m_gathered.clear();
        --m_depth;
        return BackToContent;
    }

    if (c == u'[') {
        if (ReadName() != u"CDATA" || GetChar() != u'[')
            return ParseSyntaxError;
        std::u16string section;
        for (;;) {
            c = GetChar();
            if (c == 0)
                return ParseSyntaxError;
            if (c == u'&') {
                // References are expanded inside these sections as well, so an ampersand here
                // starts a name that runs to the next ";".
                if (!ReadEntityReference(section))
                    return ParseSyntaxError;
                continue;
            }
            if (c != u']') {
                section.push_back(c);
                continue;
            }
            char16_t next = GetChar();
            if (next != u']') {
                section.push_back(u']');
                UngetChar(next);
                continue;
            }
            char16_t after;
            // Extra brackets belong to the text and the last two to the terminator: "a]]]>" yields
            // "a]".
            while ((after = GetChar()) == u']')
                section.push_back(u']');
            if (after == u'>')
                break;
            section += u"]]";
            UngetChar(after);
        }
        // The section goes out as its own Text call, past FlushLine, so it is neither trimmed nor
        // stripped of blank lines whatever the flags say.
        if (m_handler->Text && !m_handler->Text(this, m_user, section))
            return ParseStopped;
        m_gathered.clear();
        --m_depth;
        return BackToContent;
    }

    // Only a document type declaration with an internal subset is understood; any other
    // declaration would be misread as content, so it is refused.
    UngetChar(c);
    if (ReadName() != u"DOCTYPE")
        return ParseSyntaxError;
    SkipSpaces();
    if (ReadName().empty())
        return ParseSyntaxError;
    SkipSpaces();
    if (GetChar() != u'[')
        return ParseSyntaxError;
    // The "<" of the declaration stays counted in m_depth until ParseDocumentType meets the
    // closing "]>", so text that ends inside the subset is not taken as complete.
    return EnterDocumentType;
}

int Parser::ParseStartTag()
{
    SkipSpaces();
    std::u16string name = ReadName();
    if (name.empty())
        return ParseSyntaxError;
    // From here on Parse reports text. The flag stays set after the element closes, so text
    // between later top-level tags is reported too.
    m_elementSeen = true;
    AttributeList attributes;
    m_gathered.clear();
    for (;;) {
        SkipSpaces();
        char16_t c = GetChar();
        if (c == 0)
            return ParseSyntaxError;
        if (c == u'>') {
            if (m_handler->StartElement && !m_handler->StartElement(this, m_user, name, attributes))
                return ParseStopped;
            return BackToContent;
        }
        if (c == u'/') {
            if (GetChar() != u'>')
                return ParseSyntaxError;
            // A self-closing tag is reported as a start followed at once by an end, so handlers
            // need no special case for it and their stacks stay even.
            if (m_handler->StartElement && !m_handler->StartElement(this, m_user, name, attributes))
                return ParseStopped;
            if (m_handler->EndElement && !m_handler->EndElement(this, m_user, name))
                return ParseStopped;
            --m_depth;
            return BackToContent;
        }
        if (!IsNameChar(c))
            continue; // stray characters inside a tag are skipped
        // The first letter of the attribute name was read to classify it and must go back, or
        // ReadName would lose it.
        UngetChar(c);
        Attribute attribute;
        attribute.first = ReadName();
        SkipSpaces();
        if (GetChar() != u'=')
            return ParseSyntaxError;
        SkipSpaces();
        char16_t quote = GetChar();
        if (quote != u'"' && quote != u'\'')
            return ParseSyntaxError;
        if (!ReadQuoted(quote, attribute.second))
            return ParseSyntaxError;
        // Repeated names are all kept in document order; FindAttribute then returns the first.
        attributes.push_back(std::move(attribute));
    }
}

// Inside the "[...]" of a document type declaration; EnterDocumentType means stay here.
int Parser::ParseDocumentType()
{
    // Handles one declaration per call. Parse calls again for as long as EnterDocumentType comes
    // back, and "]>" leads back to content.
    SkipSpaces();
    char16_t c = GetChar();
    if (c == u']') {
        SkipSpaces();
        if (GetChar() != u'>')
            return ParseSyntaxError;
        m_gathered.clear();
        --m_depth;
        return BackToContent;
    }
    if (c != u'<' || GetChar() != u'!')
        return ParseSyntaxError;
    c = GetChar();
    if (c == u'-') {
        while ((c = GetChar()) != u'>')
            if (c == 0)
                return ParseSyntaxError;
        return EnterDocumentType;
    }
    UngetChar(c);
    if (ReadName() != u"ENTITY")
        return ParseSyntaxError;
    SkipSpaces();
    std::u16string name = ReadName();
    if (name.empty())
        return ParseSyntaxError;
    SkipSpaces();
    char16_t quote = GetChar();
    if (quote != u'"' && quote != u'\'')
        return ParseSyntaxError;
    std::u16string value;
    // References in the value are expanded now, so the stored text is flat. After a is declared as
    // "x", declaring b as "&a;&a;" stores "xx"; a name declared only later would be stored as "?".
    // This growth counts toward the expansion bound as well.
    if (!ReadQuoted(quote, value))
        return ParseSyntaxError;
    SkipSpaces();
    if (GetChar() != u'>')
        return ParseSyntaxError;
    AddEntity(name, value);
    return EnterDocumentType;
}

namespace {

// root owns the whole tree, while open holds plain pointers to the elements not yet closed,
// innermost last.
struct Builder {
    std::unique_ptr<Element> root;
    std::vector<Element*> open;
};

bool AcceptAll(Parser*, void*) { return true; }
bool IgnoreComment(Parser*, void*, const std::u16string&) { return true; }

} // namespace

bool Handler::OnStartElement(Parser*, void* user, const std::u16string& name, AttributeList& attributes)
{
    auto& builder = *static_cast<Builder*>(user);
    auto element = std::make_unique<Element>();
    element->m_kind = Element::KindElement;
    element->m_name = name;
    // Emptying the caller's list is allowed here: the parser does not use it again after this
    // callback.
    element->m_attributes = std::move(attributes);
    // Taken before the unique_ptr is moved; the element itself stays at the same address whoever
    // owns it.
    Element* raw = element.get();
    if (builder.open.empty()) {
        // A later top-level element replaces the root; the earlier tree goes with it.
        builder.root = std::move(element);
    } else {
        Element* parent = builder.open.back();
        raw->m_parent = parent;
        parent->m_children.push_back(std::move(element));
    }
    builder.open.push_back(raw);
    return true;
}

bool Handler::OnText(Parser*, void* user, const std::u16string& text)
{
    auto& builder = *static_cast<Builder*>(user);
    // Text outside any element has no parent to hang on and is dropped without stopping the parse.
    if (builder.open.empty())
        return true;
    Element* parent = builder.open.back();
    auto node = std::make_unique<Element>();
    node->m_parent = parent;
    node->m_kind = Element::KindText;
    node->m_text = text;
    parent->m_children.push_back(std::move(node));
    return true;
}

bool Handler::OnEndElement(Parser*, void* user, const std::u16string&)
{
    auto& builder = *static_cast<Builder*>(user);
    // Closes the innermost open element whatever the end tag's name; an end tag with nothing open
    // is ignored, just as the parser's depth stays at 0.
    if (!builder.open.empty())
        builder.open.pop_back();
    return true;
}

std::unique_ptr<Element> Load(const void* bytes, size_t size, uint32_t flags)
{
    // The entries follow the order of the members in Handler, and Text comes before StartElement
    // there.
    static const Handler builderHandler = {
        AcceptAll,
        Handler::OnText,
        Handler::OnStartElement,
        Handler::OnEndElement,
        IgnoreComment,
    };
    CMemoryReaderSJIS reader(bytes, size);
    Parser parser;
    Builder builder;
    if (parser.Parse(&reader, &builderHandler, &builder, flags) != ParseDone)
        return nullptr;
    // Also null when the parse succeeds but the input holds no element, as with empty data.
    return std::move(builder.root);
}

} // namespace XML
