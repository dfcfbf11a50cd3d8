/*
 * Copies a text to a stream char by char, writing the table's replacement for each char that has
 * one.
 */
#include "shell/print/escaped_text.h"

#include <ostream>

namespace trel {

void write_escaped(std::ostream& os, const std::string& text, const std::map<char, std::string>& escapes)
{
    for (const char c : text) {
        const auto escaped = escapes.find(c);
        if (escaped != escapes.end())
            os << escaped->second;
        else
            os.put(c);
    }
}

} // namespace trel
