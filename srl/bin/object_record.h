#pragma once
// The parts of the binary object format: the library header in front of a
// group of records, and the record id block, object header, referred ids and
// footer around each object body. They are reflected classes, written and
// read by the class serializers the registry builds for them, so their bytes
// follow from the leaf rules (fields in the order of their position in the
// object, raw little-endian, no padding); record_layout.h shows where each
// lies. The first 88 bytes of a record have one hand-written codec as well,
// record_head, which the writer, the readers and the stored-record code use:
// through the serializers they took a dozen small reads or writes a record.
//
// docs/binary-format.md describes the format in full.

#include "rfx/descriptors/cls.h"
#include "rfx/containers/crc32.h"
#include "rfx/kmv_stream_pos.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/obj_version.h"
#include "rfx/objects/object_size.h"
#include "srl/bin/ptr_targets.h"
#include "srl/bin/record_layout.h"
#include "srl/bin/srl_bin_priv.h"
#include "rfx/srl_id.h"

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

    // The library_header_size bytes of the header, as its serializer lays
    // them out; written and read in one piece.
    void encode(char* out) const;
    void decode(const char* in);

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

// The id block and the object header of one record, and their codec.
struct srl_bin_priv::record_head {
    object_header_id id_block;
    object_header header;

    // The head of a record of n referred ids and a body of body_size bytes,
    // laid out as every writer lays it out.
    static record_head laid_out(const srl_id& srl, const obj_id& id, const obj_version& version, std::uint64_t n,
                                std::int64_t body_size);

    // The 88 bytes, in order.
    void encode(char* out) const;
    // The 20 bytes of the id block; the 68 bytes of the object header.
    void decode_id_block(const char* in);
    void decode_object_header(const char* in);
    void decode(const char* in)
    {
        decode_id_block(in);
        decode_object_header(in + record_layout::id_block_size);
    }

    // Why the sizes and offsets are not the one layout that writers produce
    // (parts in order, each where the sizes put it); null when they are.
    const char* layout_fault() const;
    std::int64_t total_size() const { return id_block._total_size.value(); }
    std::int64_t ix_object() const { return header._ix_object.value(); }
    std::int64_t body_size() const { return header._ix_crc.value() - header._ix_object.value(); }
    // The referred ids there is room for between their count and the body.
    std::uint64_t id_count() const { return std::uint64_t(ix_object() - record_layout::ids_offset) / 8; }
};

// One record prepared for writing: its headers, referred ids and footer, the
// object (a live one, or a run-time instance) and the serializer of its body.
// Lives in memory only; the object must stay alive and unchanged until the
// record is written.
struct srl_bin_priv::object_content {
    record_head _head;
    object_referrals _referrals;
    object_footer _footer;
    obj_ref _object;
    const internalized_instance* _instance = nullptr;
    const srl_bin_node_class* _srl = nullptr;
};

} // namespace trel
