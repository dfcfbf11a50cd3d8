#pragma once
// A set of type descriptions, one per type id, owning them: the unit in which
// descriptions are kept, stored and sent. Built-in types are never held by a
// set; one static table serves them to every set, and lookups try it first.
//
// Nested containers: a member's type id spells its container with the
// grammar's words all the way down ("trel::sequence<trel::sequence<X>>"),
// while a container description names its parts by their registered class
// ids ("std::vector<X >"), which the readers look up in the class registry.
// So describing a class files each container under its printed id and, for
// a part that is itself a container, also files that part's description
// under the part's registered class id. Every id that a member or a container
// description names is then found in the set.

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "rfx/types/type_desc.h"

namespace trel {

class type_desc_class;
class type_desc_factory;

class type_desc_set {
public:
    using map_type = std::map<cls_id, type_desc*>;
    using const_iterator = map_type::const_iterator;

    type_desc_set() = default;
    // Clones of all descriptions of o.
    type_desc_set(const type_desc_set& o);
    // Takes o's descriptions; o is left empty.
    type_desc_set(type_desc_set&& o) noexcept;
    // Merges: clones of o's descriptions replace own descriptions with the
    // same id; own descriptions with other ids stay. If cloning fails this
    // set is unchanged.
    type_desc_set& operator=(const type_desc_set& o);
    ~type_desc_set();

    // Same ids, and each own description equals the other's.
    bool operator==(const type_desc_set& o) const;
    bool operator!=(const type_desc_set& o) const { return !(*this == o); }

    // Files d under its own type id, freeing a description held there.
    void add(std::unique_ptr<type_desc> d);
    // Moves o's descriptions in; where this set has the id already its own
    // stays and o's is freed. o is left empty.
    void add(type_desc_set&& o);
    void clear();

    // The set's own entries in id order; the static table takes no part.
    std::size_t size() const { return _types.size(); }
    const_iterator begin() const { return _types.begin(); }
    const_iterator end() const { return _types.end(); }

    // The static table first, then the set; null when neither has id.
    const type_desc* find(const cls_id& id) const;
    // As find, for change. Descriptions of the static table must not change.
    type_desc* find_nc(const cls_id& id);
    // As find, but null unless the description is a class description.
    const type_desc_class* find_class(const cls_id& id) const;
    type_desc_class* find_class_nc(const cls_id& id);

    // The description of a registered descriptor: a built-in one from the
    // static table, one the set holds under the descriptor's type id, or a
    // new container, pointer or smart-reference description added to the
    // set. Null for a class the set does not describe (classes are never made
    // here) and for descriptors no factory covers.
    const type_desc* find_or_init(const cls_base& descriptor);
    // The description of a type id: from the static table or the set, or
    // parsed by the factories and added. Null for an id that fits no form.
    const type_desc* find_or_init(const cls_id& id);

    // The built-in descriptions: sixteen ids.
    static const type_desc_set& primitive_types();
    // The container factories, in the order they are asked: sequence, map,
    // pointer, smart reference.
    static const std::vector<std::unique_ptr<type_desc_factory>>& factories();
    // Build the two tables; done at start-up, later calls do nothing.
    static void init_primitives();
    static void init_factories();

    static void kmv_class_init(cls<type_desc_set>& c);
    static cls<type_desc_set> kmv_class; // "trel::type_desc_set"

private:
    static type_desc_set& primitive_table();
    static type_desc_set make_primitives();
    // Entries read from outside data may lack a description or share one
    // with another entry; they are dropped so each is owned exactly once.
    void drop_broken_entries();

    map_type _types;
};

} // namespace trel
