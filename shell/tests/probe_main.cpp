// trel with commands for the process tests: one that reads arguments, one
// that prints an ERROR line, one that throws, and one that shows the
// program's argument memory as other processes see it; or, by its first
// argument, a start that fails.
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"
#include "shell/shell.h"
#include "shell/trel_main.h"

namespace {

using namespace orvane_admin;

// "probe args <text> [--times=n]": the text n times on the command output.
class probe_args : public cmd {
public:
    explicit probe_args(shell& env) : cmd(env, "probe args", "probe", {&text_, &times_}, always) {}
    bool run(std::istream&, std::ostream&, std::istream&, std::ostream& out, const argv& args) override
    {
        const std::string text = *text_(args);
        for (int i = *times_(args); i > 0; --i)
            out << text << '\n';
        return true;
    }

private:
    required_argument<std::string, mandatory_value> text_{0, {"text"}, "what to write", argument_base::any, {}};
    optional_argument<int, mandatory_value> times_{1, {"--times", "-t"}, "how often", argument_base::integer,
                                                   [] { return 1; }};
};

class probe_action : public cmd {
public:
    using action = std::function<void(shell&, std::ostream& shell_out, std::ostream& out)>;
    probe_action(shell& env, std::string name, action act)
        : cmd(env, std::move(name), "probe", {}, always), act_(std::move(act))
    {
    }
    bool run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream& out, const argv&) override
    {
        act_(env(), shell_out, out);
        return true;
    }

private:
    action act_;
};

} // namespace

int main(int argc, char** argv)
{
    // A failure that escapes everything but the program's last resort.
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--fail-at-start")
        return trel_main(argc, argv, [](shell&) { throw std::runtime_error("start failed"); });
    if (first == "--fail-at-start-oddly")
        return trel_main(argc, argv, [](shell&) { throw 42; });
    return trel_main(argc, argv, [](shell& sh) {
        sh.commands().add(std::make_unique<probe_args>(sh));
        sh.commands().add(std::make_unique<probe_action>(
            sh, "probe fail", [](shell& s, std::ostream& shell_out, std::ostream&) { s.error_line(shell_out, "it failed"); }));
        sh.commands().add(std::make_unique<probe_action>(
            sh, "probe throw", [](shell&, std::ostream&, std::ostream&) { throw std::runtime_error("it broke"); }));
        sh.commands().add(std::make_unique<probe_action>(sh, "probe cmdline", [](shell&, std::ostream&, std::ostream& out) {
            std::ifstream in("/proc/self/cmdline");
            std::string text(std::istreambuf_iterator<char>(in), {});
            for (char& c : text)
                if (c == '\0')
                    c = ' ';
            out << text << '\n';
        }));
    });
}
