// Log categories: the six static ones, the active() test, handing entries to
// outputs, and the reflected forms of categories and outputs.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "error/LogOutputFile.h"
#include "error/LogOutputStdOut.h"
#include "error/RollingLogOutputFile.h"

namespace {

using namespace trel;

// Keeps each line it is given, with the category the entry carried then.
class capture : public LogOutput {
public:
    void output(const LogEntry& e) override
    {
        // Text and category are copied out during the call because the entry may be a temporary,
        // as in log(LogEntry("n")), which is gone before a test looks at the results.
        lines.push_back(e.to_string());
        logs.push_back(e.log());
    }
    std::vector<std::string> lines;
    // Filled in step with lines, so logs[i] belongs to lines[i]. The pointers are compared by
    // address and not owned.
    std::vector<const Log*> logs;
};

// Takes an output off every static category when the test ends, passed or not.
class added_to_all {
public:
    // The categories keep the bare pointer, so the output must outlive this guard: declare it
    // first, as out is below.
    explicit added_to_all(LogOutput* o) : _o(o) { Log::add_output_all(o); }
    ~added_to_all() { Log::remove_output_all(_o); }
    // A copy would take the output off the categories when it died, while the first guard was
    // still meant to keep it there.
    added_to_all(const added_to_all&) = delete;
    added_to_all& operator=(const added_to_all&) = delete;

private:
    LogOutput* _o;
};

TEST(log, six_categories_in_order_enabled_and_without_outputs)
{
    const std::vector<Log*> expected{&Log::trace, &Log::info, &Log::database, &Log::detail, &Log::warning,
                                     &Log::error};
    EXPECT_EQ(Log::all(), expected);
    const std::vector<std::string> names{"trace", "info", "database", "detail", "warning", "error"};
    // Stops the test on a mismatch, because the loop indexes Log::all() by the number of names.
    ASSERT_EQ(Log::all().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(Log::all()[i]->name(), names[i]);
        EXPECT_TRUE(Log::all()[i]->enabled());
        // Holds only while no other test leaves an output on the static categories, which all
        // tests of the program share.
        EXPECT_FALSE(Log::all()[i]->active()) << "no output yet";
    }
}

TEST(log, active_truth_table)
{
    struct row {
        bool enabled;
        int outputs; // distinct outputs added
        bool active;
    };
    const row rows[] = {
        {true, 0, false}, {false, 0, false}, {true, 1, true}, {false, 1, false}, {true, 2, true}, {false, 2, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "enabled " << r.enabled << ", outputs " << r.outputs);
        // Declared before the log, so they are destroyed after it and the pointers it holds stay
        // valid for its whole life. Each row starts with a new log, and nothing carries over.
        capture a, b;
        Log log("trace");
        log.enabled(r.enabled);
        // The two conditions add up: 1 attaches only a, 2 attaches a and then b.
        if (r.outputs > 0)
            log.add_output(&a);
        if (r.outputs > 1)
            log.add_output(&b);
        EXPECT_EQ(log.enabled(), r.enabled);
        EXPECT_EQ(log.active(), r.active);
    }
}

TEST(log, switching_and_removing_change_active)
{
    capture out;
    Log log("info");
    EXPECT_TRUE(log.enabled()) << "enabled from the start";
    log.add_output(&out);
    EXPECT_TRUE(log.active());
    log.enabled(false);
    EXPECT_FALSE(log.active());
    log.enabled(true);
    EXPECT_TRUE(log.active());
    // The category is still enabled here, so the false that follows comes from the missing output
    // alone.
    log.remove_output(&out);
    EXPECT_FALSE(log.active());
    // Had the null been stored, the enabled category would count one output and report active.
    log.add_output(nullptr);
    EXPECT_FALSE(log.active()) << "a null output is not added";
}

TEST(log, call_writes_to_every_output_once_even_when_switched_off)
{
    capture a, b, stranger;
    Log log("detail");
    log.add_output(&a);
    log.add_output(&b);
    log.add_output(&a); // kept once
    log.remove_output(&stranger); // not there: nothing changes
    // Calling the category does not consult the switch; a caller who wants to skip disabled
    // logging has to ask active() first.
    log.enabled(false);

    const LogEntry e("m");
    // Starting from null shows that the pointer seen afterwards was set by the call, which records
    // it even though the entry is const.
    ASSERT_EQ(e.log(), nullptr);
    log(e);
    EXPECT_EQ(e.log(), &log) << "the category is recorded in the entry";
    for (const capture* c : {&a, &b}) {
        ASSERT_EQ(c->lines.size(), 1u);
        // The expected second field comes from the entry's own time stamp, so the comparison does
        // not depend on the clock.
        EXPECT_EQ(c->lines[0], "detail|" + static_cast<std::string>(e.timestamp()) + "|m");
        EXPECT_EQ(c->logs[0], &log) << "set before the outputs see the entry";
    }
    EXPECT_TRUE(stranger.lines.empty());

    log.remove_output(&a);
    // With a removed, only b grows: a stays at one line and b goes from one to two.
    log(LogEntry("n"));
    EXPECT_EQ(a.lines.size(), 1u);
    EXPECT_EQ(b.lines.size(), 2u);
}

TEST(log, output_added_to_all_receives_each_entry_of_each_category_once)
{
    capture out;
    {
        // The inner block ends the guard's life before the final loop, which needs the output
        // already removed.
        const added_to_all guard(&out);
        Log::add_output_all(&out); // again: still one entry per category
        for (Log* log : Log::all()) {
            EXPECT_TRUE(log->active()) << log->name();
            (*log)(LogEntry("to " + log->name()));
        }
    }
    // Six categories with one entry each; an output stored twice would give twelve lines.
    ASSERT_EQ(out.lines.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string name = Log::all()[i]->name();
        EXPECT_EQ(out.logs[i], Log::all()[i]);
        EXPECT_EQ(out.lines[i].substr(0, name.size() + 1), name + "|");
        // Cuts from the last bar, so "info|1650923704|to info" yields "|to info" and the time in
        // the middle is left unchecked.
        EXPECT_EQ(out.lines[i].substr(out.lines[i].rfind('|')), "|to " + name);
    }
    for (Log* log : Log::all())
        EXPECT_FALSE(log->active()) << log->name() << ": removed from all";
}

// Keeps the descriptor's member order, so comparing with a row checks the order as well as the
// names.
std::vector<std::string> member_names(const cls_class_base& d)
{
    std::vector<std::string> names;
    for (const mbr_base* m : d.get_members())
        names.push_back(m->name().text());
    return names;
}

TEST(log, reflected_forms)
{
    struct row {
        std::string id;
        const std::type_info* type;
        std::vector<std::string> members;
    };
    const row rows[] = {
        {"trel::Log", &typeid(Log), {"_name", "_enabled", "_output"}},
        {"trel::LogOutput", &typeid(LogOutput), {}},
        {"trel::LogOutputStdOut", &typeid(LogOutputStdOut), {}},
        {"trel::LogOutputFile", &typeid(LogOutputFile), {}},
        {"trel::RollingLogOutputFile", &typeid(RollingLogOutputFile), {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        // The cast to a reference throws if the id is registered as something other than a class,
        // which fails the test.
        const auto& d = dynamic_cast<const cls_class_base&>(cls_reg::get_cls(cls_id(r.id)));
        // Looking up by type and by id must reach the same descriptor object, hence the comparison
        // of addresses.
        EXPECT_EQ(&cls_reg::get_cls(*r.type), &d);
        EXPECT_TRUE(d.get_bases().empty());
        EXPECT_EQ(member_names(d), r.members);
        // Each is made by class id with its default constructor.
        void* p = d.create();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(&d.get_concrete_type(p), &d);
        // The pointer is void, so only the descriptor knows which type to destroy.
        d.destroy(p);
    }
    const auto& log = Log::kmv_class;
    EXPECT_EQ(&log.get_members()[0]->get_cls(), &cls_reg::get_cls<std::string>());
    EXPECT_EQ(&log.get_members()[1]->get_cls(), &cls_reg::get_cls<bool>());
    // Outputs are held in a set of pointers, which is why adding the same one again changes
    // nothing.
    EXPECT_EQ(&log.get_members()[2]->get_cls(), &cls_reg::get_cls<std::set<LogOutput*>>());
}

TEST(log, created_category_is_enabled_without_name_or_outputs)
{
    const auto& d = Log::kmv_class;
    std::unique_ptr<Log> log(static_cast<Log*>(d.create()));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->name(), "");
    EXPECT_TRUE(log->enabled());
    EXPECT_FALSE(log->active());
}

} // namespace
