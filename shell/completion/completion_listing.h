#pragma once
// The candidates of a completion, listed in columns on the rows below the
// input line, a page at a time: Tab presses in a row show the pages in
// order and start over after the last. The arithmetic holds for any window
// size (a window too small for a page still shows one row, a text wider
// than the window is cut), and every text is shown with its control
// characters as '?' and padded by the columns its characters take.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace orvane_admin {

struct listed_page {
    // Rows the cursor went down from the row it started on.
    std::size_t rows = 0;
    // The page the next Tab in a row shows: 0 after the last.
    std::size_t next = 0;
};

// Writes page `page` of `texts` (the first page when there are fewer):
// a new line, then at most `page_rows` rows of texts for a window `width`
// columns wide, then "Showing <first> - <last> of <n> items." when the page
// is full. Nothing at all is written for no texts.
listed_page list_candidates(std::ostream& out, const std::vector<std::string>& texts, std::size_t width,
                            std::size_t page_rows, std::size_t page);

} // namespace orvane_admin
