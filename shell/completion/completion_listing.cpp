#include "shell/completion/completion_listing.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

#include "shell/terminal/shell_interface.h"

namespace orvane_admin {

std::size_t list_candidates(std::ostream& out, shell_interface& terminal, const std::vector<std::string>& texts,
                            std::size_t& tab_count, int column)
{
    const std::size_t width = static_cast<std::size_t>(std::max(terminal.width(), 1));
    const std::size_t height = static_cast<std::size_t>(std::max(terminal.height(), 1));
    const std::size_t n = texts.size();
    std::size_t longest = 0;
    for (const std::string& t : texts)
        longest = std::max(longest, t.size());
    const std::size_t column_width = n == 0 ? width : longest + 2;
    const std::size_t columns = std::max<std::size_t>(width / column_width, 1);
    // Three rows stay for the input line, the "Showing" line and the one after.
    const std::size_t page_rows = height > 4 ? height - 3 : 1;
    // NUL asks for completion with no Tab counted: that is the first page too.
    std::size_t start = (std::max<std::size_t>(tab_count, 1) - 1) * page_rows * columns;

    out << '\n' << std::flush;
    std::size_t rows = 1;
    if (start >= n) {
        tab_count = 0;
        start = 0;
    }
    std::size_t col = 0;
    for (std::size_t i = start; i < n; ++i) {
        out << std::left << std::setw(static_cast<int>(column_width)) << texts[i] << std::right;
        if (++col < columns)
            continue;
        out << '\n' << std::flush;
        if (rows + 1 > page_rows) {
            out << "Showing " << start << " - " << i << " of " << n << " items." << '\n';
            rows += 2;
            break;
        }
        ++rows;
        col = 0;
    }
    for (std::size_t r = 0; r < rows; ++r)
        terminal.move_up();
    terminal.move_to_col(column);
    return rows;
}

void clean_candidates(std::ostream& out, shell_interface& terminal, std::size_t rows)
{
    for (std::size_t r = 0; r < rows; ++r) {
        out << '\n' << std::flush;
        terminal.clr_endl();
    }
    for (std::size_t r = 0; r < rows; ++r)
        terminal.move_up();
}

} // namespace orvane_admin
