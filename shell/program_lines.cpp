#include "shell/program_lines.h"

#include <cctype>
#include <cstring>

#include "shell/command_registry.h"
#include "shell/terminal/scrub_passwords.h"

namespace orvane_admin {

std::vector<std::string> program_lines(int argc, const char* const* argv)
{
    std::vector<std::string> lines;
    if (argc < 2)
        return lines;
    const std::string first = argv[1];
    if (first == "--help" || first == "--version")
        lines.push_back(first.substr(2));
    else
        lines.emplace_back(command_order[2]); // connect
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            lines.emplace_back();
        else
            lines.back().append(" ").append(argv[i]);
    }
    return lines;
}

void hide_secret_arguments(int argc, char** argv)
{
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    for (int i = 1; i < argc; ++i) {
        char* text = argv[i];
        const std::size_t size = std::strlen(text);
        // An option begins the argument or follows white space inside it.
        for (std::size_t at = 0; at < size; ++at) {
            if (at > 0 && !space(text[at - 1]))
                continue;
            for (const std::string_view prefix : password_prefixes) {
                if (std::string_view(text + at, size - at).substr(0, prefix.size()) != prefix)
                    continue;
                for (std::size_t v = at + prefix.size(); v < size && !space(text[v]); ++v)
                    text[v] = '*';
                break;
            }
        }
    }
}

} // namespace orvane_admin
