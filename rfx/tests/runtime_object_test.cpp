// Run-time objects: the buffer of a new instance, run-time item containers,
// navigation that never fails, swapping and moving instances.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "rfx/tests/rt_helpers.h"

namespace {

using namespace rt_test;
using trel::internalized_instance;
using trel::internalized_object;
using trel::type_desc_set;

// The descriptions shared by the tests below. Small members stand before aligned ones to create
// gaps, t::Empty gives an object without storage, and t::Holder nests a sequence in a class in a
// sequence, so that creating and destroying has to work on several levels.
type_desc_set object_set()
{
    type_desc_set s;
    add_class(s, "t::CharInt", {}, {{"c", "trel::uint8"}, {"i", "trel::sint32"}});
    add_class(s, "t::Slots", {},
              {{"c", "trel::uint8"}, {"ld", "trel::ldouble"}, {"s", "trel::string"}, {"i", "trel::sint32"}});
    add_class(s, "t::Empty", {}, {});
    add_sequence(s, "trel::sequence<trel::string>", "trel::string");
    add_map(s, "trel::map<trel::sint32, trel::string>", "trel::sint32", "trel::string");
    add_class(s, "t::Inner", {}, {{"n", "trel::sint32"}, {"names", "trel::sequence<trel::string>"}});
    add_sequence(s, "trel::sequence<t::Inner>", "t::Inner");
    s.add(std::make_unique<trel::type_desc_pointer>("t::Inner*", "t::Inner"));
    add_class(s, "t::Holder", {},
              {{"items", "trel::sequence<t::Inner>"},
               {"byid", "trel::map<trel::sint32, trel::string>"},
               {"in", "t::Inner"},
               {"p", "t::Inner*"},
               {"x", "trel::sint32"}});
    return s;
}

// Passes the number as text and as a value, so both arguments of the node's method agree.
void set_long(const internalized_instance::accessor& a, long v) { a.node()->set_long(a.handle(), std::to_string(v), v); }
void set_text(const internalized_instance::accessor& a, const std::string& v) { a.node()->set_string(a.handle(), v); }

// Reads one value as a T, which has to match the node's type. The accessor needs a node, so it
// must not be the result of a lookup that found nothing.
template <class T>
T rt_read(const internalized_instance::accessor& a)
{
    T v{};
    a.node()->copy_value(a.handle(), &v);
    return v;
}

// Checks the raw bytes of new buffers: values start as zero or empty, and the gaps between them
// keep the fill byte 0x54.
TEST(RuntimeObject, NewBufferKeepsTheFillByteWhereNoValueLies)
{
    const type_desc_set set = object_set();
    const layout_ptr char_int = layout_of(set, "t::CharInt");
    const internalized_instance a(char_int.get(), trel::obj_id(7), trel::obj_version(2));
    // One byte for c, three bytes of gap so that i starts at a multiple of 4, and four bytes for
    // i.
    ASSERT_EQ(a.size(), 8u);
    // The length is passed because the expected bytes begin with a zero, at which a plain literal
    // would end.
    EXPECT_EQ(std::string(a.data(), 8), std::string("\0\x54\x54\x54\0\0\0\0", 8));
    EXPECT_EQ(a.id(), trel::obj_id(7));
    EXPECT_EQ(a.version(), trel::obj_version(2));
    EXPECT_EQ(a.node(), char_int.get());

    // c at 0, the long double at 16 (its last 6 bytes untouched), the string
    // at 32, the int at 64.
    const layout_ptr slots = layout_of(set, "t::Slots");
    const internalized_instance b(slots.get(), trel::obj_id(1), trel::obj_version(0));
    // The int at 64 takes 4 bytes and the buffer ends right there; the size is not rounded up to
    // the alignment of the long double, which would give 80.
    ASSERT_EQ(b.size(), 68u);
    const std::string bytes(b.data(), b.size());
    EXPECT_EQ(bytes.substr(0, 1), std::string(1, '\0'));
    EXPECT_EQ(bytes.substr(1, 15), std::string(15, '\x54'));
    EXPECT_EQ(bytes.substr(16, 10), std::string(10, '\0'));
    EXPECT_EQ(bytes.substr(26, 6), std::string(6, '\x54'));
    EXPECT_EQ(bytes.substr(64, 4), std::string(4, '\0'));
    // The bytes of the string object are its private business, so it is checked by value.
    EXPECT_EQ(rt_read<std::string>(b["s"]), "");

    const layout_ptr empty = layout_of(set, "t::Empty");
    const internalized_instance c(empty.get(), trel::obj_id(1), trel::obj_version(0));
    EXPECT_EQ(c.size(), 0u);
    // No bytes, hence null, but there is a layout. The walk follows the layout and not the buffer,
    // so output still reports the object.
    EXPECT_TRUE(c.isnull());
    recording_format f;
    c.output(f);
    EXPECT_EQ(f.events.size(), 2u);

    const internalized_instance none;
    EXPECT_TRUE(none.isnull());
    EXPECT_EQ(none.node(), nullptr);
    // Without a layout there is nothing to walk, and output throws instead of reporting an empty
    // object.
    EXPECT_THROW(none.output(f), std::logic_error);
}

// Looking up something that does not exist yields an accessor that refers to nothing, and all
// further calls on it are harmless. This lets a chain of lookups run without a check after each
// step.
TEST(RuntimeObject, NavigationToNothingNeverFails)
{
    const type_desc_set set = object_set();
    const layout_ptr layout = layout_of(set, "t::Holder");
    const internalized_instance h(layout.get(), trel::obj_id(1), trel::obj_version(0));
    // These sizes set the bounds for the rows below: index 2 of "items" and key 1 of "byid" are
    // the first ones past the end. The instance is const, but the values reached through its
    // accessors can still be changed.
    h["items"].resize(2);
    h["byid"].resize(1);

    struct row {
        const char* name;
        internalized_instance::accessor a;
        // Tells two kinds of nothing apart. Past the end of a container the item's type is known,
        // so there is a node without data; after an unknown name or an operation that does not
        // suit the type there is no node either.
        bool has_node;
    };
    // Among the rows is the largest 64-bit index. A bounds check that adds 1 to the index would
    // wrap to 0 and let it through.
    const std::vector<row> rows = {
        {"unknown member", h["nope"], false},
        {"member of nothing", h["nope"]["x"], false},
        {"index of nothing", h["nope"][0], false},
        {"index past the end", h["items"][2], true},
        {"member of an item past the end", h["items"][2]["n"], true},
        {"index far past the end", h["items"][~std::uint64_t(0)], true},
        {"name on a sequence", h["items"]["n"], false},
        {"index on a class", h["in"][0], false},
        {"index on a map", h["byid"][0], false},
        {"key on a sequence", h["items"].key(0), false},
        {"value on a leaf", h["x"].value(0), false},
        {"key past the end", h["byid"].key(1), true},
        {"value past the end", h["byid"].value(5), true},
        {"index on a pointer", h["p"][0], false},
        {"empty accessor", internalized_instance::accessor(), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.a.node() != nullptr, r.has_node);
        EXPECT_FALSE(r.a.refers());
        EXPECT_EQ(r.a.ptr(), nullptr);
        EXPECT_EQ(r.a.size(), 0u);
        // Resizing nothing has no effect, and the size stays 0 afterwards.
        r.a.resize(4);
        EXPECT_EQ(r.a.size(), 0u);
        EXPECT_FALSE(r.a[0].refers());
        EXPECT_FALSE(r.a["n"].refers());
        EXPECT_FALSE(r.a.key(0).refers());
        EXPECT_FALSE(r.a.value(0).refers());
        // Copies into or out of nothing copy nothing.
        int v = 5;
        r.a.extract_into(trel::obj_ref(trel::cls_reg::get_cls<int>(), &v));
        r.a.extract_from(trel::obj_ref(trel::cls_reg::get_cls<int>(), &v));
        EXPECT_EQ(v, 5);
    }
    // The real ones are still there.
    EXPECT_EQ(h["items"].size(), 2u);
    // Confirms that the calls on missing items did not disturb the existing ones.
    EXPECT_TRUE(h["items"][1]["n"].refers());
    EXPECT_TRUE(h["byid"].value(0).refers());
}

// Resizes run-time containers through accessors and checks that the items that remain keep both
// their values and their addresses.
TEST(RuntimeObject, SequencesAndMapsGrowAndShrinkThroughTheAccessor)
{
    const type_desc_set set = object_set();
    const layout_ptr layout = layout_of(set, "t::Holder");
    internalized_instance h(layout.get(), trel::obj_id(1), trel::obj_version(0));
    // The accessor refers to the member and not to its items, so it stays usable across the
    // resizes below.
    const auto items = h["items"];
    items.resize(3);
    ASSERT_EQ(items.size(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rt_read<int>(items[i]["n"]), 0);
        set_long(items[i]["n"], static_cast<long>(i + 1));
        // Item i gets i + 1 names, of which the last is set. Item 1 therefore has two names, an
        // empty one and "name1".
        items[i]["names"].resize(i + 1);
        set_text(items[i]["names"][i], "name" + std::to_string(i));
    }
    const char* second = items[1].ptr();
    items.resize(2);
    // Shrinking destroys the third item and does not move the others.
    EXPECT_EQ(items[1].ptr(), second);
    EXPECT_EQ(rt_read<int>(items[1]["n"]), 2);
    EXPECT_EQ(rt_read<std::string>(items[1]["names"][1]), "name1");

    const auto byid = h["byid"];
    byid.resize(3);
    // No key has been set, and there are still three entries: the run-time map counts entries by
    // position and does not merge equal keys.
    EXPECT_EQ(byid.size(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(byid.key(i).refers());
        EXPECT_EQ(rt_read<std::string>(byid.value(i)), "");
    }
    set_text(byid.value(2), "a text long enough to live on the heap, not inside the string");
    byid.resize(0);
    EXPECT_EQ(byid.size(), 0u);
    EXPECT_FALSE(byid.key(0).refers());
    // The instance destroys whatever is left (checked by the leak checker).
    h["in"]["names"].resize(1);
    set_text(h["in"]["names"][0], "another text long enough to live on the heap, not inside");
}

// Compares event recordings taken before and after an instance changes hands. They contain the
// layout's class id, the object id and the values; the version is not among the events and is
// checked on its own.
TEST(RuntimeObject, SwapAndMoveCarryLayoutIdVersionAndValues)
{
    const type_desc_set set = object_set();
    // Both layouts are declared before the instances and so outlive them. This matters because
    // after the swap each instance destroys its values through the layout it received.
    const layout_ptr holder = layout_of(set, "t::Holder");
    const layout_ptr char_int = layout_of(set, "t::CharInt");
    internalized_instance a(holder.get(), trel::obj_id(1), trel::obj_version(1));
    internalized_instance b(char_int.get(), trel::obj_id(2), trel::obj_version(2));
    set_long(a["x"], 11);
    a["items"].resize(1);
    a["in"]["names"].resize(1);
    set_text(a["in"]["names"][0], "kept across swap and move, long enough for the heap");
    set_long(b["i"], 22);

    recording_format before_a;
    a.output(before_a);
    recording_format before_b;
    b.output(before_b);

    a.swap(b);
    EXPECT_EQ(a.id(), trel::obj_id(2));
    EXPECT_EQ(b.version(), trel::obj_version(1));
    EXPECT_EQ(a.node(), char_int.get());
    // c lies at offset 0, so its address has to be the start of the buffer that a now owns. A
    // lookup still tied to the old buffer would show here.
    EXPECT_EQ(a["c"].ptr(), a.data());
    recording_format after_a;
    a.output(after_a);
    recording_format after_b;
    b.output(after_b);
    EXPECT_EQ(after_a.events, before_b.events);
    EXPECT_EQ(after_b.events, before_a.events);

    internalized_instance moved(std::move(b));
    EXPECT_EQ(b.node(), nullptr);
    EXPECT_TRUE(b.isnull());
    EXPECT_EQ(b.size(), 0u);
    recording_format after_move;
    moved.output(after_move);
    EXPECT_EQ(after_move.events, before_a.events);

    // Moving into an instance with values destroys those values.
    a = std::move(moved);
    EXPECT_EQ(a.id(), trel::obj_id(1));
    EXPECT_EQ(rt_read<int>(a["x"]), 11);

    // A new layout for an instance with values: the old ones are destroyed.
    a.alloc(char_int.get(), trel::obj_id(9), trel::obj_version(9));
    EXPECT_EQ(a.size(), 8u);
    // Zero again, so the new buffer starts afresh and nothing of the Holder values shows through.
    EXPECT_EQ(rt_read<int>(a["i"]), 0);
}

// An item node that records what the container does to its items.
class recording_node final : public trel::ext_node {
public:
    // The base is given the description of trel::sint32 whatever the size, while layout_size()
    // reports the size passed in. The log is held by reference and has to outlive the node.
    explicit recording_node(std::uint64_t size, std::vector<std::string>& log)
        : ext_node(nullptr, trel::type_desc_set::primitive_types().find("trel::sint32")), _size(size), _log(log)
    {
    }
    std::uint64_t layout_size() const override { return _size; }
    void output(trel::format&, const internalized_object&) const override {}
    // Logs whether the block arrives filled with zeros, then writes a running number into its
    // first byte, by which destroy() can name the item. Items are thus numbered from 1 in order of
    // creation, and the count goes on after items are destroyed.
    void init(const internalized_object& o) const override
    {
        bool zero = true;
        for (std::uint64_t i = 0; i < _size; ++i)
            zero = zero && o.data()[i] == 0;
        _log.push_back(zero ? "init" : "init on dirty block");
        // o is const, so the byte is written through a copy. The copy refers to the same memory,
        // which is why destroy() finds the number again. A block of size 0 is null and gets no
        // number.
        internalized_object block = o;
        if (!block.isnull())
            block.data()[0] = static_cast<char>(++_count);
    }
    void destroy(const internalized_object& o) const override
    {
        _log.push_back(o.isnull() ? "destroy" : fmt::format("destroy {}", int(o.data()[0])));
    }

private:
    std::uint64_t _size;
    std::vector<std::string>& _log;
    mutable int _count = 0;
};

// Uses the log to show how often and in which order the container calls init and destroy, and that
// items stay where they are when it grows or shrinks.
TEST(RuntimeObject, ItemContainersInitialiseAndDestroyEveryItemOnce)
{
    std::vector<std::string> log;
    const recording_node node(4, log);
    trel::type_desc_sequence::container c(&node);

    EXPECT_FALSE(c.pop_back());
    EXPECT_EQ(c.item(0), nullptr);
    char* first = c.push_back();
    ASSERT_NE(first, nullptr);
    c.resize(3);
    EXPECT_EQ(log, (std::vector<std::string>{"init", "init", "init"}));
    EXPECT_EQ(c.item(0), first);
    EXPECT_EQ(c.item(3), nullptr);
    // Resizing to the current size neither creates nor destroys anything.
    c.resize(3);
    EXPECT_EQ(log.size(), 3u);

    // Shrinking destroys from the last; clearing from the first.
    log.clear();
    c.resize(1);
    EXPECT_EQ(log, (std::vector<std::string>{"destroy 3", "destroy 2"}));
    EXPECT_EQ(c.item(0), first);
    // The two new items get the numbers 4 and 5, because the node's count goes on from 3. Clearing
    // then destroys 1, 4 and 5 in that order.
    c.resize(3);
    log.clear();
    c.clear();
    EXPECT_EQ(log, (std::vector<std::string>{"destroy 1", "destroy 4", "destroy 5"}));
    EXPECT_EQ(c.size(), 0u);

    // Items of size 0 have no storage, but are counted.
    std::vector<std::string> empty_log;
    const recording_node empty(0, empty_log);
    trel::type_desc_sequence::container e(&empty);
    // For items of size 0 a null result does not mean failure; the item exists and is counted, and
    // init and destroy are still called for it.
    EXPECT_EQ(e.push_back(), nullptr);
    EXPECT_EQ(e.size(), 1u);
    EXPECT_EQ(e.item(0), nullptr);
    e.clear();
    EXPECT_EQ(empty_log, (std::vector<std::string>{"init", "destroy"}));

    // A map keeps keys and values apart.
    std::vector<std::string> keys_log;
    std::vector<std::string> values_log;
    const recording_node key(8, keys_log);
    const recording_node value(2, values_log);
    trel::type_desc_map::container m(&key, &value);
    // Adding a key does not add a value. Whoever works on the two containers directly has to keep
    // them the same length.
    m.keys().push_back();
    EXPECT_EQ(m.keys().size(), 1u);
    EXPECT_EQ(m.values().size(), 0u);
    m.keys().clear();
    m.values().clear();
}

} // namespace

namespace {

// The run-time instance type has a descriptor of its own, found by name. With it a std::vector of
// instances can be described like any other container.
TEST(RuntimeObject, RunTimeObjectsAreReflectedSoContainersOfThemCanBeDescribed)
{
    const trel::cls_base& instance = trel::cls_reg::get_cls("trel::internalized_instance");
    // The cast to a reference throws if the descriptor is not one of a class, which ends the test
    // here.
    const auto& cls = dynamic_cast<const trel::cls_class_base&>(instance);
    ASSERT_EQ(cls.get_bases().size(), 1u);
    EXPECT_EQ(cls.get_bases()[0]->clsid().text(), "trel::internalized_object");
    EXPECT_TRUE(cls.get_members().empty());
    EXPECT_EQ(trel::cls_reg::get_cls<std::vector<internalized_instance>>().clsid().text(),
              "std::vector<trel::internalized_instance >");

    // The descriptor can create an instance that has no layout yet, the same state as a
    // default-constructed one; the matching destroy() releases it.
    void* made = instance.create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<internalized_instance*>(made)->node(), nullptr);
    instance.destroy(made);
}

// The instance borrows the layout it was made from and does not own it. The layout is declared
// first, so it is still there when the instance is destroyed.
TEST(RuntimeObject, ALayoutMakesInstancesOfItself)
{
    const type_desc_set set = object_set();
    const layout_ptr layout = layout_of(set, "t::CharInt");
    const std::unique_ptr<internalized_instance> made = layout->instantiate(trel::obj_id(3), trel::obj_version(4));
    EXPECT_EQ(made->node(), layout.get());
    EXPECT_EQ(made->id(), trel::obj_id(3));
    EXPECT_EQ(made->version(), trel::obj_version(4));
    EXPECT_EQ(made->size(), 8u);
}

// The text column shows printable characters and a dot for the rest: 41 is A, 01 a dot, 7a is z
// and ff a dot. Where char is signed, '\xff' is negative, and it still has to appear as two
// digits.
TEST(RuntimeObject, DumpStructWritesOneLineOfHexAndText)
{
    const char bytes[] = {'A', '\x01', 'z', '\xff'};
    ::testing::internal::CaptureStdout();
    trel::dump_struct("label", bytes, sizeof bytes);
    const std::string line = ::testing::internal::GetCapturedStdout();
    // The address differs from run to run, so the expected text is built from the same stream
    // formatting of the pointer.
    std::ostringstream address;
    address << static_cast<const void*>(bytes);
    EXPECT_EQ(line, "label " + address.str() + ": 41017aff  A.z.\n");
}

} // namespace
