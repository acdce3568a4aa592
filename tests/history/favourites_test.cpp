/*
 * Checks kav::Favourites against a real file in a fresh temporary folder. Each test builds a
 * Favourites on that file, toggles names, and compares list(), contains() and the exact file
 * bytes, including what a second instance reads back. The fixture makes the folder in its
 * constructor, removes it with everything under it afterwards, and offers helpers to write raw
 * bytes to the favourites path and read any path back byte for byte. The cases cover order and
 * persistence, two instances sharing one file, damaged content left in place and copied aside, and
 * input or writes that must change nothing.
 */
#include "plugin/Favourites.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using kav::Favourites;
using List = std::vector<std::string>;

struct FavouritesFile : testing::Test
{
    FavouritesFile()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer;
        // its return is the folder it created.
        std::string pattern = (fs::temp_directory_path() / "kav-favourites-XXXXXX").string();
        folder = mkdtemp (pattern.data());
    }
    ~FavouritesFile() override
    {
        // The error_code overload reports failure through the code instead of throwing, which a
        // destructor must not do.
        std::error_code ignored;
        fs::remove_all (folder, ignored);
    }

    // The file sits one folder down, so "kavelune" does not exist until a write or a toggle
    // creates it.
    fs::path file() const { return folder / "kavelune" / "favourites.txt"; }

    void write (const std::string& bytes) const
    {
        fs::create_directories (file().parent_path());
        // The temporary ofstream is flushed and closed at the end of the statement, so the bytes
        // are on disk before the next line runs.
        std::ofstream (file(), std::ios::binary) << bytes;
    }

    std::string bytes (const fs::path& p) const
    {
        std::ifstream in (p, std::ios::binary);
        // istreambuf_iterator copies raw characters without skipping whitespace; a path that
        // cannot be opened yields an empty string.
        return {std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
    }

    fs::path folder;
};

TEST_F (FavouritesFile, MarksComeBackInTheirOrderAndUnmarkingRemovesOnlyThatOne)
{
    Favourites f (file());
    EXPECT_TRUE (f.list().empty());
    for (const char* s : {"Neural Acid", "pads/Night drive.kavelune", "Glass Language", "Ünïcode sound.kavelune"})
        ASSERT_TRUE (f.toggle (s)) << s;
    // Toggling a name that is already marked unmarks it, and still reports a successful write.
    ASSERT_TRUE (f.toggle ("Glass Language"));

    const List expected{"Neural Acid", "pads/Night drive.kavelune", "Ünïcode sound.kavelune"};
    EXPECT_EQ (f.list(), expected);
    // A fresh instance on the same path shows the order came from the file and not only from
    // memory.
    EXPECT_EQ (Favourites (file()).list(), expected);
    EXPECT_EQ (bytes (file()), "Neural Acid\npads/Night drive.kavelune\nÜnïcode sound.kavelune\n");
    EXPECT_TRUE (f.contains ("Neural Acid"));
    EXPECT_FALSE (f.contains ("Glass Language"));

    // Lines as another editor may leave them: CR LF, blank lines, a repeat.
    write ("Neural Acid\r\n\r\nGlass Language\nNeural Acid\n");
    // reload() rereads the file: the CR before each LF is dropped, the blank line is skipped, and
    // the repeated "Neural Acid" is kept once, at its first place.
    f.reload();
    EXPECT_EQ (f.list(), (List{"Neural Acid", "Glass Language"}));
}

TEST_F (FavouritesFile, TwoInstancesNeverDropEachOthersMarks)
{
    // Both instances start from the same empty file. Each toggle must merge with what the other
    // wrote since, or the third toggle would overwrite the plugin's mark.
    Favourites standalone (file()), plugin (file());
    ASSERT_TRUE (standalone.toggle ("Neural Acid"));
    ASSERT_TRUE (plugin.toggle ("Glass Language"));
    ASSERT_TRUE (standalone.toggle ("Moon Choir"));
    EXPECT_EQ (Favourites (file()).list(), (List{"Neural Acid", "Glass Language", "Moon Choir"}));
}

TEST_F (FavouritesFile, ADamagedFileReadsAsEmptyAndIsSetAsideNotWrittenOver)
{
    // Each entry breaks the file in one way. The NUL case passes the length 15 explicitly, because
    // constructing from the literal alone would stop at the NUL.
    const std::vector<std::pair<const char*, std::string>> damaged{
        {"a NUL byte", std::string ("Neural Acid\n\0x\n", 15)},
        {"not UTF-8", "Neural Acid\n\xff\xfe\n"},
        {"a control character", "Neural\tAcid\n"},
        {"a line too long", "Neural Acid\n" + std::string (Favourites::maxLineBytes + 1, 'a') + "\n"},
        {"too large", std::string (Favourites::maxFileBytes + 1, 'a')},
    };
    for (const auto& [what, content] : damaged)
    {
        // This also clears the ".damaged-1" left by the previous case, so each case's copy is
        // numbered 1.
        fs::remove_all (file().parent_path());
        write (content);
        Favourites f (file());
        EXPECT_TRUE (f.list().empty()) << what;
        // Reading alone leaves the damaged bytes untouched.
        EXPECT_EQ (bytes (file()), content) << what;

        ASSERT_TRUE (f.toggle ("Glass Language")) << what;
        EXPECT_EQ (f.list(), List{"Glass Language"}) << what;
        // After the first successful toggle, the damaged content is found at the favourites path
        // with ".damaged-1" appended.
        auto aside = file();
        aside += ".damaged-1";
        EXPECT_EQ (bytes (aside), content) << what;
    }
}

TEST_F (FavouritesFile, WhatCannotBeWrittenChangesNothing)
{
    Favourites f (file());
    ASSERT_TRUE (f.toggle ("Neural Acid"));

    // A folder where the file should be: no favourites, and it stays a folder.
    fs::remove (file());
    // A directory at the file's path makes both reading and writing it impossible.
    fs::create_directory (file());
    f.reload();
    EXPECT_TRUE (f.list().empty());
    EXPECT_FALSE (f.toggle ("Glass Language"));
    EXPECT_TRUE (fs::is_directory (file()));
    fs::remove (file());

    // A favourite is one line of text.
    EXPECT_FALSE (f.toggle (""));
    EXPECT_FALSE (f.toggle ("two\nlines"));
    // Rejected names never reach the disk, so the file removed above does not reappear.
    EXPECT_FALSE (fs::exists (file()));

    // A write that fails (here its temporary file cannot be made): the file keeps what it held, and so does
    // the list.
    ASSERT_TRUE (f.toggle ("Neural Acid"));
    auto temporary = file();
    temporary += ".writing";
    // A directory with a child sits at the ".writing" path, so no temporary file can be made
    // there.
    fs::create_directories (temporary / "held");
    EXPECT_FALSE (f.toggle ("Glass Language"));
    // Unmarking fails the same way, so "Neural Acid" stays marked.
    EXPECT_FALSE (f.toggle ("Neural Acid"));
    EXPECT_EQ (f.list(), List{"Neural Acid"});
    EXPECT_EQ (bytes (file()), "Neural Acid\n");
}
} // namespace
