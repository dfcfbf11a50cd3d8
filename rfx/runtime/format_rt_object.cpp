// Writing format events into an object of a compiled class.

#include "rfx/runtime/format_rt_object.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>

#include <fmt/format.h>

#include "rfx/descriptors/class_member.h"
#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/cls_map_base.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/descriptors/core_descriptors.h"
#include "rfx/descriptors/sequence_iterators.h"
#include "rfx/types/type_desc.h"

namespace trel {

// The stack holds the places being written: begin events push one, the matching end events pop it,
// and value() writes to the top. While an item of a sequence member is written there are four
// entries: object, member, sequence, item. _root is kept apart so that error messages can name the
// class at any depth.
format_rt_object::format_rt_object(const cls_class_base& cls, void* target) : _root{&cls, target}
{
    _stack.emplace_back(_root);
}

format_rt_object::~format_rt_object() = default;

format_rt_object::entry& format_rt_object::top()
{
    // A walk never sends an event that needs an entry once the root entry is
    // gone; one that does is refused.
    if (_stack.empty())
        fail("no value is being written");
    return _stack.back();
}

// A surplus end event is ignored here, while top() refuses an event that needs an entry.
void format_rt_object::pop()
{
    if (!_stack.empty())
        _stack.pop_back();
}

void format_rt_object::fail(const std::string& what) const
{
    throw std::runtime_error("Writing internalized instance to " + name_of(_root) + ": " + what);
}

// Accepts an entry without a class, so that messages about empty entries can still be built.
std::string format_rt_object::name_of(const object_ptr& e)
{
    return e.cls ? e.cls->clsid().text() : std::string("null");
}

// These only drop the top entry. The ends of sequences and maps may also have inserts to commit,
// so they have bodies of their own.
void format_rt_object::object_end(const type_desc&) { pop(); }
void format_rt_object::baseclass_end(const type_desc&, bool) { pop(); }
void format_rt_object::classmember_end(const class_member&, bool) { pop(); }
void format_rt_object::seqitem_end(int, bool) { pop(); }
void format_rt_object::mapkey_end() { pop(); }
void format_rt_object::mapvalue_end() { pop(); }
void format_rt_object::mapitem_end(int, bool) { pop(); }

void format_rt_object::baseclass_begin(const type_desc& base)
{
    const object_ptr e = std::get<object_ptr>(top());
    if (!e.cls || !e.cls->is_class()) {
        // The empty entry gives baseclass_end() something to pop and keeps the stack balanced. The
        // mismatch is reported later, when assign() or a container event meets the null class.
        _stack.emplace_back(object_ptr{});
        return;
    }
    const auto& cls = dynamic_cast<const cls_class_base&>(*e.cls);
    const cls_base* b = cls.get_base(base.id());
    if (!b)
        fail("Base class '" + base.id().text() + "' is missing in runtime class '" + name_of(e) + "'");
    // A base part can start at a different address from the whole object, for instance the second
    // of two bases, so the pointer has to be adjusted along with the class.
    _stack.emplace_back(object_ptr{b, cls.cast_up_base(*b, e.ptr)});
}

void format_rt_object::classmember_begin(const class_member& member)
{
    const object_ptr e = std::get<object_ptr>(top());
    if (!e.cls || !e.cls->is_class()) {
        _stack.emplace_back(object_ptr{});
        return;
    }
    const auto& cls = dynamic_cast<const cls_class_base&>(*e.cls);
    // Members are matched by name alone; the described type only appears in the message. A
    // difference in type surfaces when the value arrives, in assign() or in a container's begin
    // event.
    const mbr_base* m = cls.get_member(member.name());
    if (!m)
        fail("Member field '" + member.type().text() + " " + member.name().text() + "' is missing in runtime class '" +
             name_of(e) + "'");
    // With a null object the member's address stays null: assign() then checks the type but writes
    // nothing, while a sequence or map at that place is refused.
    _stack.emplace_back(object_ptr{&m->get_cls(), e.ptr ? m->get_ptr(e.ptr) : nullptr});
}

void format_rt_object::sequence_begin(const type_desc_sequence&, int count)
{
    const object_ptr e = std::get<object_ptr>(top());
    if (!e.cls || !e.cls->is_sequence() || !e.ptr)
        fail("Runtime type '" + name_of(e) + "' is not a sequence");
    const std::uint64_t n = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    // Arrays get their capacity first and are then written by index; other sequences grow through
    // an insert iterator. A fixed array of 4 accepts a count of 3 and refuses 5.
    if (e.cls->is_array()) {
        const auto* array = dynamic_cast<const cls_array_base*>(e.cls);
        if (!array)
            fail("Runtime type '" + name_of(e) + "' is not a sequence");
        // A fixed-size array cannot grow: writing past its end would
        // overwrite whatever follows it.
        if (array->is_static() && n > array->get_sequence_size())
            fail(fmt::format("Runtime type '{}' holds {} items, not {}", name_of(e), array->get_sequence_size(), n));
        array->set_sequence_capacity(e.ptr, n);
        _stack.emplace_back(format_rt_object::array{array, e.ptr});
        return;
    }
    const auto* seq = dynamic_cast<const cls_sequence_base*>(e.cls);
    if (!seq)
        fail("Runtime type '" + name_of(e) + "' is not a sequence");
    format_rt_object::sequence s;
    s.item = seq->get_item_t();
    s.it.reset(seq->get_insert_iterator(e.ptr));
    _stack.emplace_back(std::move(s));
}

void format_rt_object::seqitem_begin(int index)
{
    entry& e = top();
    if (auto* a = std::get_if<format_rt_object::array>(&e)) {
        const std::uint64_t i = index > 0 ? static_cast<std::uint64_t>(index) : 0;
        // The index is checked again for each item. In a fixed array of 4, index 4 gets an empty
        // entry, so a value sent to it fails in assign() and is not written past the end.
        if (a->cls->is_static() && i >= a->cls->get_sequence_size()) {
            _stack.emplace_back(object_ptr{});
            return;
        }
        void* p = a->cls->get_item(a->ptr, i);
        _stack.emplace_back(object_ptr{a->cls->get_item_t(), p});
        return;
    }
    auto& s = std::get<format_rt_object::sequence>(e);
    if (s.item && s.it) {
        // The item class and address are taken before the push, since a push that relocates the
        // stack would leave s dangling.
        const cls_base* item = s.item;
        void* p = s.it->insert();
        _stack.emplace_back(object_ptr{item, p});
    } else {
        _stack.emplace_back(object_ptr{});
    }
}

void format_rt_object::sequence_end(int)
{
    entry& e = top();
    // Commit comes before pop(), which discards the entry holding the iterator. Array items are
    // already in place and need no commit; the bare std::get in the other branch throws if the top
    // entry is no container at all.
    if (auto* s = std::get_if<format_rt_object::sequence>(&e)) {
        if (s->item && s->it)
            s->it->commit();
    } else {
        (void)std::get<format_rt_object::array>(e);
    }
    pop();
}

void format_rt_object::map_begin(const type_desc_map&, int)
{
    const object_ptr e = std::get<object_ptr>(top());
    // A missing class, a class that is no map and a null address all end as a null map, and so in
    // the same error.
    const auto* map = e.cls && e.cls->is_map() && e.ptr ? dynamic_cast<const cls_map_base*>(e.cls) : nullptr;
    if (!map)
        fail("Runtime type '" + name_of(e) + "' is not a map");
    format_rt_object::map m;
    m.key = map->get_key_t();
    m.value = map->get_value_t();
    m.it.reset(map->get_insert_iterator(e.ptr));
    _stack.emplace_back(std::move(m));
}

void format_rt_object::mapitem_begin(int)
{
    auto& m = std::get<format_rt_object::map>(top());
    mapitem item{m.key, m.value, nullptr, nullptr};
    if (m.key && m.value && m.it) {
        // One insert() yields the places of both key and value. They are kept in the entry because
        // the two arrive as separate events, and both are filled before map_end() commits.
        const auto [k, v] = m.it->insert();
        item.key_ptr = k;
        item.value_ptr = v;
    }
    _stack.emplace_back(item);
}

void format_rt_object::mapkey_begin()
{
    const auto& item = std::get<mapitem>(top());
    const object_ptr key = item.key && item.key_ptr ? object_ptr{item.key, item.key_ptr} : object_ptr{};
    _stack.emplace_back(key);
}

void format_rt_object::mapvalue_begin()
{
    // The item entry must be on top again, so mapkey_end() has to have popped the key first.
    const auto& item = std::get<mapitem>(top());
    const object_ptr value = item.value && item.value_ptr ? object_ptr{item.value, item.value_ptr} : object_ptr{};
    _stack.emplace_back(value);
}

void format_rt_object::map_end(int)
{
    auto& m = std::get<format_rt_object::map>(top());
    if (m.key && m.value && m.it)
        m.it->commit();
    pop();
}

template <class T>
void format_rt_object::assign(const T& v)
{
    const object_ptr e = std::get<object_ptr>(top());
    // Ids are compared, not C++ types, and nothing is converted: a long fits a long long member
    // because they share an id, but an int sent to a double member is refused. The check precedes
    // the null test, so a mismatch is reported even without an address.
    const cls_id& id = cls_reg::get_cls<T>().clsid();
    if (!e.cls || e.cls->clsid() != id)
        fail("Error, mismatching types, assigning to " + name_of(e) + " from " + id.text());
    if (!e.ptr)
        return;
    // Writing a long long object through a long pointer would break the language's aliasing rules;
    // memcpy does not. The other types are assigned, so their target must already be constructed.
    if constexpr (std::is_arithmetic_v<T>) {
        // Types that share a class id (char and unsigned char, long and long
        // long) have the same size; the bytes are copied as they are.
        std::memcpy(e.ptr, &v, sizeof(T));
    } else {
        *static_cast<T*>(e.ptr) = v;
    }
}

void format_rt_object::value(obj_id v) { assign(v); }
void format_rt_object::value(const std::string& v)
{
    const std::string copy(v);
    assign(copy);
}
void format_rt_object::value(const std::wstring& v)
{
    const std::wstring copy(v);
    assign(copy);
}
#define TREL_FORMAT_VALUE(T) \
    void format_rt_object::value(T v) { assign(v); }
// The same list declares the pure virtual overloads in format, so a type added to it gets its
// override here as well.
TREL_PRIMITIVE_TYPES(TREL_FORMAT_VALUE)
#undef TREL_FORMAT_VALUE

} // namespace trel
