/*
 * Gives serializer tests small types to write and read back, plus two object models to steer or
 * observe a run. A reflected class pairs a static kmv_class descriptor with a kmv_class_init hook
 * that registers its members under text names; opaque instead gets a hand-written trel::cls
 * specialization. Live counters in node and shape are static and shared by all tests in a program,
 * so a test should compare against the count it started from. The account types form one chain:
 * converters feed a version handler, which account registers for its version 0.
 */
#pragma once
// Reflected classes and object models shared by the XML serializer tests.

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rfx/descriptors/version_handler.h"
#include "rfx/objects/object_meta.h"
#include "trel/rfx.h"

namespace xt {

// A graph node that counts its live instances, so that tests see every
// object a read makes and destroys.
struct node {
    static inline int live = 0;
    node() { ++live; }
    explicit node(std::string n) : name(std::move(n)) { ++live; }
    // With copying deleted, the two constructors above are the only ways to make a node, so live
    // cannot miss one.
    node(const node&) = delete;
    node& operator=(const node&) = delete;
    // Does not delete left or right. The links may therefore form cycles or share a node, and
    // whoever holds the graph must delete every node once.
    ~node() { --live; }

    std::string name;
    node* left = nullptr;
    node* right = nullptr;

    static void kmv_class_init(trel::cls<node>& c)
    {
        c.member(&node::name, "name");
        c.member(&node::left, "left");
        c.member(&node::right, "right");
    }
    static inline trel::cls<node> kmv_class{"xt::node"};
};

// A node whose constructor gives it a target of its own.
struct seeded {
    // Default construction alone raises node::live by one. No destructor releases child, so code
    // that replaces the pointer or drops the seeded object has to deal with that node itself.
    seeded() : child(new node("seed")) {}
    node* child;

    static void kmv_class_init(trel::cls<seeded>& c) { c.member(&seeded::child, "child"); }
    static inline trel::cls<seeded> kmv_class{"xt::seeded"};
};

struct shape {
    static inline int live = 0;
    shape() { ++live; }
    shape(const shape&) = delete;
    // Virtual, so that deleting a circle through a shape pointer is well defined. It also makes
    // shape polymorphic, which lets the dynamic type be found from a shape pointer.
    virtual ~shape() { --live; }
    std::string label;

    static void kmv_class_init(trel::cls<shape>& c) { c.member(&shape::label, "label"); }
    static inline trel::cls<shape> kmv_class{"xt::shape"};
};

struct circle : shape {
    double radius = 0;

    static void kmv_class_init(trel::cls<circle>& c)
    {
        // Only radius is registered here; label is registered by shape and belongs to a circle
        // through this base link. Circles are also counted in shape::live, since shape's
        // constructor and destructor run for them.
        c.base<shape>();
        c.member(&circle::radius, "radius");
    }
    static inline trel::cls<circle> kmv_class{"xt::circle"};
};

// Unrelated to every other class here.
struct other {
    int x = 0;
    static void kmv_class_init(trel::cls<other>& c) { c.member(&other::x, "x"); }
    static inline trel::cls<other> kmv_class{"xt::other"};
};

struct holder {
    // May point to a circle, so the static type of the member can differ from the type of the
    // object.
    shape* s = nullptr;
    trel::obj_ref any;
    trel::ref<node> later;

    static void kmv_class_init(trel::cls<holder>& c)
    {
        c.member(&holder::s, "s");
        c.member(&holder::any, "any");
        c.member(&holder::later, "later");
    }
    static inline trel::cls<holder> kmv_class{"xt::holder"};
};

// Scalars start at zero or false and strings empty, so a nonzero value found after a read must
// have come from the text.
struct values {
    bool b = false;
    char c = 0;
    signed char sc = 0;
    unsigned char uc = 0;
    wchar_t wc = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned int u = 0;
    long l = 0;
    unsigned long ul = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    float f = 0;
    double d = 0;
    long double ld = 0;
    trel::time_point t{};
    std::string str;
    std::wstring wstr;

    static void kmv_class_init(trel::cls<values>& c)
    {
        c.member(&values::b, "b");
        c.member(&values::c, "c");
        c.member(&values::sc, "sc");
        c.member(&values::uc, "uc");
        c.member(&values::wc, "wc");
        c.member(&values::s, "s");
        c.member(&values::us, "us");
        c.member(&values::i, "i");
        c.member(&values::u, "u");
        c.member(&values::l, "l");
        c.member(&values::ul, "ul");
        c.member(&values::ll, "ll");
        c.member(&values::ull, "ull");
        c.member(&values::f, "f");
        c.member(&values::d, "d");
        c.member(&values::ld, "ld");
        c.member(&values::t, "t");
        c.member(&values::str, "str");
        c.member(&values::wstr, "wstr");
    }
    static inline trel::cls<values> kmv_class{"xt::values"};
};

struct bag {
    std::vector<int> numbers;
    std::list<std::string> words;
    std::set<int> unique;
    std::map<std::string, int> counts;
    char code[4] = {};
    std::vector<node*> nodes;
    std::vector<std::vector<int>> grid;
    // Ordered by address, so iteration order can differ between runs. Set elements are const: a
    // pointer cannot be corrected in place once inserted.
    std::set<node*> members;

    static void kmv_class_init(trel::cls<bag>& c)
    {
        c.member(&bag::numbers, "numbers");
        c.member(&bag::words, "words");
        c.member(&bag::unique, "unique");
        c.member(&bag::counts, "counts");
        c.member(&bag::code, "code");
        c.member(&bag::nodes, "nodes");
        c.member(&bag::grid, "grid");
        c.member(&bag::members, "members");
    }
    static inline trel::cls<bag> kmv_class{"xt::bag"};
};

// Containers that hold items before anything is read into them.
struct prefilled {
    // The initial items tell replacing from adding. In m, for instance, inserting {1, 20} would
    // leave 10 under key 1, while assigning would leave 20.
    std::vector<int> v{1, 2, 3};
    std::list<int> l{9};
    std::set<int> s{9};
    std::map<int, int> m{{1, 10}};

    static void kmv_class_init(trel::cls<prefilled>& c)
    {
        c.member(&prefilled::v, "v");
        c.member(&prefilled::l, "l");
        c.member(&prefilled::s, "s");
        c.member(&prefilled::m, "m");
    }
    static inline trel::cls<prefilled> kmv_class{"xt::prefilled"};
};

struct nothing {
    static void kmv_class_init(trel::cls<nothing>&) {}
    static inline trel::cls<nothing> kmv_class{"xt::nothing"};
};

// A type that nests without bound.
struct tree {
    // A vector of the still incomplete tree is allowed as a member. An empty kids ends the
    // recursion.
    std::vector<tree> kids;
    static void kmv_class_init(trel::cls<tree>& c) { c.member(&tree::kids, "kids"); }
    static inline trel::cls<tree> kmv_class{"xt::tree"};
};

// Version 1 of an account. Version 0 called the user "user_name", kept the
// balance as text and had an "active" flag where the status now is.
struct account;

class balance_from_text final : public trel::member_cvt_base {
public:
    // Here target is the long itself. std::stol skips leading blanks and ignores trailing text, so
    // "12abc" gives 12; it throws std::invalid_argument when there is no number and
    // std::out_of_range when it does not fit.
    void convert(void* target, const void* source) const override
    {
        *static_cast<long*>(target) = std::stol(*static_cast<const std::string*>(source));
    }
    const trel::cls_base& target_cls() const override { return trel::cls_reg::get_cls_base<long>(); }
    const trel::cls_base& source_cls() const override { return trel::cls_reg::get_cls_base<std::string>(); }
};

// Its target is the whole account, not one member, because the old flag has no member of its own
// to go to. Two bodies follow the definition of account, which they need complete.
class status_from_flag final : public trel::member_cvt_base {
public:
    void convert(void* target, const void* source) const override;
    const trel::cls_base& target_cls() const override;
    const trel::cls_base& source_cls() const override { return trel::cls_reg::get_cls_base<bool>(); }
};

// These have static lifetime because account_v0 hands their addresses to the handler kept in
// account_history.
inline const balance_from_text balance_cvt;
inline const status_from_flag status_cvt;

inline trel::version_handler account_v0()
{
    trel::version_handler h;
    h.rename_member("user_name", "user");
    h.retype_member("balance", &balance_cvt);
    h.removed_member("active", &status_cvt);
    return h;
}
inline const trel::version_handler account_history = account_v0();

struct account {
    std::string user;
    long balance = 0;
    // Differs from both texts the flag converter produces, so a test can see whether the
    // conversion ran.
    std::string status = "unknown";

    static void kmv_class_init(trel::cls<account>& c)
    {
        c.member(&account::user, "user");
        c.member(&account::balance, "balance");
        c.member(&account::status, "status");
        c.set_version(1);
        // The key 0 is the stored version the handler applies to, not the current one set above.
        c.set_version_handler(0, &account_history);
    }
    static inline trel::cls<account> kmv_class{"xt::account"};
};

inline void status_from_flag::convert(void* target, const void* source) const
{
    static_cast<account*>(target)->status = *static_cast<const bool*>(source) ? "active" : "closed";
}
inline const trel::cls_base& status_from_flag::target_cls() const { return account::kmv_class; }

// Settings of a server: what a settings file holds.
struct settings {
    std::string data_dir = "/var/lib/trel";
    int port = 7600;
    bool daemon = true;
    double timeout = 2.5;
    unsigned long cache = 1UL << 20;
    std::vector<std::string> hosts;
    std::map<std::string, int> limits;

    // Compares every member, timeout exactly, so equality after a round trip means nothing was
    // lost.
    bool operator==(const settings&) const = default;

    static void kmv_class_init(trel::cls<settings>& c)
    {
        c.member(&settings::data_dir, "data_dir");
        c.member(&settings::port, "port");
        c.member(&settings::daemon, "daemon");
        c.member(&settings::timeout, "timeout");
        c.member(&settings::cache, "cache");
        c.member(&settings::hosts, "hosts");
        c.member(&settings::limits, "limits");
    }
    static inline trel::cls<settings> kmv_class{"xt::settings"};
};

// A value of a kind that no XML handler takes.
struct opaque {
    int v = 0;
};

} // namespace xt

// Must stand in a namespace enclosing trel::cls, hence the break in xt, and before unwritable,
// whose registration of an opaque member could otherwise instantiate the primary template.
template <>
class trel::cls<xt::opaque> final : public trel::cls_base {
public:
    static constexpr bool created_on_lookup = true;
    cls() : cls_base(typeid(xt::opaque), "xt::opaque") {}
    void* create() const override { return new xt::opaque; }
    // Builds in storage the caller supplies. Such an object must not be passed to destroy, which
    // uses delete and so fits only the result of the other create.
    void* create(void* p) const override { return ::new (p) xt::opaque; }
    void destroy(void* p) const override { delete static_cast<xt::opaque*>(p); }
};

namespace xt {

// Pairs a plain int with an opaque member, so the failure comes from a member and not from the
// outer class.
struct unwritable {
    int n = 1;
    opaque o;
    static void kmv_class_init(trel::cls<unwritable>& c)
    {
        c.member(&unwritable::n, "n");
        c.member(&unwritable::o, "o");
    }
    static inline trel::cls<unwritable> kmv_class{"xt::unwritable"};
};

// Writes the objects it was given ids for under those ids, declines every
// other object; reads as the default model does.
class fixed_ids : public trel::default_object_model {
public:
    // The key must be the address of the complete object, as objectid looks up the concrete
    // reference. Assigning again replaces the id, and assigning the null id amounts to no
    // assignment.
    void assign(const void* whole, std::uint64_t id) { _ids[whole] = trel::obj_id(id); }

    const trel::object_meta* do_externalize(const trel::obj_ref& r) override
    {
        const trel::obj_id id = objectid(r);
        if (id == trel::obj_id::null())
            return nullptr;
        // One _meta serves all calls: the returned pointer stays valid as long as the model, but
        // the next accepted object overwrites the id in it.
        _meta.id(id);
        return &_meta;
    }
    trel::obj_id objectid(const trel::obj_ref& r) override
    {
        // Resolving to the concrete object lets a circle reached through a shape pointer match the
        // address given to assign. Using find keeps a query from adding an entry.
        auto it = _ids.find(r.get_concrete_ref().ptr());
        return it == _ids.end() ? trel::obj_id::null() : it->second;
    }

private:
    std::map<const void*, trel::obj_id> _ids;
    trel::object_meta _meta;
};

// Records what a read tells the model.
class recording_model : public trel::default_object_model {
public:
    void internalize_begin() override { ++begins; }
    void internalized(const trel::obj_ref& r, const trel::object_meta& meta) override
    {
        // Keyed by the address in the reference as passed, without resolving it to the concrete
        // object as fixed_ids does.
        told[r.ptr()] = meta.id();
        default_object_model::internalized(r, meta);
    }
    void rmobj(const trel::obj_ref& r) override
    {
        // Erased before the base model acts, so told keeps just the objects announced and not
        // since removed.
        told.erase(r.ptr());
        default_object_model::rmobj(r);
    }
    void internalize_complete() override
    {
        // Counted before forwarding, so the call shows even if the base model throws.
        ++completes;
        default_object_model::internalize_complete();
    }

    int begins = 0;
    int completes = 0;
    std::map<const void*, trel::obj_id> told;
};

} // namespace xt
