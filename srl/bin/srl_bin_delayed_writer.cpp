#include "srl/bin/srl_bin_delayed_writer.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "rfx/objects/object_size.h"
#include "srl/bin/body_digest.h"
#include "srl/bin/object_record.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/write_bytes.h"
#include "rfx/containers/kept_room.h"

namespace trel {

struct srl_bin_delayed_writer::priv {
    explicit priv(object_model& model) : bin(&model, nullptr) {}
    priv(const priv&) = delete;
    priv& operator=(const priv&) = delete;

    // The state of the last writer that ended on this thread, kept for the
    // next one of the same model: making and destroying the serializer
    // state and the buffers cost more than queuing a small record. A writer
    // reads nothing, so the serializer state it leaves is that of a new one.
    static std::unique_ptr<priv>& spare()
    {
        thread_local std::unique_ptr<priv> kept;
        return kept;
    }
    static std::unique_ptr<priv> take(object_model& model)
    {
        std::unique_ptr<priv>& kept = spare();
        if (kept && &kept->bin.model() == &model)
            return std::move(kept);
        return std::make_unique<priv>(model);
    }
    static void give_back(std::unique_ptr<priv> p)
    {
        std::unique_ptr<priv>& kept = spare();
        if (kept || !p)
            return;
        // Nothing queued, and no more room kept than a few records take.
        empty_keeping_room(p->bytes, std::size_t(1) << 16);
        empty_keeping_room(p->ends, std::size_t(1) << 10);
        empty_keeping_room(p->serializers, std::size_t(1) << 10);
        p->count = object_size();
        p->total = object_size();
        kept = std::move(p);
    }

    srl_bin_priv bin;
    // The queued records one after the other, and where each ends: one
    // buffer for all of them, sized before each record is written.
    std::string bytes;
    std::vector<std::size_t> ends;
    object_size count;
    object_size total;
    srl_list serializers;

    template <class V>
    static void make_room(V& v)
    {
        if (v.size() == v.capacity())
            v.reserve(v.empty() ? 16 : 2 * v.size());
    }

    // Serializes a prepared record behind those queued.
    void queue(const srl_bin_priv::object_content& c)
    {
        const object_size size = c._head.id_block._total_size;
        const std::size_t start = bytes.size();
        // Room first, so that neither push_back below can fail and leave the
        // lists out of step with the bytes. Room grows by doubling: growing
        // by one record each time would move every queued record on every
        // call.
        make_room(ends);
        make_room(serializers);
        if (size.value() > 0 && bytes.capacity() < start + std::size_t(size.value()))
            bytes.reserve(std::max(start + std::size_t(size.value()), 2 * bytes.capacity()));
        // The record is written in place behind the others through one
        // stream per thread, shared by all writers (making a stream costs
        // more than writing a small record): the stream appends to the
        // buffer it is given and hands it back. Writing a record queues
        // nothing, so the stream is never in use twice.
        thread_local std::ostringstream os(std::ios::out | std::ios::ate);
        os.str(std::move(bytes));
        os.clear();
        try {
            bin.write(os, c);
        } catch (...) {
            bytes = std::move(os).str();
            bytes.resize(start);
            throw;
        }
        bytes = std::move(os).str();
        // A body whose written length differs from the one computed for it
        // would put the stream out of step with its header.
        const std::size_t written = bytes.size() - start;
        if (std::int64_t(written) != size.value()) {
            bytes.resize(start);
            throw std::logic_error("record of " + std::to_string(written) + " bytes written for " +
                                   std::to_string(size.value()) + " prepared");
        }
        ends.push_back(bytes.size());
        serializers.push_back(c._srl);
        count += 1;
        total += size;
    }
};

srl_bin_delayed_writer::srl_bin_delayed_writer(object_model& model) : _p(priv::take(model)) {}

srl_bin_delayed_writer::~srl_bin_delayed_writer() { priv::give_back(std::move(_p)); }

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
    if (i >= _p->ends.size())
        return record_digest();
    const std::size_t start = i == 0 ? 0 : _p->ends[i - 1];
    return digest_of_record(std::string_view(_p->bytes).substr(start, _p->ends[i] - start));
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
    write_bytes(os, _p->bytes.data(), _p->bytes.size());
}

} // namespace trel
