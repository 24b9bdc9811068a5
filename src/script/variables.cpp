/*
 * Keeps named script variables in a multimap ordered by hash, with an open-addressed index beside
 * it for finding one by type and name. Setting or declaring a name reduces it to a NameKeys pair,
 * searches the index with Lookup, and goes through Make and Place only when nothing matches. Map
 * and index point at the same records, so both must be emptied together when the records are
 * deleted. The operand helpers work on LiveVariables, and SnapshotVariables copies that table, in
 * order, into VariableSnapshot.
 */
#include "script/variables.h"

#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

VariableTable LiveVariables;
VariableTable VariableSnapshot;

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

char16_t* CopyText(const char16_t* text)
{
    if (!text)
        return nullptr;
    size_t length = StrLen16(text);
    auto* copy = new char16_t[length + 1];
    std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
    return copy;
}

uint32_t RotateLeft1(uint32_t value) { return (value << 1) | (value >> 31); }

// Folds the high bits down into the low ones, because the slot position is taken from the key's
// low bits alone.
uint32_t Mix(uint32_t value)
{
    value ^= value >> 16;
    value *= 0x85EBCA6Bu;
    value ^= value >> 13;
    value *= 0xC2B2AE35u;
    return value ^ (value >> 16);
}

}

// Text starts null so that a string record can be destroyed before any text has been given to it,
// as CloneVariable does when the copy throws.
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
            // ASCII AB gives the bytes 41 00 42 00 in hex, so the walk ends after 41 and the hash
            // is 0x41 x 0x12345678 = 0x9F49F478 in 32 bits, the same as for A1.
            if (b == 0)
                return hash;
            hash = RotateLeft1(hash) + b * 0x12345678u;
        }
    }
    return hash;
}

// What a lookup needs of a name, taken in one walk of it: the table's hash and the index's key,
// both of the upper-cased name, so that no upper-cased copy is made.
struct VariableTable::NameKeys {
    uint32_t hash { 0 };  // HashName of the upper-cased name
    uint32_t key { 0 };   // the index's hash of the upper-cased name and the type

    NameKeys(uint32_t type, const char16_t* name)
    {
        uint32_t fnv = 2166136261u;
        bool hashing = true;
        for (; *name; ++name) {
            char16_t c = AsciiUpper16(*name);
            if (hashing) {
                uint8_t bytes[2] = { static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8) };
                for (uint8_t b : bytes) {
                    if (b == 0) {
                        // Only the table's hash stops at a zero byte; the outer loop goes on, so
                        // fnv still covers the whole name and tells AB from A1.
                        hashing = false;
                        break;
                    }
                    hash = RotateLeft1(hash) + b * 0x12345678u;
                }
            }
            fnv = (fnv ^ c) * 16777619u;
        }
        key = Mix(fnv ^ (type * 0x9E3779B9u));
    }
};

VariableTable::~VariableTable()
{
    Clear();
}

ScriptVariable* VariableTable::Lookup(uint32_t type, const NameKeys& keys, const char16_t* name) const
{
    if (m_slots.empty())
        return nullptr;
    // The length is a power of two, so the mask wraps the probe; with at least half the slots
    // empty, the loop is sure to meet one and end.
    const size_t mask = m_slots.size() - 1;
    for (size_t i = keys.key & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        ScriptVariable* record = slot.record;
        if (!record)
            return nullptr;
        if (slot.key == keys.key && record->m_type == type && record->m_hash == keys.hash
            && EqualsIgnoreCase16(record->m_name, name))
            return record;
    }
}

ScriptVariable* VariableTable::Find(uint32_t type, const char16_t* name) const
{
    if (!name)
        return nullptr;
    return Lookup(type, NameKeys(type, name), name);
}

ScriptVariable* VariableTable::Make(const char16_t* name, const NameKeys& keys, int32_t value)
{
    auto* record = new ScriptVariable(ScriptVariable::Integer, keys.hash, name);
    if (!record)
        return nullptr;
    record->m_value = value;
    // Callers have just looked the name up in vain, hence knownNew; if Place throws, it has
    // already deleted the record.
    Place(record, keys, true);
    return record;
}

ScriptVariable* VariableTable::Set(const char16_t* name, int32_t value)
{
    if (!name || !*name)
        return nullptr;
    NameKeys keys(ScriptVariable::Integer, name);
    if (ScriptVariable* record = Lookup(ScriptVariable::Integer, keys, name)) {
        record->m_value = value;
        return record;
    }
    return Make(name, keys, value);
}

ScriptVariable* VariableTable::Declare(const char16_t* name, int32_t value)
{
    if (!name || !*name)
        return nullptr;
    NameKeys keys(ScriptVariable::Integer, name);
    if (ScriptVariable* record = Lookup(ScriptVariable::Integer, keys, name))
        return record;
    return Make(name, keys, value);
}

void VariableTable::Insert(ScriptVariable* record)
{
    if (!record)
        return;
    NameKeys keys(record->m_type, record->m_name.c_str());
    keys.hash = record->m_hash;  // the run it joins is the one its own hash gives
    Place(record, keys, false);
}

void VariableTable::IndexSlot(uint32_t key, ScriptVariable* record)
{
    const size_t mask = m_slots.size() - 1;
    size_t i = key & mask;
    while (m_slots[i].record)
        i = (i + 1) & mask;
    m_slots[i] = { key, record };
}

void VariableTable::Place(ScriptVariable* record, const NameKeys& keys, bool knownNew)
{
    try {
        // Records mostly arrive in hash order (a snapshot, a run of one first letter): then the
        // place after the last is found at once.
        Entries::iterator placed;
        if (m_entries.empty() || std::prev(m_entries.end())->first <= record->m_hash)
            placed = m_entries.emplace_hint(m_entries.end(), record->m_hash, record);
        else
            placed = m_entries.emplace(record->m_hash, record);
        // An earlier record of the same type and name stays the one found.
        if (!knownNew && Lookup(record->m_type, keys, record->m_name.c_str()))
            return;
        try {
            // Doubles before the index passes half full: with 64 slots the 33rd record gives 66 >
            // 64 and makes 128. The new vector is allocated before the swap, so a failed
            // allocation leaves the old index intact.
            if ((m_indexed + 1) * 2 > m_slots.size()) {
                std::vector<Slot> old(m_slots.empty() ? 64 : m_slots.size() * 2);
                old.swap(m_slots);
                for (const Slot& slot : old) {
                    if (slot.record)
                        IndexSlot(slot.key, slot.record);
                }
            }
            IndexSlot(keys.key, record);
            ++m_indexed;
        } catch (...) {
            // The map entry goes before the outer handler deletes the record, or the map would
            // keep a dangling pointer.
            m_entries.erase(placed);
            throw;
        }
    } catch (...) {
        delete record;
        throw;
    }
}

void VariableTable::Clear()
{
    CriticalSectionGuard held(VariablePool.Lock());
    for (auto& entry : m_entries)
        delete entry.second;
    m_entries.clear();
    // The slots point at the records just deleted. The vector keeps its length, so a refill can
    // reuse it.
    std::fill(m_slots.begin(), m_slots.end(), Slot {});
    m_indexed = 0;
}

void DeclareScriptVariable(const char16_t* operand, int32_t value)
{
    // Agrees with ScriptValueOf: an operand that starts with a digit, even 12A, is read there as a
    // number and not looked up by name.
    if (!operand || !*operand || IsDigit(operand[0]))
        return;
    LiveVariables.Declare(operand, value);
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
    // The live table comes out in ascending hash order, so each Insert appends at the end and
    // equal hashes keep their order.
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
    // Only the first character decides, and the result is taken as signed: 4294967295 gives -1.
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
    // 12A runs 1, 12, then 12 x 10 + 17 = 137, as A is 0x41 and 0x41 - 0x30 = 17.
    for (; *text; ++text)
        value = value * 10 + (static_cast<uint32_t>(*text) - 0x30u);
    return value;
}
