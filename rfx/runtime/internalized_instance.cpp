// Run-time objects: the instance with its buffer, and navigation through it.

#include "rfx/runtime/internalized_instance.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "rfx/descriptors/cls.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/runtime/internalized_views.h"

namespace trel {

namespace {

// The byte a new buffer is filled with before its values are initialised:
// what is left of it shows the gaps between values.
constexpr char fill_byte = 0x54;

} // namespace

// Registered so that sequences of run-time objects can be described like any
// other container.
cls<internalized_object> clsinternalized_object{"trel::internalized_object", &internalized_object_init::kmv_class_init};
cls<internalized_instance> clsinternalized_instance{"trel::internalized_instance",
                                                    &internalized_instance_init::kmv_class_init};

void internalized_object_init::kmv_class_init(cls<internalized_object>&) {}

void internalized_instance_init::kmv_class_init(cls<internalized_instance>& c) { c.base<internalized_object>(); }

// ---- internalized_instance ------------------------------------------------

internalized_instance::internalized_instance(const ext_node_object* root, obj_id id, obj_version version)
    : _id(id), _version(version)
{
    // _node is still null here, so alloc destroys nothing before it builds the buffer.
    alloc(root);
}

// The base is default-constructed instead of copied from o: the handle's address is derived from
// _buffer and is set again at the end. The id and version are copied, so o keeps its own.
internalized_instance::internalized_instance(internalized_instance&& o) noexcept
    : internalized_object(), _node(std::exchange(o._node, nullptr)), _id(o._id), _version(o._version),
      _buffer(std::move(o._buffer))
{
    // With size 0 the source's point_at_buffer() yields a null handle, so o no longer reaches the
    // values it gave away.
    o._buffer.clear();
    o.point_at_buffer();
    // The heap block changed owner without moving, so the values keep their addresses; this
    // object's handle was null until now.
    point_at_buffer();
}

internalized_instance& internalized_instance::operator=(internalized_instance&& o) noexcept
{
    // The old values of this object end up in taken, whose destructor destroys them through the
    // layout they were built with.
    if (this != &o) {
        internalized_instance taken(std::move(o));
        swap(taken);
    }
    return *this;
}

internalized_instance::~internalized_instance() { release_values(); }

// Must run while _buffer still holds the values, since the node destroys them in place. Clearing
// _node makes a second call do nothing; the buffer's bytes and size are left as they are.
void internalized_instance::release_values() noexcept
{
    if (_node)
        _node->destroy(*this);
    _node = nullptr;
}

void internalized_instance::alloc(const ext_node_object* root)
{
    // Comes before _node and _buffer change: the old values can be destroyed only through the old
    // layout, and assign overwrites the bytes they live in.
    release_values();
    _node = root;
    const std::size_t size = root ? static_cast<std::size_t>(root->layout_size()) : 0;
    _buffer.assign(size, fill_byte);
    // assign may have moved the buffer to a new block, so the handle is set before init writes
    // through it.
    point_at_buffer();
    if (root) {
        try {
            root->init(*this);
        } catch (...) {
            // init made no value; there is nothing to destroy.
            _node = nullptr;
            // The instance now counts as having no layout: output() throws std::logic_error and
            // the destructor destroys no values, though the buffer keeps its new size.
            throw;
        }
    }
}

void internalized_instance::alloc(const ext_node_object* root, obj_id id, obj_version version)
{
    // Set before the buffer is built, so the new id and version stay even when alloc throws.
    _id = id;
    _version = version;
    alloc(root);
}

// The two heap blocks change owners and no value is moved. An accessor taken earlier holds a
// copied address, so it follows its values into the other instance.
void internalized_instance::swap(internalized_instance& o) noexcept
{
    std::swap(_node, o._node);
    std::swap(_id, o._id);
    std::swap(_version, o._version);
    _buffer.swap(o._buffer);
    point_at_buffer();
    o.point_at_buffer();
}

void internalized_instance::output(format& f) const
{
    if (!_node)
        throw std::logic_error("internalized_instance::output: the instance has no layout");
    _node->output(f, *this);
}

internalized_instance::accessor internalized_instance::operator[](const field_name& path) const
{
    return (**this)[path];
}

// The accessor copies the handle's address and does not refer back to the instance, so one taken
// before an alloc does not see the new buffer.
internalized_instance::accessor internalized_instance::operator*() const { return accessor(_node, *this); }

// ---- accessor navigation --------------------------------------------------

using accessor = internalized_instance::accessor;

accessor accessor::operator[](std::uint64_t i) const
{
    // The items of a fixed-size array lie in the same block as the array.
    if (const auto* array = dynamic_cast<const ext_node_array*>(_node))
        return array->item(i) ? accessor(array->item(i), _handle) : accessor();
    const auto* seq = dynamic_cast<const ext_node_sequence*>(_node);
    if (!seq)
        return accessor();
    // The slot in the enclosing block holds just the container. Each item has a block of its own,
    // so the handle changes here, whereas an array item keeps the array's handle.
    return accessor(seq->item_node(), internalized_sequence(_handle.node(_node)).item(i));
}

accessor accessor::operator[](const field_name& path) const
{
    const auto* cls = dynamic_cast<const ext_node_class*>(_node);
    if (!cls)
        return accessor();
    // The handle stays at the start of the block and ptr() adds the member node's offset later. A
    // member at offset 24 in a block at 0x1000 is reached at 0x1018.
    return accessor(cls->find(path), _handle);
}

accessor accessor::key(std::uint64_t i) const
{
    const auto* map = dynamic_cast<const ext_node_map*>(_node);
    if (!map)
        return accessor();
    // i is the position in append order; value(i) gives the other half of the same entry.
    return accessor(map->key_node(), internalized_map(_handle.node(_node)).key(i));
}

accessor accessor::value(std::uint64_t i) const
{
    const auto* map = dynamic_cast<const ext_node_map*>(_node);
    if (!map)
        return accessor();
    return accessor(map->value_node(), internalized_map(_handle.node(_node)).value(i));
}

std::uint64_t accessor::size() const
{
    if (dynamic_cast<const ext_node_sequence*>(_node))
        return internalized_sequence(_handle.node(_node)).size();
    if (dynamic_cast<const ext_node_map*>(_node))
        return internalized_map(_handle.node(_node)).size();
    // The length comes from the layout, so an array reports it even through a null handle, where a
    // sequence or map reports 0.
    if (const auto* array = dynamic_cast<const ext_node_array*>(_node))
        return array->length();
    return 0;
}

// Shrinking destroys the items at the end, and accessors to them dangle. Items that stay keep
// their blocks, so their addresses hold when the container grows. A fixed-size array is left
// alone.
void accessor::resize(std::uint64_t n) const
{
    if (dynamic_cast<const ext_node_sequence*>(_node))
        internalized_sequence(_handle.node(_node)).resize(n);
    else if (dynamic_cast<const ext_node_map*>(_node))
        internalized_map(_handle.node(_node)).resize(n);
}

char* accessor::ptr() const
{
    internalized_object v = _handle.node(_node);
    return v.data();
}

trel::obj_ref accessor::obj_ref(const cls_base& cls) const { return trel::obj_ref(cls, ptr()); }

} // namespace trel
