// A temporary user folder with its save.dat, and a connection of the test's own to look into it.
#pragma once

#include "support/temp_dir.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Points UserFolder at a fresh folder and puts the game's, the stage's and the variables'
// state back to their start; the destructor closes what a failed test left open.
class SaveFolder {
public:
    SaveFolder();
    ~SaveFolder();

    const TempDir& Dir() const { return m_dir; }
    std::string DbPath() const;

private:
    TempDir m_dir;
};

// A value read back by the test's own SQL: NULL, or the bytes of a text, number or blob.
using Cell = std::optional<std::string>;
using Rows = std::vector<std::vector<Cell>>;

// Runs sql on a connection of its own (one statement, integers bound in order).
Rows Query(const std::string& path, const std::string& sql, const std::vector<int64_t>& numbers = {});
// Runs statements that return nothing; fails the test on an error.
void Exec(const std::string& path, const std::string& sql);
// The output of the sqlite3 shell for sql on the file.
std::string Shell(const std::string& path, const std::string& sql);

// The bytes of a record as a string, to compare with blobs.
template <class T>
std::string BytesOf(const T& value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Runs sql with bytes bound as its one blob parameter.
void ExecWithBlob(const std::string& path, const std::string& sql, const std::string& bytes);

namespace DxDraw {
class DxSurface;
}

// An 800x600 picture of one colour (0xRRGGBB, opaque) standing in for what the stage shows,
// installed as the thumbnail's source while it lives.
class StagePicture {
public:
    explicit StagePicture(uint32_t colour);
    ~StagePicture();
    StagePicture(const StagePicture&) = delete;
    StagePicture& operator=(const StagePicture&) = delete;

    DxDraw::DxSurface* Surface() const { return m_surface; }

private:
    DxDraw::DxSurface* m_surface;
};
