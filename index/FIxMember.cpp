/*
 * Decides from a serializer's nodes whether a field name reaches values that can be compared. The
 * nodes found for the name are split into those whose path ends at it and those lying deeper, and
 * the deeper ones count only when the first group is empty. A single node is then judged by its
 * kind: maps are refused, a sequence is judged by its one item leaf, and the rest by the class of
 * the value. Refusals come back as results with a reason, while a name reaching several distinct
 * members raises an exception.
 */
#include "index/FIxMember.h"

#include <algorithm>
#include <vector>

#include "error/server_exceptions.h"
#include "index/FieldIndex.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/objects/obj_id.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/nodes/srl_bin_node_id.h"
#include "srl/bin/nodes/srl_bin_node_map.h"
#include "srl/bin/nodes/srl_bin_node_primitive.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"

namespace trel {

namespace {

// The leaf of an object id's number, after the member's own path.
constexpr std::string_view id_leaf = "._id";

fix_member refused(const field_name& path, std::string why)
{
    fix_member m;
    m.what = fix_member::found::refused;
    m.path = path;
    m.refusal = std::move(why);
    return m;
}

// Keeps a pointer to `value_class` without owning it, so the class must outlive the result.
fix_member values(const field_name& path, const cls_base& value_class)
{
    fix_member m;
    m.what = fix_member::found::values;
    m.path = path;
    m.value_class = &value_class;
    return m;
}

bool is_uint64(const srl_bin_node* n)
{
    return dynamic_cast<const srl_bin_node_primitive*>(n) && n->class_id().text() == "trel::uint64";
}

// True for an empty list too, as front() is then never evaluated.
bool same_paths(const std::vector<const srl_bin_node*>& nodes)
{
    return std::all_of(nodes.begin(), nodes.end(),
                       [&](const srl_bin_node* n) { return n->get_fieldname() == nodes.front()->get_fieldname(); });
}

// What a member of the named leaves holds when no leaf ends at the name:
// an object id, a fixed-size array of objects, or an object of a class.
fix_member within(const std::vector<const srl_bin_node*>& inside, const field_name& name)
{
    const std::string& first = inside.front()->get_fieldname().text();
    // With the name "owner", a lone leaf "Order::owner._id" is cut to "Order::owner", which ends
    // at the name, so the member is an object id. With the name "Order" the cut path does not end
    // there, and the search for a reason goes on below.
    if (inside.size() == 1 && is_uint64(inside.front()) && first.ends_with(id_leaf)) {
        const field_name member(first.substr(0, first.size() - id_leaf.size()));
        if (fix_ends_path(member, name))
            return values(member, cls_reg::get_cls<obj_id>());
    }
    // One repeated path is enough, because items with several members give several distinct paths,
    // each repeated once per item.
    for (std::size_t i = 0; i < inside.size(); ++i)
        for (std::size_t j = i + 1; j < inside.size(); ++j)
            if (inside[i]->get_fieldname() == inside[j]->get_fieldname())
                return refused(name, "it is a fixed-size array of objects, whose items queries and indices do "
                                     "not reach");
    // The shortest path is the class's own member (subclasses prefix
    // theirs); the first of those in text order, whatever the nodes' order.
    const auto shortest = std::min_element(inside.begin(), inside.end(), [](const auto* a, const auto* b) {
        // Comparing the text after the length makes the suggested member the same for any node
        // order: "A::b.x" comes before "A::b.y", and both before "A::b.name".
        const std::string& x = a->get_fieldname().text();
        const std::string& y = b->get_fieldname().text();
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    return refused(name, "it holds an object of a class; compare one of its members, such as " +
                             (*shortest)->get_fieldname().text());
}

// The values of one leaf of the given path.
fix_member leaf_values(const field_name& path, const srl_bin_node* value, bool item)
{
    // Pointers and references are settled before the registry is asked, since their values are
    // target ids whatever class the node names.
    if (dynamic_cast<const srl_bin_node_id*>(value))
        return values(path, cls_reg::get_cls<obj_id>());
    const cls_base& value_class = cls_reg::get_cls(value->class_id());
    const std::string its = item ? "its items are " : "its values are ";
    // Wide texts and time points are tested ahead of the general check so that each gets its own
    // reason instead of a bare class name.
    if (value_class.clsid() == cls_reg::get_cls<std::wstring>().clsid())
        return refused(path, its + "wide texts (std::wstring), which queries and indices do not compare");
    if (value_class.clsid() == cls_reg::get_cls<time_point>().clsid())
        return refused(path, its + "time points, which queries and indices do not compare");
    const bool indexable = value_class.is_primitive() || value_class.is_string() ||
                           value_class.clsid() == cls_reg::get_cls<obj_id>().clsid();
    // Both conditions must hold: a class of a suitable sort is still refused when FieldIndex does
    // not support it.
    if (!indexable || !FieldIndex::supports(value_class))
        return refused(path, its + "of " + value_class.clsid().text() + ", which queries and indices do not compare");
    return values(path, value_class);
}

} // namespace

bool fix_ends_path(const field_name& path, const field_name& name)
{
    const std::string& text = path.text();
    const std::string& part = name.text();
    if (part.empty() || !text.ends_with(part))
        return false;
    // For "Order::total" and "total", `at` is 7 and the character before it is ':', so the name
    // matches. For "otal" the character before is 't', and it does not.
    const std::size_t at = text.size() - part.size();
    return at == 0 || text[at - 1] == ':' || text[at - 1] == '.';
}

fix_member fix_resolve_member(const srl_bin_node_class& serializer, const field_name& name)
{
    std::vector<const srl_bin_node*> at, inside;
    // A member that the name ends takes precedence over leaves that merely lie under a member of
    // that name.
    for (const srl_bin_node* n : serializer.get_node(name))
        (fix_ends_path(n->get_fieldname(), name) ? at : inside).push_back(n);
    if (at.empty())
        return inside.empty() ? fix_member() : within(inside, name);
    // Two different paths cannot be told apart by this name, so the exception lists the
    // candidates; a longer name can choose one.
    if (at.size() > 1) {
        // One path for every leaf: the items of a fixed-size array.
        if (same_paths(at))
            return refused(at.front()->get_fieldname(),
                           "it is a fixed-size array, whose items queries and indices do not reach");
        throw exception_ambiguous_fieldname::from_nodes(name.text(), at.begin(), at.end());
    }
    const srl_bin_node* node = at.front();
    const field_name& path = node->get_fieldname();
    if (dynamic_cast<const srl_bin_node_map*>(node))
        return refused(path, "it is a map, whose entries queries and indices do not reach");
    const auto* seq = dynamic_cast<const srl_bin_node_sequence*>(node);
    if (!seq)
        return leaf_values(path, node, false);
    // The items of a container are its values when each is one leaf named
    // by its own type ("trel::sint32::"), a pointer or a reference, or an
    // object id ("trel::object_id::_id").
    const std::vector<srl_bin_node*>& items = seq->nodes();
    // Null when an item has no leaf or several, which the checks below treat as an object of a
    // class.
    const srl_bin_node* item = items.size() == 1 ? items.front() : nullptr;
    if (item && (dynamic_cast<const srl_bin_node_sequence*>(item) || dynamic_cast<const srl_bin_node_map*>(item)))
        return refused(path, "it is a container of containers, whose items queries and indices do not reach");
    if (item && dynamic_cast<const srl_bin_node_id*>(item))
        return values(path, cls_reg::get_cls<obj_id>());
    // This has to precede the name test below: the leaf is called "_id" rather than after its own
    // type, so it would be refused there as a member of a class.
    const std::string id_item = cls_reg::get_cls<obj_id>().clsid().text() + "::_id";
    if (item && is_uint64(item) && item->get_fieldname().text() == id_item)
        return values(path, cls_reg::get_cls<obj_id>());
    // An item leaf "trel::sint32::" of class trel::sint32 passes, while "Item::count" names a
    // member of a class and is refused.
    if (!item || item->get_fieldname().text() != item->class_id().text() + "::")
        return refused(path, "it is a container of objects of a class, whose members queries and indices do not "
                             "reach");
    return leaf_values(path, item, true);
}

} // namespace trel
