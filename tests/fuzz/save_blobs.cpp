// fuzz-link: morun_game
// Arbitrary stored values through the readers of the scene and album lists and of a slot's
// variables. Names widened from bad bytes may grow and be cut once more, so what is read a second
// time must then store and read back the same.
#include "game/save/save_db.h"
#include "script/variables.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the value's size, so that any read past it is caught.
    std::vector<uint8_t> value(data, data + size);
    const uint8_t* bytes = value.empty() ? nullptr : value.data();

    std::vector<std::u16string> names = ParseNameListBlob(bytes, value.size());
    for (const std::u16string& name : names)
        if (name.empty())
            __builtin_trap();

    VariableTable table;
    ReadVariablesBlob(bytes, value.size(), table);
    std::vector<uint8_t> first = BuildVariablesBlob(table);
    VariableTable again;
    ReadVariablesBlob(first.data(), first.size(), again);
    std::vector<uint8_t> stored = BuildVariablesBlob(again);
    VariableTable last;
    ReadVariablesBlob(stored.data(), stored.size(), last);
    if (BuildVariablesBlob(last) != stored)
        __builtin_trap();
    return 0;
}
