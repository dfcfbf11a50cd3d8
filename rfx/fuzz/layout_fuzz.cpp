// Layouts are built from descriptions that arrive from peers and backup
// files: bases, members, items, keys and values that nobody describes,
// classes that contain themselves, any mix of kinds. Building must either
// give a complete tree or fail with exception_layout_failed; a built tree's
// run-time objects must take any navigation, resizing and setter without
// failing, walk into a format with balanced events, and copy to and from a
// compiled class with only the errors the copies name.
//
// Input: a few descriptions, each chosen by one byte and made of words of a
// small vocabulary (so that descriptions refer to each other), then a root
// class and a sequence of operations on its run-time object.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "rfx/fuzz/description_input.h"
#include "trel/rfx.h"

namespace fz {

struct B {
    int n = 0;
    std::string s;
    static void kmv_class_init(trel::cls<B>& c)
    {
        c.member(&B::n, "n");
        c.member(&B::s, "s");
    }
    static inline trel::cls<B> kmv_class{"app::B"};
};

struct A {
    int a = 0;
    std::string b;
    std::vector<B> v;
    std::map<std::string, int> m;
    double c = 0;
    B* p = nullptr;
    static void kmv_class_init(trel::cls<A>& c)
    {
        c.member(&A::a, "a");
        c.member(&A::b, "b");
        c.member(&A::v, "v");
        c.member(&A::m, "m");
        c.member(&A::c, "c");
        c.member(&A::p, "p");
    }
    static inline trel::cls<A> kmv_class{"app::A"};
};

} // namespace fz

namespace layout_fuzz {

using namespace trel;

constexpr std::string_view type_words[] = {
    "app::A",        "app::B",        "app::C",
    "trel::sint32",  "trel::string",  "trel::double",
    "trel::uint8",   "trel::bool",    "trel::wstring",
    "trel::ldouble", "trel::time_point", "trel::sequence<app::B>",
    "trel::map<trel::string, app::C>", "app::B*", "trel::ref<app::C>",
    "app::Missing",  "trel::sequence<trel::sint32>", "trel::map<trel::string, trel::sint32>",
};
constexpr std::string_view name_words[] = {"a", "b", "c", "v", "m", "p", "n", "s", "app::B::n", "v.n", ""};

// Descriptions of the words above.
class input : public fuzzing::description_input {
public:
    input(const std::uint8_t* data, std::size_t size) : description_input(data, size, type_words, name_words) {}
};

[[noreturn]] void broken(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "layouts: %s %s\n", what, detail.c_str());
    std::abort();
}

// Checks that every end event closes the begin event it belongs to.
class balance_format final : public format {
public:
    void object_begin(const type_desc&, obj_id, bool) override { open('o'); }
    void object_end(const type_desc&) override { close('o'); }
    void baseclasses_begin() override { open('B'); }
    void baseclass_begin(const type_desc&) override { open('b'); }
    void baseclass_end(const type_desc&, bool) override { close('b'); }
    void baseclasses_end(bool) override { close('B'); }
    void classmembers_begin() override { open('M'); }
    void classmember_begin(const class_member&) override { open('m'); }
    void classmember_end(const class_member&, bool) override { close('m'); }
    void classmembers_end() override { close('M'); }
    void class_begin(const type_desc&) override { open('c'); }
    void class_end() override { close('c'); }
    void sequence_begin(const type_desc_sequence&, int) override { open('S'); }
    void seqitem_begin(int) override { open('s'); }
    void seqitem_end(int, bool) override { close('s'); }
    void sequence_end(int) override { close('S'); }
    void map_begin(const type_desc_map&, int) override { open('P'); }
    void mapitem_begin(int) override { open('i'); }
    void mapkey_begin() override { open('k'); }
    void mapkey_end() override { close('k'); }
    void mapvalue_begin() override { open('v'); }
    void mapvalue_end() override { close('v'); }
    void mapitem_end(int, bool) override { close('i'); }
    void map_end(int) override { close('P'); }
    void pointer_begin() override { open('p'); }
    void pointer_end() override { close('p'); }
    void smartref_begin() override { open('r'); }
    void smartref_end() override { close('r'); }
    void value(obj_id) override { leaf(); }
    void value(const std::string&) override { leaf(); }
    void value(const std::wstring&) override { leaf(); }
#define TREL_FORMAT_VALUE(T) \
    void value(T) override { leaf(); }
    TREL_PRIMITIVE_TYPES(TREL_FORMAT_VALUE)
#undef TREL_FORMAT_VALUE

    bool done() const { return _open.empty() && _objects == 1; }

private:
    void open(char k)
    {
        if (k == 'o')
            ++_objects;
        _open.push_back(k);
    }
    void close(char k)
    {
        if (_open.empty() || _open.back() != k)
            broken("unbalanced format events", std::string(1, k));
        _open.pop_back();
    }
    void leaf()
    {
        if (_open.empty())
            broken("a value outside the object");
    }

    std::string _open;
    int _objects = 0;
};

// The cursor reached by a few navigation steps from the root.
internalized_instance::accessor navigate(input& in, const internalized_instance& rt)
{
    internalized_instance::accessor a = *rt;
    for (int n = in.byte() % 4; n > 0; --n) {
        switch (in.byte() % 4) {
        case 0:
            a = a[field_name(in.name())];
            break;
        case 1:
            a = a[in.byte() % 6];
            break;
        case 2:
            a = a.key(in.byte() % 6);
            break;
        default:
            a = a.value(in.byte() % 6);
            break;
        }
    }
    return a;
}

void operate(input& in, internalized_instance& rt, internalized_instance& other)
{
    const internalized_instance::accessor a = navigate(in, rt);
    const ext_node* n = a.node();
    const internalized_object& h = a.handle();
    switch (in.byte() % 10) {
    case 0:
        a.resize(in.byte() % 8);
        break;
    case 1:
        if (n)
            n->set_long(h, "7", static_cast<long>(static_cast<std::int8_t>(in.byte())) * 1000003L);
        break;
    case 2:
        if (n)
            n->set_double(h, "x", static_cast<long double>(static_cast<std::int8_t>(in.byte())) * 1e17L);
        break;
    case 3:
        if (n)
            n->set_string(h, in.name());
        break;
    case 4:
        if (n) {
            n->set_true(h, "true");
            n->set_null(h, "null");
            n->unset(h);
        }
        break;
    case 5: {
        balance_format f;
        rt.output(f);
        if (!f.done())
            broken("object walk not closed");
        break;
    }
    case 6:
        rt.swap(other);
        break;
    case 7: {
        fz::A target;
        target.v.resize(in.byte() % 3);
        try {
            a.extract_into(obj_ref(fz::A::kmv_class, &target));
        } catch (const std::runtime_error&) {
            // A run-time class that does not fit the compiled one.
        }
        break;
    }
    case 8: {
        fz::A source;
        source.a = in.byte();
        source.b = in.name();
        source.v.resize(in.byte() % 4);
        source.m["k"] = 3;
        try {
            a.extract_from(obj_ref(fz::A::kmv_class, &source));
        } catch (const std::runtime_error&) {
            // Pointers are not copied.
        }
        break;
    }
    default: {
        std::ostringstream os;
        rt.node()->print_layout(format_cue(0), os);
        break;
    }
    }
}

} // namespace layout_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace layout_fuzz;
    static const bool initialised = [] {
        trel::init();
        return true;
    }();
    (void)initialised;

    input in(data, size);
    type_desc_set set;
    for (int n = in.byte() % 8; n > 0 && !in.empty(); --n)
        fuzzing::add_description(in, set);
    const type_desc_class* root = set.find_class(in.type());
    if (!root)
        return 0;

    std::unique_ptr<ext_node_object> layout;
    try {
        layout.reset(root->create_ext_node(set));
    } catch (const exception_layout_failed&) {
        return 0;
    }
    if (!layout)
        broken("no layout and no error");

    internalized_instance rt(layout.get(), obj_id(1), obj_version(0));
    internalized_instance other(layout.get(), obj_id(2), obj_version(0));
    if (rt.size() != layout->layout_size())
        broken("buffer size");
    for (int ops = 0; ops < 64 && !in.empty(); ++ops)
        operate(in, rt, other);
    balance_format f;
    rt.output(f);
    if (!f.done())
        broken("object walk not closed");
    return 0;
}
