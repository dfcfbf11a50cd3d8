// Typed lines name the files a command's output goes to and its input comes
// from. Whatever the line, redirection takes out exactly the operators it
// should ("<" or ">" as whole tokens, each with the token after it; one
// with nothing after it alone), leaves the other tokens as they were, in
// order and at their positions, makes the last file of each kind the
// command's stream, empties every output file named, and fails with its
// own error only, when a file cannot be opened.
//
// The files are opened for real: each input runs in a directory of its own
// (HOME, for "~", one beside it), and a line that would name a file
// elsewhere (a token with '/') is skipped.
//
// Input: one byte of options (bit 0: the command writes its output file
// itself), then the line.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "shell/argv.h"
#include "shell/redirection.h"

namespace redirection_fuzz {

using namespace orvane_admin;
namespace fs = std::filesystem;

[[noreturn]] void broken(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "broken: %s %s\n", what, detail.c_str());
    std::abort();
}

// A temporary directory with the working directory "w" and the home "h",
// removed when the program ends.
struct sandbox {
    fs::path top;
    fs::path work;
    fs::path home;

    sandbox()
    {
        std::string name = (fs::temp_directory_path() / "trel-redirection-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            broken("no temporary directory");
        top = name;
        work = top / "w";
        home = top / "h";
        fs::create_directories(work);
        fs::create_directories(home);
    }
    ~sandbox()
    {
        std::error_code ignored;
        fs::remove_all(top, ignored);
    }
    // Empties both directories for the next input.
    void clear() const
    {
        for (const fs::path& dir : {work, home})
            for (const auto& entry : fs::directory_iterator(dir)) {
                std::error_code ignored;
                fs::remove_all(entry.path(), ignored);
            }
    }
};

// Runs in the sandbox's working directory with its home, and goes back:
// the fuzzer writes its own files relative to where it started.
class inside {
public:
    explicit inside(const sandbox& box) : _back(fs::current_path())
    {
        const char* home = std::getenv("HOME");
        _had_home = home != nullptr;
        if (home)
            _home = home;
        ::setenv("HOME", box.home.c_str(), 1);
        fs::current_path(box.work);
    }
    ~inside()
    {
        fs::current_path(_back);
        if (_had_home)
            ::setenv("HOME", _home.c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    fs::path _back;
    bool _had_home = false;
    std::string _home;
};

struct token {
    std::string text;
    std::uint64_t position;
    bool operator==(const token&) const = default;
};

std::vector<token> tokens_of(const argv& args)
{
    std::vector<token> out;
    for (const arg_value& t : args.tokens())
        out.push_back({t.text(), t.position()});
    return out;
}

bool is_operator(const std::string& text) { return text == redirect_out || text == redirect_in; }

// The rule, told apart from the code: the tokens that stay, the output
// files named in order, and the last input file.
struct expected {
    std::vector<token> kept;
    std::vector<std::string> outputs;
    std::string input;
};

expected by_the_rule(const std::vector<token>& tokens)
{
    expected e;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!is_operator(tokens[i].text)) {
            e.kept.push_back(tokens[i]);
            continue;
        }
        if (i + 1 == tokens.size())
            break;
        if (tokens[i].text == redirect_out)
            e.outputs.push_back(tokens[i + 1].text);
        else
            e.input = tokens[i + 1].text;
        ++i;
    }
    return e;
}

std::string expanded(const std::string& name) { return path_expansion(trel::filepath(name)).str(); }

} // namespace redirection_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace redirection_fuzz;
    if (size == 0)
        return 0;
    static const sandbox box;
    const bool private_output = data[0] & 1;
    const std::string line(reinterpret_cast<const char*>(data) + 1, size - 1);
    argv args(std::locale::classic(), line);
    const std::vector<token> before = tokens_of(args);
    for (const token& t : before)
        if (t.text.find('/') != std::string::npos)
            return 0;
    const expected rule = by_the_rule(before);

    std::istringstream in("typed");
    std::ostringstream out;
    {
        const inside here(box);
        try {
            redirection streams = process_redirection(args, in, out, private_output);
            if (tokens_of(args) != rule.kept)
                broken("the tokens left are not the line's without its redirections");
            const std::string input = streams.first->path();
            if (input != (rule.input.empty() ? std::string() : expanded(rule.input)))
                broken("the input is not the last file named after '<'", input);
            const std::string output = streams.second->path();
            if (output != (rule.outputs.empty() ? std::string() : expanded(rule.outputs.back())))
                broken("the output is not the last file named after '>'", output);
            // Every output file named was made empty (unless the command
            // writes it itself).
            if (!private_output)
                for (const std::string& name : rule.outputs) {
                    std::error_code error;
                    if (fs::file_size(expanded(name), error) != 0 || error)
                        broken("an output file named is not there and empty", name);
                }
        } catch (const exception_redirection&) {
            // A file that cannot be opened: the command does not run.
        }
    }
    box.clear();
    return 0;
}
