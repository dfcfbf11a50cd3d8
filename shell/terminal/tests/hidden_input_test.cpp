// Questions asked in the middle of a command: what is echoed, which keys
// complete an answer, and that an answer cut off is never taken for one.
#include "editor_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane_admin;
using testkit::editor_on_pty;

TEST(HiddenInput, EchoEditingAndCompletion)
{
    struct row {
        const char* name;
        std::string keys;
        bool hide, erase;
        std::string accept;
        std::string text;
        answer::ending end;
        std::string shown;
    };
    const row rows[] = {
        {"stars per character", "abc\r", true, false, "", "abc", answer::ending::entered, "pw: ***\r\n"},
        {"backspace takes the last star", "ab\177\r", true, false, "", "a", answer::ending::entered,
         "pw: **\033[1D\033[0K\r\n"},
        {"backspace on nothing writes nothing", "\177\r", true, false, "", "", answer::ending::entered, "pw: \r\n"},
        {"one star per UTF-8 character", "\xc3\xa9t\xc3\xa8\r", true, false, "", "\xc3\xa9t\xc3\xa8",
         answer::ending::entered, "pw: ***\r\n"},
        {"backspace takes a whole character", "a\xc3\xa9\177\r", true, false, "", "a", answer::ending::entered,
         "pw: **\033[1D\033[0K\r\n"},
        {"a wide character goes whole too", "\xe4\xb8\xad\177x\r", true, false, "", "x", answer::ending::entered,
         "pw: *\033[1D\033[0K*\r\n"},
        {"shown characters are taken back whole", "\xc3\xa9\177y\r", false, false, "", "y", answer::ending::entered,
         "pw: \xc3\xa9\033[1D\033[0Ky\r\n"},
        {"other keys are ignored", "a\033[D\t\033[A\013\033b\r", true, false, "", "a", answer::ending::entered,
         "pw: *\r\n"},
        {"echo shows the characters", "yes\r", false, false, "", "yes", answer::ending::entered, "pw: yes\r\n"},
        {"an accept character completes at once", "q", false, false, "cqa", "q", answer::ending::accepted, "pw: q"},
        {"digits then Enter", "12\r", false, false, "cqa", "12", answer::ending::entered, "pw: 12\r\n"},
        {"accept only counts as the first character", "1q\r", false, false, "cqa", "1q", answer::ending::entered,
         "pw: 1q\r\n"},
        {"erase wipes the row", "a", false, true, "cqa", "a", answer::ending::accepted, "pw: a\033[0G\033[0K"},
        {"erase after Enter writes no newline", "x\r", false, true, "", "x", answer::ending::entered,
         "pw: x\033[0G\033[0K"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        editor_on_pty t;
        const answer a = t.run([&] { return t.prompts.hidden("pw:", r.hide, r.erase, r.accept); }, r.keys);
        EXPECT_EQ(a.end, r.end);
        EXPECT_TRUE(a.complete());
        EXPECT_EQ(a.text.str(), r.text);
        EXPECT_EQ(t.shown(), r.shown);
    }
}

TEST(HiddenInput, AnErasedQuestionWiderThanTheWindowLeavesNoRowBehind)
{
    struct row {
        const char* name;
        int width;
        std::string keys;
        std::string shown;
    };
    // "0123456789 question:" and a blank take 21 columns.
    const std::string question = "0123456789 question:";
    const row rows[] = {
        {"on one row", 40, "c", question + " c\033[0G\033[0K"},
        {"over two rows", 12, "c", question + " c\033[1A\033[0G\033[0J"},
        {"over three rows", 8, "c", question + " c\033[2A\033[0G\033[0J"},
        {"a row filled to its end keeps the cursor on it", 11, "1\r", question + " 1\033[1A\033[0G\033[0J"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        editor_on_pty t;
        const int width = r.width;
        t.prompts.columns([width] { return width; });
        const answer a = t.run([&] { return t.prompts.get_answer(question, true, "cqa"); }, r.keys);
        EXPECT_TRUE(a.complete());
        EXPECT_EQ(t.shown(), r.shown);
    }
}

TEST(HiddenInput, GetAnswerEchoes)
{
    editor_on_pty t;
    const answer a = t.run([&] { return t.prompts.get_answer("Are you sure [yes/No]?", false, ""); }, "yes\r");
    EXPECT_TRUE(a.complete());
    EXPECT_EQ(a.text.str(), "yes");
    EXPECT_EQ(t.shown(), "Are you sure [yes/No]? yes\r\n");
}

TEST(HiddenInput, AnAnswerCutOffIsNeverData)
{
    // Typed "yes" without Enter, then the question ends another way: the
    // answer is incomplete and holds nothing.
    {
        editor_on_pty t; // a signal's wake-up
        auto asked = std::async(std::launch::async, [&] { return t.prompts.get_answer("sure?", false, ""); });
        t.term.send("yes");
        ASSERT_TRUE(t.term.wait_for("sure? yes"));
        t.poke();
        ASSERT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const answer a = asked.get();
        EXPECT_EQ(a.end, answer::ending::woken);
        EXPECT_FALSE(a.complete());
        EXPECT_TRUE(a.text.empty());
    }
    {
        editor_on_pty t; // the shell quitting (a termination) while the answer is typed
        auto asked = std::async(std::launch::async, [&] { return t.prompts.get_answer("sure?", false, ""); });
        t.term.send("yes");
        ASSERT_TRUE(t.term.wait_for("sure? yes"));
        t.flags.done.store(true);
        t.poke();
        ASSERT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const answer a = asked.get();
        EXPECT_EQ(a.end, answer::ending::quitting);
        EXPECT_FALSE(a.complete());
        EXPECT_TRUE(a.text.empty());
    }
    {
        editor_on_pty t; // `done` already set when the question is asked
        t.flags.done.store(true);
        t.term.send("yes\r");
        const answer a = t.prompts.get_answer("sure?", false, "");
        EXPECT_EQ(a.end, answer::ending::quitting);
        EXPECT_TRUE(a.text.empty());
    }
    {
        // The end of the input at a password prompt.
        int keys[2];
        ASSERT_EQ(::pipe(keys), 0);
        std::ostringstream out;
        shell_flags flags;
        key_input input(out, flags, keys[0]);
        hidden_input prompts(input);
        ASSERT_EQ(::write(keys[1], "secr", 4), 4);
        ::close(keys[1]);
        const answer a = prompts.hidden("password:", true, false, "");
        EXPECT_EQ(a.end, answer::ending::input_ended);
        EXPECT_FALSE(a.complete());
        EXPECT_TRUE(a.text.empty());
        EXPECT_TRUE(flags.interrupt_flag.load());
        // The row is ended: what follows starts on a row of its own.
        EXPECT_EQ(out.str(), "password: ****\n");
        ::close(keys[0]);
    }
    {
        // An empty answer given with Enter is complete: it is told apart.
        editor_on_pty t;
        const answer a = t.run([&] { return t.prompts.hidden("password:", true, false, ""); }, "\r");
        EXPECT_TRUE(a.complete());
        EXPECT_TRUE(a.text.empty());
    }
}

// A question ended by ^C (the wake-up of the signal) leaves its row like an
// answered one: ended by a new line, or wiped when the question asked for
// that; a quit leaves it to the shell, which ended the row for its message.
TEST(HiddenInput, AQuestionCutOffEndsItsRow)
{
    struct row {
        const char* name;
        bool erase;
        bool quit;
        std::string after;
    };
    const row rows[] = {
        {"a confirmation", false, false, "sure? ye\r\n"},
        {"the paging question", true, false, "sure? ye\033[0G\033[0K"},
        {"a quit", false, true, "sure? ye"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        editor_on_pty t;
        auto asked = std::async(std::launch::async, [&] { return t.prompts.get_answer("sure?", r.erase, ""); });
        t.term.send("ye");
        ASSERT_TRUE(t.term.wait_for("sure? ye"));
        if (r.quit)
            t.flags.done.store(true);
        t.poke();
        ASSERT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_FALSE(asked.get().complete());
        t.out.flush();
        t.shown();
        EXPECT_EQ(t.term.screen(), r.after);
    }
}

} // namespace
