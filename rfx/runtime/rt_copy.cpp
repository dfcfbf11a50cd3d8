// Copying values between run-time objects and objects of compiled classes,
// decided by the kind of the layout node's description and the kind of the
// compiled side's descriptor.

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <fmt/format.h>

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/cls_map_base.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/descriptors/core_descriptors.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/runtime/format_rt_object.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/runtime/internalized_string.h"
#include "rfx/runtime/internalized_views.h"
#include "rfx/descriptors/sequence_iterators.h"
#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_containers.h"

namespace trel {

using accessor = internalized_instance::accessor;

namespace {

// Pointers and smart references are handled alike: extract_into reads them out as an obj_id, and
// extract_from sets them from text.
bool is_id_kind(const type_desc& t) { return t.is_pointer() || t.is_smartref(); }

const cls_base& narrow_string_cls() { return cls_reg::get_cls<std::string>(); }

// The narrow text of a string source: the source itself when it is a narrow
// string, otherwise its concrete object cast up to the narrow string type;
// null when it is neither.
const std::string* source_text(const trel::obj_ref& source)
{
    // Registered descriptors are compared by address, so a plain narrow string is recognised here
    // without resolving its concrete object.
    const cls_base& narrow = narrow_string_cls();
    if (source.cls() == &narrow)
        return static_cast<const std::string*>(source.ptr());
    const trel::obj_ref whole = source.get_concrete_ref();
    // Without a concrete class there is nothing to cast; the callers take the null as "no text"
    // and leave the node's value as it was.
    if (!whole.cls())
        return nullptr;
    return static_cast<const std::string*>(whole.cls()->cast_up_base(narrow, static_cast<const void*>(whole.ptr())));
}

} // namespace

// Picks a branch by the kinds of both sides and calls itself for the items of sequences and the
// keys and values of maps. The returned reference is the target's class and address whether or not
// anything was copied: a sint32 node with a uint32 target matches no branch, because the ids
// differ, and the target keeps its value.
trel::obj_ref accessor::extract_into(const trel::obj_ref& target) const
{
    const trel::obj_ref result(target.cls(), target.ptr());
    if (!refers() || !_node->type() || !target.cls() || !target.ptr())
        return result;
    const type_desc& t = *_node->type();
    const cls_base& to = *target.cls();
    const bool same_id = t.id() == to.clsid();

    // Tested without same_id: the node carries the id of a pointer type, while the target is the
    // plain object id it is read out as.
    if (is_id_kind(t) && &to == &cls_reg::get_cls<obj_id>()) {
        _node->copy_value(_handle, target.ptr());
    } else if (t.is_primitive() && same_id) {
        _node->copy_value(_handle, target);
    } else if (t.is_string() && same_id) {
        _node->copy_value(_handle, target.ptr());
    } else if (t.is_class() && same_id) {
        // The reference form of dynamic_cast throws std::bad_cast if the descriptor is not a class
        // descriptor, so cls is valid from here on.
        const auto& cls = dynamic_cast<const cls_class_base&>(to);
        format_rt_object f(cls, target.ptr());
        // Members are not walked here: the node's own output runs against a formatter built over
        // the target object.
        _node->output(f, _handle);
    } else if (t.is_sequence() && to.is_sequence()) {
        // The ids of the two sequences are not compared, so a run-time sequence can fill a
        // different container type; each item is then matched by the nested call. With 3 items and
        // an int[4] target, items 0 to 2 are written and item 3 keeps its value; 5 items raise the
        // error below before any item is written.
        const std::uint64_t n = size();
        if (to.is_array()) {
            const auto& array = dynamic_cast<const cls_array_base&>(to);
            const cls_base* item = array.get_item_t();
            // A fixed-size array cannot grow: writing past its end would
            // overwrite whatever follows it.
            if (array.is_static() && n > array.get_sequence_size())
                throw std::runtime_error(
                    fmt::format("internalized_instance::accessor::extract_into: '{}' holds {} items, not {}",
                                to.clsid().text(), array.get_sequence_size(), n));
            // Must come before the loop, which asks for the address of each item up to n - 1.
            array.set_sequence_capacity(target.ptr(), n);
            for (std::uint64_t i = 0; i < n; ++i)
                (*this)[i].extract_into(trel::obj_ref(item, array.get_item(target.ptr(), i)));
        } else {
            const auto& seq = dynamic_cast<const cls_sequence_base&>(to);
            const cls_base* item = seq.get_item_t();
            // Containers that are not arrays are filled through an iterator, owned here; without
            // one the target is returned unfilled.
            const std::unique_ptr<sequence_insert_iterator_base> it(seq.get_insert_iterator(target.ptr()));
            if (!it)
                return result;
            for (std::uint64_t i = 0; i < n; ++i)
                (*this)[i].extract_into(trel::obj_ref(item, it->insert()));
            // Reached only when every item has been filled; an exception from a nested extraction
            // skips it.
            it->commit();
        }
    } else if (t.is_map() && to.is_map()) {
        const auto& map = dynamic_cast<const cls_map_base&>(to);
        const cls_base* key = map.get_key_t();
        const cls_base* value = map.get_value_t();
        const std::unique_ptr<map_insert_iterator_base> it(map.get_insert_iterator(target.ptr()));
        if (!it)
            return result;
        const std::uint64_t n = size();
        for (std::uint64_t i = 0; i < n; ++i) {
            // One insert yields the places of both halves of an entry. Key i and value i of the
            // run-time map fill them, so the pairing by index is kept.
            const auto [k, v] = it->insert();
            // The this-> is needed: the local variables key and value hide the accessor's methods
            // of the same names.
            this->key(i).extract_into(trel::obj_ref(key, k));
            this->value(i).extract_into(trel::obj_ref(value, v));
        }
        it->commit();
    }
    return result;
}

// Creates an object of cls and fills it through extract_into. On success nothing here destroys the
// object, so that is left to the caller; if the kinds do not match, it comes back as create() made
// it.
trel::obj_ref accessor::extract(const cls_base& cls) const
{
    void* object = cls.create();
    if (!object)
        return trel::obj_ref();
    try {
        return extract_into(trel::obj_ref(cls, object));
    } catch (...) {
        // A nested extraction can throw halfway, for example on a fixed-size array that is too
        // short. The partly filled object is destroyed by the descriptor that created it, then the
        // exception goes on.
        cls.destroy(object);
        throw;
    }
}

// The reverse of extract_into: the first branch that fits both kinds writes into the run-time
// object, recursing for bases, members, items, keys and values. When no branch fits, the run-time
// value stays as it was.
void accessor::extract_from(const trel::obj_ref& source, const field_name& path) const
{
    if (!refers() || !_node->type() || !source.cls() || !source.ptr())
        return;
    const type_desc& t = *_node->type();
    const cls_base& from = *source.cls();

    // Tested before any write to this node, but in a nested call the bases and members copied
    // earlier keep their new values.
    if ((from.is_pointer() || from.is_ref()) && is_id_kind(t))
        throw std::runtime_error(
            "internalized_instance::accessor::set and assignment not implemented for pointers yet!");

    // Unlike in extract_into the ids need not match: a sint32 source also reaches a sint64 node
    // here, and set_primitive_value receives the source together with its descriptor.
    if (t.is_primitive() && from.is_primitive()) {
        _node->set_primitive_value(_handle, source);
    } else if (t.is_string() && t.id() == from.clsid()) {
        if (t.id() == type_name<std::wstring>::name()) {
            // Wide text is kept as it is; the narrow route would cut every
            // character to one byte.
            internalized_string<std::wstring> v(_handle.node(_node));
            // The cast holds because the branch has matched the node's id with the source's class
            // id, and that id is the wide string's.
            v.value() = *static_cast<const std::wstring*>(source.ptr());
        } else if (const std::string* text = source_text(source)) {
            _node->set_string(_handle, *text);
        }
    } else if (is_id_kind(t) && from.is_string()) {
        // A pointer or smart reference node takes its id as text; a source that yields no narrow
        // text leaves it unchanged.
        if (const std::string* text = source_text(source))
            _node->set_string(_handle, *text);
    } else if (from.is_class() && t.id() == from.clsid()) {
        const auto& cls = dynamic_cast<const cls_class_base&>(from);
        const auto* node = dynamic_cast<const ext_node_class*>(_node);
        if (!node)
            return;
        for (const cls_base* b : cls.get_bases()) {
            // A base the layout lacks is skipped.
            const ext_node_class* base = node->find_base(b->clsid());
            if (!base)
                continue;
            // The source address is moved to the base part of the object, while the handle stays
            // the same: the node passed with it selects the part of the run-time object.
            accessor(base, _handle)
                .extract_from(trel::obj_ref(b, cls.cast_up_base(*b, source.ptr())), path + b->clsid());
        }
        for (const mbr_base* m : cls.get_members()) {
            // Members are paired by name, not by position, so a differing order does no harm, and
            // layout members the class lacks keep their values.
            const ext_node* member = node->find(field_name(m->name().text()));
            if (!member)
                continue;
            accessor(member, _handle)
                .extract_from(trel::obj_ref(m->get_cls(), m->get_ptr(source.ptr())), path + m->name());
        }
    } else if (const auto* fixed = dynamic_cast<const ext_node_array*>(_node); fixed && from.is_sequence()) {
        // Items in place: as many as both sides have.
        const auto& seq = dynamic_cast<const cls_sequence_base&>(from);
        const cls_base* item = seq.get_item_t();
        // Arrays are read by index and get no iterator; other sequences are read through one.
        // Exactly one of the two ways applies in the loop below.
        const std::unique_ptr<sequence_const_iterator_base> it(
            from.is_array() ? nullptr : seq.get_iterator(static_cast<const void*>(source.ptr())));
        const auto* array = from.is_array() ? &dynamic_cast<const cls_array_base&>(from) : nullptr;
        const std::uint64_t n = array ? array->get_sequence_size(source.ptr()) : seq.get_sequence_size(source.ptr());
        // The shorter side sets the limit: 5 source items into a length of 3 copy items 0 to 2,
        // and 2 source items leave item 2 as it was.
        for (std::uint64_t i = 0; i < n && i < fixed->length(); ++i) {
            void* p = array ? const_cast<void*>(array->get_const_item(source.ptr(), i))
                            : (it && it->has_next() ? const_cast<void*>(it->next()) : nullptr);
            if (p)
                accessor(fixed->item(i), _handle).extract_from(trel::obj_ref(item, p));
        }
    } else if (from.is_sequence() && t.is_sequence() && dynamic_cast<const ext_node_sequence*>(_node)) {
        const auto& seq = dynamic_cast<const cls_sequence_base&>(from);
        const auto& node = static_cast<const ext_node_sequence&>(*_node);
        internalized_sequence items(_handle.node(_node));
        // Sized first, because the loops below take the address of item i and never append.
        items.resize(seq.get_sequence_size(source.ptr()));
        const std::uint64_t n = items.size();
        const cls_base* item = seq.get_item_t();
        if (from.is_array()) {
            const auto& array = dynamic_cast<const cls_array_base&>(from);
            for (std::uint64_t i = 0; i < n; ++i) {
                void* p = const_cast<void*>(array.get_const_item(source.ptr(), i));
                // All items share one item node, so the handle changes from item to item; in the
                // fixed-length branch above it is the node that changes.
                accessor(node.item_node(), items.item(i)).extract_from(trel::obj_ref(item, p));
            }
        } else {
            const std::unique_ptr<sequence_const_iterator_base> it(
                seq.get_iterator(static_cast<const void*>(source.ptr())));
            for (std::uint64_t i = 0; it && i < n && it->has_next(); ++i) {
                void* p = const_cast<void*>(it->next());
                accessor(node.item_node(), items.item(i)).extract_from(trel::obj_ref(item, p));
            }
        }
    } else if (from.is_map() && t.is_map()) {
        const auto& map = dynamic_cast<const cls_map_base&>(from);
        const auto& node = static_cast<const ext_node_map&>(*_node);
        internalized_map entries(_handle.node(_node));
        // Keys and values are sized together before either is addressed. Entry i in the iterator's
        // order then goes to key i and value i, which keeps each pair together.
        entries.resize(map.get_map_size(source.ptr()));
        const std::uint64_t n = entries.size();
        const cls_base* key = map.get_key_t();
        const cls_base* value = map.get_value_t();
        const std::unique_ptr<map_const_iterator_base> it(map.get_iterator(static_cast<const void*>(source.ptr())));
        for (std::uint64_t i = 0; it && i < n && it->has_next(); ++i) {
            const auto [k, v] = it->next();
            accessor(node.key_node(), entries.key(i)).extract_from(trel::obj_ref(key, const_cast<void*>(k)));
            accessor(node.value_node(), entries.value(i)).extract_from(trel::obj_ref(value, const_cast<void*>(v)));
        }
    }
}

} // namespace trel
