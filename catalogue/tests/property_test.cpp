// Server properties: the log switches read and written through
// server_logs, the version texts, and the option word of object requests.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "catalogue/db_property.h"
#include "catalogue/fetch_options.h"
#include "error/Log.h"
#include "error/VersionInfo.h"

namespace {

using namespace trel;

// The six channels by level key, saved and put back around each test.
class log_switches : public testing::Test {
protected:
    // The position in this array is the level key less one: error has key 1 and index 0, database
    // key 6 and index 5. The saved states and the text from state() rely on the same order.
    static std::array<Log*, 6> channels()
    {
        return {&Log::error, &Log::warning, &Log::info, &Log::trace, &Log::detail, &Log::database};
    }
    // The switches are global to the process, so a test that changed them would otherwise affect
    // those that run after it.
    void SetUp() override
    {
        for (std::size_t i = 0; i < 6; ++i)
            _saved[i] = channels()[i]->enabled();
    }
    // Runs after the test body even when a fatal assertion has ended it early, so the switches are
    // restored on failure too.
    void TearDown() override
    {
        for (std::size_t i = 0; i < 6; ++i)
            channels()[i]->enabled(_saved[i]);
    }
    static void set_all(bool on)
    {
        for (Log* l : channels())
            l->enabled(on);
    }
    // "error warning ..." with '-' for a channel that is off.
    static std::string state()
    {
        std::string s;
        for (Log* l : channels())
            s += l->enabled() ? '+' : '-';
        return s;
    }

private:
    std::array<bool, 6> _saved{};
};

TEST_F(log_switches, reading_gives_every_channel_of_the_default_category)
{
    // Starting from all on and turning two off gives a mixed pattern, which a reader returning one
    // state for all channels could not match.
    set_all(true);
    Log::trace.enabled(false);
    Log::database.enabled(false);
    const server_logs logs = server_logs::read_log_switches();
    // Fatal, because the next lines index the first setting.
    ASSERT_EQ(logs.log_settings.size(), 1u);
    EXPECT_EQ(logs.log_settings[0].category, server_logs::default_category);
    EXPECT_EQ(logs.log_settings[0].levels, (std::map<std::int32_t, bool>{
                                               {1, true}, {2, true}, {3, true}, {4, false}, {5, true}, {6, false}}));
}

TEST_F(log_switches, writing_switches_only_the_keys_of_the_default_category)
{
    struct write_case {
        const char* name;
        std::vector<server_logs::category_log_setting> settings;
        std::string expected; // error warning info trace detail database
    };
    // The category must match exactly, so "net" and a single blank change nothing. Keys 0, 7 and
    // -1 lie just outside the range 1 to 6 and are ignored. Settings apply in order: info goes off
    // with detail and the later setting turns it on again, which leaves detail alone off,
    // "++++-+".
    const write_case cases[] = {
        {"trace off", {{"", {{server_logs::trace, false}}}}, "+++-++"},
        {"another category", {{"net", {{server_logs::trace, false}}}}, "++++++"},
        {"a category that differs by a blank", {{" ", {{server_logs::error, false}}}}, "++++++"},
        {"unknown keys", {{"", {{0, false}, {7, false}, {-1, false}}}}, "++++++"},
        {"every key", {{"", {{1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {6, false}}}}, "------"},
        {"settings in order, the last wins",
         {{"", {{server_logs::info, false}, {server_logs::detail, false}}}, {"", {{server_logs::info, true}}}},
         "++++-+"},
        {"no settings", {}, "++++++"},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with all channels on, so a '-' in the result comes from that case's own
        // write.
        set_all(true);
        server_logs logs;
        logs.log_settings = c.settings;
        logs.write_log_switches();
        EXPECT_EQ(state(), c.expected);
    }
    // Switching on works as well, and reading gives back what was written.
    set_all(false);
    // Names two keys while all channels are off. The other four must stay off, since a key that is
    // not named is not touched.
    server_logs on;
    on.log_settings.push_back({"", {{server_logs::warning, true}, {server_logs::database, true}}});
    on.write_log_switches();
    EXPECT_EQ(state(), "-+---+");
    set_all(true);
    // What reading returns can be written back as it is, without changing a switch.
    server_logs::read_log_switches().write_log_switches();
    EXPECT_EQ(state(), "++++++");
}

TEST(properties, new_values_are_empty_and_the_version_comes_from_the_build)
{
    EXPECT_EQ(db_property_key().key(), 0u);
    const db_stats stats;
    // One sum covers all eight counters, so a counter that starts with a stray value shows up
    // here.
    EXPECT_EQ(stats.total_object_count + stats.total_object_cache_count + stats.total_object_cache_size +
                  stats.total_object_size_on_disk + stats.total_index_size_on_disk +
                  stats.total_type_index_size_on_disk + stats.total_field_index_size_on_disk +
                  stats.transaction_number,
              0u);
    // A zero count is the clock's epoch, the state of a default-built time point.
    EXPECT_EQ(stats.created.time_since_epoch().count(), 0);

    const VersionInfo& build = VersionInfo::version();
    // Compared with the build's own accessors rather than fixed texts, so a new version number
    // does not break the test. The source control text is not filled from the build and stays
    // empty.
    const trel_version v(build);
    EXPECT_EQ(v.version_source_control, "");
    EXPECT_EQ(v.long_desc, build.long_desc());
    EXPECT_EQ(v.short_desc, build.short_desc());
    EXPECT_EQ(v.version, build.version_string());
    EXPECT_EQ(trel_version().version, "");
}

TEST(properties, fetch_options_bits)
{
    struct bits_case {
        std::uint32_t word;
        std::uint32_t count;
        bool references;
    };
    // The low 24 bits hold the count and bit 30 asks for references. 0x40000007 has bit 30 set and
    // 7 below it. 0xBF000003 sets the whole top byte except bit 30, so it reads as a count of 3
    // without references. The largest count, 0xFFFFFF, is all_results.
    const bits_case cases[] = {
        {0, 0, false},
        {5, 5, false},
        {0xFFFFFF, fetch_options::all_results, false},
        {0x40000000, 0, true},
        {0x40000007, 7, true},
        {0xBF000003, 3, false}, // unused bits mean nothing
    };
    for (const bits_case& c : cases) {
        const fetch_options f(c.word);
        EXPECT_EQ(f.count(), c.count) << c.word;
        EXPECT_EQ(f.references(), c.references) << c.word;
    }
    // A default request is the zero word, which by the first case means count 0 and no references.
    EXPECT_EQ(fetch_options()._options, 0u);
}

} // namespace
