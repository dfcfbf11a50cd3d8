// The "--property" value parser and the port reader of connect: tables of
// texts and what they give.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/option.h"
#include "shell/argument.h"
#include "shell/argv.h"
#include "shell/commands/core/cmd_connect.h"
#include "shell/property_options.h"

namespace property_options_test {

using namespace orvane_admin;

// key -> value text, "<unset>" for the removal marker.
std::map<std::string, std::string> entries(const trel::option_set& set)
{
    // The ordered map makes the comparison independent of the order in which the set holds its
    // keys.
    std::map<std::string, std::string> out;
    for (const auto& [key, opt] : set)
        out[key] = opt.value()->str();
    return out;
}

// The message names the option and the first malformed item.
std::string malformed(const std::string& option, const std::string& item)
{
    // The item is inserted as passed, so callers give it in the form the message shows.
    return option + " takes items <key>:<value> separated by ',' (the value <unset> clears the key), not '" + item +
           "'";
}

TEST(PropertyOptions, ItemsGiveTextValuesAndRemovalMarks)
{
    struct row {
        std::string text;
        std::map<std::string, std::string> expected;
    };
    // Items apply from left to right and the last one for a key wins. A removal mark after a value
    // takes the key out altogether, and so does a second mark; a mark on a key not yet named is
    // stored, and a later value replaces it. Only the exact text <unset> is a mark, and blanks and
    // quotes belong to the text.
    const row rows[] = {
        {"a:1,b:2", {{"a", "1"}, {"b", "2"}}},
        {"b:2,a:1", {{"a", "1"}, {"b", "2"}}},
        {"a:1,a:2", {{"a", "2"}}},
        {"a:<unset>", {{"a", "<unset>"}}},
        {"a:1,a:<unset>", {}},
        {"a:<unset>,a:<unset>", {}},
        {"a:<unset>,a:3", {{"a", "3"}}},
        {"a:unset", {{"a", "unset"}}},
        {"a:<UNSET>", {{"a", "<UNSET>"}}},
        {"a: b", {{"a", " b"}}},
        {"\"a:b\"", {{"\"a", "b\""}}},
    };
    for (const row& r : rows)
        EXPECT_EQ(entries(parse_property_text(r.text, "--property")), r.expected) << r.text;
    // The removal mark is the catalogue's unset value.
    const trel::option_set unset = parse_property_text("a:<unset>", "--property");
    // The text comparison above could not tell the mark from an ordinary text "<unset>"; this one
    // can.
    EXPECT_TRUE(unset.find("a")->value()->equals(trel::option::unset));
}

TEST(PropertyOptions, MalformedItemsAreRefusedWithTheOptionsName)
{
    // Each row pairs a text with the item its message must show. A comma at either end or a
    // doubled one leaves an empty item. An item holds exactly one ':' with something on both
    // sides, so t:10:30 is refused. In the last row the first item is good, the second is named,
    // and its control character is shown as '?'.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"", ""},        {"a:1,", ""},       {",a:1", ""},         {"a:1,,b:2", ""},
        {"a", "a"},      {":1", ":1"},       {"a:", "a:"},         {"a:b:c", "a:b:c"},
        {"a::b", "a::b"}, {"t:10:30", "t:10:30"}, {"k:v,x\x1b[2J", "x?[2J"},
    };
    for (const auto& [text, item] : rows) {
        try {
            parse_property_text(text, "-p");
            // Reached only when nothing was thrown.
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& failure) {
            EXPECT_EQ(failure.what(), malformed("-p", item)) << text;
        }
    }
}

TEST(PropertyOptions, TheOptionsTextComesFromTheLine)
{
    const optional_argument<std::string, mandatory_value> property{
        6, {"--property", "-p"}, "set property", argument_base::identifier, argument_base::emptystr{}};
    // Receives whatever the parsing prints; the check at the end expects nothing, even after the
    // calls that throw.
    std::ostringstream unused;
    const std::locale locale;
    EXPECT_EQ(entries(parse_options(property, argv(locale, "db -p=k:v"), unused)),
              (std::map<std::string, std::string>{{"k", "v"}}));
    // The backslash keeps the blank inside the option's value, and the value arrives without the
    // backslash.
    EXPECT_EQ(entries(parse_options(property, argv(locale, "db --property=k:a\\ b"), unused)),
              (std::map<std::string, std::string>{{"k", "a b"}}));
    // An option without a value is refused as such, with its own exception type, before any item
    // is looked at.
    EXPECT_THROW(parse_options(property, argv(locale, "db --property"), unused), exception_value_required);
    // Absent: the empty text, which holds no item.
    EXPECT_THROW(parse_options(property, argv(locale, "db"), unused), std::runtime_error);
    EXPECT_EQ(unused.str(), "");
}

TEST(ConnectPort, OnlyDigitsInOneTo65535)
{
    // Leading zeros are allowed (00080 is 80), but signs, blanks and trailing letters are not.
    // 65535 and 65536 stand on either side of the upper limit, and the twenty nines, too large for
    // 64 bits, must be refused rather than wrap into the range.
    const std::pair<std::string, std::optional<int>> rows[] = {
        {"1", 1},        {"8822", 8822},   {"65535", 65535}, {"00080", 80},  {"0", std::nullopt},
        {"65536", std::nullopt}, {"-1", std::nullopt}, {"+80", std::nullopt}, {" 80", std::nullopt},
        {"80x", std::nullopt},   {"", std::nullopt},   {"999999", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(cmd_connect::read_port(text), expected) << text;
}

} // namespace property_options_test
