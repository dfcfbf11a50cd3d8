// What a listing shows of a name or description the server sent: control
// characters and bytes outside UTF-8 as '?', text as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/printable_name.h"

namespace printable_name_cases {

TEST(PrintableName, ControlsAndStrayBytesShowAsQuestionMarks)
{
    struct row {
        std::string text;
        std::string shown;
    };
    const std::vector<row> rows{
        {"alice", "alice"},
        {"Zo\xc3\xab \xe6\x9d\xb1 \xf0\x9f\x98\x80", "Zo\xc3\xab \xe6\x9d\xb1 \xf0\x9f\x98\x80"},
        {std::string("a\0b", 3), "a?b"},
        {"forged\nrow\tcol\r", "forged?row?col?"},
        {"\x1b[2J\x1b]0;title\x07", "?[2J?]0;title?"},
        {"del\x7f", "del?"},
        // C1 controls: CSI, NEL and the last one; U+00A0 is text.
        {"\xc2\x9b" "2J\xc2\x85\xc2\x9f\xc2\xa0", "?2J??\xc2\xa0"},
        // Bytes outside UTF-8: a raw C1 byte, a cut sequence, an overlong form.
        {"\x9b" "2J", "?2J"},
        {"\xe6\x9d", "??"},
        {"\xc0\xaf", "??"},
    };
    for (const row& r : rows)
        EXPECT_EQ(orvane_admin::printable_name(r.text), r.shown) << r.shown;
}

} // namespace printable_name_cases
