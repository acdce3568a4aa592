#include "UserSounds.h"

#include <algorithm>
#include <filesystem>

namespace
{
// A sound file larger than this is never read.
constexpr std::uintmax_t maxSoundBytes = 1048576;
// A huge tree linked in by mistake must not keep the window from opening. Linked folders are not entered, so a
// folder linked into itself lists nothing twice.
constexpr int maxEntriesVisited = 65536;

bool hidden (const std::filesystem::path& p)
{
    const auto name = p.filename().native();
    return name.empty() || name[0] == '.';
}

juce::String fromPath (const std::filesystem::path& p) { return juce::String::fromUTF8 (p.native().c_str()); }
} // namespace

juce::File userSoundFolder()
{
    const auto data = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base =
        juce::File::isAbsolutePath (data)
            ? juce::File (data)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("kavelune").getChildFile ("sounds");
}

std::vector<UserSound> findUserSounds (const juce::File& folder)
{
    namespace fs = std::filesystem;
    std::vector<UserSound> found;
    try
    {
        const fs::path root (folder.getFullPathName().toStdString());
        std::error_code error;
        fs::recursive_directory_iterator it (root, fs::directory_options::skip_permission_denied, error);
        int visited = 0;
        for (; !error && it != fs::recursive_directory_iterator() && visited < maxEntriesVisited;
             it.increment (error), ++visited)
        {
            const auto& entry = *it;
            const auto& path = entry.path();
            std::error_code ignored;
            if (entry.is_directory (ignored))
            {
                if (hidden (path))
                    it.disable_recursion_pending();
                continue;
            }
            // A name that is not UTF-8 could not be opened again from the list.
            if (hidden (path) || path.extension() != ".kavelune" || !entry.is_regular_file (ignored) ||
                !juce::CharPointer_UTF8::isValidString (path.native().c_str(), (int)path.native().size()))
                continue;
            const auto bytes = entry.file_size (ignored);
            const juce::File file (fromPath (path));
            if (ignored || bytes == 0 || bytes > maxSoundBytes || !file.hasReadAccess())
                continue;

            auto folderName = fromPath (path.parent_path().lexically_relative (root));
            if (folderName == ".")
                folderName = {};
            found.push_back ({file.getFileNameWithoutExtension(), folderName, file});
        }
    }
    catch (...)
    {
        // Out of memory while listing: the sounds found so far are still worth showing.
    }

    const auto before = [] (const UserSound& a, const UserSound& b)
    {
        const int byName = a.name.compareIgnoreCase (b.name);
        return byName != 0 ? byName < 0 : a.file.getFullPathName() < b.file.getFullPathName();
    };
    std::sort (found.begin(), found.end(), before);
    if (found.size() > (size_t)maxUserSounds)
        found.resize ((size_t)maxUserSounds);
    return found;
}
