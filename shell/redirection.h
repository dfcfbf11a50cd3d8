#pragma once
// Redirection of a typed line: "> file" sends the command's output to a
// file (emptied or created), "< file" feeds its input from one. Only a
// token that is exactly ">" or "<" counts; the token after it names the
// file, where a leading "~" stands for the home directory. Both tokens are
// taken out of the line; the tokens that stay keep their positions.

#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "platform/filepath.h"
#include "shell/checked_output.h"
#include "shell/shell_errors.h"

namespace orvane_admin {

class argv;

inline const std::string redirect_out = ">";
inline const std::string redirect_in = "<";

// Holds the stream a command reads or writes.
template <class S>
class stream {
public:
    virtual ~stream() = default;
    virtual S& strm() = 0;
    // The file behind the stream; empty for a standard stream.
    virtual std::string path() const { return {}; }
    // After the command: writes what is left and closes a file of its own;
    // what failed in writing it, in words, or none. A standard stream is
    // judged by its owner.
    virtual std::optional<std::string> finish() { return std::nullopt; }
};

// A standard stream, not owned.
template <class S>
class stream_std : public stream<S> {
public:
    explicit stream_std(S& s) : s_(s) {}
    S& strm() override { return s_; }

private:
    S& s_;
};

// A file the command writes ("> file"), owned: every write checked, closed
// by finish() or with the holder.
class stream_output_file : public stream<std::ostream> {
public:
    // Opens the file; whether that worked, is_open() tells, and error() why not.
    explicit stream_output_file(const std::string& path) : file_(path), path_(path) {}
    // A FIFO or a device already opened, owned from now on.
    stream_output_file(int fd, std::string path) : file_(fd), path_(std::move(path)) {}
    std::ostream& strm() override { return file_; }
    std::string path() const override { return path_; }
    std::optional<std::string> finish() override;
    bool is_open() const { return file_.is_open(); }
    int error() const { return file_.error(); }

private:
    output_file file_;
    std::string path_;
};

// A file stream, owned: closed with the holder.
template <class F, class S>
class stream_file : public stream<S> {
public:
    // Opens the file; whether that worked, is_open() tells.
    explicit stream_file(const std::string& path) : file_(path), path_(path) {}
    S& strm() override { return file_; }
    std::string path() const override { return path_; }
    bool is_open() const { return file_.is_open(); }

private:
    F file_;
    std::string path_;
};

// The output of a command that writes its redirection's file itself, as it
// writes the files it is given (a backup: never through a link, a new file
// for its owner alone, an existing one replaced only when asked): the
// stream names the file and drops whatever is written to it.
class named_output : public std::ostream {
public:
    explicit named_output(std::string path) : std::ostream(&discard_), path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    class discard : public std::streambuf {
    protected:
        int_type overflow(int_type c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };
    discard discard_;
    std::string path_;
};

// Holds a named_output.
class stream_named : public stream<std::ostream> {
public:
    explicit stream_named(const std::string& path) : stream_(path) {}
    std::ostream& strm() override { return stream_; }
    std::string path() const override { return stream_.path(); }

private:
    named_output stream_;
};

// A redirection file that cannot be opened: "cannot open '<path>': <reason>".
class exception_redirection : public exception_with_message {
public:
    using exception_with_message::exception_with_message;
};

// (input holder, output holder).
using redirection = std::pair<std::unique_ptr<stream<std::istream>>, std::unique_ptr<stream<std::ostream>>>;

// Takes the redirections out of the line's tokens and opens their files;
// without them the holders stand for `in` and `out`. The last of each kind
// wins (a file named by an earlier ">" is emptied all the same). An
// operator without a file name after it is dropped. A file that cannot be
// opened: exception_redirection, and the command must not run. With
// `private_output` the output file is not opened here: the output holder is
// a stream_named, and the command writes the file itself; only a FIFO or a
// device there is opened (never through a link), as nothing is replaced.
// A FIFO is opened without blocking the shell: while its other end is not
// open yet, the open waits in short slices and gives up with
// exception_redirection when `stop` says so (^C, the shell ending); an
// input that has nothing to read ends when `stop` says so.
redirection process_redirection(argv& args, std::istream& in, std::ostream& out, bool private_output = false,
                                const std::function<bool()>& stop = {});

// A path beginning with "~": the home directory joined with the rest.
// Unchanged otherwise, and when no home directory is known.
trel::filepath path_expansion(const trel::filepath& path);

} // namespace orvane_admin
