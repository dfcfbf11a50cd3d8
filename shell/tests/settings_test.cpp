// The user's settings: reading and writing the "name: value" lines, the
// file in a home directory (written whole through a new file, 0600), and
// what the file cannot hold.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/config.h"
#include "shell/shell_errors.h"
#include "testing/temp_dir.h"

namespace settings_cases {

using orvane_admin::config;

// Flattens a config into a plain map so one comparison checks the whole state. An entry that was
// never set becomes nullopt, which keeps it distinct from one set to "".
std::map<std::string, std::optional<std::string>> settings_values(const config& c)
{
    std::map<std::string, std::optional<std::string>> values;
    for (const auto& [name, entry] : c.configured_variables())
        values[name] = entry.is_set() ? std::optional<std::string>(entry.text()) : std::nullopt;
    return values;
}

std::string settings_written(const config& c)
{
    std::ostringstream out;
    c.write(out);
    return out.str();
}

// Reads the bytes unchanged. A file that cannot be opened gives "", so comparing with non-empty
// text also proves that the file exists.
std::string settings_file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text to read and the complete map expected from it: an entry too many fails the case just as
// a missing one does.
struct read_case {
    std::string file;
    std::map<std::string, std::optional<std::string>> values;
};

TEST(SettingsRead, LinesGiveNamesAndTrimmedValues)
{
    const std::vector<read_case> cases{
        {"log_object_ids: true\ndefault_user: ann\n", {{"log_object_ids", "true"}, {"default_user", "ann"}}},
        {"a:b", {{"a", "b"}}},
        {" a : b\n", {{" a ", "b"}}},
        {"url: http://host:1/x\n", {{"url", "http://host:1/x"}}},
        {": v\n", {{"", "v"}}},
        {"a: x\n", {{"a", "x"}}},
        {"a: b \t\r\n", {{"a", "b"}}},
        {"a:\n", {{"a", ""}}},
        // White space only stays, less the blank the written form adds.
        {"a: \n", {{"a", ""}}},
        {"a:    \n", {{"a", "   "}}},
        {"a:\t\n", {{"a", "\t"}}},
        {"a: 1\na: 2\n", {{"a", "2"}}},
        {"no colon\n\n\nb: c\n", {{"b", "c"}}},
        {"", {}},
    };
    for (const read_case& c : cases) {
        config settings("");
        std::istringstream in(c.file);
        settings.read(in);
        EXPECT_EQ(settings_values(settings), c.values) << c.file;
    }
}

TEST(SettingsRead, ReadingReplacesEverythingHeldBefore)
{
    config settings("");
    settings["old"] = "x";
    std::istringstream in("new: y\n");
    settings.read(in);
    EXPECT_EQ(settings_values(settings), (std::map<std::string, std::optional<std::string>>{{"new", "y"}}));
}

TEST(SettingsWrite, SetValuesWriteInNameOrderAndReadBackTheSame)
{
    // The text comes out in byte order of the names, so " spaced " leads because a blank sorts
    // before letters. The two blanks of "blanks" follow the separator's own, making three in the
    // text; reading drops one and gives two back.
    config settings("");
    settings[config::log_object_ids] = "true";
    settings[config::default_user] = "ann";
    settings["empty"] = "";
    settings["blanks"] = "  ";
    settings["inner"] = "a: b\rc";
    settings[" spaced "] = "v";
    // Looked up, never set: not written.
    (void)settings["unset"];
    const std::string text = settings_written(settings);
    EXPECT_EQ(text, " spaced : v\nblanks:   \ndefault_user: ann\nempty: \ninner: a: b\rc\nlog_object_ids: true\n");

    config again("");
    std::istringstream in(text);
    again.read(in);
    auto expected = settings_values(settings);
    // The looked-up name has no line in the text, so the config read back cannot hold it. Erasing
    // does nothing if the map lacks it.
    expected.erase("unset");
    EXPECT_EQ(settings_values(again), expected);
}

TEST(SettingsValues, MakingAnEntryIsNoChangeSettingOneIs)
{
    config settings("");
    EXPECT_FALSE(settings.modified());
    // The reference stays in use below, so each assignment acts on the entry held by settings.
    // Being set is separate from having text: assigning "" to the fresh entry sets it and marks
    // the config modified.
    config::value& entry = settings["a"];
    EXPECT_FALSE(entry.is_set());
    EXPECT_FALSE(settings.modified()) << "making an entry is no change";
    entry = "";
    EXPECT_TRUE(entry.is_set());
    EXPECT_TRUE(settings.modified());
    entry = "";
    EXPECT_EQ(entry.text(), "");
    entry = "x";
    EXPECT_EQ(entry.text(), "x");
}

TEST(SettingsValues, LookingUpNeverMakesAnEntry)
{
    config settings("");
    // Unlike operator[], find gives a null pointer for an absent name and leaves the config empty.
    EXPECT_EQ(settings.find(config::log_object_ids), nullptr);
    EXPECT_TRUE(settings.configured_variables().empty());
    settings[config::log_object_ids] = "true";
    ASSERT_NE(settings.find(config::log_object_ids), nullptr);
    EXPECT_EQ(settings.find(config::log_object_ids)->text(), "true");
    // default_user is listed although nothing set it here: all_variables includes names that have
    // no value.
    EXPECT_EQ(settings.all_variables(), (std::vector<std::string>{"default_user", "log_object_ids"}));
}

struct acceptable_case {
    std::string text;
    bool name;
    bool value;
};

TEST(SettingsValues, WhatTheFileCannotHoldIsRefused)
{
    // The colon alone separates the two roles: a name would end at it, a value may contain it.
    // Control characters, tab and 0x7f included, are refused in both, while UTF-8 bytes above that
    // pass. The NUL case passes its length, 3, because a plain literal would stop at "a" and be
    // accepted.
    const std::vector<acceptable_case> cases{
        {"log_object_ids", true, true},
        {"", true, true},
        {"with blanks", true, true},
        {"a:b", false, true},
        {"a\nb", false, false},
        {"a\rb", false, false},
        {"a\tb", false, false},
        {std::string("a\0b", 3), false, false},
        {"a\x7f", false, false},
        {"\x1b[2J", false, false},
        {"caf\xc3\xa9", true, true},
    };
    for (const acceptable_case& c : cases) {
        EXPECT_EQ(config::acceptable_name(c.text), c.name) << c.text;
        EXPECT_EQ(config::acceptable_value(c.text), c.value) << c.text;
    }
}

TEST(SettingsFile, WrittenWholeWithMode0600AndReadBack)
{
    trel::testkit::temp_dir home;
    config settings(home.path());
    EXPECT_EQ(settings.path(), home / ".trel_config");
    settings[config::log_object_ids] = "true";
    // This first write makes the file whose mode is loosened next, so the second write has
    // something to replace.
    settings.write_to_config_file();
    // An earlier file of looser mode is replaced.
    ::chmod((home / ".trel_config").c_str(), 0644);
    settings[config::default_user] = "ann";
    settings.write_to_config_file();

    struct stat info {};
    ASSERT_EQ(::stat((home / ".trel_config").c_str(), &info), 0);
    // st_mode also carries the file type; the mask leaves just the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(settings_file_text(home / ".trel_config"), "default_user: ann\nlog_object_ids: true\n");
    // Nothing else is left in the home directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 1);

    config again(home.path());
    again.read_from_config_file();
    EXPECT_EQ(settings_values(again), settings_values(settings));
}

// With no file to read, the held values stay, whereas a read that succeeds replaces them all. An
// empty home gives an empty path, and reading is then a quiet no-op too.
TEST(SettingsFile, AMissingFileOrHomeChangesNothing)
{
    trel::testkit::temp_dir home;
    config settings(home.path());
    settings["kept"] = "yes";
    settings.read_from_config_file();
    EXPECT_EQ(settings_values(settings), (std::map<std::string, std::optional<std::string>>{{"kept", "yes"}}));

    config homeless("");
    EXPECT_EQ(homeless.path(), "");
    homeless["kept"] = "yes";
    homeless.read_from_config_file();
    EXPECT_EQ(homeless.find("kept")->text(), "yes");
}

TEST(SettingsFile, AFailedWriteRaisesAndLeavesTheOldFile)
{
    trel::testkit::temp_dir home;
    {
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // write below is tried.
        std::ofstream(home / ".trel_config") << "a: old\n";
    }
    // A home that is a file: nothing can be made in it.
    const std::string not_a_directory = home / ".trel_config";
    config blocked(not_a_directory);
    blocked["a"] = "new";
    // Caught by hand because the message is checked as well; ADD_FAILURE covers the case where
    // nothing is thrown.
    try {
        blocked.write_to_config_file();
        ADD_FAILURE() << "no failure";
    } catch (const orvane_admin::exception_with_message& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "cannot write " + not_a_directory + "/.trel_config: Not a directory");
    }
    EXPECT_EQ(settings_file_text(home / ".trel_config"), "a: old\n");

    // Without a home the write must throw. Joining an empty home and the file name would give
    // "/.trel_config", so the root directory is checked as well.
    config homeless("");
    homeless["a"] = "new";
    EXPECT_THROW(homeless.write_to_config_file(), orvane_admin::exception_with_message);
    EXPECT_FALSE(std::filesystem::exists("/.trel_config"));
}

TEST(SettingsFile, OnlyARegularFileIsReadAndNoFurtherThanTheLimit)
{
    trel::testkit::temp_dir home;
    // A device in the file's place reads as an empty file.
    std::filesystem::create_symlink("/dev/zero", home / ".trel_config");
    config device(home.path());
    device["kept"] = "x";
    // /dev/zero never ends, so reading it as a file would not stop at an end of file. It counts as
    // empty rather than missing, which is why "kept" is gone afterwards.
    device.read_from_config_file();
    EXPECT_TRUE(device.configured_variables().empty());

    trel::testkit::temp_dir big_home;
    {
        std::ofstream out(big_home / ".trel_config", std::ios::binary);
        // The run of x alone is as long as the limit, so reading ends inside it and "last" lies
        // beyond. The cut-off run has no colon and adds no entry, leaving "first".
        out << "first: 1\n" << std::string(config::max_file_size, 'x') << "\nlast: 2\n";
    }
    config big(big_home.path());
    big.read_from_config_file();
    EXPECT_EQ(settings_values(big), (std::map<std::string, std::optional<std::string>>{{"first", "1"}}));
}

} // namespace settings_cases
