// The same objects give the same bytes: neither where they lie in memory,
// nor the order in which containers were filled or classes were registered,
// changes what the writer emits.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph_support.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"

namespace srltest {
namespace {

// The containers whose own order is by address or by hash.
struct sb_holder {
    std::set<gnode*> nodes;
    std::map<gnode*, int> weights;
    std::unordered_map<int, std::string> names;
    std::vector<gnode*> listed;
    static void kmv_class_init(trel::cls<sb_holder>& c)
    {
        c.member(&sb_holder::nodes, "nodes");
        c.member(&sb_holder::weights, "weights");
        c.member(&sb_holder::names, "names");
        c.member(&sb_holder::listed, "listed");
    }
    static inline trel::cls<sb_holder> kmv_class{"srltest::sb_holder"};
};

constexpr int sb_node_count = 6;

// One copy of a graph of sb_node_count nodes: node i has value i and points to
// node (i + 1) and (2i + 1) modulo sb_node_count. The nodes lie in an array in
// the order slots gives, so two copies can put the same node at opposite
// ends of memory.
struct sb_graph {
    gnode storage[sb_node_count];
    gnode* node[sb_node_count];
    sb_holder holder;

    explicit sb_graph(const std::vector<int>& slots, const std::vector<int>& fill_order)
    {
        for (int i = 0; i < sb_node_count; ++i)
            node[i] = &storage[slots[std::size_t(i)]];
        for (int i = 0; i < sb_node_count; ++i) {
            node[i]->v = i;
            node[i]->a = node[(i + 1) % sb_node_count];
            node[i]->b = node[(2 * i + 1) % sb_node_count];
        }
        for (int i : fill_order) {
            holder.nodes.insert(node[i]);
            holder.weights[node[i]] = 10 * i;
            holder.names[100 * i] = "name " + std::to_string(i);
        }
        holder.listed = {node[3], node[0]};
    }
    // Ids 0x500 + i for node i, 0x400 for the holder.
    void give_ids(graph_model& model) const
    {
        model.set_id(&holder, 0x400);
        for (int i = 0; i < sb_node_count; ++i)
            model.set_id(node[i], std::uint64_t(0x500 + i));
    }
};

std::vector<int> sb_ascending()
{
    std::vector<int> v;
    for (int i = 0; i < sb_node_count; ++i)
        v.push_back(i);
    return v;
}

std::vector<int> sb_descending()
{
    std::vector<int> v = sb_ascending();
    return {v.rbegin(), v.rend()};
}

template <class M>
std::vector<typename M::key_type> sb_keys_in_order(const M& m)
{
    std::vector<typename M::key_type> keys;
    for (const auto& [k, v] : m)
        keys.push_back(k);
    return keys;
}

TEST(same_bytes, a_graph_gives_the_same_bytes_wherever_its_objects_lie)
{
    const sb_graph up(sb_ascending(), sb_ascending());
    const sb_graph down(sb_descending(), sb_descending());
    // The copies really differ in what could leak into the bytes: the order
    // of the nodes in memory and the order of the hash map.
    ASSERT_LT(up.node[0], up.node[1]);
    ASSERT_GT(down.node[0], down.node[1]);
    ASSERT_NE(sb_keys_in_order(up.holder.names), sb_keys_in_order(down.holder.names));

    // Under the same ids, everything the holder reaches.
    graph_model up_model, down_model;
    up.give_ids(up_model);
    down.give_ids(down_model);
    const std::string up_bytes = library_of(up.holder, up_model);
    EXPECT_EQ(record_count(up_bytes), 1 + sb_node_count);
    EXPECT_EQ(library_of(down.holder, down_model), up_bytes);

    // Ids handed out as the writer asks for them: the writer asks in an
    // order of its own, so the same graph gets the same ids. (Objects first
    // met in a set ordered by address would be asked for in its order.)
    graph_model up_asked, down_asked;
    const std::string up_nodes = library_of(*up.node[0], up_asked);
    EXPECT_EQ(record_count(up_nodes), sb_node_count);
    EXPECT_EQ(library_of(*down.node[0], down_asked), up_nodes);
}

TEST(same_bytes, records_come_lowest_id_first_and_list_their_referred_ids_ascending)
{
    // The root points to x (id 30) and y (id 20); y lies lower in memory
    // than x in one copy and higher in the other.
    gnode nodes[2];
    for (int flip = 0; flip < 2; ++flip) {
        SCOPED_TRACE(flip);
        gnode root;
        gnode* x = &nodes[flip];
        gnode* y = &nodes[1 - flip];
        *x = gnode{};
        *y = gnode{};
        root.a = x;
        root.b = y;
        graph_model model;
        model.set_id(&root, 10);
        model.set_id(x, 30);
        model.set_id(y, 20);
        const std::string library = library_of(root, model);
        ASSERT_EQ(record_count(library), 3);
        // The root's record: referred ids at 96, after their count at 88.
        std::uint64_t first = 0, second = 0;
        std::memcpy(&first, library.data() + 20 + 96, 8);
        std::memcpy(&second, library.data() + 20 + 104, 8);
        EXPECT_EQ(first, 20u);
        EXPECT_EQ(second, 30u);
        // The records: the root, then y (20), then x (30).
        std::vector<std::uint64_t> ids;
        std::size_t at = 20;
        while (at < library.size()) {
            std::int64_t total = 0;
            std::uint64_t id = 0;
            std::memcpy(&total, library.data() + at + 12, 8);
            std::memcpy(&id, library.data() + at + 76, 8);
            ids.push_back(id);
            at += std::size_t(total);
        }
        EXPECT_EQ(ids, (std::vector<std::uint64_t>{10, 20, 30}));
    }
}

struct sb_first {
    int a = 0;
    static void kmv_class_init(trel::cls<sb_first>& c) { c.member(&sb_first::a, "a"); }
    static inline trel::cls<sb_first> kmv_class{"srltest::sb_first"};
};

struct sb_second {
    std::string s;
    std::vector<int> v;
    static void kmv_class_init(trel::cls<sb_second>& c)
    {
        c.member(&sb_second::s, "s");
        c.member(&sb_second::v, "v");
    }
    static inline trel::cls<sb_second> kmv_class{"srltest::sb_second"};
};

struct sb_third {
    double d = 0;
    sb_first* p = nullptr;
    static void kmv_class_init(trel::cls<sb_third>& c)
    {
        c.member(&sb_third::d, "d");
        c.member(&sb_third::p, "p");
    }
    static inline trel::cls<sb_third> kmv_class{"srltest::sb_third"};
};

TEST(same_bytes, a_registry_gives_the_same_bytes_whatever_order_its_serializers_came_in)
{
    const std::vector<const trel::cls_base*> classes{&sb_first::kmv_class, &sb_second::kmv_class,
                                                     &sb_third::kmv_class, &gnode::kmv_class,
                                                     &sb_holder::kmv_class};
    // Serializer records (class nodes and their children) written with ids
    // handed out as the writer asks for them.
    const auto written = [&](const std::vector<std::size_t>& order) {
        const auto reg = std::make_unique<trel::srl_bin_reg>();
        for (std::size_t i : order)
            reg->get_srl(*classes[i]);
        graph_model model;
        trel::srl_bin s(model);
        std::ostringstream os;
        s.externalize_graph(os, trel::srl_bin_reg::kmv_class, reg.get());
        return os.str();
    };
    const std::string forward = written({0, 1, 2, 3, 4});
    EXPECT_GT(record_count(forward), 5);
    EXPECT_EQ(written({4, 3, 2, 1, 0}), forward);
    EXPECT_EQ(written({2, 4, 0, 3, 1}), forward);
}

} // namespace
} // namespace srltest
