#pragma once
// The declared history of a class for data stored by an older version: the
// class id the data was stored under, members renamed since, members whose
// type changed (with a converter from the stored type) and members removed
// (with a converter that applies the stored value to the object).
//
// A class-init function declares its history on its descriptor:
//
//     static const trel::version_handler v0("app::old_person");
//     c.set_version(2);
//     c.set_version_handler(0, &v0);
//
// Handlers and converters are not owned by the descriptor; declare them as
// objects that live as long as it does (statics).

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/mbr_id.h"

namespace trel {

class obj_ref;
class internalized_instance;
class object_context;

// Converts a value stored with one type into what the current class holds.
class member_cvt_base {
public:
    virtual ~member_cvt_base() = default;

    // For a retyped member, target is the member (of its current type); for
    // a removed member, target is the whole object of the class being read.
    // source is the value as stored.
    virtual void convert(void* target, const void* source) const = 0;
    // The descriptor of what convert() writes to.
    virtual const cls_base& target_cls() const = 0;
    // The descriptor of the stored value's type.
    virtual const cls_base& source_cls() const = 0;
};

class version_handler {
public:
    // Builds the object of the current class from the stored object read as
    // a run-time object; pointer members are bound through the context.
    using conversion_function =
        std::function<void(const obj_ref& object, internalized_instance& stored, object_context& context)>;

    version_handler() = default;
    explicit version_handler(std::string stored_cls_id) : _cls_id(std::move(stored_cls_id)) {}

    // Empty when the class id did not change.
    const std::string& stored_cls_id() const { return _cls_id; }

    // Each replaces an earlier declaration for the same name.
    void rename_member(const char* stored, const char* current) { _renamed[mbr_id(stored)] = mbr_id(current); }
    void retype_member(const char* current, const member_cvt_base* cvt) { _retyped[mbr_id(current)] = cvt; }
    void removed_member(const char* stored, const member_cvt_base* cvt) { _removed[mbr_id(stored)] = cvt; }

    // The current name of a stored name; the stored name when it was not
    // renamed.
    mbr_id get_mbr_mapping(const mbr_id& stored) const
    {
        auto it = _renamed.find(stored);
        return it == _renamed.end() ? stored : it->second;
    }
    // The converter of a retyped member by its current name, or null.
    const member_cvt_base* get_mbr_cvt(const mbr_id& current) const { return find(_retyped, current); }
    // The converter of a removed member by its stored name, or null.
    const member_cvt_base* get_mbr_removed(const mbr_id& stored) const { return find(_removed, stored); }

    // Empty unless set; then the reader converts whole objects instead of
    // mapping member by member.
    void set_conversion_function(conversion_function f) { _convert = std::move(f); }
    const conversion_function& get_conversion_function() const { return _convert; }

private:
    using converters = std::map<mbr_id, const member_cvt_base*>;

    static const member_cvt_base* find(const converters& m, const mbr_id& name)
    {
        auto it = m.find(name);
        return it == m.end() ? nullptr : it->second;
    }

    std::string _cls_id;
    std::map<mbr_id, mbr_id> _renamed;
    converters _retyped;
    converters _removed;
    conversion_function _convert;
};

} // namespace trel
