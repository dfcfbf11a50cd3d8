// The run loop: lines given to the program and lines read from input,
// which command a line means, where it is cut, redirection, failures and
// the exit status.
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/argument.h"
#include "shell/cmd.h"
#include "shell/shell.h"
#include "shell/tests/tee_stream.h"
#include "testing/temp_dir.h"

namespace {

using namespace orvane_admin;

// Each run of a test command: its name, the command text and the tokens.
using run_log = std::vector<std::string>;

void record(run_log& log, const cmd& c, const argv& args)
{
    std::string entry = c.name() + "|" + args.command_text() + "|";
    for (const arg_value& t : args.tokens())
        entry += "[" + t.text() + "]";
    log.push_back(entry);
}

class probe : public cmd {
public:
    using action = std::function<bool(shell&, std::istream&, std::ostream&, std::istream&, std::ostream&, const argv&)>;
    probe(shell& env, run_log& log, std::string name, action act, availability when = always,
          std::vector<argument_base*> arguments = {})
        : cmd(env, std::move(name), "probe", std::move(arguments), when), log_(log), act_(std::move(act))
    {
    }
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override
    {
        record(log_, *this, args);
        return act_(env(), shell_in, shell_out, in, out, args);
    }

private:
    run_log& log_;
    action act_;
};

// "echo <text> [--times=n] [--case=upper|lower] [--marks=a,b,c]": writes
// the text n times to its output, in capitals with "--case=upper", then the
// marks.
class echo : public cmd {
public:
    echo(shell& env, run_log& log) : cmd(env, "echo", "echo", {&text_, &times_, &case_, &marks_}, always), log_(log)
    {
        case_.closed_values({"upper", "lower"});
        marks_.closed_values({"a", "b", "c"});
    }
    bool run(std::istream&, std::ostream&, std::istream&, std::ostream& out, const argv& args) override
    {
        std::string text = *text_(args);
        const int times = *times_(args);
        record(log_, *this, args);
        if (*case_(args) == "upper")
            for (char& c : text)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::vector<std::string> marks = *marks_(args);
        for (const std::string& mark : marks)
            text += mark;
        for (int i = 0; i < times; ++i)
            out << text << '\n';
        return true;
    }

private:
    run_log& log_;
    required_argument<std::string, mandatory_value> text_{0, {"text"}, "what to write", argument_base::any, {}};
    optional_argument<int, mandatory_value> times_{1, {"--times", "-t"}, "how often", argument_base::integer,
                                                   [] { return 1; }};
    optional_argument<std::string, mandatory_value> case_{2, {"--case"}, "upper or lower", argument_base::any,
                                                          [] { return std::string("lower"); }};
    optional_argument<std::vector<std::string>, mandatory_value> marks_{
        3, {"--marks"}, "what to append", argument_base::any, [] { return std::vector<std::string>{}; }};
};

class RunLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto go_on = [](auto&&...) { return true; };
        add("stop", [](auto&&...) { return false; });
        add("boom", [](auto&&...) -> bool { throw std::runtime_error("it broke"); });
        add("fail", [](shell& sh, std::istream&, std::ostream&, auto&&...) {
            sh.error_line("it failed");
            return true;
        });
        add("copy", [](shell&, std::istream&, std::ostream&, std::istream& in, std::ostream& out, const argv&) {
            out << in.rdbuf();
            return true;
        });
        add("raise", [](shell& sh, auto&&...) {
            sh.interrupted(true);
            return true;
        });
        add("flag", [this](shell& sh, auto&&...) {
            log.push_back(sh.interrupted() ? "flag up" : "flag down");
            return true;
        });
        // Two names the program does not have, which begin alike.
        add("show users", go_on);
        add("show groups", go_on);
        add("online", go_on, cmd::connected_any);
        sh.commands().add(std::make_unique<echo>(sh, log));
    }

    void add(const std::string& name, probe::action act, cmd::availability when = cmd::always)
    {
        sh.commands().add(std::make_unique<probe>(sh, log, name, std::move(act), when));
    }

    // Runs the given lines, then what the shell reads from `input`; the
    // shell's output.
    std::string run(const std::vector<std::string>& given, const std::string& input)
    {
        in.clear();
        in.str(input);
        sh.run(given);
        return out.str();
    }

    // What the shell's output and its ERROR lines show together, in order;
    // the ERROR lines alone.
    std::string errors() const { return error_lines.str(); }

    std::istringstream in;
    std::ostringstream out;
    std::stringbuf error_lines;
    shell_test::tee_stream err{*out.rdbuf(), error_lines};
    shell sh{in, out, err};
    run_log log;
    trel::testkit::temp_dir dir;
};

TEST_F(RunLoop, ReadLinesRunTheOneCommandTheyBeginWith)
{
    const std::string output = run({}, "echo a\n"
                                       "   echo   b -t=2\n"
                                       "ech\n"
                                       "echox\n"
                                       "show u\n"
                                       "  show  groups  \n"
                                       "\n"
                                       " \t \n"
                                       "echo \"c d\"\r\n"
                                       "echo e");
    EXPECT_EQ(output, "a\nb\nb\nERROR: value expected for text\nx\n\"c d\"\ne\n");
    EXPECT_EQ(log, (run_log{"echo|echo|[a]", "echo|   echo|[b][-t=2]", "echo|echo|[x]", "show users|show u|",
                            "show groups|  show  groups|", "echo|echo|[\"c d\"]", "echo|echo|[e]"}));
    EXPECT_FALSE(sh.state().interactive());
}

TEST_F(RunLoop, ALineThatMeansNoAvailableCommandIsAnErrorLineNamingIt)
{
    struct no_command_case {
        std::string line;
        std::string error;
    };
    const std::vector<no_command_case> cases{
        {"bogus", "unknown command 'bogus'"},
        {"bogus words > x", "unknown command 'bogus'"},
        {"  selct <Point>()", "unknown command 'selct'"},
        {"show x", "unknown command 'show x'"},
        {"show  gropus", "unknown command 'show gropus'"},
        // A tab never stands for the blank of a name: the word after it is
        // part of what was typed.
        {"show\tusers", "unknown command 'show users'"},
        {"show", "ambiguous command 'show': show users or show groups"},
        {"sho", "ambiguous command 'sho': show users or show groups"},
        // A blank where the name goes on: no name begins so.
        {"sho w", "unknown command 'sho w'"},
        {"online", "online needs a connection to a database"},
        {"online -x", "online needs a connection to a database"},
        // What follows a beginning of a name is no part of the name.
        {"onl -x", "unknown command 'onl'"},
    };
    for (const no_command_case& c : cases) {
        log.clear();
        out.str("");
        error_lines.str("");
        sh.run({c.line});
        EXPECT_EQ(out.str(), "ERROR: " + c.error + "\n") << c.line;
        EXPECT_EQ(errors(), "ERROR: " + c.error + "\n") << c.line;
        EXPECT_TRUE(log.empty()) << c.line;
        EXPECT_EQ(sh.exit_status(), 1) << c.line;
    }
    EXPECT_FALSE(std::ifstream(dir / "x").is_open());
}

TEST_F(RunLoop, ALineAskingForWhatItsCommandDoesNotTakeRunsNothing)
{
    struct misfit_case {
        std::string line;
        std::string error;
    };
    const std::vector<misfit_case> cases{
        {"echo a --tims=2", "echo: unknown option '--tims'"},
        {"echo a -", "echo: unknown option '-'"},
        {"echo a b", "echo: unexpected argument 'b'"},
        {"echo a -t=1 --times=2", "echo: --times given twice"},
        {"echo a --case=title", "echo: --case takes upper or lower, not 'title'"},
        {"echo a --case=", "echo: --case takes upper or lower, not ''"},
        {"echo a --marks=a,x", "echo: --marks takes a, b or c, not 'x'"},
        {"stop now", "stop: unexpected argument 'now'"},
    };
    for (const misfit_case& c : cases) {
        log.clear();
        out.str("");
        // A line that fails ends nothing: the next line runs.
        EXPECT_EQ(run({}, c.line + "\necho next\n"), "ERROR: " + c.error + "\nnext\n") << c.line;
        EXPECT_EQ(log, run_log{"echo|echo|[next]"}) << c.line;
        EXPECT_EQ(sh.exit_status(), 1) << c.line;
    }
    out.str("");
    log.clear();
    // The same options, well formed, run.
    EXPECT_EQ(run({}, "echo a --case=upper --marks=c,b -t=2\n"), "Acb\nAcb\n");
    // A bare option is a switch: no value to judge (its reading fails).
    out.str("");
    EXPECT_EQ(run({}, "echo a --case\n"), "ERROR: value expected for --case\n");
}

// A script's comments: a line whose first character that is not blank is
// '#' runs nothing and says nothing, given or read.
TEST_F(RunLoop, CommentLinesRunNothing)
{
    EXPECT_EQ(run({}, "# a comment\n  \t# indented\necho b\n#echo c\n"), "b\n");
    EXPECT_EQ(run({"# given", "echo a"}, ""), "b\na\n");
    EXPECT_EQ(log, (run_log{"echo|echo|[b]", "echo|echo|[a]"}));
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(sh.exit_status(), 0);
}

TEST_F(RunLoop, ACommandThatAsksToStopEndsTheReading)
{
    EXPECT_EQ(run({}, "echo a\nstop\necho b\n"), "a\n");
    EXPECT_EQ(log, (run_log{"echo|echo|[a]", "stop|stop|"}));
    EXPECT_EQ(sh.exit_status(), 0);
}

TEST_F(RunLoop, EndOfInputEndsTheLoop)
{
    EXPECT_EQ(run({}, ""), "");
    EXPECT_EQ(sh.exit_status(), 0);
    EXPECT_EQ(run({}, "echo a"), "a\n");
}

TEST_F(RunLoop, AFailingLinePrintsItsMessageAndTheNextLineRuns)
{
    EXPECT_EQ(run({}, "boom\necho after\n"), "ERROR: it broke\nafter\n");
    EXPECT_EQ(sh.exit_status(), 1);
}

TEST_F(RunLoop, AnArgumentErrorLetsTheNextLineRun)
{
    EXPECT_EQ(run({}, "echo\necho a -t\necho b\n"),
              "ERROR: value expected for text\nERROR: value expected for -t\nb\n");
    EXPECT_EQ(sh.exit_status(), 1);
}

TEST_F(RunLoop, AnErrorLineMakesAScriptedRunFail)
{
    EXPECT_EQ(run({}, "fail\necho a\n"), "ERROR: it failed\na\n");
    EXPECT_EQ(sh.exit_status(), 1);
}

TEST_F(RunLoop, RedirectionSendsTheCommandsOutputToAFile)
{
    const std::string file = dir / "out";
    { std::ofstream(dir / "in") << "line one\nline two\n"; }
    EXPECT_EQ(run({}, "echo a > " + file + " -t=2\n" + "copy < " + (dir / "in") + "\n"), "line one\nline two\n");
    std::ifstream written(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "a\na\n");
    EXPECT_EQ(sh.exit_status(), 0);
}

TEST_F(RunLoop, ARedirectionThatCannotBeOpenedIsAnErrorAndTheCommandDoesNotRun)
{
    const std::string missing = dir / "missing/out";
    EXPECT_EQ(run({}, "stop > " + missing + "\necho after\n"),
              "ERROR: cannot open '" + missing + "': No such file or directory\nafter\n");
    EXPECT_EQ(log, run_log{"echo|echo|[after]"});
    EXPECT_EQ(sh.exit_status(), 1);
}

TEST_F(RunLoop, AnOutputFileThatFailsIsAnError)
{
    // Every write to /dev/full fails: the disk is full.
    EXPECT_EQ(run({}, "echo a > /dev/full\n"),
              "ERROR: Output lost: cannot write '/dev/full': No space left on device.\n");
    EXPECT_EQ(errors(), "ERROR: Output lost: cannot write '/dev/full': No space left on device.\n");
    EXPECT_EQ(sh.exit_status(), 1);
}

TEST_F(RunLoop, TheInterruptFlagIsLoweredAfterEveryCommand)
{
    run({}, "raise\nflag\n");
    run({"raise", "flag"}, "");
    EXPECT_EQ(log, (run_log{"raise|raise|", "flag|flag|", "flag down", "raise|raise|", "flag|flag|", "flag down"}));
}

TEST_F(RunLoop, GivenLinesAllRunWithoutRedirection)
{
    // A redirection in a given line is no redirection: the command is asked
    // to take its tokens, and refuses. A command that ends the shell (exit,
    // quit) ends the given lines too.
    const std::string output =
        run({"echo a", " echo b > " + (dir / "x"), "echo", "bogus", "echo c", "stop", "echo d"}, "");
    EXPECT_EQ(output, "a\nERROR: echo: unexpected argument '>'\nERROR: value expected for text\n"
                      "ERROR: unknown command 'bogus'\nc\n");
    EXPECT_EQ(errors(), "ERROR: echo: unexpected argument '>'\nERROR: value expected for text\n"
                        "ERROR: unknown command 'bogus'\n");
    EXPECT_EQ(log, (run_log{"echo|echo|[a]", "echo|echo|[c]", "stop|stop|"}));
    EXPECT_FALSE(std::ifstream(dir / "x").is_open());
    EXPECT_EQ(sh.exit_status(), 1);
    EXPECT_FALSE(sh.state().interactive());
}

TEST_F(RunLoop, OneGivenLineWithoutAConnectionReadsNoInput)
{
    EXPECT_EQ(run({"echo a"}, "echo b\n"), "a\n");
    EXPECT_EQ(sh.exit_status(), 0);
}

TEST_F(RunLoop, GivenLinesThatPrintAnErrorLineFail)
{
    run({"fail", "echo a"}, "");
    EXPECT_EQ(sh.exit_status(), 1);
}

TEST_F(RunLoop, AtATerminalFailuresDoNotChangeTheExitStatus)
{
    sh.reader(std::make_unique<plain_line_reader>(in, out, true, "p> "));
    EXPECT_EQ(run({}, "fail\nboom\necho a > " + (dir / "missing/x") + "\n"),
              "p> ERROR: it failed\np> ERROR: it broke\np> ERROR: cannot open '" + (dir / "missing/x") +
                  "': No such file or directory\np> \n");
    EXPECT_TRUE(sh.state().interactive());
    EXPECT_EQ(sh.exit_status(), 0);
}

TEST_F(RunLoop, AnswersNotTypedAtATerminalArePlainLines)
{
    // A password piped in: no question shown, one line per answer; the end
    // of the input is an answer that never counts.
    in.str("s3cret\r\nyes\n");
    const answer first = sh.hidden("password:", true, false, "");
    const answer second = sh.get_answer("Are you sure?", false, "");
    const answer third = sh.hidden("password:", true, false, "");
    EXPECT_EQ(first.end, answer::ending::entered);
    EXPECT_EQ(first.text.view(), "s3cret");
    EXPECT_EQ(second.end, answer::ending::entered);
    EXPECT_EQ(second.text.view(), "yes");
    EXPECT_FALSE(third.complete());
    EXPECT_TRUE(third.text.empty());
    EXPECT_TRUE(sh.interrupted());
    EXPECT_EQ(out.str(), "");
}

} // namespace
