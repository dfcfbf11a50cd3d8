#include "shell/redirection.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "shell/argv.h"

namespace orvane_admin {

namespace {

template <class F, class S>
std::unique_ptr<stream<S>> open_file(const std::string& name, bool private_file = false)
{
    const std::string path = path_expansion(trel::filepath(name)).str();
    errno = 0;
    if (private_file) {
        // A new file is made here, so that the stream opens a file only its
        // owner reads; whatever exists already is left to the stream.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0)
            ::close(fd);
        errno = 0;
    }
    auto file = std::make_unique<stream_file<F, S>>(path);
    if (!file->is_open()) {
        const int error = errno;
        throw exception_redirection("cannot open '" + path +
                                    "': " + (error ? std::generic_category().message(error) : "open failed"));
    }
    return file;
}

} // namespace

redirection process_redirection(argv& args, std::istream& in, std::ostream& out, bool private_output)
{
    redirection holders{std::make_unique<stream_std<std::istream>>(in),
                        std::make_unique<stream_std<std::ostream>>(out)};
    auto& tokens = args.tokens();
    for (std::size_t i = 0; i < tokens.size();) {
        const std::string& text = tokens[i].text();
        const bool output = text == redirect_out;
        if (!output && text != redirect_in) {
            ++i;
            continue;
        }
        if (i + 1 == tokens.size()) {
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        const std::string name = tokens[i + 1].text();
        // The holder it replaces goes at once: a file of an earlier ">" is
        // closed, already emptied.
        if (output)
            holders.second = open_file<std::ofstream, std::ostream>(name, private_output);
        else
            holders.first = open_file<std::ifstream, std::istream>(name);
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                     tokens.begin() + static_cast<std::ptrdiff_t>(i + 2));
    }
    return holders;
}

trel::filepath path_expansion(const trel::filepath& path)
{
    if (!path.starts_with(trel::filepath("~")))
        return path;
    const trel::filepath home = trel::filepath::user_home();
    if (home.empty())
        return path;
    return home + trel::filepath(path.str().substr(1));
}

} // namespace orvane_admin
