#pragma once
// A run-time object: an object of a class known only from its description,
// held as one byte buffer laid out by the class's layout tree, with its id
// and version. The binary reader reads records into run-time objects, the
// JSON reader fills them from text, printers walk them through a format.
//
// A new buffer is filled with the byte 0x54 and then every value is
// initialised through its node, so bytes that belong to no value (gaps before
// aligned values, the tail) keep 0x54. The instance owns every value in its
// buffer (strings, item containers); handles, views and accessors into it own
// nothing and are valid while the instance lives and keeps its layout.
//
// accessor is a cursor over the values: navigation by member path, item
// index, map key and value index never fails, it gives an accessor that
// refers to nothing (size 0, no address; navigating further again gives
// nothing). It also copies values between the run-time object and objects of
// compiled classes, both ways; see extract_into and extract_from.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/field_name.h"
#include "rfx/runtime/internalized_object.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/obj_version.h"

namespace trel {

class format;

class internalized_instance : public internalized_object {
public:
    class accessor;

    // No layout, the null id, version 0, an empty buffer, a null handle.
    internalized_instance() = default;
    internalized_instance(const ext_node_object* root, obj_id id, obj_version version);
    internalized_instance(const internalized_instance&) = delete;
    internalized_instance& operator=(const internalized_instance&) = delete;
    // Hands layout, id, version and values over; the source is left without
    // layout and values, so destroying it destroys nothing.
    internalized_instance(internalized_instance&& o) noexcept;
    internalized_instance& operator=(internalized_instance&& o) noexcept;
    // Destroys every value through the layout, then frees the buffer.
    ~internalized_instance() override;

    // Makes root the layout and prepares the buffer: exactly root's size,
    // filled with 0x54, every value initialised. Values the instance held
    // before are destroyed first.
    void alloc(const ext_node_object* root);
    void alloc(const ext_node_object* root, obj_id id, obj_version version);

    obj_id id() const { return _id; }
    void id(obj_id id) { _id = id; }
    obj_version version() const { return _version; }
    void version(obj_version v) { _version = v; }
    const ext_node_object* node() const { return _node; }
    // The buffer's size in bytes.
    std::size_t size() const { return _buffer.size(); }

    // Exchanges layout, id, version and values.
    void swap(internalized_instance& o) noexcept;

    // The walk of the whole object into f; std::logic_error without layout.
    void output(format& f) const;

    // accessor(node(), *this)[path] and accessor(node(), *this).
    accessor operator[](const field_name& path) const;
    accessor operator*() const;

private:
    void release_values() noexcept;
    void point_at_buffer() { data(_buffer.empty() ? nullptr : _buffer.data()); }

    const ext_node_object* _node = nullptr;
    obj_id _id;
    obj_version _version;
    std::vector<char> _buffer;
};

class internalized_instance::accessor {
public:
    // Refers to nothing.
    accessor() = default;
    // The value laid out by node in the block of handle.
    accessor(const ext_node* node, const internalized_object& handle) : _node(node), _handle(handle) {}
    accessor(const accessor&) = default;
    accessor& operator=(const accessor&) = default;

    // On a sequence: item i (the item node, and a null handle when i is out
    // of range).
    virtual accessor operator[](std::uint64_t i) const;
    // On a class: the member at path (ext_node_class::find), on the same
    // handle.
    virtual accessor operator[](const field_name& path) const;
    // On a map: key i or value i.
    virtual accessor key(std::uint64_t i) const;
    virtual accessor value(std::uint64_t i) const;

    const ext_node* node() const { return _node; }
    const internalized_object& handle() const { return _handle; }
    // True when the accessor reaches a value: a node and a handle.
    bool refers() const { return _node && !_handle.isnull(); }

    // Items of a sequence, entries of a map, otherwise 0.
    std::uint64_t size() const;
    // Resizes the sequence or map referred to; nothing otherwise.
    void resize(std::uint64_t n) const;

    // The address of the value; null when the accessor reaches no value.
    char* ptr() const;
    // cls paired with ptr(); the caller vouches that cls describes the value.
    trel::obj_ref obj_ref(const cls_base& cls) const;

    // Copies the value into the compiled value target, by the kinds of the
    // two sides: object ids of pointers into obj_id, primitives, strings and
    // classes of the same type id, sequences into sequences, maps into maps.
    // Anything else is not copied. Returns target.
    //
    // Items and entries are added through the target's insert iterator to
    // what a compiled set, list or map holds already (existing keys win in
    // maps and sets); a growable or fixed array is overwritten from item 0 and
    // keeps items beyond the copied ones. Copy into empty containers (extract
    // does) to get a copy of the value.
    //
    // std::bad_cast when a class, sequence, array or map target's descriptor
    // is not of that family; failures of format_rt_object for class values
    // (values copied before stay in the target).
    trel::obj_ref extract_into(const trel::obj_ref& target) const;
    // A new object of cls filled by extract_into; the caller owns it (free
    // it with cls.destroy). The null reference when cls makes no objects.
    trel::obj_ref extract(const cls_base& cls) const;
    // Fills the value from the compiled value source: primitives converted
    // between primitive types, strings of the same type, object ids read from
    // text into pointers and smart references, classes of the same type id
    // member by member, sequences and maps resized to the source's size and
    // filled in its order. A class part or member the layout lacks is
    // skipped. path names the value filled; callers pass an empty path.
    //
    // std::runtime_error for a pointer or reference source into a pointer or
    // smart-reference value.
    void extract_from(const trel::obj_ref& source, const field_name& path = field_name()) const;

private:
    const ext_node* _node = nullptr;
    internalized_object _handle;
};

// The class-init functions of the descriptors of run-time objects, so that
// containers of them can be described like any other ("trel::
// internalized_object": nothing; "trel::internalized_instance": its base).
struct internalized_object_init {
    static void kmv_class_init(cls<internalized_object>& c);
};
struct internalized_instance_init {
    static void kmv_class_init(cls<internalized_instance>& c);
};

} // namespace trel
