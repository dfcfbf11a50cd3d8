/*
 * Defines one global descriptor for each of the core's value types, pairing a registered name with
 * a function that declares the type's single stored member. The functions sit in separate
 * structures, which mbr_id and cls_version befriend so that their private members can be named
 * here.
 */
#include "rfx/descriptors/core_descriptors.h"

namespace trel {

void cls_id_init::clsid_kmv_class_init(cls<cls_id>& c) { c.member(&cls_id::_id, "_id"); }
void mbr_id_init::mbrid_kmv_class_init(cls<mbr_id>& c) { c.member(&mbr_id::_id, "_id"); }
void cls_version_init::cls_version_kmv_class_init(cls<cls_version>& c) { c.member(&cls_version::_version, "_version"); }
void srl_id_init::srlid_kmv_class_init(cls<srl_id>& c) { c.member(&srl_id::_id, "_id"); }
void obj_id_init::objid_kmv_class_init(cls<obj_id>& c) { c.member(&obj_id::_id, "_id"); }
void obj_version_init::obj_version_kmv_class_init(cls<obj_version>& c)
{
    c.member(&obj_version::_version_id, "_version_id");
}

// These are built top to bottom, but C++ fixes no order against statics of other source files, so
// another static initialiser cannot rely on them.
cls<cls_id> clscls_id("trel::class_id", &cls_id_init::clsid_kmv_class_init);
cls<mbr_id> clsmbr_id("trel::member_id", &mbr_id_init::mbrid_kmv_class_init);
cls<cls_version> clscls_version("trel::class_version", &cls_version_init::cls_version_kmv_class_init);
cls<srl_id> clssrl_id("trel::serializer_id", &srl_id_init::srlid_kmv_class_init);
cls<obj_id> clsobj_id("trel::object_id", &obj_id_init::objid_kmv_class_init);
cls<obj_version> clsobj_version("trel::object_version", &obj_version_init::obj_version_kmv_class_init);

} // namespace trel
