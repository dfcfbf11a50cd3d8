// The candidate listing below the input line: columns, pages chosen by the
// Tab count, the "Showing" line, the way back to the input line, and
// arithmetic that holds for any window and any count.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/completion/completion_listing.h"
#include "shell/terminal/shell_interface.h"

namespace listing_test {

using namespace orvane_admin;

// A terminal of a given size that writes its cursor moves as words into
// the same stream as the text.
class fake_terminal : public shell_interface {
public:
    fake_terminal(std::ostream& out, int width, int height) : out_(out), width_(width), height_(height) {}
    void clr_endl() override { out_ << "[clr]"; }
    void move_up() override { out_ << "[up]"; }
    void move_to_col(int column) override { out_ << "[col " << column << "]"; }
    std::pair<int, int> get_pos() override { return {0, 0}; }
    bool enter_nonecho_mode() override { return false; }
    bool leave_nonecho_mode() override { return false; }
    int width() override { return width_; }
    int height() override { return height_; }

private:
    std::ostream& out_;
    int width_;
    int height_;
};

std::vector<std::string> numbered(int n)
{
    std::vector<std::string> texts;
    for (int i = 0; i < n; ++i)
        texts.push_back(std::string(i < 10 ? "t0" : "t") + std::to_string(i));
    return texts;
}

std::string ups(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "[up]";
    return s;
}

TEST(Listing, ColumnsPagesAndTheWayBack)
{
    struct row {
        const char* what;
        int width, height;
        std::vector<std::string> texts;
        std::size_t tab_count;
        std::string shown;
        std::size_t rows;
        std::size_t tab_count_after;
    };
    const std::vector<std::string> five{"aa", "bb", "cc", "dd", "ee"};
    const row rows[] = {
        {"one page", 12, 5, five, 1, "\naa  bb  cc  \ndd  ee  " + ups(2) + "[col 9]", 2, 1},
        {"a full last row", 12, 24, {"aa", "bb", "cc"}, 1, "\naa  bb  cc  \n" + ups(2) + "[col 9]", 2, 1},
        {"paged", 8, 5, five, 1, "\naa  bb  \ncc  dd  \nShowing 0 - 3 of 5 items.\n" + ups(4) + "[col 9]", 4, 1},
        {"the second page", 8, 5, five, 2, "\nee  " + ups(1) + "[col 9]", 1, 2},
        {"past the end starts over", 8, 5, five, 3,
         "\naa  bb  \ncc  dd  \nShowing 0 - 3 of 5 items.\n" + ups(4) + "[col 9]", 4, 0},
        // NUL asks for completion with no Tab counted: the first page.
        {"no Tab counted", 8, 5, five, 0, "\naa  bb  \ncc  dd  \nShowing 0 - 3 of 5 items.\n" + ups(4) + "[col 9]",
         4, 0},
        // Too few rows for a page, too narrow for a column: one of each.
        {"a tiny window", 1, 2, {"aa", "bb"}, 1, "\naa  \nShowing 0 - 0 of 2 items.\n" + ups(3) + "[col 9]", 3, 1},
        {"nothing to list", 80, 24, {}, 1, "\n" + ups(1) + "[col 9]", 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::ostringstream out;
        fake_terminal terminal(out, r.width, r.height);
        std::size_t tab_count = r.tab_count;
        EXPECT_EQ(list_candidates(out, terminal, r.texts, tab_count, 9), r.rows);
        EXPECT_EQ(out.str(), r.shown);
        EXPECT_EQ(tab_count, r.tab_count_after);
    }
}

TEST(Listing, AHundredTextsInThreeColumnsOnTenRows)
{
    const std::vector<std::string> texts = numbered(100);
    const auto page = [&](std::size_t tab_count) {
        std::ostringstream out;
        fake_terminal terminal(out, 15, 10); // "t00" and two blanks: three columns
        list_candidates(out, terminal, texts, tab_count, 7);
        return out.str();
    };
    const std::string first = page(1);
    EXPECT_TRUE(first.ends_with("\nt18  t19  t20  \nShowing 0 - 20 of 100 items.\n" + ups(9) + "[col 7]")) << first;
    EXPECT_EQ(first.find("t21"), std::string::npos);
    EXPECT_EQ(first.find("\nt00  t01  t02  \n"), 0u);
    const std::string second = page(2);
    EXPECT_EQ(second.find("\nt21  t22  t23  \n"), 0u);
    EXPECT_NE(second.find("\nt39  t40  t41  \nShowing 21 - 41 of 100 items.\n"), std::string::npos);
}

TEST(Listing, CleaningErasesTheRowsAndComesBack)
{
    std::ostringstream out;
    fake_terminal terminal(out, 80, 24);
    clean_candidates(out, terminal, 2);
    EXPECT_EQ(out.str(), "\n[clr]\n[clr][up][up]");
    std::ostringstream none;
    fake_terminal quiet(none, 80, 24);
    clean_candidates(none, quiet, 0);
    EXPECT_EQ(none.str(), "");
}

} // namespace listing_test
