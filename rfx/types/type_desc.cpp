// Descriptions: equality, copies and the reflected members of every kind.

#include "rfx/types/type_desc.h"

#include <algorithm>
#include <unordered_set>

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/core_descriptors.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"

namespace trel {

// type_desc

type_desc::~type_desc() = default;

// Only the left operand's kind decides how deep the comparison goes: a container description stops
// at the type id, while type_desc_class overrides this to compare bases and members too.
bool type_desc::equals(const type_desc* other) const { return other && other->_type_id == _type_id; }

std::unique_ptr<type_desc> type_desc::clone() const { return nullptr; }

void type_desc::kmv_class_init(cls<type_desc>& c) { c.member(&type_desc::_type_id, "type_id"); }

// class_member

class_member::class_member(cls_id type, mbr_id name) : _name(std::move(name)), _type(std::move(type)) {}

bool class_member::operator==(const class_member& o) const
{
    // _serializer_id is left out, so two members that differ only in it are equal, and so are
    // class descriptions that differ only there.
    return _name == o._name && _type == o._type && _type_version == o._type_version;
}

void class_member::kmv_class_init(cls<class_member>& c)
{
    c.member(&class_member::_name, "name");
    c.member(&class_member::_type, "type");
    c.member(&class_member::_type_version, "type_version");
    c.member(&class_member::_serializer_id, "serializer_id");
}

// type_desc_class

void type_desc_class::base_class::kmv_class_init(cls<base_class>& c)
{
    c.member(&base_class::_type, "type");
    c.member(&base_class::_type_version, "type_version");
}

// Null entries are skipped, so a source list of a, null, b gives a copy with two entries, which
// operator== reports as different from its source.
type_desc_class::type_desc_class(const type_desc_class& o) : type_desc(o), _version(o._version)
{
    try {
        // Reserving first means push_back cannot reallocate and throw while a new entry is held
        // only by a raw pointer, which would leak it.
        _base_classes.reserve(o._base_classes.size());
        for (const base_class* b : o._base_classes)
            if (b)
                _base_classes.push_back(new base_class(*b));
        _class_members.reserve(o._class_members.size());
        for (const class_member* m : o._class_members)
            if (m)
                _class_members.push_back(new class_member(*m));
    } catch (...) {
        // The destructor does not run for a constructor that fails.
        for (base_class* b : _base_classes)
            delete b;
        for (class_member* m : _class_members)
            delete m;
        throw;
    }
}

type_desc_class::~type_desc_class()
{
    // An entry listed twice would be deleted twice below, so the lists are reduced to distinct
    // pointers first.
    drop_broken_entries();
    for (base_class* b : _base_classes)
        delete b;
    for (class_member* m : _class_members)
        delete m;
}

std::unique_ptr<type_desc> type_desc_class::clone() const { return std::make_unique<type_desc_class>(*this); }

bool type_desc_class::equals(const type_desc* other) const
{
    // The cast gives null both for a null argument and for another kind of description, so one
    // test covers both.
    const auto* o = dynamic_cast<const type_desc_class*>(other);
    return o && id() == o->id() && *this == *o;
}

namespace {

// Pairwise equality of two entry lists; a missing entry equals only a
// missing entry.
template <class T>
bool same_entries(const std::vector<T*>& a, const std::vector<T*>& b)
{
    // With both ends given, lists of different length are unequal rather than read past the
    // shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const T* x, const T* y) { return x && y ? *x == *y : x == y; });
}

// Removes null entries and later duplicates of an entry, keeping the order.
template <class T>
void drop_null_and_shared(std::vector<T*>& entries)
{
    std::unordered_set<const T*> seen;
    // Entries are told apart by address, not value: a, null, b, a becomes a, b, while two separate
    // but equal objects both stay. Nothing is deleted here, since the first listing still owns the
    // object.
    std::erase_if(entries, [&seen](const T* e) { return !e || !seen.insert(e).second; });
}

} // namespace

bool type_desc_class::operator==(const type_desc_class& o) const
{
    return id() == o.id() && _version == o._version && same_entries(_base_classes, o._base_classes) &&
           same_entries(_class_members, o._class_members);
}

void type_desc_class::add_base(std::unique_ptr<base_class> base)
{
    if (!base)
        return;
    // The pointer is released only after push_back succeeds; if growing the list throws, base
    // still owns the entry and frees it.
    _base_classes.push_back(base.get());
    base.release();
}

void type_desc_class::add_member(std::unique_ptr<class_member> member)
{
    if (!member)
        return;
    _class_members.push_back(member.get());
    member.release();
}

// Running this again on cleaned lists changes nothing, so the destructor can repeat it after a
// read has done it.
void type_desc_class::drop_broken_entries()
{
    drop_null_and_shared(_base_classes);
    drop_null_and_shared(_class_members);
}

void type_desc_class::kmv_class_init(cls<type_desc_class>& c)
{
    c.base<type_desc>();
    c.member(&type_desc_class::_base_classes, "base_classes");
    c.member(&type_desc_class::_class_members, "class_members");
    c.member(&type_desc_class::_version, "version");
    c.set_post_internalize(&type_desc_class::drop_broken_entries);
}

// Containers

void type_desc_sequence::kmv_class_init(cls<type_desc_sequence>& c)
{
    c.base<type_desc>();
    c.member(&type_desc_sequence::_item_type, "item_type");
}

void type_desc_array::kmv_class_init(cls<type_desc_array>& c)
{
    // The type id and item type are reflected through the sequence base, so only the length is
    // added here.
    c.base<type_desc_sequence>();
    c.member(&type_desc_array::_length, "length");
}

void type_desc_map::kmv_class_init(cls<type_desc_map>& c)
{
    c.base<type_desc>();
    c.member(&type_desc_map::_key_type, "key_type");
    c.member(&type_desc_map::_value_type, "value_type");
}

void type_desc_pointer::kmv_class_init(cls<type_desc_pointer>& c)
{
    c.base<type_desc>();
    c.member(&type_desc_pointer::_pointed_to_id, "pointed_to_id");
}

void type_desc_smartref::kmv_class_init(cls<type_desc_smartref>& c)
{
    c.base<type_desc>();
    c.member(&type_desc_smartref::_pointed_to_id, "pointed_to_id");
}

} // namespace trel
