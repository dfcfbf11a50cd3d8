#pragma once
// Object records handled as bytes, without building their objects: the
// object store copies records between a connection and its data file and
// reads only their header data (object id, version, serializer id, referred
// ids). The binary serializer's facade forwards its stored-record calls here.
//
// Records come from clients and from the data file, so every size and offset
// is checked before it is used: a record must have the one layout that a
// writer produces (a 20-byte id block "KMV", a 68-byte object header, the
// referred-id count and ids from byte 88, the body, a 4-byte footer), and
// only the bytes actually delivered are looked at.

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <vector>

#include "rfx/objects/obj_id.h"
#include "rfx/containers/fixed_vector.h"
#include "srl/bin/record_layout.h"
#include "srl/bin/srl_obj_ref.h"
#include "rfx/objects/object_meta.h"

namespace trel {

class srl_bin_stored {
public:
    // Fills buffer with up to length bytes of the source taken at position
    // and returns how many it delivered: 0 when the data ended, a negative
    // value on error with errno set. It delivers the whole length unless the
    // data ends.
    using reader = std::function<long(char* buffer, unsigned long length, unsigned long position)>;
    // Writes length bytes at position and returns how many it wrote.
    using writer = std::function<long(const char* buffer, unsigned long length, unsigned long position)>;
    using id_list = fixed_vector<obj_id, unsigned long>;

    // Record layout.
    static constexpr std::int64_t id_block_size = record_layout::id_block_size;
    static constexpr std::int64_t header_size = record_layout::object_header_size;
    static constexpr std::int64_t head_size = record_layout::head_size;             // 88
    static constexpr std::int64_t ids_offset = record_layout::ids_offset;           // 96
    static constexpr std::int64_t footer_size = record_layout::footer_size;
    static constexpr std::int64_t min_record_size = record_layout::min_record_size; // 100
    // copy_object writes the destination in blocks of this size after a
    // first, shorter piece, through a buffer of two blocks.
    static constexpr std::uint64_t block_size = 4096;
    static constexpr std::uint64_t buffer_size = 2 * block_size;
    // The most read_meta_data reads: the header and 32 million referred
    // ids. Its length comes from the store's index; a larger one is no
    // reason to allocate more, as only the bytes up to the body are used.
    static constexpr std::uint64_t max_meta_read = std::uint64_t(1) << 28;

    // Writes the held bytes and nothing else.
    static void write_serialized_object(std::ostream& os, const srl_obj_ref& record);

    // Reads one whole record from the stream into a new block and hands it
    // to holder; meta gets the object id, version and serializer id, and
    // ids (when given) the referred ids appended in stored order. A record
    // that does not fit its layout, a stream that ends early or a failed
    // allocation returns false and leaves holder, meta and ids as they were;
    // what the stream gave is consumed.
    static bool read_serialized_object(std::istream& is, srl_obj_ref& holder, object_meta& meta,
                                       std::vector<obj_id>* ids = nullptr);

    // Reads max(length, 88) bytes (at most max_meta_read) of a stored record
    // at pos through read and fills meta (object id, version, serializer id)
    // and, when given, referred with a fresh list of the record's referred
    // ids. The bytes up to the body offset are enough: the body is neither
    // read nor needed. Raises exception_read_failed on a failed read or a
    // record that does not fit.
    static void read_meta_data(unsigned long pos, unsigned long length, const reader& read, id_list* referred,
                               object_meta& meta);

    // Copies one record from the source at src_pos to the destination at
    // dst_pos: a first piece up to the next 4096-byte boundary of the
    // destination (at least the 88 header bytes), then pieces of up to 8192
    // bytes, each starting on a block boundary. meta gets the object id,
    // version, serializer id, body offset and record length; referred, when
    // given, a fresh list of the referred ids once all of them have passed.
    // With stop_after_referrals and a list, the copy ends with the first
    // piece after the ids. Raises exception_read_failed on a failed read or
    // a record that does not fit, exception_write_failed on a short write;
    // what was written or stored before stays.
    static void copy_object(unsigned long src_pos, const reader& read, unsigned long dst_pos, const writer& write,
                            id_list* referred, object_meta& meta, bool stop_after_referrals);
};

} // namespace trel
