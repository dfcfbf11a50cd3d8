// Building the layout tree of a described class from its description and the
// set that describes the types it uses.
//
// Descriptions come from stored data and from peers, so a set may lack a base,
// member, item, key or value type, or describe a class that contains itself
// (by value, through a base, or through the items of its containers, whose
// layouts are built in full). Building then fails with
// exception_layout_failed and leaves nothing behind: every node is owned by
// its parent from the moment it is made, and a failed build frees the
// unfinished tree. Nesting depth and node count are bounded, so a hostile set
// cannot exhaust the stack or the memory.

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "rfx/descriptors/class_member.h"
#include "rfx/exceptions.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/runtime/ext_node_leaf.h"
#include "rfx/runtime/ext_node_pointer.h"
#include "rfx/types/layout_extent.h"
#include "rfx/types/type_desc_builtin.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "rfx/types/type_desc_set.h"

namespace trel {

namespace {

// Far beyond any class a program declares.
constexpr int max_depth = 256;
constexpr std::size_t max_nodes = std::size_t(1) << 20;

thread_local int build_depth = 0;
thread_local std::size_t build_nodes = 0;

[[noreturn]] void fail(const cls_id& id, const std::string& what)
{
    throw exception_layout_failed(fmt::format("cannot lay out {}: {}", id, what));
}

// One node being built: counts it and its depth for the whole build.
class build_step {
public:
    explicit build_step(const cls_id& id)
    {
        if (build_depth == 0)
            build_nodes = 0;
        if (build_depth >= max_depth)
            fail(id, fmt::format("types nested more than {} levels deep", max_depth));
        if (++build_nodes > max_nodes)
            fail(id, fmt::format("more than {} values", max_nodes));
        ++build_depth;
    }
    build_step(const build_step&) = delete;
    build_step& operator=(const build_step&) = delete;
    ~build_step() { --build_depth; }
};

// The node the description of id builds under parent.
std::unique_ptr<ext_node> part_node(const cls_id& owner, const char* role, const cls_id& id, ext_node* parent,
                                    const type_desc_set& set)
{
    const type_desc* d = set.find(id);
    if (!d)
        fail(owner, fmt::format("{} type '{}' is not described", role, id));
    std::unique_ptr<ext_node> node(d->create_node(parent, set));
    if (!node)
        fail(owner, fmt::format("{} type '{}' cannot be laid out", role, id));
    return node;
}

// Counts the layout nodes of types from their descriptions, up to a limit
// past which every count reads limit + 1; each type is counted once.
class extent_counter {
public:
    extent_counter(const type_desc_set& set, std::uint64_t limit) : _set(set), _limit(limit) {}

    std::uint64_t of(const cls_id& owner, const std::string& role, const cls_id& id)
    {
        const type_desc* d = _set.find(id);
        if (!d)
            fail(owner, fmt::format("{} type '{}' is not described", role, id));
        return of(*d);
    }

    std::uint64_t of(const type_desc& d)
    {
        const std::string& id = d.id().text();
        if (const auto known = _counted.find(id); known != _counted.end())
            return known->second;
        if (_depth >= max_depth)
            fail(d.id(), fmt::format("types nested more than {} levels deep", max_depth));
        const depth_step step(_depth);
        std::uint64_t n = 1;
        if (const auto* c = dynamic_cast<const type_desc_class*>(&d)) {
            if (std::find(_open.begin(), _open.end(), id) != _open.end())
                fail(d.id(), "the class contains itself");
            _open.push_back(id);
            for (auto b = c->base_begin(); b != c->base_end(); ++b)
                if (*b)
                    n = add(n, base(*c, (*b)->type()));
            for (auto m = c->mbr_begin(); m != c->mbr_end(); ++m)
                if (*m)
                    n = add(n, member(*c, **m));
            _open.pop_back();
        } else if (const auto* a = dynamic_cast<const type_desc_array*>(&d)) {
            n = add(n, times(a->length(), of(d.id(), "item", a->item_type())));
        } else if (const auto* s = dynamic_cast<const type_desc_sequence*>(&d)) {
            n = add(n, of(d.id(), "item", s->item_type()));
        } else if (const auto* m = dynamic_cast<const type_desc_map*>(&d)) {
            n = add(n, add(of(d.id(), "key", m->key_type()), of(d.id(), "value", m->value_type())));
        }
        _counted.emplace(id, n);
        return n;
    }

    std::uint64_t base(const type_desc_class& c, const cls_id& type)
    {
        const type_desc* d = _set.find(type);
        if (!d)
            fail(c.id(), fmt::format("base class '{}' is not described", type));
        if (!d->is_class())
            fail(c.id(), fmt::format("base class '{}' is not described as a class", type));
        return of(*d);
    }

    std::uint64_t member(const type_desc_class& c, const class_member& m)
    {
        const type_desc* d = _set.find(m.type());
        if (!d)
            fail(c.id(), fmt::format("member '{}' has type '{}', which is not described", m.name().text(), m.type()));
        return of(*d);
    }

    std::uint64_t add(std::uint64_t a, std::uint64_t b) const
    {
        return a > _limit - std::min(b, _limit) ? _limit + 1 : a + b;
    }
    std::uint64_t times(std::uint64_t a, std::uint64_t b) const
    {
        return a != 0 && b > (_limit + 1) / a ? _limit + 1 : std::min(a * b, _limit + 1);
    }

private:
    class depth_step {
    public:
        explicit depth_step(int& depth) : _depth(++depth) {}
        depth_step(const depth_step&) = delete;
        depth_step& operator=(const depth_step&) = delete;
        ~depth_step() { --_depth; }

    private:
        int& _depth;
    };

    const type_desc_set& _set;
    std::uint64_t _limit;
    std::map<std::string, std::uint64_t> _counted;
    std::vector<std::string> _open;
    int _depth = 0;
};

std::string count_text(std::uint64_t n, std::uint64_t limit)
{
    return n > limit ? fmt::format("more than {}", limit) : std::to_string(n);
}

} // namespace

std::string layout_extent::largest(std::uint64_t limit) const
{
    if (largest_member.empty())
        return "it has no member";
    return fmt::format("its {} of type '{}' holds {}", largest_member, largest_type, count_text(largest_nodes, limit));
}

layout_extent layout_extent_of(const type_desc_class& cls, const type_desc_set& set, std::uint64_t limit)
{
    extent_counter count(set, limit);
    layout_extent extent;
    extent.nodes = count.of(cls);
    const auto consider = [&](std::string what, const cls_id& type, std::uint64_t n) {
        if (n <= extent.largest_nodes)
            return;
        extent.largest_member = std::move(what);
        extent.largest_type = type.text();
        extent.largest_nodes = n;
    };
    for (auto b = cls.base_begin(); b != cls.base_end(); ++b)
        if (*b)
            consider(fmt::format("base '{}'", (*b)->type()), (*b)->type(), count.base(cls, (*b)->type()));
    for (auto m = cls.mbr_begin(); m != cls.mbr_end(); ++m)
        if (*m)
            consider(fmt::format("member '{}'", (*m)->name().text()), (*m)->type(), count.member(cls, **m));
    return extent;
}

ext_node* type_desc::create_node(ext_node*, const type_desc_set&) const { return nullptr; }

ext_node* class_member::create_node(ext_node* parent, const type_desc_set& set) const
{
    const type_desc* d = set.find(_type);
    return d ? d->create_node(parent, set) : nullptr;
}

ext_node_object* type_desc_class::create_ext_node(const type_desc_set& set) const
{
    // Sized from the description first: an array's length is refused
    // before anything is allocated for it.
    if (build_depth == 0) {
        const layout_extent extent = layout_extent_of(*this, set, max_nodes);
        if (extent.nodes > max_nodes)
            fail(id(),
                 fmt::format("it holds {} values; {}", count_text(extent.nodes, max_nodes), extent.largest(max_nodes)));
    }
    const build_step step(id());
    auto root = std::make_unique<ext_node_object>(this);
    create_node_p(root.get(), set);
    return root.release();
}

ext_node* type_desc_class::create_node(ext_node* parent, const type_desc_set& set) const
{
    for (const ext_node* p = parent; p; p = p->parent())
        if (p->type() == this || (p->type() && p->type()->is_class() && p->type()->id() == id()))
            fail(id(), "the class contains itself");
    const build_step step(id());
    auto node = std::make_unique<ext_node_class>(parent, this);
    create_node_p(node.get(), set);
    return node.release();
}

ext_node_class* type_desc_class::create_node_p(ext_node_class* node, const type_desc_set& set) const
{
    for (const base_class* b : _base_classes) {
        if (!b)
            continue;
        const type_desc* d = set.find(b->type());
        if (!d)
            fail(id(), fmt::format("base class '{}' is not described", b->type()));
        if (!d->is_class())
            fail(id(), fmt::format("base class '{}' is not described as a class", b->type()));
        std::unique_ptr<ext_node> base(d->create_node(node, set));
        auto* base_node = dynamic_cast<ext_node_class*>(base.get());
        if (!base_node)
            fail(id(), fmt::format("base class '{}' cannot be laid out", b->type()));
        base.release();
        node->add_base(std::unique_ptr<ext_node_class>(base_node));
    }
    // A layout finds a member by its name: two of one name would give the
    // serializer of one the place of the other.
    std::unordered_set<std::string> names;
    for (const class_member* m : _class_members) {
        if (!m)
            continue;
        if (!names.insert(m->name().text()).second)
            fail(id(), fmt::format("member '{}' is described twice", m->name().text()));
        std::unique_ptr<ext_node> member(m->create_node(node, set));
        if (!member)
            fail(id(), fmt::format("member '{}' has type '{}', which is not described", m->name().text(), m->type()));
        node->add_member(m, std::move(member));
    }
    node->calc_layout();
    return node;
}

ext_node* type_desc_sequence::create_node(ext_node* parent, const type_desc_set& set) const
{
    const build_step step(id());
    auto node = std::make_unique<ext_node_sequence>(parent, this);
    node->item_node(part_node(id(), "item", _item_type, node.get(), set));
    return node.release();
}

ext_node* type_desc_array::create_node(ext_node* parent, const type_desc_set& set) const
{
    const build_step step(id());
    // Bounded like every other count of values: the build counts each item.
    if (length() > max_nodes)
        fail(id(), fmt::format("more than {} values", max_nodes));
    auto node = std::make_unique<ext_node_array>(parent, this);
    for (std::uint64_t i = 0; i < length(); ++i)
        node->add_item(part_node(id(), "item", item_type(), node.get(), set));
    return node.release();
}

ext_node* type_desc_map::create_node(ext_node* parent, const type_desc_set& set) const
{
    const build_step step(id());
    auto node = std::make_unique<ext_node_map>(parent, this);
    node->key_node(part_node(id(), "key", _key_type, node.get(), set));
    node->value_node(part_node(id(), "value", _value_type, node.get(), set));
    return node.release();
}

// The target's own layout is not built; it need not be described.
ext_node* type_desc_pointer::create_node(ext_node* parent, const type_desc_set& set) const
{
    const build_step step(id());
    return new ext_node_pointer(parent, this, set.find(_pointed_to_id));
}

ext_node* type_desc_smartref::create_node(ext_node* parent, const type_desc_set& set) const
{
    const build_step step(id());
    return new ext_node_smartref(parent, this, set.find(_pointed_to_id));
}

template <primitive_type T>
ext_node* type_desc_prim<T>::create_node(ext_node* parent, const type_desc_set&) const
{
    const build_step step(id());
    return new ext_node_primitive<T>(parent, this);
}

template <class S>
ext_node* type_desc_str<S>::create_node(ext_node* parent, const type_desc_set&) const
{
    const build_step step(id());
    return new ext_node_string<S>(parent, this);
}

#define TREL_TYPE_DESC_PRIM_INST(T) template class type_desc_prim<T>;
TREL_PRIMITIVE_TYPES(TREL_TYPE_DESC_PRIM_INST)
#undef TREL_TYPE_DESC_PRIM_INST
template class type_desc_str<std::string>;
template class type_desc_str<std::wstring>;

} // namespace trel
