/*
 * Tests an XML parser that reports to callbacks, the loader that builds an element tree from a
 * document, and the Shift-JIS reader that supplies characters. The parser tests record each
 * callback as a short token and compare the whole log with the result code, so both the order of
 * events and the point where a bad document stops are pinned down. The loader tests print the tree
 * as indented text, or as the word null when the document is refused. The remaining tests cover
 * tree queries, trimming, very deep nesting and the limit on entity expansion.
 */
#include "lib/xml.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

// One line per node: elements as <name a="v">, text nodes quoted, children indented by two.
void Dump(const XML::Element& element, int indent, std::string& out)
{
    out.append(size_t(indent), ' ');
    // A text node ends the descent here, as only its text is printed.
    if (element.m_kind == XML::Element::KindText) {
        out += "\"" + U8(element.m_text) + "\"\n";
        return;
    }
    out += "<" + U8(element.m_name);
    for (const auto& [name, value] : element.m_attributes)
        out += " " + U8(name) + "=\"" + U8(value) + "\"";
    out += ">\n";
    for (const auto& child : element.m_children) {
        // Dump visits the whole tree, so this checks the back pointer of every child below the
        // printed root.
        EXPECT_EQ(child->m_parent, &element);
        Dump(*child, indent + 2, out);
    }
}

// A refused document becomes the string null, which lets the case table hold failures and trees in
// the same column.
std::string LoadAndDump(std::string_view bytes, uint32_t flags)
{
    auto root = XML::Load(bytes.data(), bytes.size(), flags);
    if (!root)
        return "null";
    EXPECT_EQ(root->m_parent, nullptr);
    std::string out;
    Dump(*root, 0, out);
    return out;
}

// Records every callback as a short token.
struct Recorder {
    std::string log;
    // Slots count from 0 in the order of RecordingHandler: start, text, start element, end
    // element, comment. The default of -1 matches none, so the parse runs to its end.
    int stopAt = -1; // the callback slot that answers false
};

// Like the other callbacks, it logs before it answers, so the log of a stopped parse still
// includes the event that was answered with false.
bool RecStart(XML::Parser*, void* user)
{
    auto& r = *static_cast<Recorder*>(user);
    r.log += "S;";
    return r.stopAt != 0;
}

bool RecText(XML::Parser*, void* user, const std::u16string& text)
{
    auto& r = *static_cast<Recorder*>(user);
    r.log += "T[" + U8(text) + "];";
    return r.stopAt != 1;
}

bool RecStartElement(XML::Parser*, void* user, const std::u16string& name, XML::AttributeList& attributes)
{
    auto& r = *static_cast<Recorder*>(user);
    r.log += "<" + U8(name);
    for (const auto& [key, value] : attributes)
        r.log += " " + U8(key) + "=" + U8(value);
    r.log += ">;";
    return r.stopAt != 2;
}

bool RecEndElement(XML::Parser*, void* user, const std::u16string& name)
{
    auto& r = *static_cast<Recorder*>(user);
    r.log += "</" + U8(name) + ">;";
    return r.stopAt != 3;
}

bool RecComment(XML::Parser*, void* user, const std::u16string& text)
{
    auto& r = *static_cast<Recorder*>(user);
    r.log += "C[" + U8(text) + "];";
    return r.stopAt != 4;
}

// The order here must agree with the numbers the callbacks compare with stopAt; for example,
// stopAt 3 makes RecEndElement answer false.
const XML::Handler RecordingHandler = { RecStart, RecText, RecStartElement, RecEndElement, RecComment };

int ParseRecorded(std::string_view bytes, uint32_t flags, Recorder& recorder)
{
    CMemoryReaderSJIS reader(bytes.data(), bytes.size());
    XML::Parser parser;
    return parser.Parse(&reader, &RecordingHandler, &recorder, flags);
}

// In the table, result 0 marks a document read to its end and 2 one that was refused. The log of a
// refused document holds the events delivered before the failure. Flag 1 trims the lines of text;
// 0 keeps their blanks.
struct ParseCase {
    const char* label;
    std::string_view input;
    uint32_t flags;
    int result;
    const char* log;
};

// The table fixes how lenient the parser is. An end tag closes the innermost element whatever its
// name, so </c> closes b. An excess end tag is reported but cannot make up for an element opened
// later. When an entity is declared twice the first value counts, so &who; gives world. Unknown
// and numeric references each turn into a question mark.
TEST(XmlParser, CallbacksAndResults)
{
    // With trimming, the content "\n  one  \n\n\t two\n" splits into an empty line, one, another
    // empty line, two and a last empty line. Empty lines are dropped and the rest joined by LF,
    // giving "one\ntwo".
    const ParseCase cases[] = {
        { "empty document", "", 1, 0, "S;" },
        { "text before the root is never delivered", "lead <a>x</a>", 1, 0, "S;<a>;T[x];</a>;" },
        { "text after the root is delivered", "<a/> tail <?pi?>", 1, 0, "S;<a>;</a>;T[tail];C[<?pi?>];" },
        { "trailing text at the end is dropped", "<a/> tail", 1, 0, "S;<a>;</a>;" },
        { "attributes in both quotes", "<a x=\"1\" y='2'>", 1, 2, "S;<a x=1 y=2>;" },
        { "stray comma between attributes", "<a x=\"1\", y=\"2\"></a>", 1, 0, "S;<a x=1 y=2>;</a>;" },
        { "blanks around the equals sign", "<a x = '1' ></a>", 1, 0, "S;<a x=1>;</a>;" },
        { "attribute value ends at a line end", "<a x=\"one\n y='2'></a>", 1, 0, "S;<a x=one y=2>;</a>;" },
        { "attribute without equals sign", "<a x></a>", 1, 2, "S;" },
        { "attribute without quote", "<a x=1></a>", 1, 2, "S;" },
        { "self-closing element", "<a><b k='v'/></a>", 1, 0, "S;<a>;<b k=v>;</b>;</a>;" },
        { "slash not followed by >", "<a/ >", 1, 2, "S;" },
        { "mismatched end tag still closes", "<a><b></c></a>", 1, 0, "S;<a>;<b>;</c>;</a>;" },
        { "end tag with blanks after the slash", "<a></ a>", 1, 0, "S;<a>;</a>;" },
        { "end tag with blank before >", "<a></a >", 1, 2, "S;<a>;" },
        { "empty end tag", "<a></>", 1, 2, "S;<a>;" },
        { "element left open", "<a><b></b>", 1, 2, "S;<a>;<b>;</b>;" },
        { "excess end tag does not hide an open element", "<a></a></b><c>", 1, 2, "S;<a>;</a>;</b>;<c>;" },
        { "end inside a start tag", "<a x='1'", 1, 2, "S;" },
        { "end right after <", "<a></a><", 1, 2, "S;<a>;</a>;" },
        { "empty tag name", "<>", 1, 2, "S;" },
        { "hyphen is not a name character", "<a-b/>", 1, 2, "S;" },
        { "processing instruction", "<?xml version=\"1.0\"?><a/>", 1, 0, "S;C[<?xml version=\"1.0\"?>];<a>;</a>;" },
        { "unterminated processing instruction", "<?xml", 1, 2, "S;" },
        { "comment", "<a><!-- a-b -- c --></a>", 1, 0, "S;<a>;C[<!-- a-b - c -->];</a>;" },
        { "comment closed by three dashes", "<!-- x --->", 1, 0, "S;C[<!-- x --->];" },
        { "unterminated comment", "<a><!-- x", 1, 2, "S;<a>;" },
        { "half comment opener", "<!-x-->", 1, 2, "S;" },
        { "cdata kept as it is", "<a><![CDATA[ <b>&amp; ]] ]>]]></a>", 1, 0, "S;<a>;T[ <b>& ]] ]>];</a>;" },
        { "cdata closed after extra brackets", "<a><![CDATA[x]]]></a>", 1, 0, "S;<a>;T[x]];</a>;" },
        { "cdata before the root is delivered", "<![CDATA[x]]><a/>", 1, 0, "S;T[x];<a>;</a>;" },
        { "unterminated cdata", "<a><![CDATA[x]]", 1, 2, "S;<a>;" },
        { "misspelt cdata", "<a><![CDATAX[x]]></a>", 1, 2, "S;<a>;" },
        { "doctype with internal subset",
          "<!DOCTYPE r [\n<!ENTITY who \"world\">\n<!-- note -->\n<!ENTITY who 'again'>\n]>\n<r>&who;</r>", 1, 0,
          "S;<r>;T[world];</r>;" },
        { "doctype without internal subset is refused", "<!DOCTYPE r><r/>", 1, 2, "S;" },
        { "doctype without root name", "<!DOCTYPE [ ]><r/>", 1, 2, "S;" },
        { "other declarations are refused", "<!ELEMENT r ANY><r/>", 1, 2, "S;" },
        { "bad line in the internal subset", "<!DOCTYPE r [ <!FOO x 'y'> ]><r/>", 1, 2, "S;" },
        { "subset entity without >", "<!DOCTYPE r [ <!ENTITY x 'y' ]><r/>", 1, 2, "S;" },
        { "internal subset cut off", "<!DOCTYPE r [ <!ENTITY x 'y'>", 1, 2, "S;" },
        { "entities in content", "<a>&lt;&gt;&amp;&quot;&apos;&nope;&#65;</a>", 1, 0, "S;<a>;T[<>&\"'??];</a>;" },
        { "entity in an attribute", "<a v='&lt;x&gt;'/>", 1, 0, "S;<a v=<x>>;</a>;" },
        { "entity cut off by the end", "<a>&lt", 1, 2, "S;<a>;" },
        { "trimmed lines joined by LF", "<a>\n  one  \n\n\t two\n</a>", 1, 0, "S;<a>;T[one\ntwo];</a>;" },
        { "untrimmed lines keep blanks, blank line dropped", "<a>\n  one  \n\n\t two\n</a>", 0, 0,
          "S;<a>;T[  one  \n\t two\n];</a>;" },
        { "CR LF reads as LF", "<a>\r\n one\r\n two\r\n</a>", 1, 0, "S;<a>;T[one\ntwo];</a>;" },
        { "lone CR is kept", "<a>x\ry</a>", 1, 0, "S;<a>;T[x\ry];</a>;" },
        { "text split by a child", "<a>x<b/>y</a>", 1, 0, "S;<a>;T[x];<b>;</b>;T[y];</a>;" },
    };
    for (const auto& c : cases) {
        Recorder recorder;
        int result = ParseRecorded(c.input, c.flags, recorder);
        EXPECT_EQ(result, c.result) << c.label;
        EXPECT_EQ(recorder.log, c.log) << c.label;
    }
}

TEST(XmlParser, CallbackAnsweringFalseStops)
{
    const char* document = "<a>x<!--c--></a>";
    // Indexed by slot, not by order of arrival: slot 2, the start element, stops before the text
    // of slot 1 is reached, and slot 3 sees the whole document because </a> comes last.
    const char* logs[] = { "S;", "S;<a>;T[x];", "S;<a>;", "S;<a>;T[x];C[<!--c-->];</a>;", "S;<a>;T[x];C[<!--c-->];" };
    for (int slot = 0; slot < 5; ++slot) {
        Recorder recorder;
        recorder.stopAt = slot;
        EXPECT_EQ(ParseRecorded(document, 1, recorder), XML::ParseStopped) << slot;
        EXPECT_EQ(recorder.log, logs[slot]) << slot;
    }
    // A self-closing tag produces its own end callback. A false answer there must count too, even
    // though the input is used up at that point.
    Recorder recorder;
    recorder.stopAt = 3;
    EXPECT_EQ(ParseRecorded("<a/>", 1, recorder), XML::ParseStopped);
}

TEST(XmlParser, NullSlotsAreSkipped)
{
    // Value initialisation sets every slot to null. The user pointer may then be null as well,
    // since no callback receives it.
    XML::Handler none {};
    CMemoryReaderSJIS reader("<a>x</a>", 8);
    XML::Parser parser;
    EXPECT_EQ(parser.Parse(&reader, &none, nullptr, 1), XML::ParseDone);
}

struct LoadCase {
    const char* label;
    std::string_view input;
    const char* dump;
};

// Among the cases, a second top-level element replaces the first as the root. In the last one the
// lead byte 0x82 takes the following < as its trail byte; the pair is invalid and becomes one
// middle dot, so b/> is left as plain text and no element b appears.
TEST(XmlLoad, BuildsTheTree)
{
    const LoadCase cases[] = {
        { "nested elements with text",
          "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<root a=\"1\">\n  <item n='x'/>\n  <item>text</item>\n</root>\n",
          "<root a=\"1\">\n  <item n=\"x\">\n  <item>\n    \"text\"\n" },
        { "duplicate attributes kept", "<a k='1' k='2'/>", "<a k=\"1\" k=\"2\">\n" },
        { "two top-level elements: the second is the root", "<first><x/></first><second/>", "<second>\n" },
        { "text after the root is dropped", "<a/>tail<!-- -->", "<a>\n" },
        { "element left open", "<a><b/>", "null" },
        { "truncated in a tag", "<a><b c='", "null" },
        { "empty document", "", "null" },
        { "cdata becomes a text node", "<a>x<![CDATA[<y>]]>z</a>", "<a>\n  \"x\"\n  \"<y>\"\n  \"z\"\n" },
        { "shift-jis text", "<a t=\"\x82\xa0\">\x93\xfa\x96\x7b</a>", "<a t=\"あ\">\n  \"日本\"\n" },
        { "shift-jis names", "<\x96\xbc\x91\x4f/>", "<名前>\n" },
        { "half-width katakana", "<a>\xb1\xdd</a>", "<a>\n  \"ｱﾝ\"\n" },
        { "backslash and tilde stay ASCII", "<a>\\~</a>", "<a>\n  \"\\~\"\n" },
        { "trail byte that looks like <", "<a>\x82<b/></a>", "<a>\n  \"・b/>\"\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadAndDump(c.input, 1), c.dump) << c.label;
}

TEST(XmlReader, StopsAtTheEndOfTheData)
{
    // A lead byte as the last byte is read alone; nothing beyond the given size is touched.
    const char data[] = "a\x82\xa0\x82";
    // The size of 4 leaves out the literal's terminating zero, so the zeros read below come from
    // the end check and not from the data.
    CMemoryReaderSJIS reader(data, 4);
    EXPECT_EQ(reader.ReadChar(), u'a');
    EXPECT_EQ(reader.ReadChar(), u'あ');
    EXPECT_EQ(reader.ReadChar(), u'\u30FB');
    EXPECT_EQ(reader.ReadChar(), 0);
    // Reading on after the end has to keep giving 0.
    EXPECT_EQ(reader.ReadChar(), 0);

    const char sized[] = "<a/><b/>";
    // Four bytes cover just <a/>. Had the loader read further, <b/> would have become the root, as
    // the last top-level element wins.
    auto root = XML::Load(sized, 4, 1);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->m_name, u"a");

    // A null pointer counts as no data even though the size says 10.
    CMemoryReaderSJIS none(nullptr, 10);
    EXPECT_EQ(none.ReadChar(), 0);
}

TEST(XmlElement, Queries)
{
    // The repeated attribute a, the two x elements and the split text are there to show which one
    // a query picks.
    std::string_view document = "<r a='1' b='2' a='3'>one<x n='1'/>two<y/><x n='2'>inner</x>three</r>";
    auto root = XML::Load(document.data(), document.size(), 1);
    ASSERT_TRUE(root);

    const XML::Element* x = root->FindChild(u"x");
    ASSERT_TRUE(x);
    // FindChild returns the first of the two x elements, the one with n equal to 1.
    EXPECT_EQ(x->FindAttribute(u"n")->second, u"1");
    EXPECT_EQ(root->FindChild(u"X"), nullptr);
    EXPECT_EQ(root->FindChild(u"z"), nullptr);

    auto xs = root->GetChildren(u"x");
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_EQ(xs[0], x);
    EXPECT_EQ(xs[1]->FindAttribute(u"n")->second, u"2");
    EXPECT_TRUE(root->GetChildren(u"q").empty());

    // With a given as 1 and again as 3, the first value is found.
    EXPECT_EQ(root->FindAttribute(u"a")->second, u"1");
    EXPECT_EQ(root->FindAttribute(u"A"), nullptr);
    // Joins the element's own text nodes in document order. The text inside the second x is left
    // out, so inner does not appear.
    EXPECT_EQ(root->GetText(), u"onetwothree");
    EXPECT_EQ(xs[1]->GetText(), u"inner");
    EXPECT_EQ(x->GetText(), u"");

    // A null name finds nothing instead of being dereferenced.
    EXPECT_EQ(root->FindChild(nullptr), nullptr);
    EXPECT_TRUE(root->GetChildren(nullptr).empty());
    EXPECT_EQ(root->FindAttribute(nullptr), nullptr);
}

TEST(XmlLoad, DeepNestingNeitherOverflowsNorLeaks)
{
    // Deep enough that one nested call per level, while parsing or while freeing the tree, could
    // use up the stack.
    const size_t depth = 300000;
    std::string document;
    for (size_t i = 0; i < depth; ++i)
        document += "<a>";
    for (size_t i = 0; i < depth; ++i)
        document += "</a>";
    auto root = XML::Load(document.data(), document.size(), 1);
    ASSERT_TRUE(root);
    // Frees the tree explicitly, so that taking it down is part of what is tested.
    root.reset();

    // Cuts off the last </a>, which leaves the outermost element open. The loader must then
    // discard the deep tree it has built and return null.
    document.resize(document.size() - 4);
    EXPECT_EQ(XML::Load(document.data(), document.size(), 1), nullptr);
}

TEST(XmlLoad, EntityExpansionIsBounded)
{
    // Each level repeats the one before ten times: 10^9 units if left unchecked.
    std::string document = "<!DOCTYPE r [\n<!ENTITY e0 \"xxxxxxxxxx\">\n";
    // Entity e0 holds 10 characters, e1 ten references to it and so 100, e2 1000, and so on. The
    // document itself stays tiny; only expanding &e9; would make it huge, so the loader has to
    // give up on the way.
    for (int level = 1; level <= 9; ++level) {
        document += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            document += "&e" + std::to_string(level - 1) + ";";
        document += "\">\n";
    }
    document += "]>\n<r>&e9;</r>";
    EXPECT_EQ(XML::Load(document.data(), document.size(), 1), nullptr);

    // Modest use of declared entities stays fine.
    std::string modest = "<!DOCTYPE r [<!ENTITY e 'abcdefghij'>]><r>";
    // A thousand references of ten characters each expand to 10000, which the limit must let
    // through in full.
    for (int i = 0; i < 1000; ++i)
        modest += "&e;";
    modest += "</r>";
    auto root = XML::Load(modest.data(), modest.size(), 1);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetText().size(), 10000u);
}

// Spaces, tabs and line feeds are stripped from both ends, while a carriage return counts as text,
// in line with the parser case that keeps a lone CR. A string of blanks alone becomes empty.
TEST(XmlText, TrimKeepsCarriageReturns)
{
    EXPECT_EQ(XML::TrimText(u" \t\nword \n"), u"word");
    EXPECT_EQ(XML::TrimText(u"\rword\r"), u"\rword\r");
    EXPECT_EQ(XML::TrimText(u" \t "), u"");
}

} // namespace
