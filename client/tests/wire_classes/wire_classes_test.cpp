// The serializers of the wire classes: made by the first model of the
// process, not again by a second. A program of its own, so that no model
// exists before the test.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/tests/model_support.h"
#include "client/wire_classes.h"
#include "srl/bin/srl_bin_reg.h"

namespace clienttest {
namespace {

std::size_t with_serializer(const trel::srl_bin_reg& reg)
{
    std::size_t n = 0;
    for (const trel::cls_base* c : trel::wire_classes())
        n += reg.get_srl(c->clsid()) != nullptr;
    return n;
}

TEST(WireClasses, TheTableListsEachWireClassOnce)
{
    std::set<std::string> ids;
    for (const trel::cls_base* c : trel::wire_classes())
        ids.insert(c->clsid().text());
    EXPECT_EQ(trel::wire_classes().size(), 230u);
    EXPECT_EQ(ids.size(), trel::wire_classes().size());
    // Classes from each part of the table, the index listing among them.
    for (const char* id : {"trel::Cmd", "trel::CmdSelectBase", "trel::ResponseIndices", "trel::indices",
                           "trel::Constant<__KMV_NS__::obj_id>", "trel::exception_index_not_found",
                           "trel::ServerDefinition::QueryConstraints", "trel::type_desc_array"})
        EXPECT_TRUE(ids.contains(id)) << id;
}

TEST(WireClasses, TheFirstModelRegistersEveryWireClassAndASecondNothing)
{
    trel::srl_bin_reg& reg = trel::srl_bin_reg::instance();
    ASSERT_FALSE(trel::wire_classes().empty());
    EXPECT_EQ(with_serializer(reg), 0u);

    std::set<trel::srl_id> after_first;
    {
        model_with_server first;
        EXPECT_EQ(with_serializer(reg), trel::wire_classes().size());
        reg.srl_ids(after_first);
    }
    model_with_server second;
    std::set<trel::srl_id> after_second;
    reg.srl_ids(after_second);
    EXPECT_EQ(after_second, after_first);
}

} // namespace
} // namespace clienttest
