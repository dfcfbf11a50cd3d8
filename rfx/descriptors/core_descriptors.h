#pragma once
// Descriptors of the reflection core's own value types, registered during
// static initialisation. These types carry no class-init function of their
// own; each init structure holds it.

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_version.h"
#include "rfx/descriptors/mbr_id.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_version.h"
#include "rfx/srl_id.h"

namespace trel {

struct cls_id_init {
    static void clsid_kmv_class_init(cls<cls_id>& c);
};
struct mbr_id_init {
    static void mbrid_kmv_class_init(cls<mbr_id>& c);
};
struct cls_version_init {
    static void cls_version_kmv_class_init(cls<cls_version>& c);
};
struct srl_id_init {
    static void srlid_kmv_class_init(cls<srl_id>& c);
};
struct obj_id_init {
    static void objid_kmv_class_init(cls<obj_id>& c);
};
struct obj_version_init {
    static void obj_version_kmv_class_init(cls<obj_version>& c);
};

extern cls<cls_id> clscls_id;           // "trel::class_id"
extern cls<mbr_id> clsmbr_id;           // "trel::member_id"
extern cls<cls_version> clscls_version; // "trel::class_version"
extern cls<srl_id> clssrl_id;           // "trel::serializer_id"
extern cls<obj_id> clsobj_id;           // "trel::object_id"
extern cls<obj_version> clsobj_version; // "trel::object_version"

} // namespace trel
