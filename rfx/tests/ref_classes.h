#pragma once
// Reflected classes and an object model shared by the tests of references,
// object lists, reference walks and container descriptors.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "trel/rfx.h"

namespace rfx_test {

// A persistent object that counts its destructions.
struct item {
    item() = default;
    explicit item(int v) : n(v) {}
    virtual ~item() { ++destroyed; }
    int n = 0;
    static inline int destroyed = 0;

    static void kmv_class_init(trel::cls<item>& c) { c.member(&item::n, "n"); }
    static inline trel::cls<item> kmv_class{"rfx_test::item"};
};

struct extra {
    virtual ~extra() = default;
    long e = 0;
    static void kmv_class_init(trel::cls<extra>& c) { c.member(&extra::e, "e"); }
    static inline trel::cls<extra> kmv_class{"rfx_test::extra"};
};

// Its item part does not start at the start of the object.
struct special_item : extra, item {
    int s = 0;
    static void kmv_class_init(trel::cls<special_item>& c)
    {
        c.base<extra>();
        c.base<item>();
        c.member(&special_item::s, "s");
    }
    static inline trel::cls<special_item> kmv_class{"rfx_test::special_item"};
};

// A node of an object graph: every way one object can refer to another.
struct node {
    virtual ~node() = default;
    int value = 0;
    node* next = nullptr;
    trel::ref<node> link;
    std::vector<node*> children;
    std::map<int, node*> by_key;
    std::vector<std::string> names;
    trel::obj_ref any;
    item* thing = nullptr;

    static void kmv_class_init(trel::cls<node>& c)
    {
        c.member(&node::value, "value");
        c.member(&node::next, "next");
        c.member(&node::link, "link");
        c.member(&node::children, "children");
        c.member(&node::by_key, "by_key");
        c.member(&node::names, "names");
        c.member(&node::any, "any");
        c.member(&node::thing, "thing");
    }
    static inline trel::cls<node> kmv_class{"rfx_test::node"};
};

// An object model that keeps the references listed with it and the objects
// it holds or can load, and counts what it is asked.
class test_model : public trel::object_model {
public:
    using entry = std::pair<trel::obj_id, const trel::ref_base*>;

    // Entries listed with this model. Listing an entry twice, or delisting one
    // that is not there, is counted as a fault.
    std::multiset<entry> listed;
    int double_lists = 0;
    int unknown_delists = 0;

    std::map<trel::obj_id, trel::obj_ref> in_memory;
    std::map<trel::obj_id, trel::obj_ref> loadable;
    int finds = 0;
    int requests = 0;

    std::set<void*> visited;

    bool post_intl(void* p) override { return visited.insert(p).second; }

    void ref_list(const trel::obj_id& id, trel::ref_base* r) override
    {
        if (listed.count({id, r}))
            ++double_lists;
        listed.insert({id, r});
    }
    void ref_delist(const trel::obj_id& id, trel::ref_base* r) override
    {
        auto it = listed.find({id, r});
        if (it == listed.end())
            ++unknown_delists;
        else
            listed.erase(it);
    }
    std::size_t count(const trel::obj_id& id, const trel::ref_base* r) const { return listed.count({id, r}); }
    std::size_t count(const trel::obj_id& id) const
    {
        std::size_t n = 0;
        for (const auto& e : listed)
            n += e.first == id;
        return n;
    }

    trel::obj_ref find(const trel::obj_id& id) override
    {
        ++finds;
        auto it = in_memory.find(id);
        return it == in_memory.end() ? trel::obj_ref::null() : it->second;
    }

    // Loading moves the object into memory and updates the references
    // listed under its id.
    trel::obj_ref request(trel::obj_ref& expected, const trel::obj_id& id) override
    {
        ++requests;
        auto it = loadable.find(id);
        if (it == loadable.end())
            return expected;
        in_memory[id] = it->second;
        expected = it->second;
        std::vector<trel::ref_base*> refs;
        for (const auto& [lid, r] : listed)
            if (lid == id)
                refs.push_back(const_cast<trel::ref_base*>(r));
        for (trel::ref_base* r : refs)
            r->update_ref(it->second);
        return expected;
    }

    trel::obj_id objectid(const trel::obj_ref& r) override { return trel::objectid(r); }
};

inline trel::obj_ref ref_of(item& i) { return trel::obj_ref(item::kmv_class, &i); }
inline trel::obj_ref ref_of(node& n) { return trel::obj_ref(node::kmv_class, &n); }

} // namespace rfx_test
