// The tree classes: their registration (class ids, bases, members), who owns
// which node, results and their bounds, and the hand-over of evaluation to
// the installed evaluator.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "query/Constant.h"
#include "query/Count.h"
#include "query/Expression.h"
#include "query/Field.h"
#include "query/FieldComparison.h"
#include "query/Select.h"
#include "query/SelectAll.h"
#include "query/SequenceExpression.h"
#include "query/SequenceType.h"
#include "query/SetComparison.h"
#include "query/query_classes.h"
#include "query/query_evaluator.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

// The server's connection and type index are opaque to the tree; these
// stand-ins only give the evaluator something to pass on.
namespace trel {
// Defined as complete types because the evaluation test creates one object of each.
class DBConnectionIf {};
class TypeIndex {};
} // namespace trel

namespace tree_test {

using namespace trel;

// One expected registration: the class id, the id of its direct base and the names of the members
// it declares itself.
struct class_case {
    const char* id;
    const char* base; // "" for none
    std::vector<std::string> members;
};

// Inherited members are not in the result: EraseAll gives an empty list although its base
// SelectAll has three members.
std::vector<std::string> member_names(const cls_class_base& c)
{
    std::vector<std::string> names;
    for (const mbr_base* m : c.get_members())
        names.push_back(m->name().text());
    return names;
}

TEST(query_classes, registered_under_their_ids_with_base_and_members)
{
    const class_case cases[] = {
        {"trel::Expression", "", {}},
        {"trel::SetExpression", "trel::Expression", {}},
        {"trel::ValueExpression", "trel::Expression", {}},
        {"trel::FieldExpression", "trel::Expression", {}},
        {"trel::TypeExpression", "trel::Expression", {}},
        {"trel::SelectAll", "trel::SetExpression", {"_cls_id", "_limit", "_offset"}},
        {"trel::EraseAll", "trel::SelectAll", {}},
        {"trel::Erase", "trel::Select", {}},
        {"trel::CountAll", "trel::ValueExpression", {"_cls_id"}},
        {"trel::Count", "trel::ValueExpression", {"_cls_id", "_expression"}},
        {"trel::FieldComparison", "trel::SetExpression", {"_left", "_right"}},
        {"trel::SetComparison", "trel::SetExpression", {"_left", "_right"}},
        {"trel::Select", "trel::SetExpression", {"_cls_id", "_field_comparison", "_limit", "_offset"}},
        {"trel::Field", "trel::FieldExpression", {"_field_name"}},
        {"trel::TypeName", "trel::TypeExpression", {"_clsid"}},
        {"trel::Equals", "trel::FieldComparison", {}},
        {"trel::NotEquals", "trel::FieldComparison", {}},
        {"trel::LowerThan", "trel::FieldComparison", {}},
        {"trel::LowerThanEquals", "trel::FieldComparison", {}},
        {"trel::GreaterThan", "trel::FieldComparison", {}},
        {"trel::GreaterThanEquals", "trel::FieldComparison", {}},
        {"trel::Match", "trel::FieldComparison", {}},
        {"trel::In", "trel::FieldComparison", {}},
        {"trel::NotIn", "trel::FieldComparison", {}},
        {"trel::AllItemsIn", "trel::FieldComparison", {}},
        {"trel::AnyItemsIn", "trel::FieldComparison", {}},
        {"trel::NoItemsIn", "trel::FieldComparison", {}},
        {"trel::SetUnion", "trel::SetComparison", {}},
        {"trel::SetISect", "trel::SetComparison", {}},
        {"trel::SetDiff", "trel::SetComparison", {}},
        {"trel::SequenceExpression", "trel::Expression", {"_sequence"}},
        {"trel::InSequence", "trel::FieldComparison", {}},
        {"trel::SequenceTypePriv", "", {}},
    };
    for (const class_case& c : cases) {
        SCOPED_TRACE(c.id);
        // The lookup returns the general descriptor, and bases and members are known only to the
        // class descriptor, hence the cast. The assertions on the pointers end the whole test, so
        // the cases after a missing class are not run.
        const auto* d = dynamic_cast<const cls_class_base*>(&cls_reg::get_cls(cls_id(c.id)));
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->type(), nullptr);
        // Compares addresses: the lookup by id and the lookup by native type must lead to one and
        // the same descriptor.
        EXPECT_EQ(&cls_reg::get_cls(*d->type()), d) << "found by its native type too";
        // Looks at the first character, so an empty string means that the class must have no base
        // at all.
        if (*c.base) {
            ASSERT_EQ(d->get_bases().size(), 1u);
            EXPECT_EQ(d->get_bases()[0]->clsid().text(), c.base);
        } else {
            EXPECT_TRUE(d->get_bases().empty());
        }
        EXPECT_EQ(member_names(*d), c.members);
    }
}

TEST(query_classes, literal_classes_spell_their_value_type)
{
    // The signed integer types always carry the word; char, signed char and
    // unsigned char are three classes, and so are long and long long.
    const std::pair<const cls_base*, const char*> cases[] = {
        {&Constant<bool>::kmv_class, "bool"},
        {&Constant<char>::kmv_class, "char"},
        {&Constant<signed char>::kmv_class, "signed char"},
        {&Constant<unsigned char>::kmv_class, "unsigned char"},
        {&Constant<wchar_t>::kmv_class, "wchar_t"},
        {&Constant<short>::kmv_class, "signed short"},
        {&Constant<unsigned short>::kmv_class, "unsigned short"},
        {&Constant<int>::kmv_class, "signed int"},
        {&Constant<unsigned int>::kmv_class, "unsigned int"},
        {&Constant<long>::kmv_class, "signed long"},
        {&Constant<unsigned long>::kmv_class, "unsigned long"},
        {&Constant<long long>::kmv_class, "signed long long"},
        {&Constant<unsigned long long>::kmv_class, "unsigned long long"},
        {&Constant<float>::kmv_class, "float"},
        {&Constant<double>::kmv_class, "double"},
        {&Constant<long double>::kmv_class, "long double"},
        {&Constant<std::string>::kmv_class, "std::string"},
        {&Constant<std::wstring>::kmv_class, "std::wstring"},
        {&Constant<obj_id>::kmv_class, "__KMV_NS__::obj_id"},
    };
    // The spelling is the part of the id between the angle brackets, and it must be the same for
    // the constant and the sequence of a value type. For int the ids are "trel::Constant<signed
    // int>" and "trel::SequenceType<signed int>".
    for (const auto& [constant, spelling] : cases) {
        SCOPED_TRACE(spelling);
        const std::string constant_id = std::string("trel::Constant<") + spelling + ">";
        EXPECT_EQ(constant->clsid().text(), constant_id);
        EXPECT_EQ(&cls_reg::get_cls(cls_id(constant_id)), constant);
        const auto& c = dynamic_cast<const cls_class_base&>(*constant);
        // Using at(0) makes a class without a base fail with an exception instead of an invalid
        // read.
        EXPECT_EQ(c.get_bases().at(0)->clsid().text(), "trel::ValueExpression");
        EXPECT_EQ(member_names(c), std::vector<std::string>{"_value"});

        const std::string sequence_id = std::string("trel::SequenceType<") + spelling + ">";
        const auto* s = dynamic_cast<const cls_class_base*>(&cls_reg::get_cls(cls_id(sequence_id)));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->get_bases().at(0)->clsid().text(), "trel::SequenceTypePriv");
        EXPECT_EQ(member_names(*s), std::vector<std::string>{"_sequence"});
    }
}

TEST(query_classes, the_list_holds_each_class_once_and_each_gets_a_serializer)
{
    const std::vector<const cls_class_base*>& classes = query_classes();
    // The number is made up of the 33 classes of the registration test above and two classes, a
    // constant and a sequence, for each of the 19 literal types: 33 + 2 * 19 = 71. A new literal
    // type raises it by two, and a new node class by one.
    EXPECT_EQ(classes.size(), 71u);
    std::set<std::string> ids;
    for (const cls_class_base* c : classes)
        EXPECT_TRUE(ids.insert(c->clsid().text()).second) << c->clsid().text();
    // The first and the last entry pin both ends of the list, from the root class to the sequence
    // of the last literal type.
    EXPECT_EQ(classes.front()->clsid().text(), "trel::Expression");
    EXPECT_EQ(classes.back()->clsid().text(), "trel::SequenceType<__KMV_NS__::obj_id>");

    // Runs before the lookups below, which expect a serializer for each class in the list.
    create_query_serializers();
    for (const cls_class_base* c : classes) {
        const srl_bin_node_class* s = srl_bin_reg::instance().get_srl(c->clsid());
        ASSERT_NE(s, nullptr) << c->clsid().text();
        // The serializer must refer to the very descriptor in the list and not to an equal one.
        EXPECT_EQ(s->cls(), c);
    }
}

TEST(query_classes, a_select_travels_with_its_filter_last)
{
    // Declared second, but the filter lies after limit and offset.
    srl_bin_node_class* s = srl_bin_reg::instance().get_srl(Select::kmv_class);
    ASSERT_NE(s, nullptr);
    std::vector<std::string> leaves;
    // Collects the first name of each child's field path, which is the member the child stands
    // for, in the order of the serializer's nodes.
    for (const srl_bin_node* n : s->child_nodes())
        leaves.emplace_back(n->get_fieldname().member_names().front());
    // The registration lists _field_comparison second, right after _cls_id, while here it comes
    // last. The two orders are separate, and a change to one must not be taken for a change to the
    // other.
    EXPECT_EQ(leaves, (std::vector<std::string>{"_cls_id", "_limit", "_offset", "_field_comparison"}));
}

// Probes in every owned place count their destructions.
int destroyed = 0;
// The override on the destructor also makes the compiler insist on a virtual destructor in the
// base class. Without one, a delete through the base pointer would not reach the counter.
struct probe_field final : Field {
    ~probe_field() override { ++destroyed; }
};
struct probe_value final : ValueExpression {
    ~probe_value() override { ++destroyed; }
};
struct probe_set final : SetExpression {
    ~probe_set() override { ++destroyed; }
};
struct probe_sequence final : SequenceTypePriv {
    ~probe_sequence() override { ++destroyed; }
};

// The tree is built by a function so that its nodes come into being only when the case runs, after
// the counter is reset. The last field is the number of probes that must be destroyed with the
// root.
struct ownership_case {
    const char* name;
    std::function<Expression*()> make;
    int probes;
};

TEST(query_tree_ownership, deleting_a_root_frees_each_owned_node_once)
{
    // The lambdas return different node types, which std::function converts to Expression*. Nodes
    // that are no probes are not counted: the nested case has five other nodes and expects 3, for
    // one field and two sets.
    const ownership_case cases[] = {
        {"select and its filter", [] { return new Select("A", new probe_set, 5, 1); }, 1},
        {"select without filter", [] { return new Select("A", nullptr, 5, 1); }, 0},
        {"erase", [] { return new Erase("A", new probe_set); }, 1},
        {"count and its set", [] { return new Count("A", new probe_set); }, 1},
        {"count without set", [] { return new Count(); }, 0},
        {"field comparison", [] { return new Equals(new probe_field, new probe_value); }, 2},
        {"field comparison with null operands", [] { return new Equals(nullptr, nullptr); }, 0},
        {"set comparison", [] { return new SetDiff(new probe_set, new probe_set); }, 2},
        {"set comparison with one operand", [] { return new SetUnion(nullptr, new probe_set); }, 1},
        {"literal set", [] {
             // The sequence has to take the value over during consume, since the vector dies when
             // the lambda returns. The one probe expected is the field.
             auto* s = new SequenceExpression;
             std::vector<int> v{1};
             s->consume(obj_ref(cls_reg::get_cls<std::vector<int>>(), &v));
             return new InSequence(new probe_field, s);
         }, 1},
        {"literal set without values", [] { return new InSequence(new probe_field, new SequenceExpression); }, 1},
        {"nested", [] {
             return new Select("A", new In(new probe_field, new Select("B", new SetISect(new probe_set, new probe_set), 0, 0)),
                               0, 0);
         }, 3},
    };
    for (const ownership_case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyed = 0;
        // Deletes through the base pointer, as an owner of a parsed tree would. A count below the
        // expected one means a leak, a count above it a node freed twice.
        delete c.make();
        EXPECT_EQ(destroyed, c.probes);
    }
}

TEST(query_tree_ownership, setters_hand_the_old_operands_back)
{
    destroyed = 0;
    // Plain pointers are kept to the nodes that will be replaced, because after the setters run
    // nobody else frees them.
    auto* old_left = new probe_field;
    auto* old_right = new probe_value;
    auto eq = std::make_unique<Equals>(old_left, old_right);
    auto* second_left = new probe_field;
    // Replaces both operands at once. The old pair now belongs to the test again and must not have
    // been destroyed.
    eq->set_args(second_left, new probe_value);
    eq->left(new probe_field); // the field just set is handed back too
    EXPECT_EQ(destroyed, 0);
    eq.reset();
    // Five probes were made. The comparison frees the third field and the second value, and the
    // test deletes the other three below.
    EXPECT_EQ(destroyed, 2) << "the operands held last";
    delete old_left;
    delete old_right;
    delete second_left;

    destroyed = 0;
    auto* kept = new probe_set;
    auto u = std::make_unique<SetUnion>(kept, nullptr);
    // Setting an operand to null takes the node out without freeing it. The union then dies with
    // two null operands and leaves the count at 0.
    u->left(nullptr);
    u.reset();
    EXPECT_EQ(destroyed, 0);
    delete kept;
}

TEST(query_tree, names_values_and_empty_results)
{
    // Only nodes that carry a name give a text. The others, even a constant holding a string,
    // return an empty one.
    EXPECT_EQ(Field("a.b").as_string(), "a.b");
    EXPECT_EQ(TypeName("shop::Order").as_string(), "shop::Order");
    EXPECT_EQ(Select("A", nullptr, 0, 0).as_string(), "");
    EXPECT_EQ(Count().as_string(), "");
    EXPECT_EQ(Constant<std::string>("x").as_string(), "");

    const FieldExpression bare_field;
    // Equal addresses show that all bare field expressions refer to one shared empty name, so the
    // reference does not depend on the life of the node. The type expression below works the same
    // way.
    EXPECT_EQ(&bare_field.fieldname(), &FieldExpression().fieldname());
    EXPECT_TRUE(bare_field.fieldname().empty());
    const TypeExpression bare_type;
    EXPECT_EQ(&bare_type.type(), &TypeExpression().type());
    EXPECT_TRUE(bare_type.type().empty());
    // A null class marks a reference that holds no value.
    EXPECT_EQ(ValueExpression().value().cls(), nullptr);

    const SetExpression fresh;
    EXPECT_EQ(fresh.count(), 0u);
    // Equal bounds form an empty range, so a loop over a fresh result ends at once.
    EXPECT_EQ(fresh.lower_bound(), fresh.upper_bound());

    // A count that was never evaluated already has a value of 0, with its class set, and not a
    // reference without a value.
    const Count unevaluated;
    const obj_ref count = unevaluated.value();
    ASSERT_NE(count.cls(), nullptr);
    // The class id is checked before the pointer is cast, because the cast itself cannot notice a
    // value of another type.
    EXPECT_EQ(count.cls()->clsid().text(), "trel::uint64");
    EXPECT_EQ(*static_cast<std::uint64_t*>(count.ptr()), 0u);
    CountAll all("A");
    // Stores a result by hand, as an evaluator does, and reads it back through the general value
    // interface.
    all.found_count(42);
    EXPECT_EQ(*static_cast<std::uint64_t*>(all.value().ptr()), 42u);

    const Constant<int> five(5);
    // The value carries the registered id of its native type, trel::sint32, which differs from the
    // "signed int" spelled in the id of the constant's class.
    EXPECT_EQ(five.value().cls()->clsid().text(), "trel::sint32");
    EXPECT_EQ(*static_cast<int*>(five.value().ptr()), 5);
    const Constant<obj_id> id(obj_id(0x1a));
    EXPECT_EQ(id.value().cls(), &cls_reg::get_cls<obj_id>());

    // An erase is built without limit and offset, so its defaults have to cover the whole result.
    // A default limit of 0 would select nothing.
    const Erase erase("A", nullptr);
    EXPECT_EQ(erase.limit(), SelectAll::no_limit);
    EXPECT_EQ(erase.offset(), 0u);
    const EraseAll erase_all("A");
    EXPECT_EQ(erase_all.limit(), SelectAll::no_limit);
    EXPECT_EQ(erase_all.offset(), 0u);
}

// Turns a result range into plain numbers, so that a failed comparison shows the ids themselves.
std::vector<std::uint64_t> ids(SetExpression::const_iterator first, SetExpression::const_iterator last)
{
    std::vector<std::uint64_t> out;
    for (; first != last; ++first)
        out.push_back(first->value());
    return out;
}

// Takes a new inserter for each value and assigns once through it. Order and duplicates go in as
// given, and tests that need a sorted result call tidy_results afterwards.
template <class S>
void fill(S& s, std::initializer_list<std::uint64_t> values)
{
    for (std::uint64_t v : values)
        *s.inserter() = obj_id(v);
}

TEST(query_results, tidy_and_minimum_counts)
{
    struct minimum_case {
        std::initializer_list<std::uint64_t> in;
        unsigned long n;
        std::vector<std::uint64_t> out;
    };
    // In the first list 5 occurs three times, 3 twice and 1 once, so a minimum of 2 keeps 3 and 5,
    // and a minimum of 4 keeps nothing. A minimum of 0 gives an empty result and not the full one.
    // The survivors come out ascending, each once.
    const minimum_case cases[] = {
        {{5, 3, 5, 1, 3, 5}, 1, {1, 3, 5}},
        {{5, 3, 5, 1, 3, 5}, 2, {3, 5}},
        {{5, 3, 5, 1, 3, 5}, 3, {5}},
        {{5, 3, 5, 1, 3, 5}, 4, {}},
        {{5, 3, 5}, 0, {}},
        {{}, 1, {}},
        {{~0ULL, 1, ~0ULL}, 2, {~0ULL}},
    };
    for (const minimum_case& c : cases) {
        SetExpression s;
        fill(s, c.in);
        // Works on the raw result with its duplicates. A tidy_results before it would leave each
        // id once, and a minimum of 2 would then never be met.
        s.keep_minimum_count(c.n);
        EXPECT_EQ(ids(s.lower_bound(), s.upper_bound()), c.out) << "n = " << c.n;
    }
    SetExpression s;
    // The largest value must come last. Compared as a signed number it would be -1 and sort before
    // 0.
    fill(s, {9, 2, ~0ULL, 2, 0, 9});
    s.tidy_results();
    EXPECT_EQ(ids(s.lower_bound(), s.upper_bound()), (std::vector<std::uint64_t>{0, 2, 9, ~0ULL}))
        << "ascending as unsigned numbers, each once";
    EXPECT_EQ(s.count(), 4u);

    // A class's worth of ids, sorted by their bits rather than compared:
    // spread over the whole range and in runs handed out in a row, each
    // twice, with both ends.
    std::mt19937_64 random(7);
    // The fixed seed gives the same numbers on each run, so a failure can be repeated. With both
    // ends and the two runs of 20000, the list holds 60002 numbers before duplicates are removed.
    std::vector<std::uint64_t> many{0, ~0ULL};
    for (int i = 0; i < 20000; ++i)
        many.push_back(random());
    // The second run starts 50000 below the largest value and is 20000 long, so it stays clear of
    // the end and does not wrap.
    for (std::uint64_t base : {std::uint64_t(1) << 40, std::uint64_t(~0ULL - 50000)})
        for (std::uint64_t i = 0; i < 20000; ++i)
            many.push_back(base + i);
    SetExpression big;
    // Goes through the list backwards twice, so the runs arrive in descending order and each id at
    // least twice.
    for (int twice = 0; twice < 2; ++twice)
        for (auto it = many.rbegin(); it != many.rend(); ++it)
            *big.inserter() = obj_id(*it);
    big.tidy_results();
    // The expected result comes from the standard algorithms and is computed after the insertions,
    // independently of the class under test.
    std::sort(many.begin(), many.end());
    many.erase(std::unique(many.begin(), many.end()), many.end());
    EXPECT_EQ(ids(big.lower_bound(), big.upper_bound()), many);
}

TEST(query_results, select_all_takes_offset_and_limit_within_the_result)
{
    struct bounds_case {
        std::uint64_t offset;
        std::uint64_t limit;
        std::vector<std::uint64_t> out;
    };
    const std::uint64_t all = SelectAll::no_limit;
    // Offset 2 and limit 3 take positions 2 to 4, which are 12, 13 and 14. Two cases overflow 64
    // bits when offset and limit are added: 3 + (2^64 - 2) wraps to 1, and (2^64 - 2) + 5 wraps to
    // 3. The end has to be bounded by the size of the result instead.
    const bounds_case cases[] = {
        {0, all, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {2, 3, {12, 13, 14}},
        {2, 0, {}},
        {8, 5, {18, 19}},
        {10, 1, {}},
        // From the wire: an offset past the end, an end that would overflow.
        {11, 3, {}},
        {~0ULL, all, {}},
        {3, ~0ULL - 1, {13, 14, 15, 16, 17, 18, 19}},
        {~0ULL - 1, 5, {}},
    };
    for (const bounds_case& c : cases) {
        // The constructor takes the limit before the offset, the reverse of the order in the case
        // table.
        SelectAll s("A", c.limit, c.offset);
        fill(s, {19, 10, 11, 12, 13, 14, 15, 16, 17, 18});
        // Offsets count positions in the sorted result. The 19 is inserted first, so without this
        // step the offsets would start from it.
        s.tidy_results();
        EXPECT_EQ(ids(s.lower_bound(), s.upper_bound()), c.out) << "offset " << c.offset << " limit " << c.limit;
    }

    // A select's range is its filter's, whatever its own limit says.
    auto* filter = new Equals;
    // The ids go in ascending and without duplicates, so this result needs no tidying before it is
    // read.
    fill(*filter, {4, 5, 6});
    // The select owns the filter from here on. Its limit and offset of 1 do not narrow the range,
    // and all three ids come back.
    const Select select("A", filter, 1, 1);
    EXPECT_EQ(ids(select.lower_bound(), select.upper_bound()), (std::vector<std::uint64_t>{4, 5, 6}));
    // Without a filter there is no result to pass on, so the bounds must form an empty range
    // instead of going through the null pointer.
    const Select empty("A", nullptr, 1, 0);
    EXPECT_EQ(empty.lower_bound(), empty.upper_bound());
}

// Records which operation received which node.
class recording_evaluator final : public query_evaluator {
public:
    // One entry per call in the order received, so the comparison at the end also covers the order
    // and the number of calls.
    std::vector<std::string> calls;

    void execute(SelectAll& n, const DBConnectionIf&) override { note("SelectAll", n); }
    void execute(Select& n, const DBConnectionIf&) override { note("Select", n); }
    void execute(CountAll& n, const DBConnectionIf&) override
    {
        note("CountAll", n);
        // Leaves a mark in the node itself, which shows that the evaluator got the original node
        // and not a copy.
        n.found_count(7);
    }
    void execute(Count& n, const DBConnectionIf&) override { note("Count", n); }
// The macro writes one overload per comparison class. The name it records is the parameter type,
// which tells the overload that was chosen.
#define RECORD(cls)                                                                                          \
    void execute(cls& n, const DBConnectionIf&, TypeIndex&) override { note(#cls, n); }
    RECORD(FieldComparison)
    RECORD(Equals)
    RECORD(NotEquals)
    RECORD(LowerThan)
    RECORD(GreaterThan)
    RECORD(LowerThanEquals)
    RECORD(GreaterThanEquals)
    RECORD(Match)
    RECORD(In)
    RECORD(NotIn)
    RECORD(AnyItemsIn)
    RECORD(AllItemsIn)
    RECORD(NoItemsIn)
    RECORD(InSequence)
    RECORD(SetComparison)
    RECORD(SetUnion)
    RECORD(SetISect)
    RECORD(SetDiff)
#undef RECORD

private:
    void note(const char* operation, const Expression& node)
    {
        // Combines the overload called with the dynamic class of the node. The two may differ: an
        // EraseAll handled as a SelectAll gives "SelectAll <- trel::EraseAll".
        calls.push_back(std::string(operation) + " <- " + cls_reg::get_cls(typeid(node)).clsid().text());
    }
};

TEST(query_evaluation, each_node_goes_to_the_operation_of_its_class)
{
    DBConnectionIf connection;
    TypeIndex type_index;
    // Nodes are kept in three lists because their calls differ: roots are executed with the
    // connection alone, comparisons also need the type index. Within each list the order must
    // match the expected calls below.
    std::vector<std::unique_ptr<Expression>> roots;
    roots.emplace_back(new SelectAll("A", 1, 0));
    roots.emplace_back(new EraseAll("A"));
    roots.emplace_back(new Select("A", nullptr, 1, 0));
    roots.emplace_back(new Erase("A", nullptr));
    // This is entry 4 of the list, which the found_count checks below look up by index. Inserting
    // a root before it shifts that index, and the cast would throw.
    roots.emplace_back(new CountAll("A"));
    roots.emplace_back(new Count("A", nullptr));
    std::vector<std::unique_ptr<FieldComparison>> fields;
    fields.emplace_back(new FieldComparison);
    fields.emplace_back(new Equals);
    fields.emplace_back(new NotEquals);
    fields.emplace_back(new LowerThan);
    fields.emplace_back(new GreaterThan);
    fields.emplace_back(new LowerThanEquals);
    fields.emplace_back(new GreaterThanEquals);
    fields.emplace_back(new Match);
    fields.emplace_back(new In);
    fields.emplace_back(new NotIn);
    fields.emplace_back(new AnyItemsIn);
    fields.emplace_back(new AllItemsIn);
    fields.emplace_back(new NoItemsIn);
    fields.emplace_back(new InSequence);
    std::vector<std::unique_ptr<SetComparison>> sets;
    sets.emplace_back(new SetComparison);
    sets.emplace_back(new SetUnion);
    sets.emplace_back(new SetISect);
    sets.emplace_back(new SetDiff);

    // Both runs use the same nodes, first without and then with an evaluator, so the installed
    // evaluator is the only difference between them.
    const auto run_all = [&] {
        for (auto& r : roots)
            r->execute(connection);
        for (auto& f : fields)
            f->execute(connection, type_index);
        for (auto& s : sets)
            s->execute(connection, type_index);
        // Nodes that are not evaluated on their own.
        Field("x").execute(connection);
        Constant<int>(1).execute(connection);
        SequenceExpression().execute(connection);
        // A comparison called with the connection alone has no type index to work with. It reaches
        // no operation and leaves no entry in the list.
        Equals().execute(connection);
    };

    // None installed: nothing happens, as in the shell.
    ASSERT_EQ(query_evaluator::installed(), nullptr);
    // Must run before an evaluator is installed. The count stays at 0, which also makes the 7
    // after the second run meaningful.
    run_all();
    EXPECT_EQ(dynamic_cast<CountAll&>(*roots[4]).found_count(), 0u);

    recording_evaluator evaluator;
    // The installed evaluator is a plain pointer to a local object. It is taken out again right
    // after the run, before the object dies, so that later tests start with none installed.
    query_evaluator::install(&evaluator);
    run_all();
    query_evaluator::install(nullptr);
    // There are 24 entries: 6 roots, 14 field comparisons and 4 set comparisons. The erasing nodes
    // appear under the select operations, since the evaluator has no operation of their own for
    // them.
    const std::vector<std::string> expected = {
        "SelectAll <- trel::SelectAll",
        "SelectAll <- trel::EraseAll",
        "Select <- trel::Select",
        "Select <- trel::Erase",
        "CountAll <- trel::CountAll",
        "Count <- trel::Count",
        "FieldComparison <- trel::FieldComparison",
        "Equals <- trel::Equals",
        "NotEquals <- trel::NotEquals",
        "LowerThan <- trel::LowerThan",
        "GreaterThan <- trel::GreaterThan",
        "LowerThanEquals <- trel::LowerThanEquals",
        "GreaterThanEquals <- trel::GreaterThanEquals",
        "Match <- trel::Match",
        "In <- trel::In",
        "NotIn <- trel::NotIn",
        "AnyItemsIn <- trel::AnyItemsIn",
        "AllItemsIn <- trel::AllItemsIn",
        "NoItemsIn <- trel::NoItemsIn",
        "InSequence <- trel::InSequence",
        "SetComparison <- trel::SetComparison",
        "SetUnion <- trel::SetUnion",
        "SetISect <- trel::SetISect",
        "SetDiff <- trel::SetDiff",
    };
    EXPECT_EQ(evaluator.calls, expected);
    // The 7 was written by the recording evaluator during the second run and is read back through
    // the node.
    EXPECT_EQ(dynamic_cast<CountAll&>(*roots[4]).found_count(), 7u);
}

} // namespace tree_test
