// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The path of a file inside, as UTF-16 for the engine's calls.
    std::u16string File16(std::string_view name) const;
    // Writes bytes to a file inside and returns its path.
    std::filesystem::path Write(std::string_view name, std::string_view bytes) const;
    // The text with each "$D" replaced by the folder's path.
    std::u16string Expand(std::u16string_view text) const;

private:
    std::filesystem::path path_;
};
