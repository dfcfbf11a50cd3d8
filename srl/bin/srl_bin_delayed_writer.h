#pragma once
// Records prepared now and written later as one library: a commit states in
// its request how many records follow, how many bytes they take and which
// serializers they use, before the records themselves are written behind
// the request.
//
// Each record is serialized into the writer's buffer when it is queued, so
// that the count, the total and the bytes written always agree: an object
// changed or freed after pre_ext cannot put a record of another size into
// the stream than the header announced. The writer only grows; write_all
// may be called again and writes the same library again.

#include <cstddef>
#include <memory>
#include <ostream>
#include <vector>

#include "rfx/objects/obj_ref.h"
#include "rfx/objects/record_digest.h"
#include "srl/bin/srl_bin_fwd.h"
#include "rfx/objects/object_meta.h"

namespace trel {

class internalized_instance;
class object_model;

class srl_bin_delayed_writer {
public:
    using srl_list = std::vector<const srl_bin_node_class*>;

    // Nothing queued; the library header counts 0 records of 0 bytes. The
    // model gives the ids of the objects that queued objects point to; it
    // must outlive the writer.
    explicit srl_bin_delayed_writer(object_model& model);
    srl_bin_delayed_writer(const srl_bin_delayed_writer&) = delete;
    srl_bin_delayed_writer& operator=(const srl_bin_delayed_writer&) = delete;
    ~srl_bin_delayed_writer();

    // Queues the record of a live object under the id and version of meta.
    // The model is not asked whether to write it, and nothing it points to
    // is queued. A failure queues nothing.
    void pre_ext(const obj_ref& object, const object_meta& meta);
    // Queues the record of a run-time instance under its own id and version.
    void pre_ext(const internalized_instance& instance);

    // Records queued.
    long object_count() const;
    // The digest of the body of the i-th queued record (srl/bin/body_digest.h).
    record_digest digest(std::size_t i) const;
    // Their bytes; the 20-byte library header is not counted.
    long total_size() const;
    // The body serializer of each queued record, in queue order (one entry
    // per record, so a serializer may be listed more than once).
    srl_list::const_iterator srl_b() const;
    srl_list::const_iterator srl_e() const;

    // The library header, then every queued record in queue order.
    void write_all(std::ostream& os);

private:
    struct priv;
    std::unique_ptr<priv> _p;
};

} // namespace trel
