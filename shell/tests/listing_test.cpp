// The candidate listing below the input line: columns, pages in order and
// over again, the "Showing" line, the rows the cursor went down, and
// arithmetic that holds for any window.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/completion/completion_listing.h"

namespace listing_test {

using namespace orvane_admin;

// "text-0", "text-1", ...: six columns each below ten.
std::vector<std::string> numbered(int n, const std::string& stem = "text-")
{
    std::vector<std::string> texts;
    for (int i = 0; i < n; ++i)
        texts.push_back(stem + std::to_string(i));
    return texts;
}

TEST(Listing, ColumnsPagesAndTheShowingLine)
{
    struct row {
        const char* what;
        std::size_t width, page_rows;
        std::vector<std::string> texts;
        std::size_t page;
        std::string shown;
        std::size_t rows, next;
    };
    const std::vector<std::string> five = numbered(5);
    const std::string first_of_five = "\ntext-0  text-1  text-2  \nShowing 0 - 2 of 5 items.\n";
    const row rows[] = {
        {"one page", 26, 2, five, 0, "\ntext-0  text-1  text-2  \ntext-3  text-4  ", 2, 0},
        {"a full last row", 26, 5, numbered(3), 0, "\ntext-0  text-1  text-2  \n", 2, 0},
        {"paged", 26, 1, five, 0, first_of_five, 3, 1},
        {"the second page", 26, 1, five, 1, "\ntext-3  text-4  ", 1, 0},
        {"past the last page: the first", 26, 1, five, 2, first_of_five, 3, 1},
        {"a full last page", 26, 1, numbered(6), 1, "\ntext-3  text-4  text-5  \nShowing 3 - 5 of 6 items.\n", 3, 2},
        {"after a full last page: the first", 26, 1, numbered(6), 2,
         "\ntext-0  text-1  text-2  \nShowing 0 - 2 of 6 items.\n", 3, 1},
        // Too narrow for a text: it is cut, and the "Showing" line counts
        // the rows it wraps over (25 characters on 6 columns: five).
        {"a text wider than the window", 6, 1, {"abcdefghij", "k"}, 0, "\nabcde \nShowing 0 - 0 of 2 items.\n", 7, 1},
        {"wide characters pad by their columns", 20, 2, {"\xe6\x9d\xb1\xe4\xba\xac", "ab"}, 0,
         "\n\xe6\x9d\xb1\xe4\xba\xac  ab    ", 1, 0},
        {"control characters are shown as ?", 20, 2, {"a\033[2Jb"}, 0, "\na?[2Jb  ", 1, 0},
        {"nothing to list", 80, 21, {}, 0, "", 0, 0},
        // A window of nothing still lists a row a page, of one column.
        {"no rows at all", 0, 0, {"a", "b"}, 1, "\nb\nShowing 1 - 1 of 2 items.\n", 27, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::ostringstream out;
        const listed_page listed = list_candidates(out, r.texts, r.width, r.page_rows, r.page);
        EXPECT_EQ(out.str(), r.shown);
        EXPECT_EQ(listed.rows, r.rows);
        EXPECT_EQ(listed.next, r.next);
    }
}

TEST(Listing, PagesFollowedInOrderShowEveryTextOnceThenStartOver)
{
    // 121 names in a 60 x 12 window: 54 a page, three pages.
    std::vector<std::string> names{"root"};
    for (const std::string& n : numbered(120, "user"))
        names.push_back(n);
    std::vector<std::string> seen;
    std::vector<std::size_t> pages;
    std::size_t page = 0;
    do {
        pages.push_back(page);
        std::ostringstream out;
        page = list_candidates(out, names, 60, 9, page).next;
        std::istringstream shown(out.str());
        for (std::string word; shown >> word;) {
            if (word == "Showing")
                break;
            seen.push_back(word);
        }
    } while (page != 0 && pages.size() < 10);
    EXPECT_EQ(pages, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(seen, names);
}

TEST(Listing, AHundredTextsInThreeColumnsOnSevenRows)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 100; ++i)
        texts.push_back(std::string(i < 10 ? "t0" : "t") + std::to_string(i));
    const auto page = [&](std::size_t index) {
        std::ostringstream out;
        list_candidates(out, texts, 15, 7, index); // "t00" and two blanks: three columns
        return out.str();
    };
    const std::string first = page(0);
    EXPECT_TRUE(first.ends_with("\nt18  t19  t20  \nShowing 0 - 20 of 100 items.\n")) << first;
    EXPECT_EQ(first.find("t21"), std::string::npos);
    EXPECT_EQ(first.find("\nt00  t01  t02  \n"), 0u);
    const std::string second = page(1);
    EXPECT_EQ(second.find("\nt21  t22  t23  \n"), 0u);
    EXPECT_NE(second.find("\nt39  t40  t41  \nShowing 21 - 41 of 100 items.\n"), std::string::npos);
}

} // namespace listing_test
