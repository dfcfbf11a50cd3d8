#pragma once
// The candidates of a completion, listed in columns on the rows below the
// input line, a page at a time: the Tab presses in a row choose the page,
// and a press past the last page starts over. The cursor goes back to the
// input line afterwards, and the listing is erased before the next one or
// before a command runs. The arithmetic holds for any window size and any
// Tab count (a window too small for a page still shows one row).

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace orvane_admin {

class shell_interface;

// Lists `texts` below the current row and returns the cursor to `column` of
// that row; returns the number of rows used. `tab_count` is set to 0 when
// the page it asks for lies past the end.
std::size_t list_candidates(std::ostream& out, shell_interface& terminal, const std::vector<std::string>& texts,
                            std::size_t& tab_count, int column);

// Erases `rows` rows below the current one and returns to it (column 1).
void clean_candidates(std::ostream& out, shell_interface& terminal, std::size_t rows);

} // namespace orvane_admin
