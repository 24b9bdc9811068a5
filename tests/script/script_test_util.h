// Helpers shared by the compiler, interpreter and jump-table tests.
#pragma once

#include "lib/exception.h"
#include "platform/text.h"
#include "script/script_group.h"
#include "script/variables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ScriptTest {

// Shift-JIS bytes of a UTF-16 text.
inline std::string Sjis(const std::u16string& text) { return Utf16ToCp932(text); }

inline std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }
inline std::string Utf8(const char16_t* text) { return text ? Utf16ToUtf8(text) : "(null)"; }

// Every test starts from empty variable tables and leaves them empty.
class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        LiveVariables.Clear();
        VariableSnapshot.Clear();
    }

    static std::map<std::string, int32_t> Variables(const VariableTable& table)
    {
        std::map<std::string, int32_t> out;
        for (auto& entry : table.All())
            out[Utf8(entry.second->m_name)] = entry.second->m_value;
        return out;
    }
};

}
