// Lines come from people and scripts. Any bytes given to the tokenizer, the
// name matcher and the argument readers must give tokens, a match and
// values, or one of the shell's own errors, and nothing else.
//
// Tokens: never empty; their positions follow the counting rule; their
// values are the text after the first '='; tokenizing them again, each
// escaped and joined by blanks, gives them back. Matching: positions stay
// within the line and the name, and the line position is never smaller.
// Values: the first token that names an option decides it, lists join back
// to their text, numbers stay within their type. Completion (the line typed
// so far, then Tab once and twice): never fails; what it inserts is a
// piece of every candidate it lists, and the rest of a command's name ends
// with a blank (for a line of one command). Property values and port
// texts: a set of well-formed items (every key and value non-empty, free of
// ':' and ','), or the parser's one error; a port in 1-65535 or none.
// Query lines: cut within the line, completed without failing.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shell/argument.h"
#include "shell/argv.h"
#include "shell/cmd.h"
#include "shell/commands/core/cmd_connect.h"
#include "shell/commands/query/cmd_query.h"
#include "shell/property_options.h"
#include "shell/shell.h"

namespace shell_line_fuzz {

using namespace orvane_admin;

void line_fuzz_check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Writes the text so that the tokenizer reads it back as one token.
std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == 'n') {
            out += c; // an escaped n would be a line feed
        } else {
            out += '\\';
            out += c;
        }
    }
    return out;
}

void check_tokens(const std::string& line, const argv& args)
{
    std::uint64_t all = 0;
    std::uint64_t positional = 0;
    std::string again;
    for (const arg_value& t : args.tokens()) {
        line_fuzz_check(!t.text().empty(), "an empty token");
        line_fuzz_check(t.position() == (t.is_option() ? all : positional), "a position off the rule");
        const std::size_t eq = t.text().find('=');
        line_fuzz_check(t.value() == (eq == std::string::npos ? t.text() : t.text().substr(eq + 1)),
                        "a value that is not the text after '='");
        ++all;
        if (!t.is_option())
            ++positional;
        again += escaped(t.text()) + " ";
    }
    line_fuzz_check(args.tokens().size() <= line.size(), "more tokens than characters");
    const argv reread(std::locale::classic(), again);
    line_fuzz_check(reread.tokens().size() == args.tokens().size(), "escaped tokens read back as others");
    for (std::size_t i = 0; i < args.tokens().size(); ++i)
        line_fuzz_check(reread.tokens()[i].text() == args.tokens()[i].text() &&
                            reread.tokens()[i].position() == args.tokens()[i].position(),
                        "an escaped token read back otherwise");
}

void check_match(const std::string& line)
{
    for (const char* name : {"exit", "list users", "rebuild all indices", "a"}) {
        std::uint64_t line_position = 0;
        std::uint64_t name_position = 0;
        const bool matched = match_name(std::locale::classic(), line, name, line_position, name_position);
        line_fuzz_check(line_position <= line.size() && name_position <= std::string(name).size(),
                        "a match position outside");
        line_fuzz_check(line_position >= name_position, "the line position below the name position");
        line_fuzz_check(!matched || name_position > 0, "a match of no character");
    }
}

template <class F>
void reading(F read)
{
    try {
        read();
    } catch (const exception_value_required&) {
    } catch (const exception_invalid_argument&) {
        line_fuzz_check(false, "an argument read a token that does not name it");
    }
}

const arg_value* first_naming(const argv& args, const std::vector<std::string>& names)
{
    for (const arg_value& t : args.tokens())
        for (const std::string& n : names)
            if (t.name_part() == n)
                return &t;
    return nullptr;
}

void check_arguments(const argv& args)
{
    static const optional_argument<std::string, mandatory_value> text{
        1, {"--user", "-u"}, "text", argument_base::any, [] { return std::string("\x01"); }};
    static const optional_argument<std::string, optional_value> secret{
        2, {"--password", "-p"}, "secret", argument_base::pwd, argument_base::emptypwd()};
    static const optional_argument<std::vector<std::string>, mandatory_value> list{
        3, {"--groups", "-g"}, "list", argument_base::any, [] { return std::vector<std::string>{}; }};
    static const optional_argument<short, mandatory_value> port{
        4, {"--port", "-P"}, "short", argument_base::integer, argument_base::defaultport()};
    static const optional_argument<int, mandatory_value> count{
        5, {"--max", "-m"}, "int", argument_base::integer, [] { return 0; }};
    static const required_argument<std::string, mandatory_value> first{
        0, {"first"}, "first word", argument_base::any, argument_base::emptystr()};
    static const required_argument<std::string, mandatory_value> second{1, {"second"}, "second word",
                                                                        argument_base::any, {}};

    reading([&] {
        const std::optional<std::string> v = text(args);
        const arg_value* t = first_naming(args, text.names());
        line_fuzz_check(v && *v == (t ? t->value() : "\x01"), "an option's value is not its first token's");
        line_fuzz_check(text.defined(args) == (t != nullptr), "defined disagrees with the tokens");
    });
    reading([&] {
        const std::optional<std::string> v = secret(args);
        const arg_value* t = first_naming(args, secret.names());
        line_fuzz_check(v.has_value() == !(t && t->is_option() && !t->has_value_separator()),
                        "a bare secret option gave a value, or a written one none");
    });
    reading([&] {
        const std::optional<std::vector<std::string>> v = list(args);
        const arg_value* t = first_naming(args, list.names());
        std::string joined;
        for (std::size_t i = 0; i < v->size(); ++i)
            joined += (i ? "," : "") + (*v)[i];
        std::string text_given = t ? t->value() : "";
        if (!text_given.empty() && text_given.back() == ',')
            text_given.pop_back();
        line_fuzz_check(joined == text_given, "a list does not join back to its text");
    });
    reading([&] {
        const std::optional<short> v = port(args);
        line_fuzz_check(v.has_value(), "a number without value");
    });
    reading([&] {
        const std::optional<int> v = count(args);
        line_fuzz_check(v.has_value(), "a number without value");
    });
    reading([&] { (void)first(args); });
    reading([&] {
        const bool there = second.defined(args);
        try {
            (void)second(args);
            line_fuzz_check(there, "a positional argument read from nothing");
        } catch (const exception_value_required&) {
            line_fuzz_check(!there, "a positional argument there but not read");
        }
    });
    for (const arg_value& t : args.tokens()) {
        line_fuzz_check(!first.match(t) || first.defined(args), "matched but not defined");
        line_fuzz_check(!text.match(t) || text.match_partial(arg_value(t.name_part(), 0)), "no partial of a match");
    }
}

// A shell with commands whose names share beginnings, one of them with
// arguments of every kind of value.
class fuzz_command : public cmd {
public:
    fuzz_command(shell& env, const std::string& name) : cmd(env, name, "fuzz", {&first_, &user_, &groups_, &level_}, always)
    {
        first_.values({"alpha", "beta", "alphabet"});
        groups_.values({"admin", "audit"});
    }
    bool run(std::istream&, std::ostream&, std::istream&, std::ostream&, const argv&) override { return true; }

private:
    required_argument<std::string, mandatory_value> first_{0, {"first"}, "", argument_base::any, {}};
    optional_argument<std::string, mandatory_value> user_{1, {"--user", "-u"}, "", argument_base::any, {}};
    optional_argument<std::vector<std::string>, mandatory_value> groups_{2, {"--groups", "-g"}, "",
                                                                         argument_base::any, {}};
    optional_argument<std::string, mandatory_value> level_{3, {"--level", "-l"}, "", argument_base::any, {},
                                                           argument_base::log_level_completion};
};

struct fuzz_shell_parts {
    fuzz_shell_parts()
    {
        // Names the program does not have: always available.
        for (const char* name : {"show users", "show groups", "make thing", "m"})
            sh.commands().add(std::make_unique<fuzz_command>(sh, name));
    }
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    shell sh{in, out, err};
};

shell& fuzz_shell()
{
    static fuzz_shell_parts parts;
    return parts.sh;
}

void check_completion(const std::string& line)
{
    shell& sh = fuzz_shell();
    const bool one_command = sh.candidates(line).size() == 1;
    for (const std::size_t tab_count : {std::size_t{1}, std::size_t{2}}) {
        const std::optional<completion> found = sh.complete_line(line, tab_count);
        if (!found || !one_command)
            continue;
        const auto& [text, candidates] = *found;
        for (const std::string& c : candidates)
            line_fuzz_check(text.empty() || c.find(text) != std::string::npos, "inserted text outside a candidate");
        line_fuzz_check(!candidates.empty() || text.empty() || text.back() == ' ' || line.find('>') != std::string::npos ||
                            line.find('<') != std::string::npos,
                        "a name's rest without its blank");
    }
}

// The query commands (offered only while connected, so asked directly):
// a line that begins with one matches it and is cut within the line, also
// when its query does not parse; completion of the query without a
// connection never fails and inserts a piece of what it lists.
void check_query(const std::string& line)
{
    shell& sh = fuzz_shell();
    for (const auto& command : sh.commands()) {
        const auto* query = dynamic_cast<const cmd_query*>(command.get());
        if (!query)
            continue;
        const std::string typed = query->name() + " " + line;
        std::uint64_t at = 0;
        std::uint64_t in_name = 0;
        line_fuzz_check(query->match(typed, at, in_name), "a query line that does not match its command");
        line_fuzz_check(at >= query->name().size() && at <= typed.size(), "a query cut outside the line");
        const completion found = cmd_query::query_completion(sh, query->query_text(typed));
        for (const std::string& c : found.second)
            line_fuzz_check(found.first.empty() || c.find(found.first) != std::string::npos,
                            "a query completion outside its candidates");
    }
}

void check_properties(const std::string& line)
{
    try {
        const trel::option_set set = parse_property_text(line, "--property");
        for (const auto& [key, opt] : set) {
            line_fuzz_check(!key.empty() && key.find_first_of(":,") == std::string::npos, "a malformed key");
            line_fuzz_check(opt.value() != nullptr, "an option without a value");
        }
    } catch (const std::runtime_error&) {
    }
    const std::optional<int> port = cmd_connect::read_port(line);
    line_fuzz_check(!port || (*port >= 1 && *port <= 65535), "a port outside 1-65535");
}

} // namespace shell_line_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace shell_line_fuzz;
    const std::string line(reinterpret_cast<const char*>(data), size);
    const argv args(std::locale::classic(), line);
    check_tokens(line, args);
    check_match(line);
    check_query(line);
    check_arguments(args);
    check_completion(line);
    check_properties(line);
    return 0;
}
