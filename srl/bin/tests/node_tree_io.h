#pragma once
// Serializer trees as they travel: every node a record of its own class,
// children referred to by id. Writing gives the records; reading makes a
// node of each record's class, reads its body with that class's serializer
// and fills the child pointers from the ids, as the graph reader will.

#include <cstdint>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "srl/bin/nodes/srl_bin_node.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl_test_support.h"

namespace srltest {

struct node_record {
    std::string cls;
    std::uint64_t id;
    std::string body;
};

// Every node reachable from n, n first.
inline void collect(trel::srl_bin_node* n, std::vector<trel::srl_bin_node*>& all)
{
    all.push_back(n);
    for (trel::srl_bin_node* c : n->child_nodes())
        collect(c, all);
}

inline std::vector<node_record> write_tree(const trel::srl_bin_node_class& root)
{
    std::vector<trel::srl_bin_node*> all;
    collect(const_cast<trel::srl_bin_node_class*>(&root), all);
    id_model model;
    for (trel::srl_bin_node* n : all)
        model.objectid(trel::obj_ref(trel::srl_bin_node::kmv_class, n));
    std::vector<node_record> records;
    for (trel::srl_bin_node* n : all) {
        const trel::cls_base& c = trel::cls_reg::get_cls(typeid(*n));
        records.push_back({c.clsid().text(), model.objectid(trel::obj_ref(trel::srl_bin_node::kmv_class, n)).value(),
                           body_of(srl_of(c), dynamic_cast<const void*>(n), &model)});
    }
    return records;
}

// The nodes read, in record order; a record of a class that is no node
// gives null. Unresolved children stay null. The caller owns every node:
// release_nodes() on each, then delete each, frees them whatever the shape.
inline std::vector<trel::srl_bin_node*> read_tree(const std::vector<node_record>& records)
{
    std::vector<trel::srl_bin_node*> nodes;
    trel::srl_bin_priv priv;
    priv.throw_on_unresolved(false);
    for (const node_record& r : records) {
        const trel::cls_base& c = trel::cls_reg::get_cls(trel::cls_id(r.cls));
        void* object = c.create();
        auto* node = static_cast<trel::srl_bin_node*>(c.cast_up_base(trel::srl_bin_node::kmv_class, object));
        nodes.push_back(node);
        priv.add_object_read(trel::obj_id(r.id), trel::obj_ref(c, object));
        read_body(srl_of(c), r.body, object, priv);
    }
    priv.resolve_int_ptrs();
    priv.run_int_post_hooks();
    return nodes;
}

inline void free_nodes(const std::vector<trel::srl_bin_node*>& nodes)
{
    for (trel::srl_bin_node* n : nodes)
        if (n)
            n->release_nodes();
    for (trel::srl_bin_node* n : nodes)
        delete n;
}

// A tree read back owns its nodes through its root.
inline std::unique_ptr<trel::srl_bin_node_class> round_trip(const trel::srl_bin_node_class& s)
{
    auto nodes = read_tree(write_tree(s));
    return std::unique_ptr<trel::srl_bin_node_class>(dynamic_cast<trel::srl_bin_node_class*>(nodes.front()));
}

} // namespace srltest
