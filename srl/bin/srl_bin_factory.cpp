/*
 * Turns a flattened field list into a tree of serializer nodes. The entry taking a cls_lin makes
 * the class node, lets the recursive overload fill its node list, and then stores the two flags
 * that come back. The recursion descends only into sequences and maps; each container collects the
 * flags of its contents in fresh locals, is completed with them, and passes up what the enclosing
 * level needs.
 */
#include "srl/bin/srl_bin_factory.h"

#include <string>

#include "rfx/descriptors/cls.h"
#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_class.h"
#include "srl/bin/nodes/srl_bin_node_map.h"
#include "srl/bin/nodes/srl_bin_node_primitive.h"
#include "srl/bin/nodes/srl_bin_node_ptr.h"
#include "srl/bin/nodes/srl_bin_node_ref.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"
#include "srl/bin/nodes/srl_bin_node_string.h"

namespace trel {

namespace {

// Appends a node the list owns from then on.
template <class N>
N* append(std::vector<srl_bin_node*>& out, std::unique_ptr<N> node)
{
    // Pushed before it is released: if push_back throws, the unique_ptr still owns the node and
    // frees it.
    out.push_back(node.get());
    return node.release();
}

cls_id field_class_id(const field& f)
{
    // The descriptor's id wins over the description's; a field with neither gets a default cls_id.
    if (f.cls())
        return f.cls()->clsid();
    return f.description() ? f.description()->id() : cls_id();
}

} // namespace

std::unique_ptr<srl_bin_node_class> srl_bin_factory::create(const cls_lin& lin)
{
    std::unique_ptr<srl_bin_node_class> s;
    // Without a description cls() is dereferenced, so lin must have at least one of the two.
    if (lin.description())
        s = std::make_unique<srl_bin_node_class>(*lin.description());
    else
        s = std::make_unique<srl_bin_node_class>(*lin.cls(), true);
    bool dynamic = false;
    bool has_pointers = false;
    create(s.get(), s->nodes(), lin.fields(), dynamic, has_pointers);
    s->nodes_have_static_size(!dynamic);
    s->nodes_have_pointers(has_pointers);
    s->calc_class_hash();
    if (!lin.description())
        s->init_delegates();
    return s;
}

void srl_bin_factory::create(srl_bin_node* parent, std::vector<srl_bin_node*>& out, const field_list& fields,
                             bool& dynamic, bool& has_pointers)
{
    for (const auto& fp : fields) {
        const field* f = fp.get();
        if (f->is_sequence()) {
            auto n = std::make_unique<srl_bin_node_sequence>(parent, f);
            // Kept apart from the caller's flags: a sequence of primitives has items of static
            // size although the sequence itself is dynamic.
            bool items_dynamic = false;
            bool items_pointers = false;
            create(n.get(), n->nodes(), static_cast<const field_sequence*>(f)->fields(), items_dynamic,
                   items_pointers);
            n->items_have_static_size(!items_dynamic);
            n->items_have_pointers(items_pointers);
            n->init_delegates();
            append(out, std::move(n));
            // Dynamic whatever the items are, so items_dynamic need not be passed up;
            // items_pointers must be.
            dynamic = true;
            has_pointers = has_pointers || items_pointers;
        } else if (f->is_map()) {
            const auto* m = static_cast<const field_map*>(f);
            auto n = std::make_unique<srl_bin_node_map>(parent, f);
            // Keys and values are judged separately: a map from strings to pointers gets keys of
            // dynamic size without pointers and values of static size with pointers, and raises
            // both flags of the caller.
            bool keys_dynamic = false;
            bool keys_pointers = false;
            create(n.get(), n->key_nodes(), m->key_fields(), keys_dynamic, keys_pointers);
            n->keys_have_static_size(!keys_dynamic);
            n->keys_have_pointers(keys_pointers);
            bool values_dynamic = false;
            bool values_pointers = false;
            create(n.get(), n->value_nodes(), m->value_fields(), values_dynamic, values_pointers);
            n->values_have_static_size(!values_dynamic);
            n->values_have_pointers(values_pointers);
            n->init_delegates();
            append(out, std::move(n));
            dynamic = true;
            has_pointers = has_pointers || keys_pointers || values_pointers;
        } else if (f->is_ptr()) {
            // Leaves dynamic alone, since a pointer is stored as an id of fixed size.
            append(out, std::make_unique<srl_bin_node_ptr>(parent, f));
            has_pointers = true;
        } else if (f->is_ref()) {
            // Stored as an id; nothing to resolve.
            append(out, std::make_unique<srl_bin_node_ref>(parent, f));
        } else if (f->is_string()) {
            const cls_id id = field_class_id(*f);
            if (id == cls_reg::get_cls<std::string>().clsid())
                append(out, std::make_unique<srl_bin_node_string<std::string>>(parent, f));
            else if (id == cls_reg::get_cls<std::wstring>().clsid())
                append(out, std::make_unique<srl_bin_node_string<std::wstring>>(parent, f));
            dynamic = true;
        } else if (f->is_primitive()) {
            append(out, std::make_unique<srl_bin_node_primitive>(parent, f));
        }
    }
}

} // namespace trel
