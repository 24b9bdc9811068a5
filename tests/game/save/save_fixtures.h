// save.dat files as a player's folder may hold them: whole, with rows missing, damaged, or with
// writes that fail. They are written through the test's own connection, never the game's code,
// so they stand for files of any origin.
#pragma once

#include "game/save/save_test_support.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace savefixture {

// A SCENE or ALBUM value: each name in CP932 with its NUL, then one more NUL.
std::string NameList(std::initializer_list<std::u16string_view> names);
// A COMMON value: the hero's names, the slot saved last and the flags set.
std::string CommonImage(std::u16string_view family = u"相沢", std::u16string_view given = u"悠斗",
                        int32_t lastSlot = -1, std::initializer_list<int> flags = {});

// One row of table entry.
struct SlotRow {
    int number;
    std::string header;     // a whole header is sizeof(SAVEDATA2) bytes
    std::string variables;  // value_data
};
// A slot that loads: page 0 (the story from its head), a black stage, no variables.
SlotRow BlankSlot(int number);
// The same with its header cut to headerBytes.
SlotRow ShortHeaderSlot(int number, size_t headerBytes = 100);

// The rows of table global by name (nullopt leaves the row out) and the slots of table entry.
struct Content {
    std::optional<std::string> scene = NameList({u"SCENE_A", u"SCENE_B"});
    std::optional<std::string> album = NameList({u"BG1", u"EV2"});
    std::optional<std::string> common = CommonImage(u"相沢", u"悠斗", 4, {0, 1, 2, 100});
    std::vector<SlotRow> entries;
};

// The game's schema holding content, rows inserted in the order SCENE, ALBUM, COMMON.
void Write(const std::string& path, const Content& content = {});
// Bytes that are no database at all.
void WriteGarbage(const std::string& path);
// A whole file holding content, cut after its first page as an interrupted copy leaves one.
void WriteTruncated(const std::string& path, const Content& content = {});
// From now on every change of table global fails with message as the library's text.
void AddFailingWriteTrigger(const std::string& path, const std::string& message);

// Every row of both tables in id order, to compare a file before and after a run.
Rows AllRows(const std::string& path);
// The file's bytes; empty when it is missing.
std::string FileBytes(const std::string& path);

}  // namespace savefixture
