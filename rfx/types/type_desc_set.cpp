#include "rfx/types/type_desc_set.h"

#include <unordered_set>
#include <utility>

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/core_descriptors.h"
#include "rfx/types/type_desc_builtin.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "rfx/types/type_desc_factory.h"

namespace trel {

namespace {

// An owned copy of any description. The plain kinds clone to nothing, yet a
// set read from outside data may hold them; a copy of the set keeps them.
std::unique_ptr<type_desc> copy_of(const type_desc& d)
{
    if (auto c = d.clone())
        return c;
    if (d.is_primitive())
        return std::make_unique<type_desc_primitive>(d.id());
    if (d.is_string())
        return std::make_unique<type_desc_string>(d.id());
    return std::make_unique<type_desc>(d.id());
}

} // namespace

type_desc_set::type_desc_set(const type_desc_set& o)
{
    try {
        for (const auto& [id, d] : o._types)
            if (d)
                add(copy_of(*d));
    } catch (...) {
        clear();
        throw;
    }
}

type_desc_set::type_desc_set(type_desc_set&& o) noexcept : _types(std::move(o._types)) { o._types.clear(); }

type_desc_set& type_desc_set::operator=(const type_desc_set& o)
{
    // Cloned first, so that a failure leaves this set as it was and a set
    // merged into itself stays the same.
    std::vector<std::unique_ptr<type_desc>> copies;
    copies.reserve(o._types.size());
    for (const auto& [id, d] : o._types)
        if (d)
            copies.push_back(copy_of(*d));
    for (auto& c : copies)
        add(std::move(c));
    return *this;
}

type_desc_set::~type_desc_set() { clear(); }

bool type_desc_set::operator==(const type_desc_set& o) const
{
    if (_types.size() != o._types.size())
        return false;
    for (auto a = _types.begin(), b = o._types.begin(); a != _types.end(); ++a, ++b) {
        if (a->first != b->first)
            return false;
        if (!a->second || !b->second) {
            if (a->second != b->second)
                return false;
        } else if (!a->second->equals(b->second)) {
            return false;
        }
    }
    return true;
}

void type_desc_set::add(std::unique_ptr<type_desc> d)
{
    if (!d)
        return;
    auto [it, inserted] = _types.try_emplace(d->id(), d.get());
    if (!inserted && it->second != d.get()) {
        delete it->second;
        it->second = d.get();
    }
    d.release();
}

void type_desc_set::add(type_desc_set&& o)
{
    if (&o == this)
        return;
    map_type from = std::move(o._types);
    o._types.clear();
    for (auto& [id, d] : from) {
        if (!d)
            continue;
        if (_types.try_emplace(id, d).second)
            d = nullptr;
    }
    for (auto& [id, d] : from)
        delete d;
}

void type_desc_set::clear()
{
    // Entries read from outside data may share a description; each is freed
    // once.
    std::unordered_set<const type_desc*> freed;
    for (auto& [id, d] : _types)
        if (d && freed.insert(d).second)
            delete d;
    _types.clear();
}

const type_desc* type_desc_set::find(const cls_id& id) const
{
    const map_type& table = primitive_table()._types;
    if (auto it = table.find(id); it != table.end())
        return it->second;
    if (auto it = _types.find(id); it != _types.end())
        return it->second;
    return nullptr;
}

type_desc* type_desc_set::find_nc(const cls_id& id)
{
    map_type& table = primitive_table()._types;
    if (auto it = table.find(id); it != table.end())
        return it->second;
    if (auto it = _types.find(id); it != _types.end())
        return it->second;
    return nullptr;
}

const type_desc_class* type_desc_set::find_class(const cls_id& id) const
{
    return dynamic_cast<const type_desc_class*>(find(id));
}

type_desc_class* type_desc_set::find_class_nc(const cls_id& id) { return dynamic_cast<type_desc_class*>(find_nc(id)); }

const type_desc* type_desc_set::find_or_init(const cls_base& descriptor)
{
    const map_type& table = primitive_table()._types;
    if (descriptor.is_primitive() || descriptor.is_string())
        if (auto it = table.find(descriptor.clsid()); it != table.end())
            return it->second;
    // A container is filed under its printed id, which differs from its
    // class id; looking that id up finds what an earlier call filed.
    if (auto it = _types.find(class_id(descriptor)); it != _types.end() && it->second)
        return it->second;
    for (const auto& f : factories()) {
        if (auto d = f->create(descriptor)) {
            const type_desc* made = d.get();
            add(std::move(d));
            return made;
        }
    }
    return nullptr;
}

const type_desc* type_desc_set::find_or_init(const cls_id& id)
{
    if (const type_desc* d = find(id))
        return d;
    for (const auto& f : factories()) {
        if (auto d = f->create(id)) {
            const type_desc* made = d.get();
            add(std::move(d));
            return made;
        }
    }
    return nullptr;
}

void type_desc_set::drop_broken_entries()
{
    std::unordered_set<const type_desc*> seen;
    std::erase_if(_types, [&seen](const auto& entry) { return !entry.second || !seen.insert(entry.second).second; });
    // The post-read walk does not always reach the descriptions: a walk
    // stops at an address it has seen, and the map of entries lies at the
    // set's own address. So the set cleans its classes itself.
    for (auto& [id, d] : _types)
        if (auto* c = dynamic_cast<type_desc_class*>(d))
            c->drop_broken_entries();
}

void type_desc_set::kmv_class_init(cls<type_desc_set>& c)
{
    c.member(&type_desc_set::_types, "types");
    c.set_post_internalize(&type_desc_set::drop_broken_entries);
}

// The static tables

type_desc_set type_desc_set::make_primitives()
{
    // Types sharing an id replace one another: "trel::uint8" ends up with
    // unsigned char, the 64-bit ids with the long long types.
    type_desc_set t;
    for_each_primitive([&t]<class T>(T*) { t.add(std::make_unique<type_desc_prim<T>>()); });
    t.add(std::make_unique<type_desc_str<std::string>>());
    t.add(std::make_unique<type_desc_str<std::wstring>>());
    return t;
}

type_desc_set& type_desc_set::primitive_table()
{
    static type_desc_set table = make_primitives();
    return table;
}

const type_desc_set& type_desc_set::primitive_types() { return primitive_table(); }

const std::vector<std::unique_ptr<type_desc_factory>>& type_desc_set::factories()
{
    static const std::vector<std::unique_ptr<type_desc_factory>> list = [] {
        std::vector<std::unique_ptr<type_desc_factory>> l;
        // Before sequences: a fixed-size array is a sequence too.
        l.push_back(std::make_unique<type_desc_array::factory>());
        l.push_back(std::make_unique<type_desc_sequence::factory>());
        l.push_back(std::make_unique<type_desc_map::factory>());
        l.push_back(std::make_unique<type_desc_pointer::factory>());
        l.push_back(std::make_unique<type_desc_smartref::factory>());
        return l;
    }();
    return list;
}

void type_desc_set::init_primitives() { (void)primitive_table(); }

void type_desc_set::init_factories() { (void)factories(); }

} // namespace trel
