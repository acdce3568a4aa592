#include "Favourites.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kav
{
namespace
{
bool validUtf8 (const std::string& s)
{
    for (std::size_t i = 0; i < s.size();)
    {
        const auto c = (unsigned char)s[i];
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > s.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if (((unsigned char)s[i + k] >> 6) != 0x2)
                return false;
        i += length;
    }
    return true;
}

// A favourite is one line of printable text.
bool validLine (const std::string& line)
{
    return line.size() <= Favourites::maxLineBytes && validUtf8 (line) &&
           std::none_of (line.begin(), line.end(), [] (char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
}
} // namespace

Favourites::Favourites (std::filesystem::path f) : file (std::move (f)) { reload(); }

bool Favourites::read (std::vector<std::string>& out) const
{
    out.clear();
    std::error_code error;
    const auto status = std::filesystem::status (file, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return true;
    if (error || !std::filesystem::is_regular_file (status) ||
        std::filesystem::file_size (file, error) > maxFileBytes || error)
        return false;

    std::ifstream in (file, std::ios::binary);
    if (!in)
        return false;
    const std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;

    std::size_t start = 0;
    while (start < text.size())
    {
        auto end = text.find ('\n', start);
        if (end == std::string::npos)
            end = text.size();
        auto line = text.substr (start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (!validLine (line))
        {
            out.clear();
            return false;
        }
        if (std::find (out.begin(), out.end(), line) == out.end())
            out.push_back (line);
    }
    return true;
}

void Favourites::reload()
{
    if (!read (sounds))
        sounds.clear();
}

bool Favourites::contains (const std::string& sound) const
{
    return std::find (sounds.begin(), sounds.end(), sound) != sounds.end();
}

bool Favourites::toggle (const std::string& sound)
{
    namespace fs = std::filesystem;
    if (sound.empty() || !validLine (sound))
        return false;

    std::vector<std::string> now;
    std::error_code error;
    if (!read (now))
    {
        // Set aside under a name of its own, so that whatever it held can still be recovered.
        if (!fs::is_regular_file (file, error))
            return false;
        fs::path aside;
        for (int n = 1; n < 1000; ++n)
        {
            aside = file;
            aside += ".damaged-" + std::to_string (n);
            if (!fs::exists (aside, error))
                break;
        }
        fs::rename (file, aside, error);
        if (error)
            return false;
        now.clear();
    }

    const auto found = std::find (now.begin(), now.end(), sound);
    if (found != now.end())
        now.erase (found);
    else
        now.push_back (sound);

    // Written beside it and renamed into place: a failed write never leaves a shortened file.
    fs::create_directories (file.parent_path(), error);
    auto temporary = file;
    temporary += ".writing";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        for (const auto& s : now)
            out << s << '\n';
        out.flush();
        if (!out)
        {
            fs::remove (temporary, error);
            return false;
        }
    }
    fs::rename (temporary, file, error);
    if (error)
    {
        fs::remove (temporary, error);
        return false;
    }
    sounds = std::move (now);
    return true;
}
} // namespace kav
