// The layout tree: offsets, sizes, alignment, initialisation, the walk into a
// format, member lookup and the layout printout.

#include "rfx/runtime/ext_node.h"

#include <cstring>
#include <ostream>
#include <string>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "rfx/descriptors/class_member.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/runtime/ext_node_pointer.h"
#include "rfx/runtime/format.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/runtime/internalized_views.h"
#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_containers.h"

namespace trel {

const internalized_object internalized_object::null{};

// Turns the handle of a block into the handle of one value inside it. A null node or a null handle
// gives a null handle, which callers can test with isnull() before touching memory. A class node's
// offset is 0, so for one this returns the block itself.
internalized_object internalized_object::node(const ext_node* n) const
{
    if (!n || !_data)
        return internalized_object();
    return internalized_object(_data + n->offset());
}

// ---- ext_node -------------------------------------------------------------

ext_node::~ext_node() = default;

std::uint64_t ext_node::layout_size() const { return _type ? _type->layout_size() : 0; }

// The defaults ignore the call, so a kind of node overrides just the setters it can honour.
// set_false and set_true forward to set_bool, which means overriding set_bool alone is enough to
// receive both.
void ext_node::set_string(const internalized_object&, const std::string&) const {}
void ext_node::set_double(const internalized_object&, const std::string&, long double) const {}
void ext_node::set_long(const internalized_object&, const std::string&, long) const {}
void ext_node::set_false(const internalized_object& o, const std::string& text) const { set_bool(o, text, false); }
void ext_node::set_true(const internalized_object& o, const std::string& text) const { set_bool(o, text, true); }
void ext_node::set_bool(const internalized_object&, const std::string&, bool) const {}
void ext_node::set_null(const internalized_object&, const std::string&) const {}
void ext_node::set_primitive_value(const internalized_object&, const obj_ref&) const {}
void ext_node::unset(const internalized_object&) const {}
void ext_node::to_bool(const char*, std::size_t, bool&) const {}
void ext_node::to_double(const char*, std::size_t, double&) const {}
void ext_node::from_bool(char*, std::size_t, bool) const {}
void ext_node::from_double(char*, std::size_t, double) const {}
void ext_node::copy_value(const internalized_object&, void*) const {}
void ext_node::copy_value(const internalized_object&, const obj_ref&) const {}

void ext_node::print_own_line(std::ostream& os) const
{
    // A map-pair node has no description, hence the fallbacks. Size and alignment come from the
    // description and not from the virtual layout_size(), so for class and array nodes they need
    // not match the computed layout.
    const std::string id = _type ? _type->id().text() : std::string();
    const std::size_t size = _type ? _type->layout_size() : 0;
    const std::size_t alignment = _type ? _type->layout_alignment() : 0;
    fmt::print(os, "{}    @ {:>4} sz:{:>4} al:{:>4}\n", id, offset(), size, alignment);
    os.flush();
}

void ext_node::print_layout(const format_cue&, std::ostream& os) const { print_own_line(os); }

std::uint64_t ext_node::calc_offset(std::uint64_t a)
{
    // With al at 0 or 1 the offset stays as it is; testing al > 1 first also keeps the remainder
    // from dividing by zero. Otherwise a is rounded up to the next multiple: for a = 13 and al = 8
    // the remainder is 5, so 3 is added, the value lies at 16, and with a size of 8 the call
    // returns 24.
    const std::uint64_t al = _type ? _type->layout_alignment() : 1;
    if (al > 1 && a % al != 0)
        a += al - a % al;
    _offset = a;
    return a + layout_size();
}

std::uint64_t ext_node::max_alignment(std::uint64_t a)
{
    const std::uint64_t al = _type ? _type->layout_alignment() : 1;
    return al > a ? al : a;
}

// ---- ext_node_class -------------------------------------------------------

ext_node_class::~ext_node_class() = default;

void ext_node_class::add_base(std::unique_ptr<ext_node_class> base)
{
    // The raw pointer is taken before the move, which leaves base empty. The owning list is filled
    // first, so the node already has an owner if the second push_back throws. The node must not be
    // null: output, init, destroy and print_layout dereference each entry without a test.
    ext_node_class* b = base.get();
    _owned.push_back(std::move(base));
    _bases.push_back(b);
}

void ext_node_class::add_member(const class_member* member, std::unique_ptr<ext_node> node)
{
    ext_node* n = node.get();
    _owned.push_back(std::move(node));
    _members.emplace_back(member, n);
}

void ext_node_class::calc_layout()
{
    // Starting from 1 makes the result this class's own alignment. calc_offset on a class node
    // places the values but does not store _size, so layout_size() is current only after
    // calc_layout has run on that very node, and it has to run again after a base or member is
    // added.
    _alignment = max_alignment(1);
    _size = calc_offset(0);
}

std::uint64_t ext_node_class::calc_offset(std::uint64_t a)
{
    // The class part starts where the running offset is, unaligned, and adds
    // no tail padding; its own offset stays 0.
    for (ext_node_class* b : _bases)
        if (b)
            a = b->calc_offset(a);
    // Each call returns the end of one value, which is where the next may start, so bases come
    // first and members follow in the order they were added. Members of 1, 8 and 4 bytes, each
    // aligned to its size, get offsets 0, 8 and 16 and end at 20. An embedded class that ends at
    // 12 can have a one-byte member right behind it at 12.
    for (const member_entry& m : _members)
        if (m.second)
            a = m.second->calc_offset(a);
    return a;
}

std::uint64_t ext_node_class::max_alignment(std::uint64_t a)
{
    for (ext_node_class* b : _bases)
        if (b)
            a = b->max_alignment(a);
    for (const member_entry& m : _members)
        if (m.second)
            a = m.second->max_alignment(a);
    // What is stored is the running maximum, including the a passed in. A nested class that needs
    // 4 but is reached with a = 8 records 8; only a walk started with 1 records the node's own
    // need.
    _alignment = a;
    return a;
}

bool ext_node_class::has_base_nodes() const
{
    // A base without members counts only if one of its own bases has some, so a chain of empty
    // bases gives false.
    for (const ext_node_class* b : _bases)
        if (b && (b->has_member_nodes() || b->has_base_nodes()))
            return true;
    return false;
}

const ext_node_class* ext_node_class::find_base(const cls_id& id) const
{
    // Looks at direct bases only and does not descend into theirs.
    for (const ext_node_class* b : _bases)
        if (b && b->type() && b->type()->id() == id)
            return b;
    return nullptr;
}

const ext_node* ext_node_class::find(const field_name& path) const
{
    for (const ext_node_class* b : _bases) {
        if (!b || !b->type())
            continue;
        const cls_id& id = b->type()->id();
        // The first base whose id qualifies the path decides the result: if the rest of the path
        // is not found there, null is returned and neither the later bases nor this class's
        // members are tried.
        if (path.has_class_qualifer(id))
            return b->find(path.tail(id));
    }
    for (const member_entry& m : _members) {
        if (!m.first || !m.second)
            continue;
        const field_name name(m.first->name().text());
        // The path goes on below this member. A class member is searched with the remaining path
        // and may yield null. For any other member, a container for instance, the remainder is
        // dropped and the member's node is the answer.
        if (path.is_owned_by(name)) {
            const auto* inner = dynamic_cast<const ext_node_class*>(m.second);
            if (inner && m.second->type() && m.second->type()->is_class())
                return inner->find(path.tail());
            return m.second;
        }
        if (path == name)
            return m.second;
    }
    return nullptr;
}

void ext_node_class::output_body(format& f, const internalized_object& o) const
{
    if (!_bases.empty()) {
        f.baseclasses_begin();
        for (std::size_t i = 0; i < _bases.size(); ++i) {
            const ext_node_class* b = _bases[i];
            f.baseclass_begin(*b->type());
            // A base part is written through output_body, not output, so it gets no class_begin
            // and class_end of its own inside the baseclass events. The handle is passed on
            // unchanged because bases lie in the same block.
            b->output_body(f, o);
            // The flag tells the format whether another base follows, so that it can place
            // separators; it is false for the last one. Members, sequence items and map items use
            // the same convention.
            f.baseclass_end(*b->type(), i + 1 < _bases.size());
        }
        // The flag announces whether a members block comes after the bases.
        f.baseclasses_end(has_member_nodes());
    }
    if (!_members.empty()) {
        f.classmembers_begin();
        for (std::size_t i = 0; i < _members.size(); ++i) {
            const auto& [member, node] = _members[i];
            f.classmember_begin(*member);
            // The member gets the handle of the whole block and adds its own offset. Adding the
            // offset here as well would count it twice.
            node->output(f, o);
            f.classmember_end(*member, i + 1 < _members.size());
        }
        f.classmembers_end();
    }
}

void ext_node_class::output(format& f, const internalized_object& o) const
{
    f.class_begin(*type());
    output_body(f, o);
    f.class_end();
}

void ext_node_class::init(const internalized_object& o) const
{
    // All or nothing: when a value cannot be made (no memory for a
    // container), the values made before it are destroyed again, so that
    // the block holds no value its owner would not know to destroy.
    std::size_t bases = 0;
    // Both counters live outside the try block so that the handler can see how far the work got.
    // They advance only after an init has returned, so the node that threw is not counted and must
    // have cleaned up after itself, as nested class and array nodes do.
    std::size_t members = 0;
    try {
        for (; bases < _bases.size(); ++bases)
            _bases[bases]->init(o);
        for (; members < _members.size(); ++members)
            _members[members].second->init(o);
    } catch (...) {
        // Undoes the work in reverse order. If the third member throws, members is 2, so members 1
        // and 0 are destroyed and then all the bases. If a base throws, members is still 0 and
        // only the bases before it are undone.
        while (members > 0)
            _members[--members].second->destroy(o);
        while (bases > 0)
            _bases[--bases]->destroy(o);
        throw;
    }
}

void ext_node_class::destroy(const internalized_object& o) const
{
    // Expects a block whose init completed; init itself takes back a partial one. The order is
    // that of init, not its reverse.
    for (const ext_node_class* b : _bases)
        b->destroy(o);
    for (const member_entry& m : _members)
        m.second->destroy(o);
}

void ext_node_class::print_layout(const format_cue& cue, std::ostream& os) const
{
    print_own_line(os);
    for (const ext_node_class* b : _bases) {
        // The marker is four characters wide, like the indent before a member name, so bases and
        // members start in the same column.
        os << cue.text() << "   *";
        b->print_layout(cue + 4, os);
    }
    for (const auto& [member, node] : _members) {
        const std::string& name = member->name().text();
        os << cue.text() << "    " << name << ' ';
        // The lines below a member are indented past its name. With a cue of 0 and a five-letter
        // name, the nested cue is 9 wide, and the nested member names start in column 13.
        node->print_layout(cue + 4 + static_cast<int>(name.size()), os);
    }
}

// ---- ext_node_object ------------------------------------------------------

ext_node_object::~ext_node_object() = default;

void ext_node_object::output(format& f, const internalized_instance& instance) const
{
    // The content flag looks for members at any depth, so an object whose bases are all empty is
    // announced as having no content.
    f.object_begin(*type(), instance.id(), has_base_nodes() || has_member_nodes());
    output_body(f, instance);
    f.object_end(*type());
}

std::unique_ptr<internalized_instance> ext_node_object::instantiate(obj_id id, obj_version version) const
{
    return std::make_unique<internalized_instance>(this, id, version);
}

// ---- ext_node_sequence ----------------------------------------------------

ext_node_sequence::ext_node_sequence(const ext_node* parent, const type_desc_sequence* type) : ext_node(parent, type) {}

ext_node_sequence::~ext_node_sequence() = default;

void ext_node_sequence::output(format& f, const internalized_object& o) const
{
    // The slot in the enclosing block holds only the container's handle. The single item node is
    // used for every item, each time with the handle of that item's own block. An empty sequence
    // yields just the begin and end events.
    const internalized_sequence seq(o.node(this));
    const std::uint64_t n = seq.size();
    const int count = static_cast<int>(n);
    f.sequence_begin(static_cast<const type_desc_sequence&>(*type()), count);
    for (std::uint64_t i = 0; i < n; ++i) {
        f.seqitem_begin(static_cast<int>(i));
        _item->output(f, seq.item(i));
        f.seqitem_end(static_cast<int>(i), i + 1 < n);
    }
    f.sequence_end(count);
}

void ext_node_sequence::init(const internalized_object& o) const { internalized_sequence(o.node(this)).init(*this); }

void ext_node_sequence::destroy(const internalized_object& o) const { internalized_sequence(o.node(this)).destroy(); }

void ext_node_sequence::print_layout(const format_cue& cue, std::ostream& os) const
{
    print_own_line(os);
    os << cue.text() << "    ";
    _item->print_layout(cue + 4, os);
}

std::uint64_t ext_node_sequence::calc_offset(std::uint64_t a)
{
    // Items are blocks of their own, laid out from 0.
    if (_item)
        _item->calc_offset(0);
    // Only the handle takes room in the enclosing block, however many items there are. The offsets
    // given to the item node above do not move a.
    return ext_node::calc_offset(a);
}

std::uint64_t ext_node_sequence::max_alignment(std::uint64_t a)
{
    // Called for its effect: a class-typed item records its alignment. It starts from 1, not a,
    // because the item has a block of its own and the needs of the enclosing one must not leak
    // into it.
    if (_item)
        _item->max_alignment(1);
    return a;
}

// ---- ext_node_array -------------------------------------------------------

ext_node_array::ext_node_array(const ext_node* parent, const type_desc_array* type) : ext_node(parent, type) {}

ext_node_array::~ext_node_array() = default;

void ext_node_array::output(format& f, const internalized_object& o) const
{
    const int count = static_cast<int>(_items.size());
    f.sequence_begin(static_cast<const type_desc_sequence&>(*type()), count);
    for (std::size_t i = 0; i < _items.size(); ++i) {
        f.seqitem_begin(static_cast<int>(i));
        // Unlike a sequence's items, these share the enclosing block, so each item node receives
        // the same handle and finds its value by its own offset.
        _items[i]->output(f, o);
        f.seqitem_end(static_cast<int>(i), i + 1 < _items.size());
    }
    f.sequence_end(count);
}

void ext_node_array::init(const internalized_object& o) const
{
    // All or nothing, as for a class's members.
    std::size_t made = 0;
    try {
        // Counts finished items only, so the handler destroys exactly those, last one first.
        for (; made < _items.size(); ++made)
            _items[made]->init(o);
    } catch (...) {
        while (made > 0)
            _items[--made]->destroy(o);
        throw;
    }
}

void ext_node_array::destroy(const internalized_object& o) const
{
    for (const auto& item : _items)
        item->destroy(o);
}

void ext_node_array::print_layout(const format_cue& cue, std::ostream& os) const
{
    print_own_line(os);
    for (const auto& item : _items) {
        os << cue.text() << "    ";
        item->print_layout(cue + 4, os);
    }
}

std::uint64_t ext_node_array::calc_offset(std::uint64_t a)
{
    // The items lie where the running offset is, each aligned as it needs.
    const std::uint64_t start = a;
    for (const auto& item : _items)
        a = item->calc_offset(a);
    // The offset is the unaligned start, and the size includes any padding before the first item.
    // With a = 5 and three 4-byte items aligned to 4, the items lie at 8, 12 and 16, the array's
    // offset is 5, its size is 15 and the call returns 20.
    set_offset(start);
    _size = a - start;
    return a;
}

std::uint64_t ext_node_array::max_alignment(std::uint64_t a)
{
    // The items lie in the enclosing block, so their alignment raises that of the block. An array
    // without items leaves a unchanged.
    for (const auto& item : _items)
        a = item->max_alignment(a);
    return a;
}

// ---- ext_node_map ---------------------------------------------------------

ext_node_map::ext_node_map(const ext_node* parent, const type_desc_map* type) : ext_node(parent, type) {}

ext_node_map::~ext_node_map() = default;

void ext_node_map::output(format& f, const internalized_object& o) const
{
    const internalized_map map(o.node(this));
    const std::uint64_t n = map.size();
    const int count = static_cast<int>(n);
    f.map_begin(static_cast<const type_desc_map&>(*type()), count);
    // Keys and values are held in two containers matched by index: key i belongs to value i. Each
    // is written by its own node from its own block.
    for (std::uint64_t i = 0; i < n; ++i) {
        f.mapitem_begin(static_cast<int>(i));
        f.mapkey_begin();
        _key->output(f, map.key(i));
        f.mapkey_end();
        f.mapvalue_begin();
        _value->output(f, map.value(i));
        f.mapvalue_end();
        f.mapitem_end(static_cast<int>(i), i + 1 < n);
    }
    f.map_end(count);
}

void ext_node_map::init(const internalized_object& o) const
{
    // The handle is null when o has no data; there is no slot to fill then, and the call does
    // nothing.
    internalized_map map(o.node(this));
    if (!map.isnull())
        map.init(*this);
}

void ext_node_map::destroy(const internalized_object& o) const
{
    internalized_map map(o.node(this));
    if (!map.isnull())
        map.destroy();
}

void ext_node_map::print_layout(const format_cue& cue, std::ostream& os) const
{
    print_own_line(os);
    os << cue.text() << "  map key:\n" << cue.text() << "    ";
    _key->print_layout(cue + 4, os);
    os << cue.text() << "  map value:\n" << cue.text() << "    ";
    _value->print_layout(cue + 4, os);
}

std::uint64_t ext_node_map::calc_offset(std::uint64_t a)
{
    // Key and value are separate blocks, so both are laid out from 0 and not one behind the other.
    // The slot placed afterwards holds just the pair of handles.
    if (_key)
        _key->calc_offset(0);
    if (_value)
        _value->calc_offset(0);
    return ext_node::calc_offset(a);
}

std::uint64_t ext_node_map::max_alignment(std::uint64_t a)
{
    if (_key)
        _key->max_alignment(1);
    if (_value)
        _value->max_alignment(1);
    return a;
}

ext_node_map_pair::~ext_node_map_pair() = default;

// ---- pointers and smart references ----------------------------------------

ext_node_id::~ext_node_id() = default;
ext_node_pointer::~ext_node_pointer() = default;
ext_node_smartref::~ext_node_smartref() = default;

obj_id ext_node_id::get(const internalized_object& o) const
{
    const internalized_object v = o.node(this);
    if (v.isnull())
        return obj_id::null();
    std::uint64_t id;
    // The id is stored as a plain 64-bit value in raw bytes. Copying it with memcpy makes no
    // demand on the alignment or type of the buffer; put writes the same representation, so the
    // two must change together.
    std::memcpy(&id, v.data(), sizeof id);
    return obj_id(id);
}

void ext_node_id::put(const internalized_object& o, obj_id id) const
{
    // A null handle is ignored, which mirrors get returning the null id for it. init, set_string,
    // set_null and unset all store through here.
    internalized_object v = o.node(this);
    if (v.isnull())
        return;
    const std::uint64_t value = id.value();
    std::memcpy(v.data(), &value, sizeof value);
}

void ext_node_id::init(const internalized_object& o) const { put(o, obj_id::null()); }

// The id is built from the text before put runs, so if that conversion throws, the stored id keeps
// its old value.
void ext_node_id::set_string(const internalized_object& o, const std::string& text) const { put(o, obj_id(text)); }

void ext_node_id::set_null(const internalized_object& o, const std::string&) const { put(o, obj_id::null()); }

void ext_node_id::unset(const internalized_object& o) const { put(o, obj_id::null()); }

void ext_node_id::copy_value(const internalized_object& o, void* out) const
{
    // The caller must pass storage that already holds an obj_id, since the value is assigned and
    // not constructed. A null out is ignored.
    if (out)
        *static_cast<obj_id*>(out) = get(o);
}

void ext_node_pointer::output(format& f, const internalized_object& o) const
{
    f.pointer_begin();
    // Writes the id of the object pointed at, not the object itself, so objects that refer to each
    // other cannot send the walk into endless recursion.
    f.value(get(o));
    f.pointer_end();
}

void ext_node_smartref::output(format& f, const internalized_object& o) const
{
    f.smartref_begin();
    // Same value as for a plain pointer; only the surrounding events differ, which lets a format
    // tell the two apart.
    f.value(get(o));
    f.smartref_end();
}

} // namespace trel
