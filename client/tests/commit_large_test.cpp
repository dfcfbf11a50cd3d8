// Commits of large new graphs: the walk reaches each object once and the
// commit sends each once, however long the chain or tangled the links.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "client/tests/model_support.h"

namespace clienttest {
namespace {

using trel::obj_id;
using sent = FakeClientIf::sent_record;

std::set<obj_id> ids_of(const std::vector<sent>& records)
{
    std::set<obj_id> ids;
    for (const sent& r : records)
        ids.insert(r.id);
    return ids;
}

struct large_graph {
    std::vector<part*> nodes;
};

void check_large_commit(model_with_server& m, const large_graph& g)
{
    m.server.keep_records = false;
    m.model.commit(m.info(g.nodes.front()));
    ASSERT_EQ(m.server.commits.size(), 1u);
    const std::vector<sent>& records = m.server.commits.front();
    ASSERT_EQ(records.size(), g.nodes.size());
    EXPECT_EQ(ids_of(records).size(), g.nodes.size());
    EXPECT_EQ(m.model.size(), g.nodes.size());
    for (part* p : g.nodes)
        ASSERT_FALSE(m.state(p)->pending);
}

TEST(CommitLarge, AChainOfAHundredThousandNewObjects)
{
    model_with_server m;
    large_graph g;
    for (int i = 0; i < 100'000; ++i)
        g.nodes.push_back(m.make(i));
    for (std::size_t i = 0; i + 1 < g.nodes.size(); ++i)
        g.nodes[i]->next = g.nodes[i + 1];
    check_large_commit(m, g);
}

TEST(CommitLarge, ARandomGraphOfAHundredThousandNewObjectsWithCycles)
{
    model_with_server m;
    large_graph g;
    for (int i = 0; i < 100'000; ++i)
        g.nodes.push_back(m.make(i));
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> any(0, g.nodes.size() - 1);
    // A spanning chain keeps everything reachable from the first node; the
    // random links make cycles, back links and shared targets.
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        if (i + 1 < g.nodes.size())
            g.nodes[i]->next = g.nodes[i + 1];
        g.nodes[i]->children = {g.nodes[any(random)], g.nodes[any(random)]};
        g.nodes[i]->link = trel::ref<part>(g.nodes[any(random)]);
    }
    check_large_commit(m, g);
}

} // namespace
} // namespace clienttest
