/*
 * Serializes objects of one class by walking its leaf nodes in order, and ties a serializer that
 * was read back to the classes of the running program. Every body operation visits the same node
 * list in the same order, so sizing, writing, reading and offset lookup agree on the layout; a
 * read-write delegate, when present, replaces the walk for whole objects. A tree read back is
 * validated first, then its parent links, class and delegates are set, and its children are
 * connected last. Findings on the way are collected in lists that become a readable report. Values
 * known only by description take a parallel path through a layout kept per child.
 */
#include "srl/bin/nodes/srl_bin_node_class.h"

#include <array>
#include <cstring>
#include <unordered_set>

#include "platform/sha256.h"
#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_class.h"
#include "srl/bin/item_layouts.h"
#include "srl/srl_exceptions.h"

namespace trel {

namespace {

// The run-time type a node was connected to, for the report: its field's
// class or description, else (an item of a container) its own class.
std::string runtime_type(const srl_bin_node* n)
{
    if (const field* f = n->get_field()) {
        if (f->cls())
            return f->cls()->clsid().text();
        if (f->description())
            return f->description()->id().text();
        return {};
    }
    return n->cls() ? n->cls()->clsid().text() : std::string();
}

// Walks the tree depth first and throws on the first fault. One set is shared by the whole walk,
// so a node reached by two routes is caught as well as a cycle, and the recursion ends even on a
// tree that loops.
void check_children(const std::vector<srl_bin_node*>& children, int depth,
                    std::unordered_set<const srl_bin_node*>& seen, const cls_id& root)
{
    auto refuse = [&](const std::string& why) {
        throw exception_read_failed("serializer tree of " + root.text() + ": " + why);
    };
    for (std::size_t i = 0; i < children.size(); ++i) {
        const srl_bin_node* c = children[i];
        if (!c)
            refuse("child " + std::to_string(i) + " at depth " + std::to_string(depth) + " is missing");
        // The insert comes before the descent: a node that contains itself is met again as already
        // seen instead of being followed forever.
        if (!seen.insert(c).second)
            refuse("node " + c->get_fieldname().text() + " occurs twice");
        // The root's children are at depth 1, so with max_depth 64 a node at depth 64 passes and
        // one at 65 is refused.
        if (depth > srl_bin_node::max_depth)
            refuse("nodes nested deeper than " + std::to_string(srl_bin_node::max_depth));
        // Rethrown so that the message names the serializer too. The descent stays outside the
        // try, so a fault found deeper gets that prefix once and not once per level.
        try {
            c->check_form();
        } catch (const exception_read_failed& e) {
            refuse(e.what());
        }
        check_children(c->child_nodes(), depth + 1, seen, root);
    }
}

} // namespace

// Run-time state such as the reports, child layouts, version handler and delegates is not
// registered here, so a serializer read back starts with the defaults for it.
void srl_bin_node_class::kmv_class_init(trel::cls<srl_bin_node_class>& c)
{
    c.base<srl_bin_node>();
    c.member(&srl_bin_node_class::_nodes, "_nodes");
    c.member(&srl_bin_node_class::_nodes_have_static_size, "_nodes_have_static_size");
    c.member(&srl_bin_node_class::_nodes_have_pointers, "_nodes_have_pointers");
    c.member(&srl_bin_node_class::_id, "_id");
}

trel::cls<srl_bin_node_class> srl_bin_node_class::kmv_class{"trel::srl_bin_node_class"};

srl_bin_node_class::srl_bin_node_class() = default;

srl_bin_node_class::srl_bin_node_class(const type_desc_class& desc) : srl_bin_node(desc) {}

srl_bin_node_class::srl_bin_node_class(const cls_base& cls, bool runtime_class)
    : srl_bin_node(cls), _runtime_class(runtime_class)
{
    create_delegate();
}

// The children are owned through raw pointers. A reader that destroys its nodes one by one must
// call release_nodes() first, or they would be deleted twice.
srl_bin_node_class::~srl_bin_node_class()
{
    for (srl_bin_node* n : _nodes)
        delete n;
}

// The size must match what write() produces for the same object. Both choose between delegate and
// nodes by the same test, so the delegate must not change between the two calls.
object_size srl_bin_node_class::pre_ext(srl_bin_priv& priv, ptr_inserter& out, const void* object) const
{
    if (rw_delegate())
        return rw_delegate()->pre_ext(priv, out, object);
    object_size size;
    for (const srl_bin_node* n : _nodes)
        size += n->pre_ext(priv, out, n->ext_ptr(object));
    return size;
}

object_size srl_bin_node_class::storage_size(const void* object) const
{
    if (rw_delegate())
        return rw_delegate()->storage_size(object);
    object_size size;
    for (const srl_bin_node* n : _nodes)
        size += n->storage_size(n->ext_ptr(object));
    return size;
}

object_size srl_bin_node_class::stored_size(const char* stored, std::size_t avail) const
{
    std::uint64_t pos = 0;
    // Each child sees only what its predecessors left: with avail 20 and a first child of 8 bytes,
    // the second starts at stored + 8 with 12 to read. A child raises when its form runs past
    // that, which keeps avail - pos from wrapping below zero.
    for (const srl_bin_node* n : _nodes)
        pos += std::uint64_t(n->stored_size(stored + pos, avail - pos).value());
    return std::int64_t(pos);
}

void srl_bin_node_class::write(srl_bin_priv& priv, std::ostream& os, const void* object) const
{
    if (rw_delegate()) {
        rw_delegate()->write(priv, os, object);
        return;
    }
    for (const srl_bin_node* n : _nodes)
        n->write(priv, os, n->ext_ptr(object));
}

void srl_bin_node_class::read(srl_bin_priv& priv, std::istream& is, void* object) const
{
    if (rw_delegate()) {
        rw_delegate()->read(priv, is, object);
        return;
    }
    // Children must be read in the order they were written, and none may be skipped: the stream
    // position after one is where the next begins.
    for (const srl_bin_node* n : _nodes)
        n->read(priv, is, n->int_ptr(object));
}

void srl_bin_node_class::clear_nodes()
{
    layout(nullptr);
    // Null entries are tolerated because this may run on a tree that has not been checked yet.
    for (srl_bin_node* n : _nodes)
        if (n)
            n->clear_nodes();
}

void srl_bin_node_class::reconnect_nodes(const ext_node* l)
{
    // A null layout, one of another kind or one of another class leaves the node as it was, an
    // earlier connection included.
    const auto* c = dynamic_cast<const ext_node_class*>(l);
    if (!c || !c->type() || c->type()->id() != class_id())
        return;
    // A tree read back is walked here for the first time.
    check_tree();
    layout(c);
    number_same_paths(_nodes);
    // One slot per child, null until that child accepts a member, so index i means the same child
    // in both vectors.
    _child_layouts.assign(_nodes.size(), nullptr);
    // The children's paths start with the class id, as the layout's leaves.
    const item_layouts::leaves leaves(*c, field_name(class_id()));
    for (std::size_t i = 0; i < _nodes.size(); ++i) {
        srl_bin_node* n = _nodes[i];
        const ext_node* member = item_layouts::leaf_for(*n, leaves);
        if (!member)
            continue;
        n->reconnect_nodes(member);
        // A member the child does not take (another kind of value) must not
        // be handed to it.
        if (n->layout() == member)
            _child_layouts[i] = member;
    }
}

namespace {

// Child i's part of a described value: null for a child without a layout.
internalized_object child_part(const std::vector<const ext_node*>& layouts, std::size_t i,
                               const internalized_object& value)
{
    // The bounds test covers a serializer never connected to a layout: its vector is empty, and
    // each child gets an empty value.
    return i < layouts.size() ? value.node(layouts[i]) : internalized_object();
}

} // namespace

object_size srl_bin_node_class::pre_ext_nodes(id_inserter& out, const internalized_object& value) const
{
    object_size size;
    for (std::size_t i = 0; i < _nodes.size(); ++i)
        size += _nodes[i]->pre_ext_nodes(out, child_part(_child_layouts, i, value));
    return size;
}

void srl_bin_node_class::write_ext_node(srl_bin_priv& priv, std::ostream& os, const internalized_object& value) const
{
    for (std::size_t i = 0; i < _nodes.size(); ++i)
        _nodes[i]->write_ext_node(priv, os, child_part(_child_layouts, i, value));
}

void srl_bin_node_class::read_ext_node(srl_bin_priv& priv, std::istream& is, internalized_object& value) const
{
    // Children without a layout are called too, with an empty part, because their bytes still have
    // to be taken off the stream.
    for (std::size_t i = 0; i < _nodes.size(); ++i) {
        internalized_object part = child_part(_child_layouts, i, value);
        _nodes[i]->read_ext_node(priv, is, part);
    }
}

// Recurses through the children without looking for cycles, so a tree read back must pass
// check_tree() first.
void srl_bin_node_class::update_parents(srl_bin_node* parent)
{
    srl_bin_node::update_parents(parent);
    for (srl_bin_node* n : _nodes)
        if (n)
            n->update_parents(this);
}

void srl_bin_node_class::check_tree() const
{
    // The root counts as seen from the start, which refuses a tree that holds its own root as a
    // descendant.
    std::unordered_set<const srl_bin_node*> seen{this};
    check_children(_nodes, 1, seen, class_id());
}

// The order matters. The check comes first because the later steps recurse and dereference
// children; parent links come before the class step and the children, since finding a delegate
// factory goes through the root; paths are numbered before the children reconnect, so that item i
// of a fixed-size array finds item i. Without a class the children stay unconnected.
void srl_bin_node_class::reconnect(srl_bin_reg&)
{
    check_tree();
    update_parents(nullptr);
    reconnect(*this, nullptr);
    number_same_paths(_nodes);
    if (cls())
        for (srl_bin_node* n : _nodes)
            n->reconnect(*this, cls());
}

void srl_bin_node_class::reconnect(srl_bin_reconnector& reconnector, const cls_base*)
{
    try {
        const cls_base& c = cls_reg::get_cls(class_id(), class_version(), _id);
        if (!c.is_class()) {
            // A serializer is always of a class; anything else under this
            // id is not the class the data was written for.
            reconnector.type_unknown(this);
        } else {
            cls(&c);
            const auto& cc = static_cast<const cls_class_base&>(c);
            // A handler registered for this exact serializer id wins; the one for the class
            // version is the fallback.
            _version_handler = cc.get_version_handler(_id);
            if (!_version_handler)
                _version_handler = cc.get_version_handler(class_version());
        }
    } catch (const exception_unknown_type&) {
        reconnector.type_unknown(this);
    }
    // Runs after a failed lookup as well, and replaces delegates made for an earlier class.
    create_delegate();
}

namespace {

// Folds class id, version and children into digest, which is both the input and the result of each
// step. The outcome therefore depends on the starting digest and on the order of the nodes.
void chain(const srl_bin_node_class& s, const cls_id& class_id, cls_version v, unsigned char* digest)
{
    const sha256 step;
    step.append(reinterpret_cast<const unsigned char*>(class_id.text().data()), class_id.text().size(), digest);
    const std::uint32_t version = v.value();
    unsigned char bytes[4];
    std::memcpy(bytes, &version, 4);
    step.append(bytes, 4, digest);
    for (const srl_bin_node* n : s.nodes())
        n->calc_hash(digest);
}

} // namespace

void srl_bin_node_class::calc_hash(const cls_id& class_id, unsigned char* digest) const
{
    chain(*this, class_id, class_version(), digest);
}

// Starts from a zero digest and leaves the stored id alone. The result equals that of
// calc_class_hash() for the same version only if that one also started from a zero id.
srl_id srl_bin_node_class::id_at_version(cls_version version) const
{
    std::array<std::uint8_t, srl_id::size> digest{};
    chain(*this, class_id(), version, digest.data());
    return srl_id(digest);
}

// The current id is the starting digest, so a second call chains on from the first result and
// gives a different id.
void srl_bin_node_class::calc_class_hash()
{
    std::array<std::uint8_t, srl_id::size> digest;
    std::memcpy(digest.data(), _id.bytes(), srl_id::size);
    calc_hash(class_id(), digest.data());
    _id = srl_id(digest);
}

void srl_bin_node_class::create_delegate() { make_delegates(*this); }

std::string srl_bin_node_class::reconnect_message() const
{
    std::string m = "Type: " + class_id().text() + "\n";
    m += "Serializer: " + static_cast<std::string>(_id) + "\n";
    m += "Reconnecting to runtime types";
    m += reconnect_failed() ? " failed:" : " succeeded";
    if (reconnect_warned())
        m += " with warnings:";
    m += "\n";
    const std::string indent = "    ";
    for (const srl_bin_node* n : _unknown) {
        // A node without a path, as a root can be, gets its line without indent or field name.
        if (!n->get_fieldname().empty())
            m += indent + n->get_fieldname().text() + ": ";
        m += "unknown type: " + n->class_id().text() + "\n";
    }
    for (const srl_bin_node* n : _cast)
        m += indent + n->get_fieldname().text() + ": cast from " + n->class_id().text() + " to " + runtime_type(n) +
             "\n";
    for (const srl_bin_node* n : _failed)
        m += indent + n->get_fieldname().text() + ": failed to find conversion from " + n->class_id().text() +
             " to " + runtime_type(n) + "\n";
    for (const srl_bin_node* n : _renamed)
        m += indent + n->get_fieldname().text() + ": renamed to " +
             (n->get_field() ? n->get_field()->name().text() : std::string()) + "\n";
    for (const srl_bin_node* n : _lost)
        m += indent + n->get_fieldname().text() + ": not found in runtime type, ignored (data loss)\n";
    return m;
}

void srl_bin_node_class::print(std::ostream& os) const
{
    os << "serializer: " << static_cast<std::string>(_id) << '\n';
    os << " type:      " << class_id().text() << '\n';
    os << " class version: " << class_version().value() << '\n';
    os << " static size:   ";
    if (_nodes_have_static_size)
        os << "yes, " << storage_size(nullptr).value() << '\n';
    else
        os << "no\n";
    os << " have pointers: " << (_nodes_have_pointers ? "yes" : "no") << '\n';
    for (const srl_bin_node* n : _nodes)
        n->print(os);
}

// Several children can match, such as the items of a fixed-size array under one path. The set
// orders them by address, not by their position in the object.
srl_bin_node_class::node_set srl_bin_node_class::get_node(const field_name& path) const
{
    node_set found;
    for (const srl_bin_node* n : _nodes)
        if (n->get_fieldname().is_same(path))
            found.insert(n);
    return found;
}

// Adds up the stored sizes of the children before node: after two that take 4 and 10 bytes, the
// third is at offset 14. Nodes are compared by address and only direct children are looked at, so
// a container's item node is not found. On false, offset is left unchanged.
bool srl_bin_node_class::find_in_body(const srl_bin_node* node, const char* body, std::size_t avail,
                                      std::size_t& offset) const
{
    std::uint64_t pos = 0;
    for (const srl_bin_node* n : _nodes) {
        if (n == node) {
            offset = std::size_t(pos);
            return true;
        }
        pos += std::uint64_t(n->stored_size(body + pos, avail - pos).value());
    }
    return false;
}

std::uint64_t srl_bin_node_class::extract_item_count(const srl_bin_node* node, const char* body,
                                                     std::size_t avail) const
{
    std::size_t offset = 0;
    if (!find_in_body(node, body, avail, offset))
        return 0;
    return node->extract_item_count(body + offset, avail - offset);
}

// The child gets the rest of the body, not just its own bytes, and finds the end of its form
// itself. A body cut short before node raises exception_read_failed instead of returning false.
bool srl_bin_node_class::extract(const srl_bin_node* node, const char* body, std::size_t avail, void* out,
                                 std::uint64_t index) const
{
    std::size_t offset = 0;
    if (!find_in_body(node, body, avail, offset))
        return false;
    return node->internalize_from_mem(body + offset, avail - offset, out, index);
}

} // namespace trel
