// Start-up of the type descriptions, in this order: the set's descriptor, the
// static table of built-in descriptions and the factory list, then the
// descriptors of the reflected description classes.

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/core_descriptors.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "rfx/types/type_desc_mapping.h"
#include "rfx/types/type_desc_set.h"

namespace trel {

cls<type_desc_set> type_desc_set::kmv_class("trel::type_desc_set");

namespace {
[[maybe_unused]] const bool tables_built = (type_desc_set::init_primitives(), type_desc_set::init_factories(), true);
} // namespace

cls<class_member> class_member::kmv_class("trel::class_member");
cls<type_desc> type_desc::kmv_class("trel::type_desc");
cls<type_desc_class::base_class> type_desc_class::base_class::kmv_class("trel::type_desc_class::base_class");
cls<type_desc_class> type_desc_class::kmv_class("trel::type_desc_class");
cls<type_desc_sequence> type_desc_sequence::kmv_class("trel::type_desc_sequence");
cls<type_desc_array> type_desc_array::kmv_class("trel::type_desc_array");
cls<type_desc_map> type_desc_map::kmv_class("trel::type_desc_map");
cls<type_desc_pointer> type_desc_pointer::kmv_class("trel::type_desc_pointer");
cls<type_desc_smartref> type_desc_smartref::kmv_class("trel::type_desc_smartref");

} // namespace trel
