// Version texts: the number, the short description's pattern and the long
// description's two lines.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "error/VersionInfo.h"

namespace {

using trel::VersionInfo;

bool digits(std::string_view s)
{
    // std::isdigit is undefined for negative values other than EOF, and plain char may be signed,
    // hence the cast.
    for (const char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    // Empty text is no number; this is what rejects the middle part of "12..0".
    return !s.empty();
}

// Call it only after digits() has accepted the text, because std::stoi throws when there is
// nothing to convert.
int number(std::string_view s) { return std::stoi(std::string(s)); }

// "Apr 25 2022 21:55:04", a day below 10 padded with a blank ("Apr  5 2022").
bool is_build_date_time(std::string_view s)
{
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The length is tested first so that the fixed positions after it can be read. In "Apr 25 2022
    // 21:55:04" the blanks are at 3, 6 and 11 and the colons at 14 and 17.
    if (s.size() != 20 || s[3] != ' ' || s[6] != ' ' || s[11] != ' ' || s[14] != ':' || s[17] != ':')
        return false;
    bool month = false;
    for (const auto m : months)
        month = month || s.substr(0, 3) == m;
    // With a blank at position 4 the day is the single digit at 5; otherwise it is both
    // characters.
    const std::string_view day = s[4] == ' ' ? s.substr(5, 1) : s.substr(4, 2);
    if (!month || !digits(day) || !digits(s.substr(7, 4)) || !digits(s.substr(12, 2)) ||
        !digits(s.substr(15, 2)) || !digits(s.substr(18, 2)))
        return false;
    const int d = number(day);
    // Padding and value must agree: "05" gives 5 without the blank and fails. Seconds go up to 60
    // to admit a leap second. The day is not checked against the month, so "Feb 31" passes.
    return d >= 1 && d <= 31 && (s[4] != ' ' || d < 10) && (s[4] == ' ' || d >= 10) &&
           number(s.substr(12, 2)) < 24 && number(s.substr(15, 2)) < 60 && number(s.substr(18, 2)) < 61;
}

// "x.y.z" in decimal without leading zeros.
bool is_version_triple(std::string_view s)
{
    int parts = 0;
    while (true) {
        const auto dot = s.find('.');
        // Without a further dot the length is npos, and substr takes all that is left.
        const std::string_view part = s.substr(0, dot);
        if (!digits(part) || (part.size() > 1 && part[0] == '0'))
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            return parts == 3;
        // Drops the dot too, so text ending in one leaves an empty last part, which digits()
        // refuses.
        s.remove_prefix(dot + 1);
    }
}

TEST(version_info, pattern_helpers_reject_near_misses)
{
    EXPECT_TRUE(is_build_date_time("Apr 25 2022 21:55:04"));
    EXPECT_TRUE(is_build_date_time("Apr  5 2022 01:05:59"));
    for (const char* bad : {"Apr 05 2022 21:55:04", "Apr 5 2022 21:55:04", "apr 25 2022 21:55:04",
                            "Apr 25 2022 24:55:04", "Apr 25 22 21:55:04", "Apr 25 2022 21:55:04 ",
                            "Apr 32 2022 21:55:04", "Apr 25 2022 21-55-04"})
        EXPECT_FALSE(is_build_date_time(bad)) << bad;
    EXPECT_TRUE(is_version_triple("12.2.0"));
    for (const char* bad : {"12.2", "12.02.0", "12.2.0.1", "12..0", "a.b.c", ""})
        EXPECT_FALSE(is_version_triple(bad)) << bad;
}

TEST(version_info, number)
{
    EXPECT_EQ(VersionInfo::version().version_string(), "0.12.0");
    EXPECT_EQ(&VersionInfo::version(), &VersionInfo::version());
}

TEST(version_info, short_description)
{
    const std::string s = VersionInfo::version().short_desc();
    const std::string head = "trel 0.12.0 ";
    // Must stop the test on failure, as the next line cuts off the head's length and substr throws
    // on a shorter text.
    ASSERT_EQ(s.substr(0, head.size()), head) << s;
    EXPECT_TRUE(is_build_date_time(std::string_view(s).substr(head.size()))) << s;
}

TEST(version_info, compiler)
{
    EXPECT_EQ(trel::compiler(), "GNU GCC/G++");
    const std::string v = trel::compiler_version();
    EXPECT_TRUE(is_version_triple(v)) << v;
    // "12.2.0" gives "12", which has to equal the major version of the compiler building this
    // test, so library and test must be built alike.
    EXPECT_EQ(v.substr(0, v.find('.')), std::to_string(__GNUC__));
}

TEST(version_info, long_description_without_revision_keeps_the_blank)
{
    // This build names no source revision: the first line ends in a blank.
    const VersionInfo& info = VersionInfo::version();
    // Build time and compiler version differ between builds, so they are taken from the calls
    // tested above and only the remaining text is spelled out.
    EXPECT_EQ(info.long_desc(), info.short_desc() + " \nBuilt onGNU GCC/G++, " + trel::compiler_version());
}

} // namespace
