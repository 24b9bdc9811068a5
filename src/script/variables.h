// Script variables: named integers kept in one live table, and a snapshot of it taken whenever
// the game may be saved (a save slot stores the snapshot).
#pragma once

#include "script/pools.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ScriptVariable : PoolAllocated<VariablePool> {
    enum : uint32_t { Integer = 0, String = 1 };

    ScriptVariable(uint32_t type, uint32_t hash, std::u16string name);
    ~ScriptVariable();  // frees the text of a string variable

    ScriptVariable(const ScriptVariable&) = delete;
    ScriptVariable& operator=(const ScriptVariable&) = delete;

    uint32_t m_type;
    uint32_t m_hash;       // HashName of the upper-cased name
    std::u16string m_name; // as given when made
    union {
        int32_t m_value;   // an integer variable
        char16_t* m_text;  // a string variable: an owned heap string (new[])
    };
};

// h = (h rotated left by 1) + b x 0x12345678 for each byte b of the name's UTF-16LE form, up to
// the first zero byte: a name made only of characters below U+0100 hashes by its first one.
// The order of the table, and so of saved variables, follows it.
uint32_t HashName(const char16_t* name);

// Variables in ascending order of hash, equal hashes in the order they were inserted. The table
// owns its records. The hash often depends on the first character alone, so lookups go through
// an index by type, hash and upper-cased name instead of walking the hash's run; the index holds
// the first record of each, which is the one a walk of the run would find.
class VariableTable {
public:
    using Entries = std::multimap<uint32_t, ScriptVariable*>;

    VariableTable() = default;
    ~VariableTable();

    VariableTable(const VariableTable&) = delete;
    VariableTable& operator=(const VariableTable&) = delete;

    // The variable of that type and name (ASCII letters match in either case), or null.
    ScriptVariable* Find(uint32_t type, const char16_t* name) const;
    // Sets the integer variable of that name, making it when missing. Null for an empty name, or
    // when no record can be made.
    ScriptVariable* Set(const char16_t* name, int32_t value);
    // The integer variable of that name, made with value when missing; one that exists keeps its
    // value. Null for an empty name, or when no record can be made.
    ScriptVariable* Declare(const char16_t* name, int32_t value);
    // Takes the record and places it after any of equal hash.
    void Insert(ScriptVariable* record);
    void Clear();

    const Entries& All() const { return m_entries; }
    size_t Count() const { return m_entries.size(); }

private:
    struct NameKeys;
    struct Slot {
        uint32_t key { 0 };
        ScriptVariable* record { nullptr };  // null: an empty slot
    };

    ScriptVariable* Lookup(uint32_t type, const NameKeys& keys, const char16_t* name) const;
    ScriptVariable* Make(const char16_t* name, const NameKeys& keys, int32_t value);
    // Places the record in the table and, unless an equal one is there, in the index; deletes it
    // when either cannot take it.
    void Place(ScriptVariable* record, const NameKeys& keys, bool knownNew);
    void IndexSlot(uint32_t key, ScriptVariable* record);

    Entries m_entries;
    std::vector<Slot> m_slots;  // open addressing, a power of two long, at most half full
    size_t m_indexed { 0 };
};

extern VariableTable LiveVariables;
extern VariableTable VariableSnapshot;

// For operands the compiler sees in variable positions: makes the live variable with value
// unless the operand is a number, is empty or the variable exists.
void DeclareScriptVariable(const char16_t* operand, int32_t value);

// A copy of the record (string text duplicated), or null when no record can be made.
ScriptVariable* CloneVariable(const ScriptVariable* record);

// Replaces the snapshot by a copy of the live table.
void SnapshotVariables();
void ClearSnapshotVariables();

// A number when the operand begins with a digit, else the live integer variable's value, else
// fallback.
int32_t ScriptValueOf(const char16_t* operand, int32_t fallback);

// Decimal digits to a number, wrapping in 32 bits. Every unit counts as a digit: callers pass
// runs of digits.
uint32_t ParseDecimalW(const char16_t* text);
