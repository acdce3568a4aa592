#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kav
{
// The player's favourite sounds, one a line in a small text file that every host and the standalone share:
// factory sounds by name, the player's own by their path under the sound folder (ending in ".kavelune").
// A missing or damaged file reads as no favourites; a damaged one is set aside, never written over.
class Favourites
{
public:
    // Files beyond these are not favourites files.
    static constexpr std::uintmax_t maxFileBytes = 262144;
    static constexpr std::size_t maxLineBytes = 1024;

    explicit Favourites (std::filesystem::path file);

    // Reads the file again.
    void reload();
    bool contains (const std::string& sound) const;
    // Adds or removes one favourite on top of what the file holds now (another instance may have added some), then
    // writes it in place at once. False, changing nothing, when it cannot be written.
    bool toggle (const std::string& sound);
    // In the order they were marked.
    const std::vector<std::string>& list() const { return sounds; }

    const std::filesystem::path file;

private:
    // The file's favourites; false when it is there but damaged.
    bool read (std::vector<std::string>& out) const;
    std::vector<std::string> sounds;
};
} // namespace kav
