#include "shell/redirection.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "shell/argv.h"

namespace orvane_admin {

namespace {

template <class F, class S>
std::unique_ptr<stream<S>> open_file(const std::string& name)
{
    const std::string path = path_expansion(trel::filepath(name)).str();
    errno = 0;
    auto file = std::make_unique<stream_file<F, S>>(path);
    if (!file->is_open()) {
        const int error = errno;
        throw exception_redirection("cannot open '" + path +
                                    "': " + (error ? std::generic_category().message(error) : "open failed"));
    }
    return file;
}

bool is_device(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

// The output of a command that writes its redirection's file itself: a
// named_output, unless a FIFO or a device stands at the path, which is
// written as a stream (nothing is replaced there).
std::unique_ptr<stream<std::ostream>> named_or_device(const std::string& path)
{
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0 || !is_device(entry.st_mode))
        return std::make_unique<stream_named>(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        throw exception_redirection("cannot open '" + path + "': " + std::generic_category().message(error));
    }
    if (::fstat(fd, &entry) != 0 || !is_device(entry.st_mode)) {
        ::close(fd);
        throw exception_redirection("cannot open '" + path + "': it changed while it was opened");
    }
    return std::make_unique<stream_output_file>(fd, path);
}

std::unique_ptr<stream<std::ostream>> open_output(const std::string& name)
{
    const std::string path = path_expansion(trel::filepath(name)).str();
    auto file = std::make_unique<stream_output_file>(path);
    if (!file->is_open())
        throw exception_redirection("cannot open '" + path + "': " + std::generic_category().message(file->error()));
    return file;
}

} // namespace

std::optional<std::string> stream_output_file::finish()
{
    std::optional<std::string> why = take_output_failure(file_);
    if (const int error = file_.close(); error != 0 && !why)
        why = write_error_text(error);
    return why;
}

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
        if (output && private_output)
            holders.second = named_or_device(path_expansion(trel::filepath(name)).str());
        else if (output)
            holders.second = open_output(name);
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
