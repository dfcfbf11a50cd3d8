/*
 * Gives a reader classes to build objects of, and a model that records by address what it built.
 * Each class describes its members to its own static kmv_class in kmv_class_init, so a new field
 * stays undescribed until it is added there too. Text of version 0 of root reaches the current
 * fields through root_history and its two converters. The raw pointers between nodes and items
 * free nothing, while those in owner do, so code that frees what recorder::made lists must first
 * leave out whatever an owner holds.
 */
#pragma once
// The classes of the XML fuzz targets: a graph of nodes and items through
// raw pointers, a root with a member of every kind and an older version
// with converters, values that nest without bound, a node that owns nodes
// and parts; and an object model that keeps every object a read made.

#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "rfx/objects/object_meta.h"
#include "rfx/descriptors/version_handler.h"
#include "srl/srl_exceptions.h"
#include "trel/rfx.h"

namespace fz {

struct node {
    virtual ~node() = default;
    std::string name;
    node* left = nullptr;
    node* right = nullptr;

    static void kmv_class_init(trel::cls<node>& c)
    {
        c.member(&node::name, "name");
        c.member(&node::left, "left");
        c.member(&node::right, "right");
    }
    static inline trel::cls<node> kmv_class{"fz::node"};
};

struct item {
    virtual ~item() = default;
    std::string label;
    int weight = 0;
    item* next = nullptr;

    static void kmv_class_init(trel::cls<item>& c)
    {
        c.member(&item::label, "label");
        c.member(&item::weight, "weight");
        c.member(&item::next, "next");
    }
    static inline trel::cls<item> kmv_class{"fz::item"};
};

// An item pointer can lead to one of these. The virtual destructor inherited from item makes the
// real class discoverable at run time and lets a delete through item* destroy the whole object.
struct special : item {
    double factor = 0;
    static void kmv_class_init(trel::cls<special>& c)
    {
        c.base<item>();
        c.member(&special::factor, "factor");
    }
    static inline trel::cls<special> kmv_class{"fz::special"};
};

// Nests without bound.
struct leaf {
    int n = 0;
    item* link = nullptr;
    // Held by value, so the depth of the tree follows the input, and destroying a leaf recurses
    // once for each level below it.
    std::vector<leaf> sub;

    static void kmv_class_init(trel::cls<leaf>& c)
    {
        c.member(&leaf::n, "n");
        c.member(&leaf::link, "link");
        c.member(&leaf::sub, "sub");
    }
    static inline trel::cls<leaf> kmv_class{"fz::leaf"};
};

// A part that refuses a negative weight once it is read.
struct part {
    virtual ~part() = default;
    int weight = 0;

    void check_read()
    {
        // Zero passes and -1 is refused. The throw comes after the weight has been stored, so the
        // part already exists when the read fails.
        if (weight < 0)
            throw trel::exception_read_failed("part with a negative weight");
    }
    static void kmv_class_init(trel::cls<part>& c)
    {
        c.member(&part::weight, "weight");
        c.set_post_internalize(&part::check_read);
    }
    static inline trel::cls<part> kmv_class{"fz::part"};
};

// Owns nodes and parts through owning pointers.
struct owner : node {
    // An owner is itself a node, so ownership can chain: if A.first is an owner B and B.first is
    // C, destroying A frees B and C as well. Only A may then be destroyed by hand.
    std::unique_ptr<node> first;
    std::unique_ptr<node> second;
    std::map<std::string, std::unique_ptr<part>> parts;

    static void kmv_class_init(trel::cls<owner>& c)
    {
        c.base<node>();
        c.member(&owner::first, "first");
        c.member(&owner::second, "second");
        c.member(&owner::parts, "parts");
    }
    static inline trel::cls<owner> kmv_class{"fz::owner"};
};

// Converters of version 0 of root; they take any text.
class count_from_text final : public trel::member_cvt_base {
public:
    // strtol never throws: "12x" gives 12, "abc" or an empty string gives 0, and a number too
    // large for long is clamped to the nearest limit.
    void convert(void* target, const void* source) const override
    {
        *static_cast<long*>(target) = std::strtol(static_cast<const std::string*>(source)->c_str(), nullptr, 10);
    }
    const trel::cls_base& target_cls() const override { return trel::cls_reg::get_cls_base<long>(); }
    const trel::cls_base& source_cls() const override { return trel::cls_reg::get_cls_base<std::string>(); }
};

// Two methods are only declared here because they need root, which is not yet complete; their
// bodies follow its definition.
class flag_to_name final : public trel::member_cvt_base {
public:
    void convert(void* target, const void* source) const override;
    const trel::cls_base& target_cls() const override;
    const trel::cls_base& source_cls() const override { return trel::cls_reg::get_cls_base<bool>(); }
};

inline const count_from_text count_cvt;
inline const flag_to_name flag_cvt;

inline trel::version_handler root_v0()
{
    trel::version_handler h;
    // The old name comes first, the current member second. Both this rename and flag_cvt write to
    // root::text.
    h.rename_member("title", "text");
    h.retype_member("count", &count_cvt);
    h.removed_member("flag", &flag_cvt);
    return h;
}
inline const trel::version_handler root_history = root_v0();

struct root : node {
    bool b = false;
    char c = 0;
    signed char sc = 0;
    unsigned char uc = 0;
    wchar_t wc = 0;
    short s = 0;
    unsigned int u = 0;
    long count = 0;
    unsigned long long ull = 0;
    float f = 0;
    double d = 0;
    long double ld = 0;
    trel::time_point t{};
    std::string text;
    std::wstring wide;
    char tag[3] = {};
    std::vector<int> numbers;
    std::list<std::wstring> texts;
    std::set<int> unique;
    std::map<std::string, item*> by_name;
    std::vector<item*> items;
    std::vector<std::vector<double>> grid;
    std::vector<leaf> leaves;
    item* first = nullptr;
    trel::obj_ref any;
    trel::ref<item> later;

    static void kmv_class_init(trel::cls<root>& c)
    {
        c.base<node>();
        c.member(&root::b, "b");
        c.member(&root::c, "c");
        c.member(&root::sc, "sc");
        c.member(&root::uc, "uc");
        c.member(&root::wc, "wc");
        c.member(&root::s, "s");
        c.member(&root::u, "u");
        c.member(&root::count, "count");
        c.member(&root::ull, "ull");
        c.member(&root::f, "f");
        c.member(&root::d, "d");
        c.member(&root::ld, "ld");
        c.member(&root::t, "t");
        c.member(&root::text, "text");
        c.member(&root::wide, "wide");
        c.member(&root::tag, "tag");
        c.member(&root::numbers, "numbers");
        c.member(&root::texts, "texts");
        c.member(&root::unique, "unique");
        c.member(&root::by_name, "by_name");
        c.member(&root::items, "items");
        c.member(&root::grid, "grid");
        c.member(&root::leaves, "leaves");
        c.member(&root::first, "first");
        c.member(&root::any, "any");
        c.member(&root::later, "later");
        c.set_version(1);
        // Registered by address, so the handler is a namespace-scope object and not a temporary.
        c.set_version_handler(0, &root_history);
    }
    static inline trel::cls<root> kmv_class{"fz::root"};
};

inline void flag_to_name::convert(void* target, const void* source) const
{
    // The target is the whole root, as target_cls says, because no flag member is left to receive
    // the value. An old true replaces the text with "flagged", false with "plain".
    static_cast<root*>(target)->text = *static_cast<const bool*>(source) ? "flagged" : "plain";
}
inline const trel::cls_base& flag_to_name::target_cls() const { return root::kmv_class; }

// Aborts instead of throwing, so no catch block in a target can mistake a broken rule for a
// refused read, and builds with NDEBUG still check.
inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Keeps every object a read made, to write it under its id and free it.
class recorder : public trel::default_object_model {
public:
    void internalized(const trel::obj_ref& r, const trel::object_meta& meta) override
    {
        // Keyed by address: a second report of the same object replaces its entry, so the object
        // is listed once, with the latest id.
        made[r.ptr()] = {r, meta.id()};
        default_object_model::internalized(r, meta);
    }
    void rmobj(const trel::obj_ref& r) override
    {
        // Erasing invalidates an iterator to this entry, so a caller that removes objects in a
        // loop must walk a copy of the map.
        made.erase(r.ptr());
        default_object_model::rmobj(r);
    }

    // Holds plain references: destroying the recorder does not destroy the objects, which stay the
    // caller's to free.
    std::map<void*, std::pair<trel::obj_ref, trel::obj_id>> made;
};

} // namespace fz
