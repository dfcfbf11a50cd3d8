// Literal sets: the typed set made for each item class, and consume, which
// fills it from a sequence value of a client program or the parser.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "error/client_exceptions.h"
#include "query/SequenceExpression.h"
#include "query/SequenceType.h"
#include "rfx/objects/ref.h"
#include "tree_printer.h"

namespace sequence_test {

using querytest::print_sequence;
using trel::obj_ref;
using trel::SequenceExpression;

// A registered class that is no primitive: as a value it makes no literal set, while refs and
// pointers to it can stand for ids.
struct item {
    int n = 0;
    static void kmv_class_init(trel::cls<item>& c) { c.member(&item::n, "n"); }
    static inline trel::cls<item> kmv_class{"querytest::item"};
};

// Takes a reference that is not const, so a temporary cannot be passed. The obj_ref holds the
// address, so the value has to outlive it.
template <class V>
obj_ref ref_to(V& value)
{
    return obj_ref(trel::cls_reg::get_cls<V>(), &value);
}

// The printed typed set that consume makes of the value.
template <class V>
std::string consumed(V value)
{
    // The value is the function's own copy, so callers can pass a temporary while ref_to still
    // gets an object that lives through consume.
    SequenceExpression s;
    s.consume(ref_to(value));
    return print_sequence(s.sequence());
}

TEST(literal_sets, consume_makes_the_set_of_the_item_type)
{
    // Each set comes out ascending and without duplicates, whatever the order of the input. A set
    // of texts prints without a type name, every other one with it. The value ~0ULL is 2^64 - 1,
    // the largest 64-bit value, and shows that nothing is lost to a signed type. Wide strings
    // print the codes of their characters, so L"ab" becomes 97 and 98. An empty vector still gives
    // a set of its item type.
    EXPECT_EQ(consumed(std::vector<std::string>{"3", "1", "3"}), "{'1','3'}");
    EXPECT_EQ(consumed(std::vector<int>{7, -2, 7, 0}), "SequenceType<signed int>{-2,0,7}");
    EXPECT_EQ(consumed(std::set<bool>{true, false}), "SequenceType<bool>{false,true}");
    EXPECT_EQ(consumed(std::vector<unsigned char>{200, 1}), "SequenceType<unsigned char>{1,200}")
        << "a program's 8-bit items are numbers";
    EXPECT_EQ(consumed(std::vector<char>{'b', 'a'}), "SequenceType<unsigned char>{97,98}")
        << "char shares the class id of unsigned char";
    EXPECT_EQ(consumed(std::vector<signed char>{-1}), "SequenceType<signed char>{-1}");
    EXPECT_EQ(consumed(std::vector<long long>{5, -5}), "SequenceType<signed long>{-5,5}")
        << "either 64-bit signed type makes the set of long";
    EXPECT_EQ(consumed(std::vector<unsigned long long>{~0ULL}), "SequenceType<unsigned long>{18446744073709551615}");
    EXPECT_EQ(consumed(std::vector<short>{-3}), "SequenceType<signed short>{-3}");
    EXPECT_EQ(consumed(std::vector<unsigned short>{65535}), "SequenceType<unsigned short>{65535}");
    EXPECT_EQ(consumed(std::vector<unsigned int>{4000000000u}), "SequenceType<unsigned int>{4000000000}");
    EXPECT_EQ(consumed(std::vector<wchar_t>{L'z'}), "SequenceType<wchar_t>{122}");
    EXPECT_EQ(consumed(std::vector<float>{0.5f, 0.25f}), "SequenceType<float>{0.25,0.5}");
    EXPECT_EQ(consumed(std::set<double>{1.5}), "SequenceType<double>{1.5}");
    EXPECT_EQ(consumed(std::vector<long double>{2.5L}), "SequenceType<long double>{2.5}");
    EXPECT_EQ(consumed(std::vector<std::wstring>{L"ab"}), "SequenceType<std::wstring>{L.97.98}");
    EXPECT_EQ(consumed(std::vector<trel::obj_id>{trel::obj_id(0x2b), trel::obj_id(0x1a)}),
              "SequenceType<__KMV_NS__::obj_id>{000000000000001a,000000000000002b}");
    EXPECT_EQ(consumed(std::vector<int>{}), "SequenceType<signed int>{}");

    int fixed[3] = {3, 2, 3};
    SequenceExpression s;
    s.consume(obj_ref(trel::cls_reg::get_cls<int[3]>(), fixed));
    EXPECT_EQ(print_sequence(s.sequence()), "SequenceType<signed int>{2,3}") << "a fixed array is indexable too";
}

TEST(literal_sets, references_become_their_target_ids)
{
    // A ref built from an id already carries what the set needs, so no database is involved. The
    // ref made without an id becomes the zero id, and the repeated 0x30 appears once.
    std::vector<trel::ref<item>> refs;
    refs.emplace_back(trel::obj_id(0x30));
    refs.emplace_back(trel::obj_id(0x10));
    refs.emplace_back(trel::obj_id(0x30));
    refs.emplace_back();
    EXPECT_EQ(consumed(refs), "SequenceType<__KMV_NS__::obj_id>{0000000000000000,0000000000000010,0000000000000030}");
}

// Gives ids to the objects it was told of.
struct fake_db {
    // Keyed by address, so the objects must stay where they are while the map is in use.
    std::map<const void*, trel::obj_id> ids;
    trel::obj_id objectid(const obj_ref& r) const
    {
        auto it = ids.find(r.ptr());
        // An object it was not told of gets the default id instead of an error.
        return it == ids.end() ? trel::obj_id() : it->second;
    }
};

TEST(literal_sets, pointers_become_the_ids_a_database_gives_their_objects)
{
    item a, b;
    fake_db db;
    db.ids[&a] = trel::obj_id(0x77);
    db.ids[&b] = trel::obj_id(0x55);
    // Holds a twice and a null between the objects. The result is ordered by id, so b with 0x55
    // comes before a with 0x77 although a stands first.
    std::vector<item*> pointers{&a, nullptr, &b, &a};
    SequenceExpression s;
    s.consume(db, ref_to(pointers));
    EXPECT_EQ(print_sequence(s.sequence()),
              "SequenceType<__KMV_NS__::obj_id>{0000000000000000,0000000000000055,0000000000000077}")
        << "a null pointer is the null id";
    // Without a database pointers are refused.
    SequenceExpression plain;
    EXPECT_THROW(plain.consume(ref_to(pointers)), trel::exception_type_not_primitive);
    // With one, everything else is taken as without.
    std::vector<int> numbers{4};
    // Uses s again, which still holds the ids from above, so this also shows that they are
    // replaced.
    s.consume(db, ref_to(numbers));
    EXPECT_EQ(print_sequence(s.sequence()), "SequenceType<signed int>{4}");
}

// Runs consume on a set that is already filled and expects exception E. The caller's function gets
// that same object, so what it held can be checked afterwards.
template <class E>
void expect_refusal(const char* name, const std::function<void(SequenceExpression&)>& consume)
{
    SCOPED_TRACE(name);
    SequenceExpression s;
    std::vector<int> before{1};
    s.consume(ref_to(before));
    // The address is compared, not the content: even an equal set built anew would fail.
    const trel::SequenceTypePriv* held = s.sequence();
    EXPECT_THROW(consume(s), E);
    EXPECT_EQ(s.sequence(), held) << "a failed consume keeps the set held before";
}

TEST(literal_sets, consume_refuses_what_makes_no_literal_set)
{
    // Three kinds of refusal are told apart: a value that is no sequence, a sequence of a kind not
    // accepted, such as std::list, and an accepted sequence whose items make no literal set.
    expect_refusal<trel::exception_object_not_sequence>("no sequence", [](SequenceExpression& s) {
        int n = 5;
        s.consume(ref_to(n));
    });
    expect_refusal<trel::exception_object_not_sequence>("the empty reference",
                                                        [](SequenceExpression& s) { s.consume(obj_ref()); });
    expect_refusal<trel::exception_object_not_acceptable_sequence>("a list", [](SequenceExpression& s) {
        std::list<int> l{1, 2};
        s.consume(ref_to(l));
    });
    expect_refusal<trel::exception_type_not_primitive>("objects", [](SequenceExpression& s) {
        std::vector<item> v(2);
        s.consume(ref_to(v));
    });
    expect_refusal<trel::exception_type_not_primitive>("nested sequences", [](SequenceExpression& s) {
        std::vector<std::vector<int>> v{{1}};
        s.consume(ref_to(v));
    });
    // No set of time points could be sent with the query.
    expect_refusal<trel::exception_type_not_primitive>("time points", [](SequenceExpression& s) {
        std::vector<trel::time_point> v(1);
        s.consume(ref_to(v));
    });
}

TEST(literal_sets, a_second_consume_replaces_the_set)
{
    // The two inputs differ in item type, so the typed set itself has to be exchanged; a mere
    // change of its items would not do.
    SequenceExpression s;
    std::vector<int> first{1, 2};
    std::vector<std::string> second{"x"};
    s.consume(ref_to(first));
    s.consume(ref_to(second));
    EXPECT_EQ(print_sequence(s.sequence()), "{'x'}");
}

TEST(literal_sets, create_sequence_by_item_class)
{
    // Types that share a class id or a width end in the same set: char in that of unsigned char,
    // unsigned long long in that of unsigned long. The last two classes print {null}; vectors of
    // them are the ones consume refuses.
    const std::pair<const trel::cls_base*, std::string> cases[] = {
        {&trel::cls_reg::get_cls<bool>(), "SequenceType<bool>{}"},
        {&trel::cls_reg::get_cls<char>(), "SequenceType<unsigned char>{}"},
        {&trel::cls_reg::get_cls<unsigned char>(), "SequenceType<unsigned char>{}"},
        {&trel::cls_reg::get_cls<long>(), "SequenceType<signed long>{}"},
        {&trel::cls_reg::get_cls<unsigned long long>(), "SequenceType<unsigned long>{}"},
        {&trel::cls_reg::get_cls<long double>(), "SequenceType<long double>{}"},
        {&trel::cls_reg::get_cls<std::string>(), "{}"},
        {&trel::cls_reg::get_cls<trel::obj_id>(), "SequenceType<__KMV_NS__::obj_id>{}"},
        {&trel::cls_reg::get_cls<trel::time_point>(), "{null}"},
        {&item::kmv_class, "{null}"},
    };
    for (const auto& [item_class, set] : cases) {
        SCOPED_TRACE(item_class->clsid().text());
        // The caller owns the set that create_sequence returns, so it is held by a unique_ptr and
        // freed after each case.
        const std::unique_ptr<trel::SequenceTypePriv> made(trel::SequenceTypePriv::create_sequence(*item_class));
        EXPECT_EQ(print_sequence(made.get()), set);
    }
}

} // namespace sequence_test
