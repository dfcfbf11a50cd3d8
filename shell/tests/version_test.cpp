// version's printing of one object: the text formats chosen by name, each
// over a version object whose texts need escaping, and the indent of every
// line after the first.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "catalogue/db_property.h"
#include "shell/commands/core/cmd_version.h"
#include "shell/print/format_field_list.h"
#include "shell/print/format_simple.h"
#include "shell/print/format_xml.h"
#include "shell/print/object_printer.h"
#include "shell/shell.h"
#include "srl/json/format_json.h"

namespace version_cases {

using namespace orvane_admin;

// Only text after a line feed is indented, so the first line starts where the caller left off. A
// feed at the very end still gets its blanks: "\n\n" with indent 1 gives feed, blank, feed, blank.
TEST(PrintWithIndent, BlanksFollowEveryLineFeed)
{
    struct indent_case {
        std::string text;
        std::size_t indent;
        std::string printed;
    };
    const std::vector<indent_case> cases{
        {"a\nb", 2, "a\n  b"}, {"a\n", 2, "a\n  "}, {"\n\n", 1, "\n \n "},
        {"", 3, ""},           {"a\nb", 0, "a\nb"}, {"one line", 4, "one line"},
    };
    for (const indent_case& c : cases) {
        std::ostringstream out;
        print_with_indent(out, c.text, c.indent);
        EXPECT_EQ(out.str(), c.printed) << c.text;
    }
}

// The match is case-sensitive, and there is no error for a bad name: "XML", "yaml", the empty
// string and no name at all end in JSON.
TEST(Formatter, ChosenByExactName)
{
    struct name_case {
        std::optional<std::string> name;
        const std::type_info& type;
    };
    const std::vector<name_case> cases{
        {"list", typeid(trel::format_field_list)}, {"simple", typeid(trel::format_simple)},
        {"xml", typeid(trel::format_xml)},         {"json", typeid(trel::format_json)},
        {"yaml", typeid(trel::format_json)},       {"XML", typeid(trel::format_json)},
        {"", typeid(trel::format_json)},           {std::nullopt, typeid(trel::format_json)},
    };
    for (const name_case& c : cases) {
        std::ostringstream out;
        const object_printer::formatter format = object_printer::get_formatter(out, c.name);
        ASSERT_TRUE(format);
        const trel::format_ostream& made = *format;
        // The object made is the chosen format or one derived from it.
        bool chosen = false;
        // dynamic_cast needs its target type at compile time, so the table's type_info picks a
        // branch here. The last branch takes whatever is left as JSON; another format in the table
        // needs its own branch above it.
        if (c.type == typeid(trel::format_field_list))
            chosen = dynamic_cast<const trel::format_field_list*>(&made) != nullptr;
        else if (c.type == typeid(trel::format_simple))
            chosen = dynamic_cast<const trel::format_simple*>(&made) != nullptr;
        else if (c.type == typeid(trel::format_xml))
            chosen = dynamic_cast<const trel::format_xml*>(&made) != nullptr;
        else
            chosen = dynamic_cast<const trel::format_json*>(&made) != nullptr;
        EXPECT_TRUE(chosen) << c.name.value_or("(none)");
    }
}

// Object ids are made when the object is written; the texts compare
// without them.
std::string version_without_ids(const std::string& text)
{
    // Each run of 16 lowercase hex digits becomes ID, so the texts under test must not hold such a
    // run themselves.
    return std::regex_replace(text, std::regex("[0-9a-f]{16}"), "ID");
}

TEST(PrintObject, EachFormatOverAVersionObject)
{
    trel::trel_version v;
    // The JSON-style escapes change the double quote, slash, backslash and line feed; XML instead
    // changes the quotes, angle brackets, ampersand and line feed, and leaves both slashes alone.
    v.long_desc = "say \"hi\" a/b\\c <x> & 'y'\n2nd";
    v.short_desc = "s";
    v.version = "1.2.3";
    struct print_case {
        std::optional<std::string> format;
        std::string printed;
    };
    // Without a name print_object gives the list layout, whereas get_formatter gives JSON. The
    // indent of 2 shows only in the list, the one layout with real line feeds; the feed inside
    // long_desc is escaped and so starts no new line.
    const std::vector<print_case> cases{
        {std::nullopt, "\n  version_source_control : \n  long_desc : say \\\"hi\\\" a\\/b\\\\c <x> & 'y'\\n2nd\n"
                       "  short_desc : s\n  version : 1.2.3\n  "},
        {"list", "\n  version_source_control : \n  long_desc : say \\\"hi\\\" a\\/b\\\\c <x> & 'y'\\n2nd\n"
                 "  short_desc : s\n  version : 1.2.3\n  "},
        {"simple", "ID trel::trel_version :  {, \"\", \"say \\\"hi\\\" a\\/b\\\\c <x> & 'y'\\n2nd\", \"s\", \"1.2.3\"}"},
        {"xml", "<trel.trel_version xmlns:trel=\"urn:trel\" trel:objectid=\"ID\">"
                "<version_source_control></version_source_control>"
                "<long_desc>say &quot;hi&quot; a/b\\c &lt;x&gt; &amp; &apos;y&apos;&#10;2nd</long_desc>"
                "<short_desc>s</short_desc><version>1.2.3</version></trel.trel_version>"},
        {"json", "{\"trel::objectid\" : \"ID\", \"trel::class\" : \"trel::trel_version\", "
                 "\"version_source_control\" : \"\", \"long_desc\" : \"say \\\"hi\\\" a\\/b\\\\c <x> & 'y'\\n2nd\", "
                 "\"short_desc\" : \"s\", \"version\" : \"1.2.3\"}"},
    };
    for (const print_case& c : cases) {
        std::ostringstream out;
        print_object(out, &v, c.format, 2);
        EXPECT_EQ(version_without_ids(out.str()), c.printed) << c.format.value_or("(none)");
    }
}

// No connection is opened and the input is empty, so the output comes from the given command lines
// alone.
TEST(VersionCommand, OfflineFormsOnTheShellsOutput)
{
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    shell sh(in, out, err);
    sh.run({"version"});
    EXPECT_TRUE(std::regex_match(out.str(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\n"))) << out.str();
    // regex_match must cover the whole text, so the first answer has to be emptied out before the
    // second command runs.
    out.str("");
    sh.run({"version -v -f=xml"});
    EXPECT_TRUE(std::regex_match(out.str(), std::regex("trel:<trel.trel_version [^\n]*</trel.trel_version>\n")))
        << out.str();
}

} // namespace version_cases
