#pragma once
// The descriptor of a reflected class: its direct bases with a converter per
// base, its members, its version and its version handlers. Bases and members
// are declared by the class-init function during trel::init.

#include <map>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "rfx/descriptors/cls_base.h"
#include "rfx/descriptors/mbr.h"
#include "rfx/srl_id.h"

namespace trel {

class cls_class_base : public cls_base {
public:
    // Turns the address of an object into the address of one of its direct
    // base parts and back. One converter class per (class, base) pair.
    class base_converter_base {
    public:
        // Derived to base; null stays null.
        virtual const void* cast_up(const void* p) const = 0;
        virtual void* cast_up(void* p) const = 0;
        // Base part to the whole object, null when the object is of another
        // type (checked where the base is polymorphic).
        virtual const void* cast_down(const void* p) const = 0;
        virtual void* cast_down(void* p) const = 0;
        virtual ~base_converter_base() = default;
    };

    using converter_list = std::vector<const base_converter_base*>;
    using handlers_by_version = std::vector<const version_handler*>;
    using handlers_by_srlid = std::unordered_map<srl_id, const version_handler*, srl_id::hash_t>;

    cls_class_base(const std::type_info& type, const cls_id& id);
    cls_class_base(const type_desc* description, const cls_id& id);
    explicit cls_class_base(const cls_id& id);
    // Frees the member descriptors and converters it holds; does not
    // unregister the descriptor.
    ~cls_class_base() override;

    bool is_class() const override { return true; }
    cls_version get_version() const override { return _version; }

    const void* cast_up_base(const cls_base& target, const void* p) const override;
    void* cast_up_base(const cls_base& target, void* p) const override;
    const void* cast_down_base(const cls_base& derived, const void* p) const override;
    void* cast_down_base(const cls_base& derived, void* p) const override;

    // Walks bases and members once per object and reading.
    void post_expand(post_walk& walk, void* p, std::vector<post_step>& next) const override;
    void post_walk_parts(std::vector<const cls_base*>& out) const override;

    // Declares a member; names are not checked, lookups find the first.
    template <class M, class T>
    void member(M T::*m, const char* name)
    {
        _members.push_back(new mbr<M, T>(m, name));
        post_walk_changed();
    }
    template <class M, class T>
    void member(const char* name, M T::*m)
    {
        member(m, name);
    }

    const std::vector<const cls_base*>& get_bases() const { return _bases; }
    const std::vector<const mbr_base*>& get_members() const { return _members; }

    // The direct base with that class id, or null.
    const cls_base* get_base(const cls_id& id) const;
    // The first member with that name, or null; bases are not searched.
    const mbr_base* get_member(const mbr_id& name) const;

    // Through a direct base's converter; null when base is not a direct base.
    const void* cast_up(const cls_base& base, const void* p) const;
    void* cast_up(const cls_base& base, void* p) const;
    // derived must be a class descriptor (else std::bad_cast); null when this
    // class is not a direct base of derived.
    const void* cast_down(const cls_base& derived, const void* p) const;
    void* cast_down(const cls_base& derived, void* p) const;

    // True when target is this class or one of its bases; then list holds the
    // converters of the path, the one next to target first.
    bool search_up(const cls_base& target, converter_list& list) const;
    // The same answer without the path.
    bool derives_from(const cls_base& target) const;

    // Declared by the class-init function, set_version first. The descriptor
    // does not own the handlers.
    //
    // Makes v the current version and empties the handler entry at v.
    void set_version(cls_version v);
    void set_version_handler(cls_version v, const version_handler* h);
    // Replaces an earlier handler for the same serializer id.
    void set_version_handler(const srl_id& s, const version_handler* h);

    // The handler covering data stored by version v: the one at the lowest
    // version at or above v that has a handler; null when there is none.
    // So a handler at version k covers the versions above the next lower
    // declared handler up to k.
    const version_handler* get_version_handler(cls_version v) const;
    // The handler declared for that serializer id, or null.
    const version_handler* get_version_handler(const srl_id& s) const;
    // The member that a name stored by version v means now: the name is
    // first mapped through the renames of the handler covering v.
    const mbr_base* get_member(cls_version v, const mbr_id& name) const;

    const handlers_by_version& get_version_handlers_by_version() const { return _handlers_by_version; }
    const handlers_by_srlid& get_version_handlers_by_srlid() const { return _handlers_by_srlid; }

protected:
    // Records a direct base and its converter, replacing a converter stored
    // under the same class id.
    void add_base(const cls_base& base, const base_converter_base* converter);

private:
    const base_converter_base* converter(const cls_id& base) const;
    // The converter of a direct base, found by its descriptor first: most
    // casts name the very descriptor the base was declared with, and then
    // no class id is compared.
    const base_converter_base* converter(const cls_base& base) const;

    std::vector<const cls_base*> _bases;
    // The converter of each entry of _bases, at the same index.
    std::vector<const base_converter_base*> _base_converters;
    std::vector<const mbr_base*> _members;
    std::map<cls_id, const base_converter_base*> _converters;
    cls_version _version;
    handlers_by_version _handlers_by_version;
    handlers_by_srlid _handlers_by_srlid;
};

} // namespace trel
