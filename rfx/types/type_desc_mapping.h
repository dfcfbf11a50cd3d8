#pragma once
// A record tying a serializer id to a class id and the type descriptions of
// that class and of the types it uses; it travels where descriptions travel
// with data (the type list of a backup header, the serializer registry's
// table). Stored under the bare class id "type_desc_mapping".

#include <utility>

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/core_descriptors.h"
#include "rfx/srl_id.h"
#include "rfx/types/type_desc_set.h"

namespace trel {

struct type_desc_mapping {
    type_desc_mapping() = default;
    type_desc_mapping(cls_id cls, const srl_id& srl, type_desc_set&& set)
        : _cls_id(std::move(cls)), _srl_id(srl), _type_desc_set(std::move(set))
    {
    }
    type_desc_mapping(const type_desc_mapping&) = default;
    type_desc_mapping(type_desc_mapping&&) noexcept = default;
    // A record copy replaces the descriptions; assigning sets alone merges.
    type_desc_mapping& operator=(const type_desc_mapping& o)
    {
        if (this != &o)
            *this = type_desc_mapping(o);
        return *this;
    }
    type_desc_mapping& operator=(type_desc_mapping&& o)
    {
        if (this != &o) {
            _cls_id = std::move(o._cls_id);
            _srl_id = o._srl_id;
            _type_desc_set.clear();
            _type_desc_set.add(std::move(o._type_desc_set));
        }
        return *this;
    }

    cls_id _cls_id;
    srl_id _srl_id;
    type_desc_set _type_desc_set;

    static void kmv_class_init(cls<type_desc_mapping>& c)
    {
        c.member(&type_desc_mapping::_cls_id, "_cls_id");
        c.member(&type_desc_mapping::_srl_id, "_srl_id");
        c.member(&type_desc_mapping::_type_desc_set, "_type_desc_set");
    }
    // One descriptor however many files include this header.
    static inline cls<type_desc_mapping> kmv_class{"type_desc_mapping"};
};

} // namespace trel
