/*
 * Tests that server settings survive the trip through their XML file, and that from_str reads
 * integers leniently. The settings tests write with to_xml, read back with from_xml and compare;
 * one edits the text in between to imitate an older file. from_xml hands back a pointer that the
 * tests take into a unique_ptr, and null stands for a file that gave no settings.
 */
#include <climits>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "treld/server_settings.h"
#include "srl/xml/xml_file.h"
#include "testing/temp_dir.h"

namespace {

TEST(ServerSettings, DefaultsRoundTripThroughTheSettingsFile)
{
    trel::testkit::temp_dir dir;
    const std::string path = dir / "trel.config";
    server_settings defaults;
    ASSERT_TRUE(trel::to_xml<server_settings>(path.c_str(), &defaults));
    std::unique_ptr<server_settings> back(trel::from_xml<server_settings>(path.c_str()));
    ASSERT_TRUE(back);
    // The literals pin the defaults themselves; the comparison at the end would still hold if a
    // default were changed.
    EXPECT_EQ(back->host, "localhost");
    EXPECT_EQ(back->port, 8822);
    EXPECT_EQ(back->database_directory, "databases");
    EXPECT_EQ(back->server_directory, "server");
    EXPECT_EQ(back->log_directory, "log");
    EXPECT_EQ(back->service_name, "Orvane");
    EXPECT_EQ(back->service_display_name, "Orvane");
    EXPECT_FALSE(back->log_info_enabled || back->log_trace_enabled || back->log_detail_enabled);
    EXPECT_EQ(back->debug_delay_start, 0);
    EXPECT_EQ(back->max_connections, 0);
    EXPECT_EQ(back->login_seconds, 10);
    EXPECT_EQ(back->max_unfetched, 0);
    EXPECT_EQ(*back, defaults);
}

// The values all differ from the defaults, so a member lost in writing or reading comes back as
// its default and breaks the comparison.
TEST(ServerSettings, EveryMemberIsWrittenAndReadBack)
{
    trel::testkit::temp_dir dir;
    const std::string path = dir / "trel.config";
    server_settings s;
    s.host = "db.example";
    s.port = 9000;
    s.database_directory = "/srv/d";
    s.server_directory = "/srv/s";
    s.log_directory = "/srv/l";
    s.service_name = "a";
    s.service_display_name = "b";
    s.log_info_enabled = true;
    s.log_trace_enabled = true;
    s.log_detail_enabled = true;
    // Negative on purpose: resolve_run_settings refuses such a value, but plain reading and
    // writing must carry it unchanged.
    s.debug_delay_start = -3;
    s.max_connections = 77;
    s.login_seconds = 4;
    s.max_unfetched = 9;
    ASSERT_TRUE(trel::to_xml<server_settings>(path.c_str(), &s));
    std::unique_ptr<server_settings> back(trel::from_xml<server_settings>(path.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    // The file names the class and the members by their reflected names.
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const char* name : {"trel::server_settings", "database_directory", "log_detail_enabled", "debug_delay_start"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

// A settings file written before the connection settings existed reads with
// their defaults.
TEST(ServerSettings, AFileWithoutTheConnectionSettingsGetsTheirDefaults)
{
    trel::testkit::temp_dir dir;
    const std::string path = dir / "trel.config";
    server_settings s;
    // None of these is the default, so a member left in the text by mistake would show up as 5, 1
    // or 3.
    s.max_connections = 5;
    s.login_seconds = 1;
    s.max_unfetched = 3;
    ASSERT_TRUE(trel::to_xml<server_settings>(path.c_str(), &s));
    std::string text;
    {
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (const char* name : {"max_connections", "login_seconds", "max_unfetched"}) {
        const std::size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        // The member's element, from its start tag to the end of its end tag.
        const std::size_t begin = text.rfind('<', at);
        const std::size_t end_tag = text.find("</", at);
        // A missing end tag is passed on as npos, so that the checks below stop the test before
        // anything is erased.
        const std::size_t end = end_tag == std::string::npos ? end_tag : text.find('>', end_tag);
        ASSERT_NE(begin, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        // Both brackets go, hence the + 1. In <x name="login_seconds">1</x> the name is found at
        // 9, begin is 0 and end is 28, so 29 characters are erased.
        text.erase(begin, end + 1 - begin);
    }
    // The unnamed stream is closed at the end of this statement, so the text is complete on disk
    // before it is read.
    std::ofstream(path) << text;
    std::unique_ptr<server_settings> back(trel::from_xml<server_settings>(path.c_str()));
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->max_connections, 0);
    EXPECT_EQ(back->login_seconds, 10);
    EXPECT_EQ(back->max_unfetched, 0);
}

TEST(ServerSettings, MissingOrForeignFileGivesNoSettings)
{
    trel::testkit::temp_dir dir;
    EXPECT_EQ(trel::from_xml<server_settings>((dir / "absent").c_str()), nullptr);
    const std::string empty = dir / "empty";
    std::ofstream(empty) << "";
    EXPECT_EQ(trel::from_xml<server_settings>(empty.c_str()), nullptr);
}

// Leading blanks and a sign are accepted, and reading stops at the first character that is no
// digit: 12abc gives 12. Without digits the result is 0, which a caller cannot tell from a real 0.
// Numbers out of range are held at the nearest limit, so 2147483648 gives INT_MAX.
TEST(FromStr, ReadsTheNumberAtTheStartOfAText)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"9000", 9000},        {"", 0},           {"letters", 0},          {"12abc", 12},
        {"-5", -5},            {"  42", 42},      {"+7", 7},               {"-", 0},
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX}, {"000123", 123}, {" \t\n", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trel::from_str<int>(c.text), c.value) << '"' << c.text << '"';
}

} // namespace
