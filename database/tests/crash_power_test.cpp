// A scenario of commits, deletes, a conflicting commit, the creation of a
// field index with its bulk load, and saves of the index state, cut short at
// every change it makes to the database's files: by the death of the
// process (the change at the cut torn in half) and by a power loss (only what
// was forced kept, or any prefix of the rest). After each cut the database
// opens, holds every transaction reported done and nothing of any other
// but the one in flight, wholly or not at all, and its field index equals
// one built afresh from the store.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/tests/crash_test_support.h"
#include "testing/temp_dir.h"

namespace trel::testkit {
namespace crash_power_test {

struct step {
    enum kind { commit, erase, conflict, index, save } what;
    // commit: (id, number) of each object; erase: the ids.
    std::vector<std::pair<std::uint64_t, int>> objects;
    std::vector<std::uint64_t> ids;
};

const std::vector<step>& scenario()
{
    static const std::vector<step> steps = {
        {step::commit, {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}, {}},
        {step::commit, {{6, 60}, {7, 70}}, {}},
        {step::index, {}, {}},
        {step::commit, {{2, 21}, {3, 10}, {8, 80}}, {}},
        {step::erase, {}, {4, 5}},
        {step::conflict, {{1, 11}}, {}},
        {step::save, {}, {}},
        {step::commit, {{1, 12}, {6, 61}}, {}},
        {step::erase, {}, {6, 7}},
        {step::commit, {{9, 90}, {10, 90}, {11, 5}}, {}},
        {step::erase, {}, {}},
    };
    return steps;
}

// The objects after each transaction on points that succeeds: states[j] after j of them.
struct expected {
    std::vector<object_state> states;
    bool index_made = false;
};

// Where a run stopped: transactions on points reported done, whether one
// more was under way, and whether the index was made and saved.
struct progress {
    std::size_t done = 0;
    bool in_flight = false;
    bool index_saved = false;
};

progress run_scenario(crash_db& db, const fault_file_io& layer, expected* model)
{
    progress p;
    std::map<std::uint64_t, std::int32_t> versions;
    object_state state;
    if (model)
        model->states = {state};
    try {
        DBStorageFile::create(db.dir());
        db.open();
    } catch (const std::exception&) {
        return p;
    }
    for (const step& s : scenario()) {
        if (layer.crashed())
            break;
        const bool on_points = s.what == step::commit || s.what == step::erase;
        std::vector<std::pair<std::uint64_t, std::string>> records;
        for (const auto& [id, number] : s.objects) {
            const std::int32_t v = s.what == step::conflict ? versions[id] : versions[id] + 1;
            records.emplace_back(id, point_record(id, v, number));
        }
        p.in_flight = on_points;
        try {
            switch (s.what) {
            case step::commit:
                db.commit(records);
                break;
            case step::conflict:
                try {
                    db.commit(records);
                    ADD_FAILURE() << "a commit of a stored version went through";
                } catch (const exception_concurrent_update&) {
                }
                break;
            case step::erase:
                db.erase(s.ids);
                break;
            case step::index:
                db.create_index();
                p.index_saved = true;
                break;
            case step::save:
                db.save_state();
                break;
            }
        } catch (const std::exception& e) {
            if (!layer.crashed())
                ADD_FAILURE() << "step failed without a fault: " << e.what();
            break;
        }
        p.in_flight = false;
        if (!on_points)
            continue;
        ++p.done;
        for (const auto& [id, number] : s.objects)
            ++versions[id];
        for (const auto& [id, record] : records)
            state[id] = record;
        for (std::uint64_t id : s.ids)
            state[id].clear();
        if (model)
            model->states.push_back(state);
    }
    return p;
}

std::string describe(const object_state& s)
{
    std::string out;
    for (const auto& [id, record] : s)
        out += std::to_string(id) + (record.empty() ? "(deleted) " : " ");
    return out;
}

// The database after the cut: opened, checked against the model, then
// written to and opened once more.
void check_opened(const directory& dir, const progress& p, const expected& model, bool go_on)
{
    // Forces recorded, not made: the checks need no device.
    const directory scratch(dir.str() + "_scratch");
    ::mkdir(scratch.c_str(), 0700);
    fault_scope quiet(directory(filepath(dir.str()).parent()));
    crash_db db(dir);
    const index_open how = db.reopen();
    const object_state got = db.objects();
    bool matches = got == model.states[p.done];
    if (!matches && p.in_flight && p.done + 1 < model.states.size())
        matches = got == model.states[p.done + 1];
    EXPECT_TRUE(matches) << "done " << p.done << (p.in_flight ? " and one in flight" : "") << "; stored: "
                         << describe(got) << "; expected: " << describe(model.states[p.done]);
    if (p.index_saved) {
        EXPECT_NE(how, index_open::none) << "the index was saved before the cut";
    }
    if (how != index_open::none) {
        EXPECT_EQ(db.pairs(), db.rebuilt_pairs(scratch))
            << (how == index_open::loaded ? "loaded as good" : "rebuilt");
    }

    if (!go_on)
        return;
    // The database goes on: a commit, a save, and another opening.
    db.commit({{500, point_record(500, 1, 7)}});
    if (how != index_open::none)
        db.save_state();
    const index_open again = db.reopen();
    EXPECT_EQ(db.objects().count(500), 1u);
    if (how != index_open::none) {
        EXPECT_EQ(again, index_open::loaded) << "a clean save loads as good";
        EXPECT_EQ(db.pairs(), db.rebuilt_pairs(scratch));
    }
}

void check_after_cut(const directory& dir, const progress& p, const expected& model, bool go_on = true)
{
    try {
        check_opened(dir, p, model, go_on);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the database cannot be used after the cut: " << e.what();
    }
}

class CrashPower : public ::testing::Test {
protected:
    // Counts the changes of one whole run and keeps its model.
    static void SetUpTestSuite()
    {
        temp_dir tmp;
        const directory dir(tmp / "db");
        ::mkdir(dir.c_str(), 0700);
        fault_scope f(dir);
        {
            crash_db db(dir);
            const progress p = run_scenario(db, f.layer, &model);
            ASSERT_FALSE(f.layer.crashed());
            ASSERT_EQ(p.done, model.states.size() - 1);
            ASSERT_TRUE(p.index_saved);
        }
        changes = f.layer.changes();
    }

    // One run cut after the k-th change, settled as `how` leaves it, then checked.
    static void cut_at(std::uint64_t k, bool torn, fault_file_io::loss how, bool go_on)
    {
        temp_dir tmp;
        const directory dir(tmp / "db");
        ::mkdir(dir.c_str(), 0700);
        progress p;
        {
            fault_scope f(dir);
            f.layer.arm({fault_file_io::fault::crash, k, "", false, torn});
            {
                crash_db db(dir);
                p = run_scenario(db, f.layer, nullptr);
            }
            ASSERT_TRUE(f.layer.crashed());
            f.uninstall();
            f.layer.settle(how, k);
        }
        check_after_cut(dir, p, model, go_on);
    }

    static inline expected model;
    static inline std::uint64_t changes = 0;
};

TEST_F(CrashPower, ScenarioRunsWholeWithoutFaults)
{
    // A run without a cut, then opened: everything there, the index loads.
    EXPECT_GT(changes, 50u);
    temp_dir tmp;
    const directory dir(tmp / "db");
    ::mkdir(dir.c_str(), 0700);
    progress p;
    {
        fault_scope f(dir);
        crash_db db(dir);
        p = run_scenario(db, f.layer, nullptr);
    }
    check_after_cut(dir, p, model);
}

struct cut_mode {
    const char* name;
    bool torn;
    fault_file_io::loss how;
    // Whether the database is also written to and opened once more.
    bool go_on;
};

TEST_F(CrashPower, EveryChangeAsTheCrashPoint)
{
    const cut_mode modes[] = {
        {"process killed, the write at the cut torn", true, fault_file_io::loss::process, true},
        {"power lost, only what was forced kept", false, fault_file_io::loss::power_forced_only, false},
        {"power lost, a prefix of the rest kept", true, fault_file_io::loss::power_prefix, true},
        {"power lost, the rest kept in any order", false, fault_file_io::loss::power_any, false},
    };
    for (const cut_mode& m : modes) {
        for (std::uint64_t k = 1; k <= changes; ++k) {
            SCOPED_TRACE(testing::Message() << m.name << ", cut after change " << k << " of " << changes);
            cut_at(k, m.torn, m.how, m.go_on);
            if (HasFailure())
                return;
        }
    }
}

} // namespace crash_power_test
} // namespace trel::testkit
