#include "script/variables.h"

#include "platform/text.h"

#include <cstring>
#include <utility>

VariableTable LiveVariables;
VariableTable VariableSnapshot;

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string UpperCased(const char16_t* name)
{
    std::u16string upper(name);
    for (char16_t& c : upper)
        c = AsciiUpper16(c);
    return upper;
}

char16_t* CopyText(const char16_t* text)
{
    if (!text)
        return nullptr;
    size_t length = StrLen16(text);
    auto* copy = new char16_t[length + 1];
    std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
    return copy;
}

}

ScriptVariable::ScriptVariable(uint32_t type, uint32_t hash, std::u16string name)
    : m_type(type)
    , m_hash(hash)
    , m_name(std::move(name))
    , m_text(nullptr)
{
}

ScriptVariable::~ScriptVariable()
{
    if (m_type == String)
        delete[] m_text;
}

uint32_t HashName(const char16_t* name)
{
    uint32_t hash = 0;
    if (!name)
        return hash;
    for (; *name; ++name) {
        uint8_t bytes[2] = { static_cast<uint8_t>(*name & 0xFF), static_cast<uint8_t>(*name >> 8) };
        for (uint8_t b : bytes) {
            if (b == 0)
                return hash;
            hash = ((hash << 1) | (hash >> 31)) + b * 0x12345678u;
        }
    }
    return hash;
}

VariableTable::~VariableTable()
{
    Clear();
}

ScriptVariable* VariableTable::Find(uint32_t type, const char16_t* name) const
{
    if (!name)
        return nullptr;
    std::u16string upper = UpperCased(name);
    if (type < 2) {
        auto it = m_index[type].find(upper);
        return it == m_index[type].end() ? nullptr : it->second;
    }
    auto [it, end] = m_entries.equal_range(HashName(upper.c_str()));
    for (; it != end; ++it) {
        ScriptVariable* record = it->second;
        if (record->m_type == type && EqualsIgnoreCase16(record->m_name, upper))
            return record;
    }
    return nullptr;
}

ScriptVariable* VariableTable::Set(const char16_t* name, int32_t value)
{
    if (!name || !*name)
        return nullptr;
    if (ScriptVariable* record = Find(ScriptVariable::Integer, name)) {
        record->m_value = value;
        return record;
    }
    auto* record = new ScriptVariable(ScriptVariable::Integer, HashName(UpperCased(name).c_str()), name);
    if (!record)
        return nullptr;
    record->m_value = value;
    Insert(record);
    return record;
}

void VariableTable::Insert(ScriptVariable* record)
{
    if (!record)
        return;
    try {
        auto placed = m_entries.insert({ record->m_hash, record });
        if (record->m_type < 2) {
            try {
                // An earlier record of the same name stays the one found.
                m_index[record->m_type].try_emplace(UpperCased(record->m_name.c_str()), record);
            } catch (...) {
                m_entries.erase(placed);
                throw;
            }
        }
    } catch (...) {
        delete record;
        throw;
    }
}

void VariableTable::Clear()
{
    for (auto& entry : m_entries)
        delete entry.second;
    m_entries.clear();
    m_index[0].clear();
    m_index[1].clear();
}

void DeclareScriptVariable(const char16_t* operand, int32_t value)
{
    if (!operand || !*operand || IsDigit(operand[0]))
        return;
    if (LiveVariables.Find(ScriptVariable::Integer, operand))
        return;
    LiveVariables.Set(operand, value);
}

ScriptVariable* CloneVariable(const ScriptVariable* record)
{
    if (!record)
        return nullptr;
    auto* copy = new ScriptVariable(record->m_type, record->m_hash, record->m_name);
    if (!copy)
        return nullptr;
    if (record->m_type == ScriptVariable::String) {
        try {
            copy->m_text = CopyText(record->m_text);
        } catch (...) {
            delete copy;
            throw;
        }
    } else {
        copy->m_value = record->m_value;
    }
    return copy;
}

void SnapshotVariables()
{
    VariableSnapshot.Clear();
    for (auto& entry : LiveVariables.All())
        VariableSnapshot.Insert(CloneVariable(entry.second));
}

void ClearSnapshotVariables()
{
    VariableSnapshot.Clear();
}

int32_t ScriptValueOf(const char16_t* operand, int32_t fallback)
{
    if (!operand || !*operand)
        return fallback;
    if (IsDigit(operand[0]))
        return static_cast<int32_t>(ParseDecimalW(operand));
    if (ScriptVariable* record = LiveVariables.Find(ScriptVariable::Integer, operand))
        return record->m_value;
    return fallback;
}

uint32_t ParseDecimalW(const char16_t* text)
{
    uint32_t value = 0;
    if (!text)
        return value;
    for (; *text; ++text)
        value = value * 10 + (static_cast<uint32_t>(*text) - 0x30u);
    return value;
}
