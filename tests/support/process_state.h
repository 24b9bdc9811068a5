// What a test may change of the process as a whole (globals, installed backends and pumps,
// switches, the environment, the current folder): every registered piece is snapshot before
// each test and put back after it by the listener that the test programs' main installs, so
// the tests of one program pass in any order in one process. Each layer's pieces register
// themselves from tests/support/state/, linked into the programs that link that layer.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <type_traits>

namespace teststate {

// Puts a piece back as its snapshot found it.
using Restore = std::function<void()>;
// Takes a snapshot of a piece.
using Snapshot = std::function<Restore()>;

// Registers a piece under a name; true, so that a namespace-scope constant can register it.
bool Keep(const char* name, Snapshot snapshot);

// A variable kept by copy.
template <class T>
bool KeepValue(const char* name, T& variable)
{
    if constexpr (std::is_array_v<T>) {
        return Keep(name, [&variable] {
            std::array<std::remove_extent_t<T>, std::extent_v<T>> saved;
            std::copy(std::begin(variable), std::end(variable), saved.begin());
            return Restore([&variable, saved] { std::copy(saved.begin(), saved.end(), std::begin(variable)); });
        });
    } else {
        return Keep(name, [&variable] { return Restore([&variable, saved = variable] { variable = saved; }); });
    }
}

// A piece that has a getter and a setter.
template <class Get, class Set>
bool KeepThrough(const char* name, Get get, Set set)
{
    return Keep(name, [get, set] { return Restore([set, saved = get()] { set(saved); }); });
}

// A piece whose every test starts from one known value: the reset puts it there after each test.
inline bool KeepReset(const char* name, std::function<void()> reset)
{
    return Keep(name, [reset] { return reset; });
}

// Installs the listener; the programs' main calls it once.
void InstallStateGuard();

}  // namespace teststate
