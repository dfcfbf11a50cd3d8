#include "shell/program_lines.h"

#include <algorithm>
#include <cstring>
#include <utility>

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
    // Each line as the arguments make it (one blank between two, "--"
    // starting the next), masked as the history masks a line; what was
    // masked is overwritten in place.
    int first = 1;
    while (first < argc) {
        int end = first;
        while (end < argc && std::strcmp(argv[end], "--") != 0)
            ++end;
        std::string joined;
        std::vector<std::pair<int, std::size_t>> origin; // argument and offset of each character
        for (int i = first; i < end; ++i) {
            if (i > first) {
                joined += ' ';
                origin.emplace_back(-1, 0);
            }
            const std::size_t size = std::strlen(argv[i]);
            joined.append(argv[i], size);
            for (std::size_t at = 0; at < size; ++at)
                origin.emplace_back(i, at);
        }
        const std::string masked = scrub_passwords(joined);
        for (std::size_t at = 0; at < masked.size(); ++at)
            if (masked[at] != joined[at] && origin[at].first > 0)
                argv[origin[at].first][origin[at].second] = masked[at];
        std::fill(joined.begin(), joined.end(), '\0');
        first = end + 1;
    }
}

} // namespace orvane_admin
