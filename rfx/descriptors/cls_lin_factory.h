#pragma once
// Flattening a value of a registered type into leaves. Bases and embedded
// classes dissolve into their members; fixed-size arrays into one leaf per
// item, all with the array's path; a container becomes one leaf whose item
// (key, value) fields are the leaves of a scratch item flattened on its own.
//
// Paths: a base adds its class id and "::", a member its name (after "." when
// something precedes it), so P::A::B::b1 is member b1 of base B of class
// P::A, and P::A::e.y member y of the embedded member e.

#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/cls_map_base.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/exceptions.h"
#include "rfx/field.h"

namespace trel {

class ext_node;
class ext_node_class;

class cls_lin_factory {
public:
    // Appends to out (a sink of std::unique_ptr<field>) the leaves of the value of type cls at address at,
    // inside an object that starts at start, with paths built from name.
    // Offsets are taken from start. A class that contains itself through
    // containers (class X holding a vector of X) cannot be flattened into a
    // finite list: that raises exception_kmv_rfx_base.
    template <class Out>
    static void linearize(Out out, const field_name& name, const cls_base& cls, void* start, void* at)
    {
        std::vector<const cls_base*> open;
        walk(out, name, cls, start, at, open);
    }

    // The same for a class known only from its description: appends to out
    // the leaves of the value laid out by node, with paths built from path,
    // so that a described class and the compiled class it describes give
    // the same leaves. Pointers, smart references, primitives and strings
    // are leaves; sequences and maps are leaves whose item (key, value)
    // fields are the leaves of the item node from the root path of the
    // item's type id; classes dissolve into their bases (path plus the
    // base's class id) and members (path plus the member name). Offsets are
    // the layout nodes' offsets in their block; nodes of no description add
    // nothing.
    static void linearize_ext(field_list& out, const field_name& path, const ext_node* node);
    // The leaves of a whole layout from the root path of its type id, sorted
    // by offset: what a serializer for the layout is built from.
    static void linearize_ext(field_list& out, const ext_node_class& root);

private:
    // A value made with a descriptor's create() for flattening on its own,
    // destroyed on leaving.
    class scratch {
    public:
        explicit scratch(const cls_base& type) : _type(type), _value(type.create()) {}
        scratch(const scratch&) = delete;
        scratch& operator=(const scratch&) = delete;
        ~scratch()
        {
            if (_value)
                _type.destroy(_value);
        }
        void* get() const { return _value; }

    private:
        const cls_base& _type;
        void* _value;
    };

    [[noreturn]] static void contains_itself(const cls_base& cls);

    // The leaves of a scratch value of type part, with offsets from its start.
    static void part_fields(field_list& into, const cls_base* part, std::vector<const cls_base*>& open)
    {
        if (!part)
            return;
        scratch s(*part);
        if (s.get()) {
            auto out = std::back_inserter(into);
            walk(out, field_name(part->clsid()), *part, s.get(), s.get(), open);
        }
    }

    template <class Out>
    static void walk(Out& out, const field_name& name, const cls_base& cls, void* start, void* at,
                     std::vector<const cls_base*>& open)
    {
        const std::int64_t offset = static_cast<char*>(at) - static_cast<char*>(start);
        if (cls.is_pointer()) {
            *out++ = std::make_unique<field_ptr>(name, &cls, offset);
        } else if (cls.is_ref()) {
            *out++ = std::make_unique<field_ref>(name, &cls, offset);
        } else if (cls.is_class()) {
            const auto& c = dynamic_cast<const cls_class_base&>(cls);
            for (const cls_base* o : open)
                if (o == &c)
                    contains_itself(c);
            open.push_back(&c);
            for (const cls_base* b : c.get_bases())
                if (void* part = c.cast_up_base(*b, at))
                    walk(out, name + b->clsid(), *b, start, part, open);
            for (const mbr_base* m : c.get_members())
                walk(out, name + m->name(), m->get_cls(), start, m->get_ptr(at), open);
            open.pop_back();
        } else if (cls.is_map()) {
            const auto& m = dynamic_cast<const cls_map_base&>(cls);
            auto leaf = std::make_unique<field_map>(name, &cls, offset);
            part_fields(leaf->key_fields(), m.get_key_t(), open);
            part_fields(leaf->value_fields(), m.get_value_t(), open);
            *out++ = std::move(leaf);
        } else if (cls.is_array()) {
            const auto& a = dynamic_cast<const cls_array_base&>(cls);
            if (a.is_static()) {
                if (const cls_base* item = a.get_item_t())
                    for (std::uint64_t i = 0, n = a.get_sequence_size(); i < n; ++i)
                        walk(out, name, *item, start, a.get_item(at, i), open);
            } else {
                auto leaf = std::make_unique<field_array>(name, &cls, offset, false);
                part_fields(leaf->fields(), a.get_item_t(), open);
                *out++ = std::move(leaf);
            }
        } else if (cls.is_sequence()) {
            const auto& s = dynamic_cast<const cls_sequence_base&>(cls);
            auto leaf = std::make_unique<field_sequence>(name, &cls, offset);
            part_fields(leaf->fields(), s.get_item_t(), open);
            *out++ = std::move(leaf);
        } else if (cls.is_primitive()) {
            *out++ = std::make_unique<field_primitive>(name, &cls, offset);
        } else if (cls.is_string()) {
            *out++ = std::make_unique<field_string>(name, &cls, offset);
        }
        // Anything else (an obj_ref holder, for one) has no leaf.
    }
};

} // namespace trel
