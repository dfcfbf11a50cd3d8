// What the program's start-up makes observable: the catalogue classes the
// shell reads are found by their ids, every value pattern takes every
// value, and the index option words give their options.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "catalogue/index_options.h"
#include "rfx/descriptors/cls_base.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/exceptions.h"
#include "shell/argument.h"

namespace startup_cases {

// Looks up each id in the class registry and reads the id back from the class found. The last
// check shows that the id's full text counts: type_desc_mapping is found bare, but the same name
// behind trel:: throws.
TEST(Startup, TheCatalogueClassesAreFoundByTheirIds)
{
    const std::vector<std::string> ids{
        "trel::option_key",  "trel::option_value_unset", "trel::option",       "trel::option_set",
        "trel::DBItemBase",  "trel::query_options",      "trel::fetch_options", "trel::db_property",
        "trel::db_property_key", "trel::trel_version",   "trel::server_logs::category_log_setting",
        "trel::server_logs", "trel::db_stats",           "type_desc_mapping",
    };
    for (const std::string& id : ids) {
        // Stays null when the lookup throws, so the failure is recorded for this id, the check
        // below is skipped and the loop goes on to the next id.
        const trel::cls_base* found = nullptr;
        EXPECT_NO_THROW(found = &trel::cls_reg::get_cls(trel::cls_id(id))) << id;
        if (found) {
            EXPECT_EQ(found->clsid().text(), id);
        }
    }
    // The serializer-id record has no namespace.
    EXPECT_ANY_THROW(trel::cls_reg::get_cls(trel::cls_id("trel::type_desc_mapping")));
}

// regex_match must cover the whole value, so each pattern has to accept the empty string, and
// integer has to accept letters too. The patterns therefore reject none of these values; 6 values
// against 7 patterns make 42 checks.
TEST(Startup, EveryValuePatternTakesEveryValue)
{
    using orvane_admin::argument_base;
    const std::vector<const std::regex*> patterns{&argument_base::integer,  &argument_base::any,
                                                  &argument_base::pwd,      &argument_base::url,
                                                  &argument_base::hostname, &argument_base::identifier,
                                                  &argument_base::filepath};
    // The last value ends in a two-byte UTF-8 character, which a regex over char sees as two
    // separate elements.
    for (const std::string value : {"", "abc", "12", "letters where a number goes", "a=b,c", "caf\xc3\xa9"})
        for (const std::regex* pattern : patterns)
            EXPECT_TRUE(std::regex_match(value, *pattern)) << value;
}

TEST(Startup, IndexOptionWordsGiveTheirOptions)
{
    struct factory_case {
        const trel::option_factory<int>& factory;
        std::string key;
        int value;
    };
    // Key and value are both needed to tell the rows apart: the two update_order factories differ
    // only in 1 and 2, while each default_ factory gives the same pair as its plain namesake.
    const std::vector<factory_case> cases{
        {trel::index_options::update_after_commit, "update_order", 1},
        {trel::index_options::update_within_commit, "update_order", 2},
        {trel::index_options::update_buffer_limit, "update_buffer_limit", 1000},
        {trel::index_options::cache_size, "cache_size", 1000},
        {trel::index_options::default_update_buffer_limit, "update_buffer_limit", 1000},
        {trel::index_options::default_cache_size, "cache_size", 1000},
    };
    for (const factory_case& c : cases) {
        EXPECT_EQ(c.factory.key(), c.key);
        EXPECT_EQ(c.factory.value(), c.value) << c.key;
    }
}

} // namespace startup_cases
