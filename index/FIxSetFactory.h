#pragma once
// Makes the field-index set of the right key type for a field's class, and
// registers the serializers of all set classes at start-up.
//
// A field's class id selects the first key type, in the order of
// for_each_fix_key, whose fields carry that class id: "trel::uint8" gives a
// FIxSet<char>, "trel::sint64" a FIxSet<long>, "trel::uint64" a
// FIxSet<unsigned long>. Fields of any other class ("trel::wstring",
// "trel::time_point", classes of applications) get no set.

#include <string>

#include "rfx/descriptors/cls_base.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/types/type_name.h"
#include "index/FIxSet.h"

namespace trel {

// The class id of the fields whose values are keys of type K.
template <class K>
std::string fix_field_class_id()
{
    if constexpr (std::is_same_v<K, fix_string_key>)
        return type_name<std::string>::name();
    else if constexpr (std::is_same_v<K, obj_id>)
        return cls_reg::get_cls<obj_id>().clsid().text();
    else
        return type_name<K>::name();
}

class FIxSetFactory {
public:
    // A new set for a field of the class, owned by the caller; null when no
    // key type takes the field's values.
    FIxSetBase* create(const cls_base& field_class) const;

    // A new FIxSet<K> when the id is the class id of K's fields, else null.
    template <class K>
    FIxSetBase* create(const cls_id& id) const
    {
        return id.text() == fix_field_class_id<K>() ? new FIxSet<K>() : nullptr;
    }

    // Builds and registers the binary serializers of every set class, so that
    // sets can be stored with a database's own objects. Once per process,
    // before the first database opens.
    static void static_init();
};

} // namespace trel
