// help over commands built for the test: which output a line asks for,
// the interactive form of a command's help, details and examples, value
// columns of the pages, and the class names that key the JSON and name
// the page files.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/argument.h"
#include "shell/cmd.h"
#include "shell/commands/core/cmd_help.h"
#include "shell/shell.h"

namespace help_cases {

using namespace orvane_admin;

// A command with a positional argument, an option with allowed values, and
// details and an example.
class documented : public cmd {
public:
    // The base is built before mode_ and thing_, so it receives addresses of arguments that do not
    // exist yet and must not use them there. The allowed values and the texts are set in the body,
    // when the members are complete.
    explicit documented(shell& env)
        : cmd(env, "show thing", "Shows a thing.", {&mode_, &thing_}, connected_server)
    {
        // The two forms of help differ here: the page shows these as "fast | slow" in the usage
        // line and "fast, slow" in the table, while the interactive text leaves them out.
        mode_.values({"fast", "slow"});
        details_ = "Things are shown.";
        // Only the page prints the example; the interactive text expected below ends with the
        // details.
        example_ = "show thing t1 --mode=fast";
    }
    bool run(std::istream&, std::ostream&, std::istream&, std::ostream&, const argv&) override { return true; }

private:
    optional_argument<std::string, mandatory_value> mode_{1, {"--mode", "-m"}, "how", argument_base::any,
                                                          argument_base::emptystr()};
    // The name has no leading '-', which is how NoTwoOptionsOfACommandShareAName tells a
    // positional argument from an option.
    required_argument<std::string, mandatory_value> thing_{0, {"thing"}, "which thing to show",
                                                           argument_base::any, argument_base::emptystr()};
};

class Help : public ::testing::Test {
protected:
    // The command is added to those the shell already has, such as help, exit and config, so the
    // tests can look up both kinds by name. It needs a constructed shell, hence the body and not
    // an initializer.
    Help() { sh.commands().add(std::make_unique<documented>(sh)); }

    // The match is on the exact full name. A missing command throws, so a test stops with the name
    // instead of using a bad reference; the command found still belongs to the shell.
    const cmd& find(const std::string& name) const
    {
        for (const auto& c : sh.commands())
            if (c->name() == name)
                return *c;
        throw std::logic_error("no command " + name);
    }
    // The reference form of dynamic_cast throws std::bad_cast if "help" is some other class. The
    // const_cast is there because find() gives out const commands.
    cmd_help& help() { return const_cast<cmd_help&>(dynamic_cast<const cmd_help&>(find("help"))); }
    // What the line printed; its ERROR lines are in `err`.
    std::string run_line(const std::string& line)
    {
        // Both streams are emptied first, because a test runs many lines on one shell and each
        // check must see the output of its own line only.
        out.str("");
        err.str("");
        sh.run({line});
        return out.str();
    }

    // The streams are declared before the shell because members are built in this order: the shell
    // is given them in its initializer, and it is destroyed before they are.
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    shell sh{in, out, err};
};

TEST_F(Help, ClassNamesWithoutTheShellsNamespace)
{
    EXPECT_EQ(command_name(find("help")), "cmd_help");
    EXPECT_EQ(command_name(find("config")), "cmd_config");
    // Only the orvane_admin prefix is dropped. A class from another namespace keeps its qualifier,
    // here help_cases.
    EXPECT_EQ(command_name(find("show thing")), "help_cases::documented");
}

TEST_F(Help, ACommandNamedWinsOverEveryOption)
{
    struct dispatch_case {
        std::string line;
        std::string begins;
    };
    // The rows fix an order of precedence: a command name beats the options on either side of it,
    // --as-json beats --all in either order, and --directory without --all gives the plain usage
    // text.
    const std::vector<dispatch_case> cases{
        {"help version --as-json", "version\nUsage (from command line):"},
        {"help --as-json version", "version\nUsage (from command line):"},
        {"help --as-json --all", "{\n  \"language\": \"en\","},
        {"help --all --as-json", "{\n  \"language\": \"en\","},
        {"help --directory=nowhere", "Usage from command line:\n"},
        {"help --all", "exit\n====\n\n.. code-block:: bash"},
        {"help --help exit", "exit\nUsage (from command line):"},
        {"help show thing", "show thing\nUsage (from command line):"},
    };
    for (const dispatch_case& c : cases) {
        // Just the beginning is compared, so the rows need not repeat whole pages. Output shorter
        // than the expected beginning makes substr return all of it, and the comparison fails
        // without throwing.
        EXPECT_EQ(run_line(c.line).substr(0, c.begins.size()), c.begins) << c.line;
        EXPECT_EQ(err.str(), "") << c.line;
    }
    // A name no command has: the ERROR line, where ERROR lines go, and no help.
    EXPECT_EQ(run_line("help show"), "");
    // "show" is the first word of "show thing", but the beginning of a name is not accepted as the
    // name.
    EXPECT_EQ(err.str(), "ERROR: help: no command is named 'show'\n");
}

TEST_F(Help, TheInteractiveFormOfACommandsHelpWithItsDetails)
{
    // The mode must be set before the help is written, as it selects the "from trel" heading and
    // the redirection part of the usage line.
    sh.state().interactive(true);
    std::ostringstream page;
    help().show_help_for_command(page, find("show thing"));
    // Arguments and options share one name column, as wide as the longest entry plus three spaces.
    // "--mode, -m" has 10 characters, so "thing" with 5 is followed by 8 spaces.
    EXPECT_EQ(page.str(), "Usage (from trel, interactive mode):\n\n"
                          "show thing <thing>  [[<option>=<value>] ...] [> <output file>] [< input file]\n\n"
                          "Shows a thing.\n"
                          "This command requires connection to the server database.\n"
                          "\nArguments:\n"
                          "   thing        which thing to show\n"
                          "\nOptions:\n"
                          "   --mode, -m   how\n"
                          "Things are shown.\n\n");
}

TEST_F(Help, APageWithValuesDetailsAndExample)
{
    std::ostringstream page;
    help().show_help_for_command_as_rst(page, find("show thing"));
    // Both tables use the same column widths, taken from the widest cell of either: 10 for
    // "--mode, -m", 10 for "fast, slow" and 19 for "which thing to show". That is why the first
    // table has a Values column of 10 although it lists no values.
    EXPECT_EQ(page.str(), "show thing\n==========\n\n"
                          ".. code-block:: bash\n\n"
                          "  show thing <thing>  [--mode=fast | slow] \n\n"
                          "Shows a thing.\n"
                          "This command requires connection to the server database.\n"
                          "\n**Arguments**\n\n"
                          "========== ========== ===================\n"
                          "Argument   Values     Explanation        \n"
                          "========== ========== ===================\n"
                          "thing                 which thing to show\n"
                          "========== ========== ===================\n"
                          "\n**Options**\n\n"
                          "========== ========== ===================\n"
                          "Option     Values     Explanation        \n"
                          "========== ========== ===================\n"
                          "--mode, -m fast, slow how                \n"
                          "========== ========== ===================\n"
                          "\n\n**Details**\n\nThings are shown."
                          "\n\n**Example**\n\n.. code-block:: bash\n\nshow thing t1 --mode=fast");
}

// Help shows each option of a command under its names: a name two options
// share would make one of them say what the line does not do. Each name of
// every command's options, given on a line, sets that option and no other.
TEST_F(Help, NoTwoOptionsOfACommandShareAName)
{
    for (const auto& command : sh.commands()) {
        // The set starts empty for each command, so two different commands may use the same option
        // name.
        std::set<std::string> seen;
        for (const argument_base* option : command->arguments())
            for (const std::string& name : option->names()) {
                // insert() reports false for a name already held, whether another option or the
                // same one brought it.
                EXPECT_TRUE(seen.insert(name).second) << command->name() << ": " << name;
                if (name.front() != '-')
                    continue;
                // The bare form and the form with a value must be recognised alike, so "--mode"
                // alone counts as defined even though its value is mandatory.
                for (const std::string& token : {name, name + "=v"}) {
                    const argv line(sh.locale(), token);
                    // The positional arguments are in this loop too: "--mode=v" must set mode_ and
                    // must not be taken as the value of thing_.
                    for (const argument_base* other : command->arguments())
                        EXPECT_EQ(other->defined(line), other == option)
                            << command->name() << " " << token << ": " << other->names().front();
                }
            }
    }
}

TEST_F(Help, AvailabilityInEveryForm)
{
    // One command for each availability: exit needs no server, while show thing was constructed
    // with connected_server.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"exit", "This command can be executed any time.\n"},
        {"show thing", "This command requires connection to the server database.\n"},
    };
    for (const auto& [name, sentence] : cases) {
        std::ostringstream text;
        std::ostringstream page;
        help().show_help_for_command(text, find(name));
        help().show_help_for_command_as_rst(page, find(name));
        EXPECT_NE(text.str().find(sentence), std::string::npos) << name;
        EXPECT_NE(page.str().find(sentence), std::string::npos) << name;
    }
}

} // namespace help_cases
