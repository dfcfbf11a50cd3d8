#include "srl/bin/srl_bin_delayed_writer.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include "rfx/objects/object_size.h"
#include "srl/bin/body_digest.h"
#include "srl/bin/object_record.h"
#include "srl/bin/srl_bin_priv.h"

namespace trel {

struct srl_bin_delayed_writer::priv {
    explicit priv(object_model& model) : bin(&model, nullptr) {}

    srl_bin_priv bin;
    std::vector<std::string> records;
    object_size count;
    object_size total;
    srl_list serializers;

    template <class V>
    static void make_room(V& v)
    {
        if (v.size() == v.capacity())
            v.reserve(v.empty() ? 16 : 2 * v.size());
    }

    // Serializes a prepared record into its own buffer and queues it.
    void queue(const srl_bin_priv::object_content& c)
    {
        // Each record is written here first: one stream per thread for all
        // records of all writers, as making a stream costs more than
        // writing a small record. Writing a record queues nothing, so the
        // stream is never in use twice.
        thread_local std::ostringstream os;
        os.str(std::string());
        os.clear();
        bin.write(os, c);
        std::string bytes = std::move(os).str();
        const object_size size = c._head.id_block._total_size;
        // A body whose written length differs from the one computed for it
        // would put the stream out of step with its header.
        if (std::int64_t(bytes.size()) != size.value())
            throw std::logic_error("record of " + std::to_string(bytes.size()) + " bytes written for " +
                                   std::to_string(size.value()) + " prepared");
        // Room first, so that neither push_back below can fail and leave the
        // two lists out of step. Room grows by doubling: reserving one more
        // each time would move every queued record on every call.
        make_room(records);
        make_room(serializers);
        records.push_back(std::move(bytes));
        serializers.push_back(c._srl);
        count += 1;
        total += size;
    }
};

srl_bin_delayed_writer::srl_bin_delayed_writer(object_model& model) : _p(std::make_unique<priv>(model)) {}

srl_bin_delayed_writer::~srl_bin_delayed_writer() = default;

void srl_bin_delayed_writer::pre_ext(const obj_ref& object, const object_meta& meta)
{
    srl_bin_priv::object_content c;
    _p->bin.pre_ext(c, object, meta);
    _p->queue(c);
}

void srl_bin_delayed_writer::pre_ext(const internalized_instance& instance)
{
    srl_bin_priv::object_content c;
    _p->bin.pre_ext(c, instance);
    _p->queue(c);
}

long srl_bin_delayed_writer::object_count() const { return long(_p->count.value()); }

record_digest srl_bin_delayed_writer::digest(std::size_t i) const
{
    return i < _p->records.size() ? digest_of_record(_p->records[i]) : record_digest();
}

long srl_bin_delayed_writer::total_size() const { return long(_p->total.value()); }

srl_bin_delayed_writer::srl_list::const_iterator srl_bin_delayed_writer::srl_b() const
{
    return _p->serializers.cbegin();
}

srl_bin_delayed_writer::srl_list::const_iterator srl_bin_delayed_writer::srl_e() const
{
    return _p->serializers.cend();
}

void srl_bin_delayed_writer::write_all(std::ostream& os)
{
    _p->bin.write_header(os, _p->count, _p->total);
    for (const std::string& r : _p->records)
        os.write(r.data(), std::streamsize(r.size()));
}

} // namespace trel
