#include "script/compiler.h"

#include "lib/exception.h"
#include "platform/text.h"
#include "script/command_node_record.h"
#include "script/lexer.h"
#include "script/script_group.h"
#include "script/variables.h"

#include <memory>
#include <new>

using TextScript::ScriptStateGroup;
using TextScript::ScriptStateNode;

ScriptStateGroup* CompilingScriptGroup = nullptr;

namespace {

// The parser's own messages, in Shift-JIS.
constexpr char SyntaxErrorMessage[] = "syntax error";
constexpr char MemoryExhaustedMessage[] = "memory exhausted";
// "変数名は１文字にして下さい"
constexpr char OneLetterMessage[] = "\x95\xCF\x90\x94\x96\xBC\x82\xCD\x82\x50\x95\xB6\x8E\x9A\x82\xC9"
                                    "\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2";

// One command line of the grammar: the token that starts it, the kind it makes and the shape of
// what follows up to its NL:
//   W a WORD, T a TEXT, ? the next item may be left out (the line ends there),
//   c a comparison ("=", "<", ">"), a an assignment ("=", "+", "-").
struct CommandRule {
    int token;
    ScriptCommandKind kind;
    const char* shape;
    uint8_t declared;  // bit n: parameter n names a variable to declare
    bool oneLetter;    // the operand must be one character
};

// clang-format off
const CommandRule CommandRules[] = {
    { ScriptToken::TEXT, CommandMessage, "",     0, false }, // the TEXT itself is the parameter
    { ScriptToken::SEL,  CommandSEL,     "WT",   0, false },
    { ScriptToken::RMS,  CommandRMS,     "T",    0, false },
    { ScriptToken::CLM,  CommandCLM,     "T",    0, false },
    { ScriptToken::GRP,  CommandGRP,     "W?W",  0, false },
    { ScriptToken::CHR,  CommandCHR,     "W",    0, false },
    { ScriptToken::CHL,  CommandCHL,     "W",    0, false },
    { ScriptToken::LGR,  CommandLGR,     "W",    0, false },
    { ScriptToken::WAV,  CommandWAV,     "W",    0, false },
    { ScriptToken::VOI,  CommandVOI,     "W",    0, false },
    { ScriptToken::AT,   CommandVOI,     "W",    0, false },
    { ScriptToken::S1A,  CommandS1A,     "W",    0, false },
    { ScriptToken::S1B,  CommandS1B,     "W",    0, false },
    { ScriptToken::S1M,  CommandS1M,     "",     0, false },
    { ScriptToken::S2A,  CommandS2A,     "W",    0, false },
    { ScriptToken::S2B,  CommandS2B,     "W",    0, false },
    { ScriptToken::S2M,  CommandS2M,     "",     0, false },
    { ScriptToken::FLS,  CommandFLS,     "W",    0, false },
    { ScriptToken::JMP,  CommandJMP,     "W",    0, false },
    { ScriptToken::RJP,  CommandRJP,     "W",    0, false },
    { ScriptToken::PJP,  CommandPJP,     "WcWW", 3, false },
    { ScriptToken::PST,  CommandPST,     "WaW",  1, false },
    { ScriptToken::RSP,  CommandRSP,     "W",    1, false },
    { ScriptToken::RST,  CommandRST,     "W",    0, true },
    { ScriptToken::RSX,  CommandRSX,     "W",    0, true },
    { ScriptToken::SFS,  CommandSFS,     "W",    0, false },
    { ScriptToken::DGR,  CommandDGR,     "W",    0, false },
    { ScriptToken::DON,  CommandDON,     "W",    1, false },
    { ScriptToken::DOF,  CommandDOF,     "",     0, false },
    { ScriptToken::TOF,  CommandTOF,     "",     0, false },
    { ScriptToken::IVG,  CommandIVG,     "W",    0, false },
    { ScriptToken::SSL,  CommandSSL,     "W",    0, false },
    { ScriptToken::END,  CommandEND,     "?W",   0, false },
    { ScriptToken::END1, CommandEND1,    "?W",   0, false },
    { ScriptToken::END2, CommandEND2,    "?W",   0, false },
    { ScriptToken::SED,  CommandSED,     "",     0, false },
    { ScriptToken::LAB,  CommandLAB,     "W",    0, false },
};
// clang-format on

// The rule of each token that starts a command, by token number.
class RuleTable {
public:
    RuleTable()
    {
        for (const CommandRule& rule : CommandRules) {
            if (!m_rules[rule.token - First])
                m_rules[rule.token - First] = &rule;
        }
    }
    const CommandRule* Find(int token) const
    {
        return token >= First && token <= Last ? m_rules[token - First] : nullptr;
    }

private:
    static constexpr int First = ScriptToken::WORD;
    static constexpr int Last = ScriptToken::S2M;
    const CommandRule* m_rules[Last - First + 1] {};
};

const CommandRule* FindRule(int token)
{
    static const RuleTable table;
    return table.Find(token);
}

bool StartsBlank(int token)
{
    return token == ScriptToken::NL || token == ScriptToken::SHARPLINE || token == ScriptToken::SLASHLINE;
}

// A node until it is in the list; dropping it deletes it.
struct NodeDeleter {
    const ScriptRecordArena* arena;
    void operator()(ScriptStateNode* node) const
    {
        node->ClearParams(arena);
        delete node;
    }
};
using PendingNode = std::unique_ptr<ScriptStateNode, NodeDeleter>;

// The grammar is a flat list of lines, each reduced as soon as its NL is read, so the parser
// needs no stack: one token of lookahead is all it keeps. A token is read only where the grammar
// needs one to go on; that decides the line every node gets.
class Parser {
public:
    explicit Parser(ScriptStateGroup& group)
        : m_group(group)
        , m_arena(group.RecordArena())
    {
    }

    void Parse()
    {
        int token = Read();
        for (;;) {
            if (token == ScriptToken::End)
                return;
            if (StartsBlank(token)) {
                token = ParseBlanks(token);
                continue;
            }
            ParseCommand(token);
            token = Read();
        }
    }

private:
    // Token texts are made in the group's arena: one a rule does not take stays there unused.
    int Read()
    {
        ScriptTokenValue value;
        int token = ScriptLex(&value, &m_group, m_arena);
        m_text = token == ScriptToken::WORD || token == ScriptToken::TEXT ? value.text : nullptr;
        return token;
    }

    [[noreturn]] void SyntaxError() { yyerror(SyntaxErrorMessage); }

    PendingNode MakeNode(ScriptCommandKind kind)
    {
        PendingNode node(m_group.NewNode(), NodeDeleter { &m_arena });
        if (!node)
            throw std::bad_alloc();
        node->m_kind = kind;
        return node;
    }

    void Append(PendingNode node) { m_group.InsertBefore(nullptr, node.release()); }

    // A run of blank lines is one page break, made once the token after the run has been read.
    int ParseBlanks(int token)
    {
        while (StartsBlank(token)) {
            if (token != ScriptToken::NL && Read() != ScriptToken::NL)
                SyntaxError();
            token = Read();
        }
        PendingNode node = MakeNode(CommandPageBreak);
        // Numbered as made, which is list order when the list started empty (Compile renumbers
        // otherwise); saves a walk of the whole list afterwards.
        node->m_page = ++m_pages;
        Append(std::move(node));
        return token;
    }

    void ParseCommand(int token)
    {
        const CommandRule* rule = FindRule(token);
        if (!rule)
            SyntaxError();

        char16_t* texts[4];
        int count = 0;
        if (token == ScriptToken::TEXT)
            texts[count++] = m_text;

        uint8_t op = 0;
        bool ended = false;
        for (const char* shape = rule->shape; *shape && !ended; ++shape) {
            bool optional = *shape == '?';
            if (optional)
                ++shape;
            int next = Read();
            if (optional && next == ScriptToken::NL) {
                ended = true;
                break;
            }
            switch (*shape) {
            case 'W':
                if (next != ScriptToken::WORD)
                    SyntaxError();
                texts[count++] = m_text;
                break;
            case 'T':
                if (next != ScriptToken::TEXT)
                    SyntaxError();
                texts[count++] = m_text;
                break;
            case 'c':
                if (next != '=' && next != '<' && next != '>')
                    SyntaxError();
                op = static_cast<uint8_t>(next);
                break;
            case 'a':
                if (next != '=' && next != '+' && next != '-')
                    SyntaxError();
                op = static_cast<uint8_t>(next);
                break;
            }
        }
        if (!ended && Read() != ScriptToken::NL)
            SyntaxError();

        PendingNode node = MakeNode(rule->kind);
        node->m_operator = op;
        for (int i = 0; i < count; ++i) {
            char16_t* text = texts[i];
            ParamNode* value = ArenaParamNode(m_arena, 1, text);
            if (!value)
                throw std::bad_alloc();
            node->AddParam(value, m_arena);
            if (rule->declared & (1u << i))
                DeclareScriptVariable(text, 0);
        }
        if (rule->oneLetter && StrLen16(node->Param(0)) != 1)
            yyerror(OneLetterMessage);
        Append(std::move(node));
    }

    ScriptStateGroup& m_group;
    ScriptRecordArena& m_arena;
    char16_t* m_text { nullptr };  // the text of the WORD or TEXT last read
    uint32_t m_pages { 0 };
};

// Keeps the group being compiled for yyerror while a compile runs.
class CompilingScope {
public:
    explicit CompilingScope(ScriptStateGroup* group)
        : m_previous(CompilingScriptGroup)
    {
        CompilingScriptGroup = group;
    }
    ~CompilingScope() { CompilingScriptGroup = m_previous; }

private:
    ScriptStateGroup* m_previous;
};

}

int yyparse(ScriptStateGroup* group)
{
    CompilingScope scope(group);
    Parser(*group).Parse();
    return 0;
}

void yyerror(const char* message)
{
    ScriptStateGroup* group = CompilingScriptGroup;
    const char16_t* name = group ? group->FileName() : u"";
    DebugPrintLine(u"%s(%d): %hs\n", name, -1, message);
    RaiseException(name, group ? group->LexLine() : 0, 0, u"%hs", message);
}

namespace TextScript {

namespace {

// The base group's node: made in the group's arena, so that deleting it only ends its life.
class ArenaStateNode final : public ScriptStateNode {
public:
    static void* operator new(size_t) = delete;
    static void operator delete(void* node, size_t size) noexcept { ScriptRecordArena::Retire(node, size); }
};
static_assert(sizeof(ArenaStateNode) == sizeof(CommandNodeRecord));

}

ScriptStateNode* ScriptStateGroup::NewNode()
{
    auto* node = m_records.Make<ArenaStateNode>(ScriptRecordArena::Node);
    if (!node)
        return nullptr;
    node->m_owner = this;
    node->m_line = static_cast<uint16_t>(m_line);
    node->m_page = 0;
    return node;
}

int ScriptStateGroup::Compile(const char* source, size_t size, const char16_t* fileName)
{
    SetFileName(fileName);
    LexStart(source, size);
    ScriptStateNode* before = Tail();
    try {
        try {
            ScriptPoolsHeld held;
            yyparse(this);
            ScriptStateNode* end = NewNode();
            if (!end)
                throw std::bad_alloc();
            end->m_kind = CommandReturn;
            InsertBefore(nullptr, end);
        } catch (const ScriptError2& error) {
            m_lastCompileError = error;
            DebugPrintLine(u"%s(%d): Compile Error: %s\n", FileName(), static_cast<int>(error.m_line), error.m_message);
            RaiseException(FileName(), static_cast<int>(error.m_line), 0, u"%s", error.m_message);
        } catch (const std::bad_alloc&) {
            // A pool or the heap ran out: the parser's own error exit, as for a full stack.
            CompilingScope scope(this);
            yyerror(MemoryExhaustedMessage);
        }
    } catch (...) {
        // A failed compile numbers no page: the nodes it made keep page 0.
        for (ScriptStateNode* node = before ? before->Next() : Head(); node; node = node->Next()) {
            if (node->m_kind == CommandPageBreak)
                node->m_page = 0;
        }
        throw;
    }

    // The parser numbered its page breaks from 1; after nodes that were already in the list,
    // every page break is numbered again in list order.
    if (before) {
        uint32_t page = 0;
        for (ScriptStateNode* node = Head(); node; node = node->Next()) {
            if (node->m_kind == CommandPageBreak)
                node->m_page = ++page;
        }
    }
    return 0;
}

}
