// trel with commands for the process tests: one that reads arguments, one
// that prints an ERROR line, one that throws, and one that shows the
// program's argument memory as other processes see it; for the terminal
// tests one that shows its tokens, one that asks for a password, one that
// waits until it is interrupted, one that throws what is no standard
// exception, one whose values cannot be completed, and one with more
// values than a window shows; or, by its first argument, a start that
// fails.
#include <chrono>
#include <fstream>
#include <thread>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/argument.h"
#include "shell/cmd.h"
#include "shell/shell.h"
#include "shell/trel_main.h"
#include "shell/terminal/tests/ending_name.h"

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

// "probe echo ...": the line's tokens between brackets.
class probe_echo : public cmd {
public:
    explicit probe_echo(shell& env) : cmd(env, "probe echo", "probe", {}, always) { takes_words(); }
    bool run(std::istream&, std::ostream&, std::istream&, std::ostream& out, const argv& args) override
    {
        out << "[echo";
        for (const arg_value& token : args.tokens())
            out << '|' << token.text();
        out << ']' << std::endl;
        return true;
    }
};

// "probe values <choice>": Tab on the value fails.
class probe_values : public cmd {
public:
    explicit probe_values(shell& env) : cmd(env, "probe values", "probe", {&choice_}, always) {}
    bool run(std::istream&, std::ostream&, std::istream&, std::ostream&, const argv&) override { return true; }

private:
    required_argument<std::string, mandatory_value> choice_{
        0, {"choice"}, "what to take", argument_base::any, {},
        [](shell&, const std::string&) -> completion { throw std::runtime_error("no values here"); }};
};

// "probe pick <item>": 121 values, "root" and "user001" to "user120".
class probe_pick : public cmd {
public:
    explicit probe_pick(shell& env) : cmd(env, "probe pick", "probe", {&item_}, always) {}
    bool run(std::istream&, std::ostream&, std::istream&, std::ostream& out, const argv& args) override
    {
        out << "[picked " << *item_(args) << "]" << std::endl;
        return true;
    }

private:
    static std::vector<std::string> items()
    {
        std::vector<std::string> names{"root"};
        for (int i = 1; i <= 120; ++i)
            names.push_back("user" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i));
        return names;
    }
    required_argument<std::string, mandatory_value> item_{
        0, {"item"}, "what to take", argument_base::any, {},
        [](shell&, const std::string& fragment) { return orvane_admin::complete(fragment, items()); }};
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
            sh, "probe fail", [](shell& s, std::ostream&, std::ostream&) { s.error_line("it failed"); }));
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
        sh.commands().add(std::make_unique<probe_echo>(sh));
        sh.commands().add(std::make_unique<probe_action>(sh, "probe password", [](shell& s, std::ostream& shell_out, std::ostream&) {
            const answer a = s.hidden("password:", true, false, "");
            shell_out << "[answer:" << ending_name(a.end) << ":" << a.text.size() << "]" << std::endl;
        }));
        sh.commands().add(std::make_unique<probe_action>(sh, "probe wait", [](shell& s, std::ostream& shell_out, std::ostream&) {
            shell_out << "[waiting]" << std::endl;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!s.interrupted() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            shell_out << (s.interrupted() ? "[interrupted]" : "[not interrupted]") << std::endl;
        }));
        sh.commands().add(std::make_unique<probe_action>(sh, "probe odd", [](shell&, std::ostream&, std::ostream&) { throw 42; }));
        sh.commands().add(std::make_unique<probe_values>(sh));
        sh.commands().add(std::make_unique<probe_pick>(sh));
        // A question shown as typed, wiped once answered, as the pager's is.
        sh.commands().add(
            std::make_unique<probe_action>(sh, "probe ask", [](shell& s, std::ostream& shell_out, std::ostream&) {
                const answer a = s.get_answer("Continue (c), stop (q) or type a number:", true, "cq");
                shell_out << "[answer:" << ending_name(a.end) << ":" << a.text.view() << "]" << std::endl;
            }));
    });
}
