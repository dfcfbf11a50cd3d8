#pragma once
// The binary serializer: writes an object and every object it reaches
// through raw pointers as one library of object records, reads such a
// library back into live objects with their pointers restored, and writes
// and reads single records, all through an object model that decides which
// objects are written under which id and what becomes of each record read.
// A thin facade over srl_bin_priv, which holds the state and documents the
// operations; docs/binary-format.md describes the bytes.
//
// One instance serves one thread at a time. The pointer queue and the table
// of objects read fill up during a read; call reset() before each request
// or reply. A failed read raises and leaves nothing of itself behind.

#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "rfx/descriptors/cls_base.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/object_model.h"
#include "rfx/objects/object_size.h"
#include "srl/bin/srl_bin_fwd.h"
#include "srl/bin/srl_bin_stored.h"
#include "srl/bin/srl_obj_ref.h"
#include "rfx/objects/object_meta.h"

namespace trel {

class internalized_instance;

class srl_bin {
public:
    // Its own default object model and the process-wide registry.
    srl_bin();
    // model (and reg) must outlive the serializer.
    explicit srl_bin(object_model& model);
    srl_bin(object_model& model, srl_bin_reg& reg);
    srl_bin(const srl_bin&) = delete;
    srl_bin& operator=(const srl_bin&) = delete;
    // Destroys the hooks of a read that has not finished; no object read.
    virtual ~srl_bin();

    // Writing.
    void externalize_graph(std::ostream& os, const cls_base& cls, const void* obj);
    // The graph of obj when it points to no object: a library of its one
    // record under id, version 0, without asking the model for the object's
    // id or header (references are written as by externalize_graph). False,
    // with nothing written, when a pointer of obj is set.
    bool externalize_alone(std::ostream& os, const cls_base& cls, const void* obj, const obj_id& id);
    void externalize_object(std::ostream& os, const cls_base& cls, const void* obj);
    void externalize_object(std::ostream& os, const obj_ref& object, const object_meta& meta);
    void externalize_object(std::ostream& os, const internalized_instance& instance);
    void write_header(std::ostream& os, object_size count, object_size total);
    bool read_header(std::istream& is, object_size& count, object_size& total);

    // Reading. Failures: exception_no_object_library, exception_object_not_found,
    // exception_unexpected_type_in_stream, exception_unresolved_pointer,
    // exception_serializer_not_found, exception_type_desc_unknown,
    // exception_error_creating_externalizing_node_tree, exception_unknown_type
    // and exception_read_failed (input cut short or not in the format).
    void internalize_graph(std::istream& is, const cls_base& expected, void** out);
    // internalize_graph for a message: a library of one record that points
    // nowhere, when the stream's buffer shows it is one, is read without
    // entering its object into the model (true: the object is the caller's
    // alone); any other is read by internalize_graph (false).
    bool internalize_message(std::istream& is, const cls_base& expected, void** out);
    void internalize_object(std::istream& is, obj_ref& out, object_meta& meta);
    void internalize_object(std::istream& is, internalized_instance& instance);
    // Up to count records, each appended to out as a run-time instance,
    // stopping early when the stream is no longer good. After a failure the
    // record that failed is out's last element, left empty.
    void internalize_instances(std::istream& is, std::size_t count, std::vector<internalized_instance>& out);
    void internalize_objects(std::istream& is, std::vector<obj_id>::const_iterator ids_begin,
                             std::vector<obj_id>::const_iterator ids_end, const cls_base* cls = nullptr,
                             void** out = nullptr);
    // One object read now and finished by internalize_end, as the XML
    // serializer reads: not offered by the binary format. Each raises the
    // text "not yet implemented" (a const char*, no exception class) and
    // leaves the stream and the read in hand as they were.
    [[noreturn]] void internalize_object(std::istream& is, const cls_base& expected, void** out);
    [[noreturn]] void internalize_object(std::istream& is, const cls_base*& cls, void*& out);
    [[noreturn]] void internalize_end(obj_ref& ref);

    bool throw_on_unresolved() const;
    void throw_on_unresolved(bool on);
    void get_int_queue(std::back_insert_iterator<std::vector<std::pair<obj_id, void**>>> out) const;
    srl_bin_reg& srl_reg();
    // The object model it reads into and writes from.
    object_model& model();
    // Forgets the pointer queue, the objects read and the hooks not run (the
    // objects are not destroyed), then resets the model.
    void reset();

    // Stored records as bytes, without their objects (srl_bin_stored.h).
    using srl_obj_ref = trel::srl_obj_ref;
    using reader = srl_bin_stored::reader;
    using writer = srl_bin_stored::writer;
    void write_serialized_object(std::ostream& os, const srl_obj_ref& record);
    // False, with holder, meta and ids as they were, when no whole record
    // that fits its layout could be read.
    bool read_serialized_object(std::istream& is, srl_obj_ref& holder, object_meta& meta);
    bool read_serialized_object(std::istream& is, srl_obj_ref& holder, std::vector<obj_id>& ids, object_meta& meta);
    void read_meta_data(unsigned long pos, unsigned long length, reader read,
                        fixed_vector<obj_id, unsigned long>* referred, object_meta& meta);
    void copy_object(unsigned long src_pos, reader read, unsigned long dst_pos, writer write,
                     fixed_vector<obj_id, unsigned long>* referred, object_meta& meta, bool stop_after_referrals);

    srl_bin_priv& priv() { return *_p; }

private:
    std::unique_ptr<srl_bin_priv> _p;
};

} // namespace trel
