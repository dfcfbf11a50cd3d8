// Commands: the name matcher, availability, the argument list, and the
// registry's fixed order.
#include <gtest/gtest.h>

#include <algorithm>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/odb.h"
#include "shell/argument.h"
#include "shell/argv.h"
#include "shell/cmd.h"
#include "shell/command_registry.h"
#include "shell/shell.h"

namespace {

using namespace orvane_admin;

// Checks how a typed line becomes a command: a name is matched from the start of the line, the
// match decides which available commands are candidates, and a single candidate has the rest of
// the line cut into tokens. The matcher is tested alone from a table of lines and names. The other
// tests build idle commands around a shell on string streams that is never connected to a server,
// so availability, argument order and registration can be checked without running a command.
struct match_case {
    std::string line;
    std::string name;
    bool answer;
    // How many characters of the line were consumed, counting leading blanks and whole runs of
    // white space, so it can exceed the position in the name.
    std::uint64_t line_position;
    std::uint64_t name_position;
};

TEST(Matcher, TakesTheBeginningOfANameAndReportsWhereItEnded)
{
    // For "  list   users --all", two leading blanks, "list", three blanks and "users" take 14
    // characters of the line, while the name counts its single blank once and ends at 10. A match
    // needs at least one character of the name and stops when either text ends: "li" succeeds at
    // 2, and "exitnow" succeeds at 4 with "now" left over.
    const std::vector<match_case> cases{
        {"list users", "list users", true, 10, 10},
        {"  list   users --all", "list users", true, 14, 10},
        {"list u", "list users", true, 6, 6},
        {"li", "list users", true, 2, 2},
        {"list ", "list users", true, 5, 5},
        {"listusers", "list users", false, 4, 4},
        {"list\tusers", "list users", false, 4, 4},
        {"exitnow", "exit", true, 4, 4},
        {"exit  ", "exit", true, 4, 4},
        {"helpx", "help", true, 4, 4},
        {"", "exit", false, 0, 0},
        {"   ", "exit", false, 3, 0},
        {"x", "exit", false, 0, 0},
        {"now exit", "exit", false, 0, 0},
        {"e", "exit", true, 1, 1},
        // A run of white space in the line ends only on the blank's match.
        {"list \t", "list users", false, 6, 5},
        {"list \tu", "list users", true, 7, 6},
    };
    for (const match_case& c : cases) {
        // Neither position is 99 in the table, so a position left unwritten shows up, also when
        // the answer is false.
        std::uint64_t line_position = 99;
        std::uint64_t name_position = 99;
        const bool answer = match_name(std::locale::classic(), c.line, c.name, line_position, name_position);
        EXPECT_EQ(answer, c.answer) << "[" << c.line << "] against [" << c.name << "]";
        EXPECT_EQ(line_position, c.line_position) << "[" << c.line << "] against [" << c.name << "]";
        EXPECT_EQ(name_position, c.name_position) << "[" << c.line << "] against [" << c.name << "]";
        EXPECT_GE(line_position, name_position);
    }
}

// A command that does nothing, of any name, availability and arguments.
class idle : public cmd {
public:
    idle(shell& env, std::string name, availability when = always, std::vector<argument_base*> arguments = {})
        : cmd(env, std::move(name), "idle", std::move(arguments), when)
    {
    }
    bool run(std::istream&, std::ostream&, std::istream&, std::ostream&, const argv&) override { return true; }
};

class Commands : public ::testing::Test {
protected:
    // The streams are declared before the shell, so they exist when it is constructed and are
    // destroyed after it.
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    shell sh{in, out, err};
};

TEST_F(Commands, AvailabilityFollowsTheConnection)
{
    const idle always(sh, "a", cmd::always);
    const idle disconnected(sh, "b", cmd::disconnected);
    const idle connected_any(sh, "c", cmd::connected_any);
    const idle connected_server(sh, "d", cmd::connected_server);
    const idle never(sh, "e", static_cast<cmd::availability>(7));
    // Run once for each state of the shell; the commands are built only once, so available() has
    // to consult the current state on every call.
    const auto check = [&](const char* state) {
        EXPECT_TRUE(always.available()) << state;
        EXPECT_TRUE(disconnected.available()) << state;
        EXPECT_FALSE(connected_any.available()) << state;
        EXPECT_FALSE(connected_server.available()) << state;
        EXPECT_FALSE(never.available()) << state;
        EXPECT_FALSE(sh.state().connected_to_root()) << state;
    };
    check("no connection object");
    // A connection object that is not (or no longer) connected counts as none.
    sh.state().db(std::make_unique<trel::odb>());
    // Confirms that the object was installed; otherwise the second check would only repeat the
    // first state.
    ASSERT_NE(sh.state().db(), nullptr);
    check("a connection object that is not connected");
}

TEST_F(Commands, LoadingClassesNeedsAConnection)
{
    EXPECT_THROW(sh.state().load_types(), exception_with_message);
}

TEST_F(Commands, ArgumentsAreListedByPositionStably)
{
    const auto make = [](std::uint64_t position, const char* name) {
        return std::make_unique<optional_argument<std::string, mandatory_value>>(
            position, std::vector<std::string>{name}, name, argument_base::any, argument_base::emptystr());
    };
    // The unique_ptrs keep ownership while the command receives raw pointers, so they are declared
    // before it and outlive it.
    const auto a = make(2, "a"), b = make(0, "b"), c = make(1, "c"), d = make(0, "d"), e = make(1, "e");
    const idle command(sh, "x", cmd::always, {a.get(), b.get(), c.get(), d.get(), e.get()});
    std::vector<std::string> order;
    for (const argument_base* argument : command.arguments())
        order.push_back(argument->names().front());
    // Positions 0, 1 and 2 sort the list, and equal positions keep the order they were passed in:
    // b before d, c before e.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "c", "e", "a"}));
}

TEST_F(Commands, ALineMeansTheOneAvailableCommandItBeginsWithAndIsCutAfterIt)
{
    // "help" is the program's own; the two others are names it does not
    // have, which begin alike.
    for (const char* name : {"show users", "show groups"})
        sh.commands().add(std::make_unique<idle>(sh, name));
    sh.commands().add(std::make_unique<idle>(sh, "linger", cmd::connected_server));
    struct cut_case {
        std::string line;
        std::string command; // empty: the line means no command
        std::string command_text;
        std::vector<std::string> tokens;
    };
    // "show" and "sh" fit both added commands, so they select neither, while "show u" is enough
    // for one. "show g y" fails because the blank after "g" meets the "r" of "groups". The command
    // text keeps the blanks as typed, and the blanks between it and the first token belong to
    // neither.
    const std::vector<cut_case> cases{
        {"show users --all", "show users", "show users", {"--all"}},
        {"  show   users   x", "show users", "  show   users", {"x"}},
        {"show u", "show users", "show u", {}},
        {"show g y", "", "", {}},
        {"show", "", "", {}},
        {"sh", "", "", {}},
        {"helpx", "help", "help", {"x"}},
        {" exit", "exit", " exit", {}},
        {"e", "exit", "e", {}},
        {"q now", "", "", {}},
        {"quit now", "quit", "quit", {"now"}},
        {"", "", "", {}},
        {"bogus", "", "", {}},
    };
    for (const cut_case& c : cases) {
        const std::vector<shell::candidate> found = sh.candidates(c.line);
        if (c.command.empty()) {
            // Covers both ways to mean no command: no candidate at all, or several.
            EXPECT_NE(found.size(), 1u) << c.line;
            continue;
        }
        // Has to stop the test on failure, since front() on an empty vector is undefined.
        ASSERT_EQ(found.size(), 1u) << c.line;
        EXPECT_EQ(found.front().command->name(), c.command) << c.line;
        const argv args = sh.cut(found.front(), c.line);
        EXPECT_EQ(args.command_text(), c.command_text) << c.line;
        std::vector<std::string> tokens;
        for (const arg_value& t : args.tokens())
            tokens.push_back(t.text());
        EXPECT_EQ(tokens, c.tokens) << c.line;
    }
}

TEST_F(Commands, RegistryKeepsTheFixedOrderWhateverTheOrderOfAdding)
{
    command_registry registry;
    for (const char* name : {"help", "zeta", "quit", "config", "alpha", "connect", "exit"})
        registry.add(std::make_unique<idle>(sh, name));
    std::vector<std::string> names;
    for (const auto& command : registry)
        names.push_back(command->name());
    // Names with a fixed place come first, in that order; the others follow in the order of
    // adding, so zeta stays ahead of alpha.
    EXPECT_EQ(names, (std::vector<std::string>{"exit", "quit", "connect", "help", "config", "zeta", "alpha"}));
    // A duplicate is refused both for a name with a fixed place and for one without, and the size
    // below shows that a refused command leaves the registry unchanged.
    EXPECT_THROW(registry.add(std::make_unique<idle>(sh, "help")), std::logic_error);
    EXPECT_THROW(registry.add(std::make_unique<idle>(sh, "zeta")), std::logic_error);
    EXPECT_EQ(registry.size(), 7u);
}

TEST_F(Commands, TheProgramRegistersOnlyNamesOfTheFixedOrder)
{
    std::vector<std::string> names;
    for (const auto& command : sh.commands()) {
        names.push_back(command->name());
        // A command registered by the program without an entry in command_order fails here, so a
        // new one needs its place there too.
        EXPECT_NE(std::find(command_order.begin(), command_order.end(), command->name()), command_order.end())
            << command->name();
    }
    // Guards the two indexed reads that follow.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "exit");
    EXPECT_EQ(names[1], "quit");
    for (const auto& command : sh.commands()) {
        if (command->name() != "exit" && command->name() != "quit")
            continue;
        EXPECT_EQ(command->description(), "Exits the trel shell.");
        EXPECT_EQ(command->when(), cmd::always);
        EXPECT_TRUE(command->arguments().empty());
    }
}

} // namespace
