// Completion of file-system paths, alone and after a redirection token.
#include <filesystem>
#include <system_error>

#include "shell/argv.h"
#include "shell/redirection.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace {

namespace fs = std::filesystem;

// Every entry of the directory (hidden ones too, never "." or ".."), as the
// directory's path joined with the entry's name, in the order the
// directory gives them; none when it cannot be read.
std::vector<std::string> entries(const fs::path& directory)
{
    std::vector<std::string> found;
    std::error_code failed;
    fs::directory_iterator it(directory, failed);
    for (; !failed && it != fs::directory_iterator(); it.increment(failed))
        found.push_back((directory / it->path().filename()).string());
    return found;
}

bool path_is_directory(const fs::path& p)
{
    std::error_code failed;
    return fs::is_directory(p, failed);
}

bool path_exists(const fs::path& p)
{
    std::error_code failed;
    return fs::exists(p, failed);
}

} // namespace

completion shell::complete_path(const std::string& text)
{
    // Candidates are expanded paths, and the continuation is taken against
    // the expanded text: "~" only rewrites the beginning, so it fits the
    // text as typed.
    const std::string expanded = text.starts_with('~') ? path_expansion(trel::filepath(text)).str() : text;
    const fs::path p(expanded);
    if (path_exists(p)) {
        if (!text.empty() && text.back() == '/' && path_is_directory(p))
            return {empty_string, entries(p)};
        completion found = complete(expanded, entries(p.parent_path()));
        if (found.second.size() == 1 && path_is_directory(p))
            found.first += '/';
        return found;
    }
    if (!p.parent_path().empty() && path_is_directory(p.parent_path()))
        return complete(expanded, entries(p.parent_path()));
    return {};
}

completion shell::complete_path_cmdline(const std::string& line) const
{
    const argv args(locale_, line);
    const auto& tokens = args.tokens();
    if (tokens.size() >= 2) {
        const std::string& before = tokens[tokens.size() - 2].text();
        if (before == redirect_out || before == redirect_in)
            return complete_path(tokens.back().text());
    }
    return {};
}

} // namespace orvane_admin
