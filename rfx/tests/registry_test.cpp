// Class registry: registration before main, lookups, the start-up pass.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <typeinfo>

#include "rfx/descriptors/version_handler.h"
#include "test_classes.h"

namespace rfx_test {
namespace {

// Only the first byte varies and the other 31 stay zero, so different arguments give different
// ids.
trel::srl_id make_srl_id(std::uint8_t first)
{
    std::array<std::uint8_t, 32> b{};
    b[0] = first;
    return trel::srl_id(b);
}

// At version 3; data of versions 1 and 0 was stored as "rfx_test::old_name".
const trel::version_handler renamed_v1("rfx_test::old_name");
// Carries no stored name, unlike renamed_v1. It is registered under a serializer id, and both
// renamed and other use it, each with an id of its own.
const trel::version_handler renamed_by_srl;
struct renamed {
    static void kmv_class_init(trel::cls<renamed>& c)
    {
        // The handler set for version 1 also covers version 0, while version 2 keeps the present
        // name. version_map_holds_every_stored_version_once spells out the four resulting pairs.
        c.set_version(3);
        c.set_version_handler(1, &renamed_v1);
        c.set_version_handler(make_srl_id(0xA1), &renamed_by_srl);
    }
    static inline trel::cls<renamed> kmv_class{"rfx_test::renamed"};
};
const trel::cls_base& renamed_cls = renamed::kmv_class;

// Never versioned, but known by a serializer id of its own.
struct other {
    static void kmv_class_init(trel::cls<other>& c) { c.set_version_handler(make_srl_id(0xB2), &renamed_by_srl); }
    static inline trel::cls<other> kmv_class{"rfx_test::other"};
};
const trel::cls_base& other_cls = other::kmv_class;

// Registered by another class's init function, during trel::init.
bool late_initialised = false;
struct late {};
struct early {
    static void kmv_class_init(trel::cls<early>&)
    {
        // A function-local static is built when this init function first runs and lives until the
        // program ends, so the descriptor joins the registry while the start-up pass is under way
        // and stays there.
        static trel::cls<late> late_cls("rfx_test::late", [](trel::cls<late>&) { late_initialised = true; });
    }
    static inline trel::cls<early> kmv_class{"rfx_test::early"};
};

struct never_registered {
    virtual ~never_registered() = default;
};

// The text of type_info::name() differs between compilers, so the expected message is built from
// it and not written out.
std::string unknown_text(const std::type_info& t) { return std::string("Unknown type ") + t.name(); }

TEST(cls_reg, registered_classes_are_found_by_type_and_by_id)
{
    struct row {
        const trel::cls_base* expected;
        const std::type_info& type;
        const char* id;
    };
    const row rows[] = {
        {&grandparent::kmv_class, typeid(grandparent), "rfx_test::grandparent"},
        {&grandchild::kmv_class, typeid(grandchild), "rfx_test::grandchild"},
        {&plain_derived::kmv_class, typeid(plain_derived), "rfx_test::plain_derived"},
        {&value_type_descriptor, typeid(value_type), "rfx_test::value_type"},
        {&trel::clsobj_id, typeid(trel::obj_id), "trel::object_id"},
    };
    // Each row is checked in three directions: type to descriptor, id to descriptor, and
    // descriptor back to its id. The id need not be the C++ name, as trel::obj_id shows.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(&trel::cls_reg::get_cls(r.type), r.expected);
        EXPECT_EQ(&trel::cls_reg::get_cls(trel::cls_id(r.id)), r.expected);
        EXPECT_EQ(r.expected->clsid(), trel::cls_id(r.id));
    }
    EXPECT_EQ(&trel::cls_reg::get_cls<grandchild>(), &grandchild::kmv_class);
    EXPECT_EQ(&trel::cls_reg::get_cls_base<value_type>(), &value_type_descriptor);
}

TEST(cls_reg, unknown_types_raise_with_the_name_or_id)
{
    try {
        trel::cls_reg::get_cls(trel::cls_id("rfx_test::nobody"));
        // FAIL leaves the test at once; an exception of another type is not caught here and fails
        // the test as well.
        FAIL() << "no exception";
    } catch (const trel::exception_unknown_type& e) {
        EXPECT_STREQ(e.what(), "Unknown type rfx_test::nobody");
        EXPECT_EQ(e.type(), "rfx_test::nobody");
    }
    try {
        trel::cls_reg::get_cls(typeid(never_registered));
        FAIL() << "no exception";
    } catch (const trel::exception_unknown_type& e) {
        EXPECT_EQ(e.what(), unknown_text(typeid(never_registered)));
    }
    // A reflected class is never made on lookup.
    EXPECT_EQ(trel::cls_reg::find_cls<never_registered>(), nullptr);
    // find_cls answers an unknown type with null, get_cls raises for the same type.
    EXPECT_THROW(trel::cls_reg::get_cls<never_registered>(), trel::exception_unknown_type);
}

TEST(cls_reg, stored_data_lookup_falls_back_from_serializer_to_version_to_id)
{
    using trel::cls_reg;
    // No handler was registered with this id, so the first step of the lookup misses and the rows
    // using it exercise the later ones.
    const trel::srl_id unknown_srl = make_srl_id(0x77);
    struct row {
        const char* id;
        unsigned version;
        trel::srl_id srl;
        const trel::cls_base* expected; // null: raises
    };
    const row rows[] = {
        // A known serializer id wins over a class id and version naming another class.
        {"rfx_test::other", 0, make_srl_id(0xA1), &renamed_cls},
        {"rfx_test::nobody", 9, make_srl_id(0xA1), &renamed_cls},
        {"rfx_test::nobody", 0, make_srl_id(0xB2), &other_cls},
        // Otherwise the exact (class id, version) pair, under the stored name too.
        {"rfx_test::old_name", 1, unknown_srl, &renamed_cls},
        {"rfx_test::old_name", 0, unknown_srl, &renamed_cls},
        {"rfx_test::renamed", 2, unknown_srl, &renamed_cls},
        {"rfx_test::other", 0, unknown_srl, &other_cls},
        // Otherwise the class id alone.
        {"rfx_test::renamed", 7, unknown_srl, &renamed_cls},
        {"rfx_test::grandchild", 4, unknown_srl, &grandchild::kmv_class},
        // The old name is not a class id of its own.
        {"rfx_test::old_name", 2, unknown_srl, nullptr},
        {"rfx_test::nobody", 0, unknown_srl, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << " v" << r.version);
        if (r.expected) {
            EXPECT_EQ(&cls_reg::get_cls(trel::cls_id(r.id), trel::cls_version(r.version), r.srl), r.expected);
        } else {
            try {
                cls_reg::get_cls(trel::cls_id(r.id), trel::cls_version(r.version), r.srl);
                // ADD_FAILURE does not return, so the remaining rows are still checked.
                ADD_FAILURE() << "no exception";
            } catch (const trel::exception_unknown_type& e) {
                // The message names the class id that was asked for, not the version or the
                // serializer id.
                EXPECT_EQ(std::string(e.what()), std::string("Unknown type ") + r.id);
            }
        }
    }
}

TEST(cls_reg, version_map_holds_every_stored_version_once)
{
    // Reads the version map backwards: gathers each (class id, version) key that leads to the
    // given descriptor, so a surplus key fails the comparison just as a missing one does.
    auto entries_of = [](const trel::cls_base* d) {
        std::set<std::pair<std::string, unsigned>> found;
        for (const auto& [key, value] : trel::cls_reg::get_classes_cls_v())
            if (value == d)
                found.emplace(key.first.text(), key.second.value());
        return found;
    };
    using entries = std::set<std::pair<std::string, unsigned>>;
    EXPECT_EQ(entries_of(&renamed_cls), (entries{{"rfx_test::renamed", 3},
                                                 {"rfx_test::renamed", 2},
                                                 {"rfx_test::old_name", 1},
                                                 {"rfx_test::old_name", 0}}));
    // Never versioned: version 0 only.
    EXPECT_EQ(entries_of(&grandchild::kmv_class), (entries{{"rfx_test::grandchild", 0}}));
    // Setting handlers for older versions leaves the class's own version as it was.
    EXPECT_EQ(renamed_cls.get_version(), trel::cls_version(3));
}

TEST(cls_reg, descriptor_registered_during_init_is_initialised)
{
    // The flag is set only by the init function given to late's descriptor, so the pass must also
    // have reached a descriptor added while it was running.
    EXPECT_TRUE(late_initialised);
    const trel::cls_base& d = trel::cls_reg::get_cls(trel::cls_id("rfx_test::late"));
    EXPECT_EQ(&d, &trel::cls_reg::get_cls<late>());
    EXPECT_EQ(trel::cls_reg::get_classes_cls_v().find(std::pair(trel::cls_id("rfx_test::late"), trel::cls_version()))
                  ->second,
              &d);
}

TEST(cls_reg, first_descriptor_of_a_native_type_wins)
{
    {
        // Lives only to the end of this block, so its destructor runs before the last check. That
        // destructor must not take out the entry of grandparent's first descriptor.
        trel::cls<grandparent> second("rfx_test::grandparent_again");
        EXPECT_EQ(&trel::cls_reg::get_cls<grandparent>(), &grandparent::kmv_class);
        EXPECT_THROW(trel::cls_reg::get_cls(trel::cls_id("rfx_test::grandparent_again")),
                     trel::exception_unknown_type);
    }
    // The ignored descriptor's destruction leaves the registry alone.
    EXPECT_EQ(&trel::cls_reg::get_cls(trel::cls_id("rfx_test::grandparent")), &grandparent::kmv_class);
}

// A class known only by its id, as the type descriptions make them.
class id_only_cls final : public trel::cls_class_base {
public:
    // Only an id is handed to the base class, no native type, which is why type() gives null and
    // described() gives true.
    explicit id_only_cls(const char* id) : cls_class_base(trel::cls_id(id)) {}
    void* create() const override { return nullptr; }
    void* create(void*) const override { return nullptr; }
};

TEST(cls_reg, descriptors_without_native_type_replace_by_id_and_remove_only_themselves)
{
    // The constructor alone registers the descriptor; no further call is needed before the lookup
    // below finds it.
    id_only_cls first("rfx_test::described");
    EXPECT_TRUE(first.described());
    EXPECT_EQ(first.type(), nullptr);
    EXPECT_EQ(&trel::cls_reg::get_cls(trel::cls_id("rfx_test::described")), &first);
    {
        id_only_cls second("rfx_test::described");
        EXPECT_EQ(&trel::cls_reg::get_cls(trel::cls_id("rfx_test::described")), &second);
        trel::cls_reg::remove(&first); // not the entry's owner: nothing happens
        EXPECT_EQ(&trel::cls_reg::get_cls(trel::cls_id("rfx_test::described")), &second);
        // Removing the replacement does not bring back the first descriptor: the lookup after this
        // block raises although first still exists.
        trel::cls_reg::remove(&second);
    }
    EXPECT_THROW(trel::cls_reg::get_cls(trel::cls_id("rfx_test::described")), trel::exception_unknown_type);
}

// Lookups by native type are remembered per thread: a type looked up before
// its descriptor is registered, while it is and after it was removed is
// answered as the registry stands each time, also when asked again and again.
struct short_lived {};

TEST(cls_reg, lookups_by_native_type_follow_descriptors_that_come_and_go)
{
    // Each round's descriptor is made where the last one was: only the
    // registry's changes tell them apart.
    const auto expect_none = [](int round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Asked three times because the first answer may be remembered: the repeats check that a
        // remembered "not found" is right too.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(trel::cls_reg::find(typeid(short_lived)), nullptr);
            EXPECT_EQ(trel::cls_reg::find_cls<short_lived>(), nullptr);
            EXPECT_THROW(trel::cls_reg::get_cls<short_lived>(), trel::exception_unknown_type);
        }
    };
    for (int round = 0; round < 3; ++round) {
        expect_none(round);
        // Construction registers the descriptor in the middle of a round, right after the type was
        // looked up and not found; that earlier answer must no longer hold.
        trel::cls<short_lived> d("rfx_test::short_lived", [](trel::cls<short_lived>&) {});
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            EXPECT_EQ(trel::cls_reg::find(typeid(short_lived)), &d);
            EXPECT_EQ(trel::cls_reg::find_cls<short_lived>(), &d);
            EXPECT_EQ(&trel::cls_reg::get_cls<short_lived>(), &d);
        }
        // Removed by hand while d still exists, so the lookups that follow test removal and not
        // destruction. The next round starts by asking again once d is gone.
        trel::cls_reg::remove(&d);
        expect_none(round);
    }
}

TEST(cls_reg, built_in_descriptors_are_made_once_on_first_lookup)
{
    // find never makes a descriptor, while get_cls<T>() does so for built-in types. This check
    // therefore holds only if nothing in the process asked for float[7] earlier; the same goes for
    // the array sizes in the tests below.
    EXPECT_EQ(trel::cls_reg::find(typeid(float[7])), nullptr);
    const auto& d = trel::cls_reg::get_cls<float[7]>();
    EXPECT_EQ(&trel::cls_reg::get_cls<float[7]>(), &d);
    EXPECT_EQ(trel::cls_reg::find(typeid(float[7])), &d);
    EXPECT_EQ(&trel::cls_reg::get_cls(trel::cls_id("A7_f")), &d);
    EXPECT_EQ(d.get_item_t(), &trel::cls_reg::get_cls<float>());
}

} // namespace
} // namespace rfx_test

namespace rfx_test {
namespace {

TEST(cls_reg, lookups_inside_an_iteration_of_the_registry)
{
    std::size_t found = 0;
    for (const auto& [id, d] : trel::cls_reg::get_classes_id()) {
        // Lookups of existing entries must work while this thread has the iteration open; a plain
        // lock taken twice would hang here.
        EXPECT_EQ(&trel::cls_reg::get_cls(id), d);
        ++found;
    }
    EXPECT_GT(found, 10u);

    // Making a descriptor needs the registry alone: refused, not a hang.
    auto view = trel::cls_reg::get_classes_ti();
    EXPECT_THROW(trel::cls_reg::get_cls<double[5]>(), std::logic_error);
    // The refused call must leave nothing half made behind, so the type is still absent from the
    // open view.
    EXPECT_EQ(view.find(std::type_index(typeid(double[5]))), view.end());
}

TEST(cls_reg, descriptor_made_after_an_iteration)
{
    { auto view = trel::cls_reg::get_classes_ti(); }
    // The view above ended with its block. Had it kept its hold on the registry, making this
    // descriptor would be refused as in the test before; a size not used there ensures that one
    // has to be made.
    EXPECT_EQ(trel::cls_reg::get_cls<double[6]>().clsid(), trel::cls_id("A6_d"));
}

} // namespace
} // namespace rfx_test
