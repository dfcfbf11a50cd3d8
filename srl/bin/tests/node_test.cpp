// The node base, the factory's flags and application delegates.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <typeinfo>

#include "rfx/descriptors/cls_string.h"
#include "srl/bin/nodes/srl_bin_node_primitive.h"
#include "srl/bin/nodes/srl_bin_node_ptr.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl_test_support.h"
#include "test_classes.h"

namespace srltest {
namespace {


// A node with no class gives null for both pointers. Setting a class makes int_ptr hand back the
// address it was given, while a null address stays null. The item count is 1 even for empty input,
// and reading from memory returns false although eight bytes are supplied.
TEST(node, default_node)
{
    trel::srl_bin_node n;
    EXPECT_EQ(printed(n), "    \n");
    int v = 0;
    EXPECT_EQ(n.ext_ptr(&v), nullptr);
    EXPECT_EQ(n.int_ptr(&v), nullptr);
    n.cls(&trel::cls_reg::get_cls<int>());
    // Without a field, a node with a class is the value itself.
    EXPECT_EQ(n.int_ptr(&v), &v);
    EXPECT_EQ(n.ext_ptr(nullptr), nullptr);
    EXPECT_EQ(n.extract_item_count("", 0), 1u);
    EXPECT_FALSE(n.internalize_from_mem("12345678", 8, &v, 0));
}

// The text column is padded to 8 characters, then come a space and 16 columns of hex. For "ab1"
// that is "ab." and five blanks, the space, then 616231 and ten blanks; the digit shows as a dot.
// Input past eight bytes is cut, so "ij" appears in neither column.
TEST(node, format_of_bytes)
{
    trel::srl_bin_node n;
    EXPECT_EQ(n.format("ab1", 3), "ab.      616231          ");
    EXPECT_EQ(n.format("abcdefghij", 10), "abcdefgh 6162636465666768");
    EXPECT_EQ(n.format("", 0), std::string(8, ' ') + " " + std::string(16, ' '));
}

TEST(node, to_str_of_bytes)
{
    // The zero byte must neither end the output nor lose its leading zero, and 0xab, negative
    // where char is signed, must still give just two digits.
    const char b[] = {'\x00', '\x7f', '\xab'};
    std::ostringstream address;
    // The cast makes the stream print the address; a plain char pointer would be printed as text.
    address << static_cast<const void*>(b);
    EXPECT_EQ(trel::to_str(b, 3), "@" + address.str() + " 007fab");
    EXPECT_EQ(trel::to_str(b, 0), "@" + address.str() + " ");
}

TEST(node, ptr_and_primitive_print)
{
    const auto& s = srl_of<target>();
    EXPECT_EQ(printed(*s.nodes()[0]), "   trel::sint32 srltest::target::v (32)\n");
    EXPECT_EQ(printed(*s.nodes()[1]), "   srltest::target* srltest::target::next (8)\n");
}

struct with_ref {
    int a = 0;
    trel::ref<target> r;
    static void kmv_class_init(trel::cls<with_ref>& c)
    {
        c.member(&with_ref::a, "a");
        c.member(&with_ref::r, "r");
    }
    static inline trel::cls<with_ref> kmv_class{"srltest::with_ref"};
};
// The pointer is only the mapped value, so the pointer flag has to come from inside the map's
// entries.
struct with_map_of_ptrs {
    std::map<int, target*> m;
    static void kmv_class_init(trel::cls<with_map_of_ptrs>& c) { c.member(&with_map_of_ptrs::m, "m"); }
    static inline trel::cls<with_map_of_ptrs> kmv_class{"srltest::with_map_of_ptrs"};
};
struct with_ptr_vector {
    std::vector<target*> v;
    static void kmv_class_init(trel::cls<with_ptr_vector>& c) { c.member(&with_ptr_vector::v, "v"); }
    static inline trel::cls<with_ptr_vector> kmv_class{"srltest::with_ptr_vector"};
};

// Fixed size and holding pointers are independent: the rows cover all four combinations of the two
// flags.
TEST(factory, static_size_and_pointer_flags)
{
    struct row {
        const char* shape;
        const trel::srl_bin_node_class& srl;
        bool static_size;
        bool pointers;
    };
    for (const row& r : {row{"primitives and a reference", srl_of<with_ref>(), true, false},
                         row{"a pointer", srl_of<target>(), true, true},
                         row{"strings", srl_of<texts>(), false, false},
                         row{"a vector of pointers", srl_of<with_ptr_vector>(), false, true},
                         row{"a map to pointers", srl_of<with_map_of_ptrs>(), false, true},
                         row{"a vector of ints", srl_of<ints>(), false, false}}) {
        EXPECT_EQ(r.srl.nodes_have_static_size(), r.static_size) << r.shape;
        EXPECT_EQ(r.srl.nodes_have_pointers(), r.pointers) << r.shape;
        EXPECT_TRUE(r.srl.runtime_class()) << r.shape;
    }
    // The 12 bytes are 4 for the int and 8 for the reference.
    EXPECT_NE(printed(srl_of<with_ref>()).find(" static size:   yes, 12\n have pointers: no\n"), std::string::npos);
    // Casting to a reference throws if the node is no sequence, so the checks below never run on a
    // null pointer. They concern single items: each has a fixed size although the vector as a
    // whole does not.
    const auto& v = dynamic_cast<const trel::srl_bin_node_sequence&>(*srl_of<with_ptr_vector>().nodes()[0]);
    EXPECT_TRUE(v.items_have_static_size());
    EXPECT_TRUE(v.items_have_pointers());
}

// A string type that is neither of the two the binary form knows.
class other_string final : public trel::cls_string_base {
public:
    other_string() : cls_string_base(typeid(std::u16string), "srltest::u16string") {}
    // This counts char16_t units, not bytes.
    std::size_t get_string_size(const void* s) const override { return static_cast<const std::u16string*>(s)->size(); }
    void* create() const override { return new std::u16string(); }
    void* create(void* p) const override { return ::new (p) std::u16string(); }
};

TEST(factory, string_of_another_class_yields_no_node_but_varies_in_size)
{
    // Never deleted, so the raw pointer given to the field stays valid for the rest of the
    // program.
    static other_string* desc = new other_string();
    trel::field_list fields;
    fields.push_back(std::make_unique<trel::field_string>(trel::field_name("srltest::x::s"), desc, 0));
    std::vector<trel::srl_bin_node*> out;
    // Both flags start false, so the true expected for dynamic must have been set by create(),
    // even though the field adds no node.
    bool dynamic = false;
    bool pointers = false;
    trel::srl_bin_factory::create(nullptr, out, fields, dynamic, pointers);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(dynamic);
    EXPECT_FALSE(pointers);
}

// Delegates that count what is done to them.
struct counts {
    int made = 0;
    int inits = 0;
    int destroyed = 0;
};

// The size reported, the bytes written and the bytes read must agree on three, whatever the vector
// holds.
class counting_rw final : public trel::srl_bin_node_delegate_rw {
public:
    counting_rw(const trel::srl_bin_node* n, counts& c) : srl_bin_node_delegate_rw(n), _c(c) { ++_c.made; }
    ~counting_rw() override { ++_c.destroyed; }
    void init() override { ++_c.inits; }
    trel::object_size storage_size(const void*) const override { return 3; }
    void write(trel::srl_bin_priv&, std::ostream& os, const void*) const override { os.write("DLG", 3); }
    void read(trel::srl_bin_priv& priv, std::istream& is, void* value) const override
    {
        char b[3];
        // The bytes are consumed even when value is null, which keeps the stream in step with the
        // record; only the assignment is skipped.
        priv.read(is, b, 3);
        if (value)
            static_cast<std::vector<int>*>(value)->assign(1, b[0]);
    }

private:
    // Held by reference, so the counts must outlive every delegate, whose destructor still writes
    // to them.
    counts& _c;
};

struct delegated {
    int a = 0;
    std::vector<int> v;
    static void kmv_class_init(trel::cls<delegated>& c)
    {
        c.member(&delegated::a, "a");
        c.member(&delegated::v, "v");
    }
    static inline trel::cls<delegated> kmv_class{"srltest::delegated"};
};

class sequence_delegates final : public trel::srl_bin_delegate_factory {
public:
    explicit sequence_delegates(counts& c) : _c(c) {}
    // Classes are matched by the address of their descriptor, so only delegated itself applies.
    bool applies_to(const trel::cls_class_base& cls) const override { return &cls == &delegated::kmv_class; }
    rw_ptr create_rw_delegate(trel::srl_bin_node_sequence& n) const override
    {
        return std::make_unique<counting_rw>(&n, _c);
    }

private:
    counts& _c;
};

TEST(delegates, factory_takes_over_the_nodes_of_its_classes)
{
    trel::srl_bin_reg& reg = trel::srl_bin_reg::instance();
    EXPECT_EQ(reg.get_delegate_factory(delegated::kmv_class), nullptr);
    counts c;
    sequence_delegates f(c);
    // Registration comes before the serializer is built, because the delegates are made during
    // create(). The second add must leave no duplicate: the single removal at the end has to empty
    // the lookup.
    reg.add_delegate_factory(&f);
    reg.add_delegate_factory(&f);
    EXPECT_EQ(reg.get_delegate_factory(delegated::kmv_class), &f);
    EXPECT_EQ(reg.get_delegate_factory(ints::kmv_class), nullptr);
    {
        trel::cls_lin_reg::instance().init_cls(delegated::kmv_class);
        auto s = trel::srl_bin_factory::create(trel::cls_lin_reg::instance().get_cls(delegated::kmv_class));
        // The sequence node's delegate, made once and initialised once.
        EXPECT_EQ(c.made, 1);
        EXPECT_EQ(c.inits, 1);

        delegated d;
        d.a = 4;
        d.v = {1, 2, 3};
        // Member a keeps its ordinary four bytes and the delegate adds three, hence the size of 7.
        // Written the ordinary way, the three ints would take an 8-byte count plus 12 bytes.
        EXPECT_EQ(body_of(*s, &d), le32(4) + "DLG");
        EXPECT_EQ(s->storage_size(&d).value(), 7);
        delegated back;
        read_all(*s, le32(9) + "Qxx", &back);
        EXPECT_EQ(back.a, 9);
        EXPECT_EQ(back.v, std::vector<int>{'Q'});
        // Other classes keep their own writing.
        ints i;
        i.values = {1};
        EXPECT_EQ(body_of(srl_of<ints>(), &i), le64(1) + le32(1));
    }
    // Counted after the inner scope, since the delegate is destroyed along with the serializer
    // that s owns.
    EXPECT_EQ(c.destroyed, 1);
    // The registry is shared and f is a local, so leaving it registered would leave a dangling
    // pointer behind.
    reg.remove_delegate_factory(&f);
    EXPECT_EQ(reg.get_delegate_factory(delegated::kmv_class), nullptr);
}

} // namespace
} // namespace srltest
