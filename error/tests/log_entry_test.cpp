// Log lines: plain and session entries, the time of an entry, and the
// escaping that keeps outside text from ending a line or forging another.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogEntrySession.h"
#include "server/types/DBSession.h"

namespace log_test {
// A class that reports about a session.
struct reporter {};
} // namespace log_test

namespace {

using namespace trel;

// The C++ name expected for typeid(log_test::reporter). The class sits in a named namespace so
// that this name is plain text, without a compiler's wording for an unnamed one.
const std::string reporter_name = "log_test::reporter";

// An object model that knows one id for every live object and records which
// references are listed with it.
class model : public object_model {
public:
    bool post_intl(void*) override { return true; }
    // Any live object gets the id 0x5e55, whichever object it is; a reference without one gets the
    // null id.
    obj_id objectid(const obj_ref& r) override { return r.ptr() ? obj_id(0x5e55) : obj_id::null(); }
    // Counts up here and down in ref_delist, keyed by id and the reference's address. Entries stay
    // in the map at zero, so an unbalanced listing, or one undone under another id, remains
    // visible as a count other than 0.
    void ref_list(const obj_id& id, ref_base* r) override { ++listed[{id, r}]; }
    void ref_delist(const obj_id& id, ref_base* r) override { --listed[{id, r}]; }
    int count(const obj_id& id, const ref_base* r) const
    {
        const auto it = listed.find({id, const_cast<ref_base*>(r)});
        return it == listed.end() ? 0 : it->second;
    }
    std::map<std::pair<obj_id, ref_base*>, int> listed;
};

// Takes the expected time from the entry itself, so exact lines can be compared without fixing the
// clock.
std::string stamp(const LogEntry& e) { return static_cast<std::string>(e.timestamp()); }

TEST(log_entry, plain_line)
{
    const LogEntry e("Starting message loop");
    // The line begins with the category, which an entry learns when a Log takes it; until then
    // to_string() is empty. The Log here has no output, so logging alone is enough.
    EXPECT_EQ(e.to_string(), "") << "never logged";
    Log log("trace");
    log(e);
    EXPECT_EQ(e.to_string(), "trace|" + stamp(e) + "|Starting message loop");
    EXPECT_EQ(e.message(), "Starting message loop");
}

TEST(log_entry, stamped_when_made_not_when_written)
{
    // Brackets the construction between two clock readings, which allows for a second ticking over
    // in between.
    const long before = static_cast<long>(std::time(nullptr));
    const LogEntry e("x");
    const long after = static_cast<long>(std::time(nullptr));
    const long t = static_cast<long>(e.timestamp());
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    Log log("info");
    log(e);
    EXPECT_EQ(static_cast<long>(e.timestamp()), t);
}

TEST(log_entry, session_lines)
{
    DBSession live;
    const DBSession* none = nullptr;
    // An id without an object; the line shows that id. A live object that no model has named shows
    // ffffffffffffffff, and a null one sixteen zeros.
    const ref<DBSession> stored{obj_id(0x00c0ffee12345678)};
    const ref<DBSession> null_ref;

    struct row {
        std::string name;
        LogEntrySession entry;
        std::string id;
    };
    // The vector copies its rows from the list, so the entries checked below are copies and must
    // still refer to the same session.
    const std::vector<row> rows{
        {"reference with an id", LogEntrySession(typeid(log_test::reporter), stored, "Starting message loop"),
         "00c0ffee12345678"},
        {"null reference", LogEntrySession(typeid(log_test::reporter), null_ref, "Starting message loop"),
         "0000000000000000"},
        {"object by pointer", LogEntrySession(typeid(log_test::reporter), &live, "Starting message loop"),
         "ffffffffffffffff"},
        {"object by reference", LogEntrySession(typeid(log_test::reporter), live, "Starting message loop"),
         "ffffffffffffffff"},
        {"null pointer", LogEntrySession(typeid(log_test::reporter), none, "Starting message loop"),
         "0000000000000000"},
    };
    Log log("trace");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.entry.to_string(), "") << "never logged";
        log(r.entry);
        EXPECT_EQ(r.entry.to_string(),
                  "trace|" + stamp(r.entry) + "|" + reporter_name + "|" + r.id + "|Starting message loop");
        EXPECT_EQ(r.entry.reporter(), typeid(log_test::reporter));
    }
    // The object forms refer to the live session itself.
    EXPECT_EQ(rows[2].entry.session().ptr_n(), &live);
    EXPECT_EQ(rows[3].entry.session().ptr_n(), &live);
    EXPECT_EQ(rows[4].entry.session().ptr_n(), nullptr);
}

// A log is read by people: the reporting class by its C++ name, never the
// platform's encoded form of it.
TEST(log_entry, reporters_are_named_as_in_the_source)
{
    Log log("warning");
    const DBSession s;
    struct reporter_case {
        const std::type_info& type;
        const char* name;
    };
    const reporter_case cases[] = {
        {typeid(DBSession), "trel::DBSession"},
        {typeid(log_test::reporter), "log_test::reporter"},
        {typeid(std::runtime_error), "std::runtime_error"},
    };
    for (const reporter_case& c : cases) {
        const LogEntrySession e(c.type, s, "m");
        log(e);
        EXPECT_EQ(e.to_string(), "warning|" + stamp(e) + "|" + c.name + "|ffffffffffffffff|m");
    }
}

TEST(log_entry, session_reference_keeps_its_model_and_is_listed_with_it)
{
    model m;
    DBSession live;
    const obj_id id(0x5e55);
    {
        const ref<DBSession> session(&live);
        // Has to come before the entry is made: the entry copies the reference, and the model with
        // it, and that copy is what gets listed.
        session.set_model(&m); // the model names the session
        ASSERT_EQ(session.object_id(), id);
        const LogEntrySession e(typeid(log_test::reporter), session, "m");
        EXPECT_EQ(e.session().model(), &m);
        EXPECT_EQ(e.session().ptr_n(), &live);
        EXPECT_EQ(m.count(id, &e.session()), 1) << "the entry's copy is listed under the id";
        Log log("database");
        log(e);
        EXPECT_EQ(e.to_string(), "database|" + stamp(e) + "|" + reporter_name + "|0000000000005e55|m");
    }
    // Runs after the inner scope has destroyed the entry and the session reference, while the
    // model they report to is still alive.
    for (const auto& [key, n] : m.listed)
        EXPECT_EQ(n, 0) << "every listing is undone";
}

TEST(log_entry, outside_text_cannot_end_a_line)
{
    struct row {
        std::string message;
        std::string written;
    };
    // The bar is left alone, so a message may contain it. Backslashes are doubled, which keeps a
    // typed backslash and n apart from an escaped newline. Bytes from 0x80 up pass unchanged,
    // whether or not they form valid UTF-8. The nul row gives its length of 5, since a plain
    // literal would stop at the nul.
    const std::vector<row> rows{
        {"plain text", "plain text"},
        {"", ""},
        {"a|b|c", "a|b|c"},
        {"fake\ntrace|1650923704|forged", "fake\\ntrace|1650923704|forged"},
        {"cr\rlf\r\n", "cr\\rlf\\r\\n"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x01\x1b[2J\x1f\x7f", "\\x01\\x1b[2J\\x1f\\x7f"},
        {"back\\slash\\n", "back\\\\slash\\\\n"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"\xff\x80", "\xff\x80"},
    };
    Log log("error");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.written);
        EXPECT_EQ(LogEntry::escaped(r.message), r.written);
        const LogEntry plain(r.message);
        log(plain);
        EXPECT_EQ(plain.to_string(), "error|" + stamp(plain) + "|" + r.written);
        const DBSession s;
        const LogEntrySession session(typeid(log_test::reporter), s, r.message);
        log(session);
        EXPECT_EQ(session.to_string(),
                  "error|" + stamp(session) + "|" + reporter_name + "|ffffffffffffffff|" + r.written);
        EXPECT_EQ(plain.message(), r.message) << "the entry keeps the text as given";
    }
    // A category name is escaped the same way.
    Log odd("a\nb");
    const LogEntry e("m");
    odd(e);
    EXPECT_EQ(e.to_string(), "a\\nb|" + stamp(e) + "|m");
}

} // namespace

namespace {

// A message longer than an entry keeps, or a value longer than a line
// quotes, is cut and says how much went; shorter ones stay whole.
TEST(log_entry, long_messages_and_values_are_cut_and_say_so)
{
    using trel::LogEntry;
    const std::size_t keep = LogEntry::max_message;
    // expected_tail is compared with the end of the kept text. A message of exactly max_message
    // bytes ends in its own m; one byte more brings the note.
    const struct {
        std::size_t length;
        std::string expected_tail;
    } messages[] = {
        {0, ""},
        {keep, std::string(1, 'm')},
        {keep + 1, "...(1 more bytes)"},
        {std::size_t(1) << 20, "...(" + std::to_string((std::size_t(1) << 20) - keep) + " more bytes)"},
    };
    for (const auto& c : messages) {
        SCOPED_TRACE(c.length);
        const LogEntry e(std::string(c.length, 'm'));
        const std::string& kept = e.message();
        // Room for the note: for a message of 1048576 bytes the count has at most 7 digits, so the
        // note is at most 4 + 7 + 12 = 23 characters.
        EXPECT_LE(kept.size(), keep + 32);
        EXPECT_EQ(kept.substr(0, std::min(c.length, keep)), std::string(std::min(c.length, keep), 'm'));
        // The size test comes first because the subtraction on the next line would wrap round if
        // the tail were the longer one.
        EXPECT_TRUE(kept.size() >= c.expected_tail.size() &&
                    kept.compare(kept.size() - c.expected_tail.size(), std::string::npos, c.expected_tail) == 0)
            << kept.substr(kept.size() > 40 ? kept.size() - 40 : 0);
    }
    EXPECT_EQ(LogEntry::quoted("root"), "root");
    // quoted() cuts by its own limit, max_value, and adds a note of the same form.
    EXPECT_EQ(LogEntry::quoted(std::string(LogEntry::max_value + 5, 'u')),
              std::string(LogEntry::max_value, 'u') + "...(5 more bytes)");
}

} // namespace
