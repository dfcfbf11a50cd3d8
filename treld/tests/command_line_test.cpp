/*
 * Feeds argument lists to parse_command_line and compares the command_line it returns, then checks
 * is_port and help_text on their own. Most tests walk a local table that pairs arguments with
 * expected fields, and print the row's arguments when a check fails. Together the tables fix how
 * bare arguments are sorted into hosts, ports and paths, and which mistakes set refused and which
 * only leave a message.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "treld/command_line.h"
#include "treld/texts.h"

namespace {

using namespace trel::treld;
using args_t = std::vector<std::string>;

// Takes the list by value, so the table row stays unchanged and can still be printed on failure.
// An empty row becomes {"treld"}, the shape of argv without arguments.
args_t with_program(args_t rest)
{
    rest.insert(rest.begin(), "treld");
    return rest;
}

TEST(CommandLine, FirstArgumentChoosesTheCommand)
{
    // A daemon switch counts in second place too, as "/srv/x" before "-s" shows. A bare "version"
    // is no command word, so it falls through to run.
    const struct {
        args_t args;
        command_word word;
    } cases[] = {
        {{}, command_word::run},
        {{"create"}, command_word::create},
        {{"install", "x", "y"}, command_word::install},
        {{"uninstall"}, command_word::uninstall},
        {{"-h"}, command_word::help},
        {{"--help"}, command_word::help},
        {{"--version"}, command_word::version},
        {{"start-service"}, command_word::start_service},
        {{"-d"}, command_word::daemon},
        {{"/srv/x", "-s"}, command_word::daemon},
        {{"--service"}, command_word::daemon},
        {{"--daemon", "-f", "c"}, command_word::daemon},
        {{"version"}, command_word::run},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_command_line(with_program(c.args)).command, c.word) << ::testing::PrintToString(c.args);
}

TEST(CommandLine, CreateForms)
{
    using kind = create_form::kind;
    // Once the password options are taken out, the number of arguments after "create" picks the
    // form: none gives home, one to three give base, four or more give explicit_paths. Digits
    // right after the paths are the port; anything else is the host, with the port behind it. So
    // "/b 9000 ignored" is base with port 9000. An empty optional means not given, which differs
    // from an empty string.
    const struct {
        args_t args;
        kind form;
        std::string base;
        std::string config;
        std::optional<std::string> host;
        std::optional<int> port;
    } cases[] = {
        {{"create"}, kind::home, "", "", {}, {}},
        {{"create", "/b"}, kind::base, "/b", "", {}, {}},
        {{"create", "/b", "9000"}, kind::base, "/b", "", {}, 9000},
        {{"create", "/b", "9000", "ignored"}, kind::base, "/b", "", {}, 9000},
        {{"create", "/b", "h.example"}, kind::base, "/b", "", "h.example", {}},
        {{"create", "/b", "h.example", "9001"}, kind::base, "/b", "", "h.example", 9001},
        // The port after a host is read whatever it holds.
        {{"create", "/b", "h", "12x"}, kind::base, "/b", "", "h", 12},
        {{"create", "c", "s", "d", "l"}, kind::explicit_paths, "", "c", {}, {}},
        {{"create", "c", "s", "d", "l", "7000", "x"}, kind::explicit_paths, "", "c", {}, 7000},
        {{"create", "c", "s", "d", "l", "h", "7001"}, kind::explicit_paths, "", "c", "h", 7001},
        // The password options stand anywhere and do not count as paths.
        {{"create", "--set-root-password", "--", "/b", "9000"}, kind::base, "/b", "", {}, 9000},
        {{"create", "/b", "--set-root-password-file", "/p"}, kind::base, "/b", "", {}, {}},
    };
    for (const auto& c : cases) {
        const command_line cl = parse_command_line(with_program(c.args));
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(cl.command, command_word::create);
        EXPECT_EQ(cl.create.form, c.form);
        EXPECT_EQ(cl.create.base_directory, c.base);
        EXPECT_EQ(cl.create.config_file, c.config);
        EXPECT_EQ(cl.create.host, c.host);
        EXPECT_EQ(cl.create.port, c.port);
        EXPECT_FALSE(cl.refused);
    }
    // The table has a column for the config file only, so the server, database and log paths, in
    // that order, are checked here.
    const command_line explicit_form = parse_command_line(with_program({"create", "c", "s", "d", "l"}));
    EXPECT_EQ(explicit_form.create.server_directory, "s");
    EXPECT_EQ(explicit_form.create.database_directory, "d");
    EXPECT_EQ(explicit_form.create.log_directory, "l");
}

// A port outside 1 to 65535 refuses the command line in words naming what
// was given, before anything is made or started.
TEST(CommandLine, PortsOutsideTheirRangeAreRefused)
{
    // The text column is the argument as typed, because the message must quote it and not a
    // converted number: "123456789012" does not fit a 32-bit int. "x" is refused since whatever
    // follows a host is read as a port.
    const struct {
        args_t args;
        const char* text;
    } cases[] = {
        {{"create", "/b", "99999"}, "99999"},
        {{"create", "/b", "127.0.0.1", "99999"}, "99999"},
        {{"create", "/b", "h", "0"}, "0"},
        {{"create", "/b", "h", "x"}, "x"},
        {{"create", "/b", ""}, ""},
        {{"create", "c", "s", "d", "l", "h", "65536"}, "65536"},
        {{"123456789012", "/srv"}, "123456789012"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const command_line cl = parse_command_line(with_program(c.args));
        EXPECT_TRUE(cl.refused);
        // Stops the test on a wrong count, because messages[0] below would be out of bounds on an
        // empty vector.
        ASSERT_EQ(cl.messages.size(), 1u);
        EXPECT_EQ(cl.messages[0], std::string("ERROR, the port '") + c.text +
                                      "' cannot be used: a port is a number from 1 to 65535.\n");
    }
    // Both ends of the range are accepted themselves: 65535 after a host, and 1 ahead of a server
    // path.
    EXPECT_FALSE(parse_command_line(with_program({"create", "/b", "h", "65535"})).refused);
    EXPECT_FALSE(parse_command_line(with_program({"1", "/srv"})).refused);
}

TEST(CommandLine, RunOptionsHostPortAndServerPath)
{
    // The last bare argument is the server path; a port and a host are looked for ahead of it. In
    // "--config_file a h -f b" the second file wins and h is dropped, while in "-f cfg 9001 x" the
    // port and path come after the file and remain.
    const struct {
        args_t args;
        std::optional<std::string> config;
        std::optional<std::string> host;
        std::optional<int> port;
        std::optional<std::string> server_path;
    } cases[] = {
        {{"9000", "/srv"}, {}, {}, 9000, "/srv"},
        {{"h.example", "9000", "/srv"}, {}, "h.example", 9000, "/srv"},
        // A last argument of digits is the server path, not a port.
        {{"9000"}, {}, {}, {}, "9000"},
        // A settings file replaces what came before it; what follows is kept.
        {{"9000", "-f", "cfg"}, "cfg", {}, {}, {}},
        {{"-f", "cfg", "9001", "x"}, "cfg", {}, 9001, "x"},
        {{"--config_file", "a", "h", "-f", "b"}, "b", {}, {}, {}},
        {{"-d", "--log-all", "/srv"}, {}, {}, {}, "/srv"},
    };
    for (const auto& c : cases) {
        const command_line cl = parse_command_line(with_program(c.args));
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(cl.config_file, c.config);
        EXPECT_EQ(cl.host, c.host);
        EXPECT_EQ(cl.port, c.port);
        EXPECT_EQ(cl.server_path, c.server_path);
        EXPECT_FALSE(cl.refused);
    }
}

TEST(CommandLine, Switches)
{
    // The switches stand before "-f c" and stay set, so a settings file does not clear them as it
    // clears an earlier host or port.
    const command_line cl = parse_command_line(with_program(
        {"--do-not-handle-segv", "--log-object-ids", "--log-info", "--log-trace", "--log-detail", "--log-all", "-f", "c"}));
    EXPECT_TRUE(cl.do_not_handle_segv && cl.log_object_ids && cl.log_info && cl.log_trace && cl.log_detail &&
                cl.log_all);
    const command_line none = parse_command_line(with_program({"-f", "c"}));
    EXPECT_FALSE(none.do_not_handle_segv || none.log_object_ids || none.log_info || none.log_trace ||
                 none.log_detail || none.log_all);
}

TEST(CommandLine, RootPasswordNeverComesFromTheCommandLine)
{
    // The refused and message columns are separate because a missing value leaves a message
    // without refusing, while a password given as an argument does both.
    const struct {
        args_t args;
        password_source source;
        std::string file;
        bool refused;
        bool message;
    } cases[] = {
        {{"--set-root-password", "--", "/srv"}, password_source::terminal_or_input, "", false, false},
        {{"--set-root-password-file", "/p", "/srv"}, password_source::file, "/p", false, false},
        // A password on the command line is refused whole, and never echoed.
        {{"--set-root-password", "hunter2", "/srv"}, password_source::none, "", true, true},
        {{"create", "/b", "--set-root-password", "hunter2"}, password_source::none, "", true, true},
        // Without a value: an error line, the server runs without one.
        {{"/srv", "--set-root-password"}, password_source::none, "", false, true},
        {{"/srv", "--set-root-password-file"}, password_source::none, "", false, true},
    };
    for (const auto& c : cases) {
        const command_line cl = parse_command_line(with_program(c.args));
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(cl.root_password, c.source);
        EXPECT_EQ(cl.root_password_file, c.file);
        EXPECT_EQ(cl.refused, c.refused);
        EXPECT_EQ(!cl.messages.empty(), c.message);
        for (const std::string& m : cl.messages)
            EXPECT_EQ(m.find("hunter2"), std::string::npos);
    }
    // The password text is not taken for the server path either.
    EXPECT_FALSE(parse_command_line(with_program({"--set-root-password", "hunter2"})).server_path);
}

TEST(CommandLine, ConfigFileWithoutPathAndUnavailableOption)
{
    // A trailing -f has no path to take and refuses the whole line, unlike a trailing password
    // option, which only leaves a message.
    const command_line no_path = parse_command_line(with_program({"9000", "-f"}));
    EXPECT_TRUE(no_path.refused);
    ASSERT_EQ(no_path.messages.size(), 1U);
    // The unavailable option leaves its message, but parsing goes on and still takes "/srv" as the
    // server path.
    const command_line debug = parse_command_line(with_program({"--debug-serializers", "/srv"}));
    EXPECT_FALSE(debug.refused);
    ASSERT_EQ(debug.messages.size(), 1U);
    EXPECT_EQ(debug.messages[0], "ERROR, option '--debug-serializers' is not available. Build treld with "
                                 "-DDEBUG_SRL_BIN_READWRITE=TRUE to enable.\n");
    EXPECT_EQ(debug.server_path, "/srv");
}

TEST(CommandLine, IsPort)
{
    // One character that is not a digit is enough to fail, be it a sign, a letter or a blank. An
    // empty string has none, so it passes.
    EXPECT_TRUE(is_port("8822"));
    EXPECT_TRUE(is_port(""));
    EXPECT_FALSE(is_port("-1"));
    EXPECT_FALSE(is_port("80a"));
    EXPECT_FALSE(is_port(" 80"));
}

TEST(Texts, HelpNamesTheProgramInTheFirstFourForms)
{
    const std::string text = help_text("/opt/bin/treld");
    // With position 0, rfind can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("Usage: \n/opt/bin/treld [-d]\n", 0), 0U);
    EXPECT_NE(text.find("\n/opt/bin/treld [-d] -f <config file path>\n"), std::string::npos);
    EXPECT_NE(text.find("\n create <config file path> <server path> <database path> <logs path>] [<host>] [<port>]\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n --log-object-ids     Enables object id logging.\n\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    // Four lines carry the program, no more.
    std::size_t count = 0;
    // The search resumes one character past the last hit; without the + 1 it would find the same
    // hit forever.
    for (std::size_t at = text.find("/opt/bin/treld"); at != std::string::npos; at = text.find("/opt/bin/treld", at + 1))
        ++count;
    EXPECT_EQ(count, 4U);
}

} // namespace
