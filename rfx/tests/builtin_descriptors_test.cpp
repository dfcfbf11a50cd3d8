// Descriptors of built-in scalars, strings and fixed-size arrays, and the
// type names they are registered under.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "test_classes.h"

namespace rfx_test {

// Outside the anonymous namespace: its name is part of an array class id.
struct holder {
    // An item type whose default constructor leaves a nonzero value, so that a created array shows
    // whether its items were really constructed.
    struct state {
        int n = 42;
        static void kmv_class_init(trel::cls<state>& c) { c.member(&state::n, "n"); }
        // The descriptor is registered under a readable name, while the array id of this type is
        // built from its mangled name; the tests below use both.
        static inline trel::cls<state> kmv_class{"rfx_test::holder::state"};
    };
};

namespace {

// One row per built-in type with the type itself erased, so that a single loop can check them all.
struct primitive_row {
    const char* expected_id;
    std::size_t expected_size;
    const char* type_name;
    const trel::cls_primitive_base* descriptor;
    bool is_bool;
    // create(p) over storage full of 0xAB leaves a zero value: all bytes of
    // the value's size are zero (long double: the 10 bytes of its value).
    bool (*creates_zero)(const trel::cls_primitive_base&);
};

// The expected id and size are written by hand and the rest is derived from T. The lambda captures
// nothing, so it converts to the plain function pointer the row stores, and it still knows T.
template <class T>
primitive_row row(const char* id, std::size_t size)
{
    return {id, size, trel::type_name<T>::name(), &trel::cls_reg::get_cls<T>(), std::is_same_v<T, bool>,
            [](const trel::cls_primitive_base& d) {
                alignas(T) unsigned char storage[sizeof(T)];
                // Without the fill the storage could be zero by chance, and a create() that writes
                // nothing would pass.
                std::memset(storage, 0xAB, sizeof storage);
                T* p = static_cast<T*>(d.create(storage));
                T* q = static_cast<T*>(d.create());
                // Compared as values, so padding, such as the unused bytes of a 16-byte long
                // double, does not count.
                const bool zero = *p == T{} && *q == T{};
                // Only q was allocated by the descriptor; p lives in the local storage and must
                // not be given to destroy().
                d.destroy(q);
                return zero;
            }};
}

TEST(builtin_descriptors, primitive_ids_and_sizes)
{
    // The sizes are those of 64-bit Linux on x86: wchar_t takes 4 bytes, long 8 and long double
    // 16. Several types share a name, such as long and long long, or char and unsigned char.
    const primitive_row rows[] = {
        row<bool>("trel::bool", 1),
        row<char>("trel::uint8", 1),
        row<signed char>("trel::sint8", 1),
        row<unsigned char>("trel::uint8", 1),
        row<wchar_t>("trel::wchar", 4),
        row<short>("trel::sint16", 2),
        row<unsigned short>("trel::uint16", 2),
        row<int>("trel::sint32", 4),
        row<unsigned int>("trel::uint32", 4),
        row<long>("trel::sint64", 8),
        row<unsigned long>("trel::uint64", 8),
        row<long long>("trel::sint64", 8),
        row<unsigned long long>("trel::uint64", 8),
        row<float>("trel::float", 4),
        row<double>("trel::double", 8),
        row<long double>("trel::ldouble", 16),
        row<trel::time_point>("trel::time_point", 8),
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.expected_id);
        // Compares the characters; EXPECT_EQ on two const char* would compare addresses.
        EXPECT_STREQ(r.type_name, r.expected_id);
        EXPECT_EQ(r.descriptor->clsid(), trel::cls_id(r.expected_id));
        EXPECT_EQ(r.descriptor->get_size(), r.expected_size);
        EXPECT_TRUE(r.descriptor->is_primitive());
        EXPECT_EQ(r.descriptor->is_bool(), r.is_bool);
        EXPECT_FALSE(r.descriptor->is_class() || r.descriptor->is_string() || r.descriptor->is_sequence());
        EXPECT_EQ(r.descriptor->get_version(), trel::cls_version::base_version());
        EXPECT_TRUE(r.creates_zero(*r.descriptor));
    }
    // Types sharing a name keep descriptors of their own.
    EXPECT_NE(static_cast<const trel::cls_base*>(&trel::cls_reg::get_cls<char>()),
              &trel::cls_reg::get_cls<unsigned char>());
}

TEST(builtin_descriptors, string_descriptors)
{
    const auto& narrow = trel::cls_reg::get_cls<std::string>();
    const auto& wide = trel::cls_reg::get_cls<std::wstring>();
    EXPECT_EQ(narrow.clsid(), trel::cls_id("trel::string"));
    EXPECT_EQ(wide.clsid(), trel::cls_id("trel::wstring"));
    EXPECT_TRUE(narrow.is_string() && wide.is_string());
    EXPECT_FALSE(narrow.is_primitive());

    const std::wstring three = L"\u00e9\u00e8x";
    // The size counts characters, not bytes: these three take 12 bytes where wchar_t has 4.
    EXPECT_EQ(wide.get_string_size(&three), 3u);

    auto* s = static_cast<std::string*>(narrow.create());
    EXPECT_TRUE(s->empty());
    s->assign(100, 'x'); // owns heap memory, which destroy must free
    narrow.destroy(s);

    alignas(std::wstring) unsigned char storage[sizeof(std::wstring)];
    // Built in caller storage, so the object must end with destruct(), which leaves the memory
    // alone; an object from create() without storage ends with destroy().
    auto* w = static_cast<std::wstring*>(wide.create(storage));
    EXPECT_EQ(static_cast<void*>(w), storage);
    w->assign(50, L'y');
    EXPECT_EQ(wide.get_string_size(w), 50u);
    wide.destruct(w);
}

// An array id is "A", the length, "_" and the mangled item type. The names inside a nested type
// carry their lengths, as in 8rfx_test, 6holder and 5state. int[4][2] is four items of int[2],
// hence A4_A2_i. Arrays of char and unsigned char have distinct ids (c and h) although their items
// share the name trel::uint8.
TEST(builtin_descriptors, fixed_size_array_ids)
{
    struct id_row {
        const trel::cls_base& descriptor;
        const char* expected;
    };
    const id_row rows[] = {
        {trel::cls_reg::get_cls<char[1]>(), "A1_c"},
        {trel::cls_reg::get_cls<char[3]>(), "A3_c"},
        {trel::cls_reg::get_cls<unsigned char[32]>(), "A32_h"},
        {trel::cls_reg::get_cls<holder::state[2]>(), "A2_N8rfx_test6holder5stateE"},
        {trel::cls_reg::get_cls<int[4][2]>(), "A4_A2_i"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.expected);
        EXPECT_EQ(r.descriptor.clsid(), trel::cls_id(r.expected));
        // A fixed-size array is both a sequence and an array, so code that treats the two
        // differently has to ask is_array() as well.
        EXPECT_TRUE(r.descriptor.is_sequence() && r.descriptor.is_array());
        EXPECT_FALSE(r.descriptor.is_set() || r.descriptor.is_class());
    }
}

TEST(builtin_descriptors, fixed_size_array_items)
{
    const auto& bytes = trel::cls_reg::get_cls<unsigned char[32]>();
    unsigned char value[32];
    // Each byte holds its own index, so a byte moved or overwritten by the capacity call below
    // would show.
    for (int i = 0; i < 32; ++i)
        value[i] = static_cast<unsigned char>(i);
    EXPECT_TRUE(bytes.is_static());
    EXPECT_EQ(bytes.get_sequence_size(), 32u);
    // The length is part of the type, so asking with or without an object gives the same answer.
    EXPECT_EQ(bytes.get_sequence_size(value), 32u);
    EXPECT_EQ(bytes.get_item(value, 31), value + 31);
    EXPECT_EQ(bytes.get_const_item(value, 0), value);
    // A request beyond the fixed length must change nothing; the loop after it checks all 32
    // bytes.
    bytes.set_sequence_capacity(value, 1000);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(value[i], i);
    EXPECT_EQ(bytes.get_item_t(), &trel::cls_reg::get_cls<unsigned char>());
    // Fixed-size arrays offer no iterators, so callers must reach the items by index, through
    // get_item and get_const_item.
    EXPECT_EQ(bytes.get_iterator(static_cast<const void*>(value)), nullptr);
    EXPECT_EQ(bytes.get_insert_iterator(value), nullptr);

    const auto& states = trel::cls_reg::get_cls<holder::state[2]>();
    EXPECT_EQ(states.get_item_t(), &holder::state::kmv_class);
    auto* made = static_cast<holder::state*>(states.create());
    // The 42 comes from the item's member initialiser, so both items were default-constructed and
    // not merely zero-filled.
    EXPECT_EQ(made[0].n, 42);
    EXPECT_EQ(made[1].n, 42);
    EXPECT_EQ(states.get_item(made, 1), &made[1]);
    states.destroy(made);

    const auto& strings = trel::cls_reg::get_cls<std::string[3]>();
    alignas(std::string) unsigned char storage[3 * sizeof(std::string)];
    auto* in_place = static_cast<std::string*>(strings.create(storage));
    // 64 characters do not fit the short-string buffer of the common standard libraries, so this
    // item owns heap memory when the array is destructed.
    in_place[2].assign(64, 'z');
    strings.destruct(in_place); // frees what the items own
}

TEST(builtin_descriptors, core_value_types_are_reflected)
{
    struct core_row {
        const trel::cls_class_base& descriptor;
        const std::type_info& type;
        const char* id;
        const char* member;
        const char* member_type;
    };
    // Each type wraps a single value. The serializer id's member has the same class id as an
    // unsigned char[32].
    const core_row rows[] = {
        {trel::clscls_id, typeid(trel::cls_id), "trel::class_id", "_id", "trel::string"},
        {trel::clsmbr_id, typeid(trel::mbr_id), "trel::member_id", "_id", "trel::string"},
        {trel::clscls_version, typeid(trel::cls_version), "trel::class_version", "_version", "trel::uint32"},
        {trel::clssrl_id, typeid(trel::srl_id), "trel::serializer_id", "_id", "A32_h"},
        {trel::clsobj_id, typeid(trel::obj_id), "trel::object_id", "_id", "trel::uint64"},
        {trel::clsobj_version, typeid(trel::obj_version), "trel::object_version", "_version_id", "trel::sint32"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        // Lookup by id and lookup by type_info must reach the very same descriptor object, hence
        // the comparison of addresses.
        EXPECT_EQ(&trel::cls_reg::get_cls(trel::cls_id(r.id)), &r.descriptor);
        EXPECT_EQ(&trel::cls_reg::get_cls(r.type), &r.descriptor);
        // An ASSERT, because the next line reads element 0.
        ASSERT_EQ(r.descriptor.get_members().size(), 1u);
        const trel::mbr_base& m = *r.descriptor.get_members()[0];
        EXPECT_EQ(m.name(), trel::mbr_id(r.member));
        EXPECT_EQ(m.get_cls().clsid(), trel::cls_id(r.member_type));
        void* made = r.descriptor.create();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(m.get_ptr(made), made); // the one member is the whole value
        r.descriptor.destroy(made);
    }
}

} // namespace
} // namespace rfx_test
