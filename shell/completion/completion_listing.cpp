#include "shell/completion/completion_listing.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "shell/terminal/utf8_text.h"

namespace orvane_admin {

namespace {

// The beginning of a printable text that fits in `columns`.
std::string cut_to(const std::string& text, std::size_t columns)
{
    std::size_t at = 0;
    std::size_t used = 0;
    while (at < text.size()) {
        const std::size_t next = next_char(text, at);
        const std::size_t width = display_width(std::string_view(text).substr(at, next - at));
        if (used + width > columns)
            break;
        used += width;
        at = next;
    }
    return text.substr(0, at);
}

} // namespace

listed_page list_candidates(std::ostream& out, const std::vector<std::string>& texts, std::size_t width,
                            std::size_t page_rows, std::size_t page)
{
    const std::size_t n = texts.size();
    if (n == 0)
        return {};
    width = std::max<std::size_t>(width, 1);
    page_rows = std::max<std::size_t>(page_rows, 1);
    std::vector<std::string> shown;
    std::size_t longest = 0;
    for (const std::string& text : texts) {
        shown.push_back(printable(text));
        longest = std::max(longest, display_width(shown.back()));
    }
    // Two blanks between columns; a text too wide for the window is cut so
    // that every row of the listing stays one row on the screen.
    const std::size_t field = std::min(longest + 2, width);
    const std::size_t columns = std::max<std::size_t>(width / field, 1);
    const std::size_t per_page = page_rows * columns;
    if (page > (n - 1) / per_page)
        page = 0;
    const std::size_t start = page * per_page;

    out << '\n';
    listed_page listed{1, 0};
    std::size_t col = 0;
    for (std::size_t i = start; i < n; ++i) {
        std::string text = shown[i];
        if (display_width(text) + 1 > field)
            text = cut_to(text, field > 1 ? field - 1 : field);
        out << text << std::string(field - display_width(text), ' ');
        if (++col < columns)
            continue;
        out << '\n';
        if (listed.rows + 1 > page_rows) {
            const std::string showing =
                "Showing " + std::to_string(start) + " - " + std::to_string(i) + " of " + std::to_string(n) + " items.";
            out << showing << '\n';
            // The line takes as many rows as it wraps over.
            listed.rows += 1 + std::max<std::size_t>((showing.size() + width - 1) / width, 1);
            listed.next = page + 1;
            break;
        }
        ++listed.rows;
        col = 0;
    }
    return listed;
}

} // namespace orvane_admin
