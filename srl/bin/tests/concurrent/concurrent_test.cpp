// A connected serializer is shared by every thread that writes, reads or
// extracts objects of its class; none of that may change the tree in a way
// another thread can see half done.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <sstream>
#include <string>

#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/bin/tests/graph_support.h"
#include "srl/bin/tests/node_tree_io.h"
#include "srl/bin/tests/srl_test_support.h"
#include "srl/bin/tests/test_classes.h"
#include "testing/select_tests.h"

namespace srltest {
namespace {

struct fixed_items {
    std::vector<point> points;
    int after = 0;
    static void kmv_class_init(trel::cls<fixed_items>& c)
    {
        c.member(&fixed_items::points, "points");
        c.member(&fixed_items::after, "after");
    }
    static inline trel::cls<fixed_items> kmv_class{"srltest::fixed_items"};
};

TEST(concurrent, threads_share_one_serializer)
{
    const trel::srl_bin_node_class& compiled = srl_of<all_kinds>();
    // A tree read back and reconnected, whose sequence caches its item size
    // on first use: the threads race to fill it.
    auto stored = round_trip(srl_of<fixed_items>());
    stored->reconnect(trel::srl_bin_reg::instance());
    fixed_items f;
    f.points = {{1, 2}, {3, 4}, {5, 6}};
    f.after = 17;
    const std::string fixed_body = body_of(srl_of<fixed_items>(), &f);
    const trel::srl_bin_node* after = *stored->get_node("after").begin();

    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                all_kinds a;
                a.count = t * 1000 + i;
                a.name = std::string(std::size_t(i % 7), 'n');
                a.numbers = {i, t};
                a.names = {{i, "v"}};
                const std::string body = body_of(compiled, &a, nullptr);
                all_kinds back;
                read_all(compiled, body, &back);
                int value = 0;
                stored->extract(after, fixed_body.data(), fixed_body.size(), &value, 0);
                if (back.count != a.count || back.numbers != a.numbers || back.names != a.names || value != 17)
                    ++failures[std::size_t(t)];
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(concurrent, threads_share_one_registry)
{
    // Serializers are built on first use by whichever thread comes first; a
    // serializer received from a peer connects on the first lookup.
    trel::srl_bin_reg reg;
    auto received = round_trip(srl_of<target>());
    const trel::srl_id received_id = received->id();
    ASSERT_TRUE(reg.add(received.release()));

    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (!reg.get_srl(received_id) || !reg.get_srl(received_id)->cls())
                    ++failures[std::size_t(t)];
                gnode r, x;
                r.v = t;
                x.v = i;
                r.a = &x;
                x.a = &r;
                graph_model writer;
                graph_model reader;
                std::string library;
                {
                    trel::srl_bin s(writer, reg);
                    std::ostringstream os;
                    s.externalize_graph(os, gnode::kmv_class, &r);
                    library = os.str();
                }
                trel::srl_bin s(reader, reg);
                gnode* back = read_graph<gnode>(library, s);
                if (!back || back->v != t || !back->a || back->a->v != i || back->a->a != back)
                    ++failures[std::size_t(t)];
                delete_graph(back);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
} // namespace srltest

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    trel::testkit::select_tests_by_source();
    trel::init();
    return RUN_ALL_TESTS();
}
