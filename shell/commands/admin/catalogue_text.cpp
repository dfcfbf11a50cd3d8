/*
 * Turns a set of groups or options into one line of text, passing each entry through
 * printable_name; an empty set gives an empty string.
 */
#include "shell/commands/admin/catalogue_text.h"

#include <fmt/format.h>

#include "catalogue/DBGroup.h"
#include "shell/printable_name.h"

namespace orvane_admin {

std::string group_names(const trel::group_set& groups)
{
    std::string text;
    bool first = true;
    for (const trel::ref<trel::DBGroup>& r : groups) {
        const trel::DBGroup* group = r.ptr_t();
        if (!group)
            continue;
        text += first ? "" : ", ";
        text += printable_name(group->id().text());
        // Cleared only after a name is written, so a skipped first reference leaves no leading
        // comma.
        first = false;
    }
    return text;
}

std::string option_texts(const trel::option_set& options)
{
    std::string text;
    bool first = true;
    for (const auto& [name, option] : options) {
        text += first ? "" : ", ";
        first = false;
        text += printable_name(fmt::format("{}:{}", name, option.value() ? option.value()->str() : std::string()));
    }
    return text;
}

} // namespace orvane_admin
