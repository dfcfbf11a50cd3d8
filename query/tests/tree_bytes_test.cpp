// Trees as bytes: every tree comes back from its records as the same classes
// with the same members, and trees from outside that break ownership or
// depth are refused and freed.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "query/QueryParser.h"
#include "query/query_tree.h"
#include "srl/bin/srl_bin.h"
#include "srl/srl_exceptions.h"
#include "tree_printer.h"

namespace tree_bytes_test {

using namespace trel;
using querytest::print_tree;

// Writes the tree as it stands and leaves ownership with the caller. The string is binary and may
// hold null characters, so it has to be passed on with its length.
std::string bytes_of(const Expression& root)
{
    std::ostringstream os;
    write_query_tree(os, root);
    return os.str();
}

// The parser hands out a raw pointer, which is wrapped at once so that the tree is freed when the
// caller lets go of it.
std::unique_ptr<Expression> parsed(const std::string& text)
{
    std::istringstream in(text);
    QueryParser parser(in);
    return std::unique_ptr<Expression>(parser.parse());
}

template <class T>
SequenceExpression* literal_set(std::vector<T> values)
{
    auto* s = new SequenceExpression;
    // The reference points at the parameter, which is gone when this function returns. The
    // expression must therefore have taken the values over by the end of this call.
    s->consume(obj_ref(cls_reg::get_cls<std::vector<T>>(), &values));
    return s;
}

template <class T>
SetExpression* equals(const T& value)
{
    // The return type is the base class so that results for different T can stand together in one
    // braced list, which needs a single element type.
    return new Equals(new Field("f"), new Constant<T>(value));
}

TEST(query_tree_bytes, every_tree_reads_back_as_written)
{
    // Each entry is a root that owns its whole tree. The parsed texts cover the query syntax, and
    // the trees built by hand below cover what those texts do not reach.
    std::vector<std::unique_ptr<Expression>> trees;
    for (const char* text : {
             "select<Order>()",
             "select<Order>(eq(status, 'open'))",
             "count<Order>(gt(total, 100))",
             "count<Order>()",
             "erase<Order>()",
             "erase<Order>(in_seq(id, {1, 2, 3}))",
             "select<A>(eq(x, count<B>()))",
             "select<A>(lt(x, count<B>(eq(y, 1))))",
             "select<A>(in(owner, select<B>(eq(name, 1))))",
             "select<A>(set_union(eq(a, 1), not_in(b, select<B>())))",
             "erase<A>(set_isect(match(a, 'x.*'), set_diff(neq(b, 2), all_in(c, select<C>()))))",
             "select<A>(any_in(t, select<B>(noitemsin(u, select<C>(gte(v, -1.5))))))",
             "select<A>(lte(a, \"it's \\\\ \\\"\"))",
         })
        trees.push_back(parsed(text));
    // Limits and offsets, and literals of every type.
    trees.emplace_back(new SelectAll("shop::Order", 7, 3));
    trees.emplace_back(new Select("A", new SetUnion(new Equals(new Field("f"), new Constant<bool>(true)),
                                                    new Equals(new Field("g"), new Constant<char>('c'))),
                                  2, 9));
    trees.emplace_back(new Count("A", new SetISect(new SetUnion(equals<signed char>(-3),
                                                                equals<unsigned char>(250)),
                                                   equals<wchar_t>(L'\x263a'))));
    // Several values lie where a wrong width or sign would show: 60000 is above the 32767 of a
    // 16-bit signed short, 4000000000 is above the 2147483647 of a 32-bit signed int, and
    // -5000000000 needs a 64-bit long.
    for (SetExpression* e : {equals<short>(-300), equals<unsigned short>(60000), equals<int>(-70000),
                          equals<unsigned int>(4000000000u), equals<long>(-5000000000L),
                          equals<unsigned long>(~0UL), equals<long long>(-1LL), equals<unsigned long long>(1ULL << 63),
                          equals<float>(0.5f), equals<double>(-2.25), equals<long double>(1.0L / 3),
                          equals<std::string>("text"), equals<std::wstring>(L"w\x263a"), equals<obj_id>(obj_id(0x1a))})
        trees.emplace_back(new Select("A", e, SelectAll::no_limit, 0));
    trees.emplace_back(new Select("A", new InSequence(new Field("f"), literal_set<int>({3, 1})), 0, 0));
    trees.emplace_back(new Select("A", new InSequence(new Field("f"), literal_set<obj_id>({obj_id(5)})), 0, 0));
    trees.emplace_back(new Select("A", new InSequence(new Field("f"), literal_set<std::wstring>({L"a", L"b"})), 0, 0));
    trees.emplace_back(new Select("A", new InSequence(new Field("f"), literal_set<long double>({0.25L})), 0, 0));
    // An empty set that still has a value type. It must come back as that type, unlike the
    // sequence below that never received a set.
    trees.emplace_back(new Select("A", new InSequence(new Field("f"), literal_set<unsigned short>({})), 0, 0));
    // Missing parts travel as nulls.
    trees.emplace_back(new Select("A", nullptr, 0, 0));
    trees.emplace_back(new Count("A", nullptr));
    trees.emplace_back(new Select("A", new Equals(nullptr, nullptr), 0, 0));
    trees.emplace_back(new Select("A", new InSequence(new Field("f"), new SequenceExpression), 0, 0));
    trees.emplace_back(new Select("A", new SetDiff(nullptr, new SelectAll("B", 1, 2)), 0, 0));

    std::set<std::string> seen;
    for (const auto& tree : trees) {
        const std::string text = print_tree(tree.get());
        SCOPED_TRACE(text);
        // The text is the only thing compared, so two cases with one text would test the same
        // thing twice.
        EXPECT_TRUE(seen.insert(text).second) << "each case differs from the others";
        // The original tree stays alive beside the copy. Both are compared through their printed
        // text, which shows classes, members and shape.
        const std::unique_ptr<Expression> back = read_query_tree(bytes_of(*tree));
        EXPECT_EQ(print_tree(back.get()), text);
    }
}

// Frees a structure that a plain delete cannot: shared or cyclic nodes.
void unshare(SetComparison& node)
{
    // The setter hands the old operands back without deleting them, so afterwards the destructor
    // finds nulls and frees nothing.
    node.set_args(nullptr, nullptr);
}

TEST(query_tree_bytes, trees_that_break_ownership_are_refused_and_freed)
{
    // One node named by both operands.
    auto* shared = new Equals(new Field("a"), new Constant<std::string>("1"));
    // The destructor would delete the same node through both operands. Hence the order: write the
    // bytes, detach the operands, then delete the node once by hand.
    SetUnion twice(shared, shared);
    const std::string twice_bytes = bytes_of(twice);
    unshare(twice);
    delete shared;
    try {
        read_query_tree(twice_bytes);
        ADD_FAILURE() << "a shared node was accepted";
    } catch (const exception_read_failed& e) {
        // The message is checked because other read failures have the same exception type. It
        // shows that the double ownership was the reason for the refusal.
        EXPECT_STREQ(e.what(), "query tree node owned twice");
    }

    // A node that holds itself.
    SetUnion cycle;
    // The union becomes its own left operand. It has to be detached before it goes out of scope,
    // since its destructor would otherwise delete the object itself, which is on the stack.
    cycle.set_args(&cycle, nullptr);
    const std::string cycle_bytes = bytes_of(cycle);
    unshare(cycle);
    EXPECT_THROW(read_query_tree(cycle_bytes), exception_read_failed);

    // A select whose filter reaches back to the select.
    auto* inner = new SetISect;
    Select outer("A", inner, 0, 0);
    inner->set_args(&outer, nullptr);
    const std::string back_bytes = bytes_of(outer);
    // Only the way back to the select is cut. The inner node still belongs to it and is freed by
    // its destructor.
    inner->set_args(nullptr, nullptr);
    EXPECT_THROW(read_query_tree(back_bytes), exception_read_failed);
}

// Builds a tree whose longest path has the given number of nodes, with the leaf counted as the
// first. For depth 3 the loop runs twice and gives a union over a union over the leaf, with null
// right operands.
SetExpression* chain(std::size_t depth)
{
    SetExpression* e = new SelectAll("A", 0, 0);
    for (std::size_t i = 1; i < depth; ++i)
        e = new SetUnion(e, nullptr);
    return e;
}

// Builds a full binary tree of 2^levels leaves and 2^levels - 1 unions. For 16 levels that is
// 65536 + 65535 = 131071 nodes, though the depth is just 17.
SetExpression* balanced(int levels)
{
    if (levels == 0)
        return new SelectAll("A", 0, 0);
    return new SetUnion(balanced(levels - 1), balanced(levels - 1));
}

TEST(query_tree_bytes, depth_and_size_are_bounded)
{
    // Exactly the permitted depth must still be read; one more node on the path must not.
    const std::unique_ptr<SetExpression> deepest(chain(max_query_tree_depth));
    EXPECT_NE(read_query_tree(bytes_of(*deepest)), nullptr);

    const std::unique_ptr<SetExpression> too_deep(chain(max_query_tree_depth + 1));
    try {
        read_query_tree(bytes_of(*too_deep));
        ADD_FAILURE() << "too deep a tree was accepted";
    } catch (const exception_read_failed& e) {
        EXPECT_STREQ(e.what(), "query tree nested too deeply");
    }

    // 2^16 leaves and 2^16 - 1 operators: one node too many.
    static_assert(max_query_tree_nodes == 65536);
    const std::unique_ptr<SetExpression> wide(balanced(16));
    try {
        read_query_tree(bytes_of(*wide));
        ADD_FAILURE() << "too large a tree was accepted";
    } catch (const exception_read_failed& e) {
        // The message tells the node count apart from the depth limit as the reason for the
        // refusal.
        EXPECT_STREQ(e.what(), "query tree of more than 65536 nodes");
    }
    // 32768 leaves and 32767 unions make 65535 nodes, one below the limit.
    const std::unique_ptr<SetExpression> fits(balanced(15));
    EXPECT_NE(read_query_tree(bytes_of(*fits)), nullptr);
}

TEST(query_tree_bytes, bytes_that_hold_no_tree_are_refused)
{
    Field field("f");
    std::vector<int> values{1};
    SequenceType<int> set;
    set.insert(&values[0]);
    std::ostringstream set_bytes;
    {
        // A literal set alone is a record of a class that is no expression.
        srl_bin s;
        s.externalize_graph(set_bytes, SequenceTypePriv::kmv_class, &set);
    }
    // In order: no bytes, bytes that are no record, a record cut short, and a whole record of the
    // wrong class. The cut needs a field record of more than 30 bytes, since substr would return a
    // shorter one complete and readable.
    const std::string cases[] = {"", "garbage", bytes_of(field).substr(0, 30), set_bytes.str()};
    for (const std::string& bytes : cases) {
        // The size names the case because the bytes themselves may not be printable.
        SCOPED_TRACE(bytes.size());
        EXPECT_THROW(read_query_tree(bytes), std::exception);
    }
    // A single field is an expression, though no query.
    EXPECT_EQ(print_tree(read_query_tree(bytes_of(field)).get()), "Field(f)");
}

TEST(query_tree_bytes, a_null_root_passes_the_check)
{
    Expression* root = nullptr;
    // The root is a variable so that its value can be looked at after the check. A null must
    // neither throw nor be replaced.
    check_query_tree(root);
    EXPECT_EQ(root, nullptr);
}

} // namespace tree_bytes_test
