#pragma once
// The parts of the binary object format: the library header in front of a
// group of records, and the record id block, object header, referred ids and
// footer around each object body. They are reflected classes, written and
// read by the class serializers the registry builds for them, so their bytes
// follow from the leaf rules (fields in the order of their position in the
// object, raw little-endian, no padding):
//
//   library  0 "LIB"  3 version byte 0  4 record count (i64)  12 total size of the records (i64)
//   record   0 "KMV"  3 version byte 0  4 header size 68 (i64)  12 record size (i64)
//            20 offset of the referred ids, 88  28 offset of the body, 96 + 8n  36 offset of the footer
//            44 serializer id (32 bytes)  76 object id (u64)  84 object version (i32)
//            88 n (i64)  96 n object ids  body  footer: 4 bytes FF FF FF FF
//
// docs/binary-format.md describes the format in full.

#include "rfx/cls.h"
#include "rfx/crc32.h"
#include "rfx/kmv_stream_pos.h"
#include "rfx/obj_id.h"
#include "rfx/obj_ref.h"
#include "rfx/obj_version.h"
#include "rfx/object_size.h"
#include "srl/bin/ptr_targets.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/srl_id.h"

namespace trel {

class internalized_instance;

// The 20 bytes in front of the records of a library.
class srl_bin_priv::object_library_header {
public:
    // "LIB", version 0, no records.
    object_library_header();
    // "000" and zeros: what a reader fills, so that a header never filled
    // is no library. The argument is not used.
    explicit object_library_header(int);

    // The three id bytes are "LIB"; the version byte is not looked at.
    bool is_library() const;

    // Reflected, in this order.
    char _library_id[3];
    char _library_version[1];
    object_size _object_count;
    object_size _total_size;

    static void kmv_class_init(trel::cls<object_library_header>& c);
    static trel::cls<object_library_header> kmv_class; // "trel::srl_bin_priv::object_library_header"
};

// The first 20 bytes of a record.
class srl_bin_priv::object_header_id {
public:
    // "KMV", version 0, sizes 0.
    object_header_id();

    // The three id bytes are "KMV"; the version byte is not looked at.
    bool is_object() const;

    // Reflected, in this order.
    char _header_id[3];
    char _header_version[1];
    object_size _header_size;
    object_size _total_size;

    static void kmv_class_init(trel::cls<object_header_id>& c);
    static trel::cls<object_header_id> kmv_class; // "trel::srl_bin_priv::object_header_id"
};

// The 68 bytes after the id block: where the parts of the record start,
// which serializer wrote the body, and the object's id and version.
class srl_bin_priv::object_header {
public:
    // Reflected, in this order.
    kmv_stream_pos _ix_referred_objects;
    kmv_stream_pos _ix_object;
    kmv_stream_pos _ix_crc;
    srl_id _srl_id;
    obj_id _object_id;
    obj_version _object_version;

    static void kmv_class_init(trel::cls<object_header>& c);
    static trel::cls<object_header> kmv_class; // "trel::srl_bin_priv::object_header"
};

// The ids of the objects the body points to (each once). While a record is
// prepared, also the live objects themselves, ordered by address.
class srl_bin_priv::object_referrals {
public:
    // Reflected.
    std::vector<obj_id> _referred_objectids;

    ptr_targets _targets;

    static void kmv_class_init(trel::cls<object_referrals>& c);
    static trel::cls<object_referrals> kmv_class; // "trel::srl_bin_priv::object_references"
};

// The last 4 bytes of a record: a checksum register that is never fed, so
// always FF FF FF FF, and never compared.
class srl_bin_priv::object_footer {
public:
    // Reflected.
    crc32 _crc;

    static void kmv_class_init(trel::cls<object_footer>& c);
    static trel::cls<object_footer> kmv_class; // "trel::srl_bin_priv::object_footer"
};

// One record prepared for writing: its headers, referred ids and footer, the
// object (a live one, or a run-time instance) and the serializer of its body.
// Lives in memory only; the object must stay alive and unchanged until the
// record is written.
struct srl_bin_priv::object_content {
    object_header_id _header_id;
    object_header _header;
    object_referrals _referrals;
    object_footer _footer;
    obj_ref _object;
    const internalized_instance* _instance = nullptr;
    const srl_bin_node_class* _srl = nullptr;
};

} // namespace trel
