// Writing: library headers, prepared records, graphs and single records.

#include <array>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/container/flat_map.hpp>

#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/objects/object_model.h"
#include "srl/bin/buffered_input.h"
#include "srl/bin/object_record.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reg.h"
#include "rfx/objects/object_meta.h"
#include "srl/srl_exceptions.h"
#include "rfx/containers/kept_room.h"
#include "srl/bin/write_bytes.h"

namespace trel {

void srl_bin_priv::write_header(std::ostream& os, object_size count, object_size total)
{
    // In one piece: every message and every commit's records start with a
    // header, and a write per field costs more than the rest of a small one.
    object_library_header h;
    h._object_count = count;
    h._total_size = total;
    std::array<char, library_header_size> bytes;
    h.encode(bytes.data());
    write_bytes(os, bytes.data(), bytes.size());
}

bool srl_bin_priv::read_header(std::istream& is, object_size& count, object_size& total)
{
    // Where the stream's buffer holds the whole header (a reply that came
    // in one piece), it is taken from there.
    if (const char* whole = buffered_input::take(is, std::size_t(library_header_size))) {
        object_library_header h(0);
        h.decode(whole);
        count = h._object_count;
        total = h._total_size;
        return h.is_library();
    }
    // Field by field, each as one piece: a header cut short keeps the
    // fields read whole, and the others as an empty header has them.
    object_library_header h(0);
    std::array<char, library_header_size> empty;
    h.encode(empty.data());
    std::array<char, library_header_size> bytes = empty;
    const std::int64_t limit = _read_limit;
    _read_limit = library_header_size;
    bool whole = true;
    std::size_t done = 0;
    try {
        for (const auto& [at, length] : {std::pair(0, 4), std::pair(4, 8), std::pair(12, 8)}) {
            read(is, bytes.data() + at, std::uint64_t(length));
            done = std::size_t(at + length);
        }
    } catch (const exception_read_failed&) {
        // A header cut short is no library, whatever its first bytes say.
        whole = false;
        std::copy(empty.begin() + std::ptrdiff_t(done), empty.end(), bytes.begin() + std::ptrdiff_t(done));
    }
    h.decode(bytes.data());
    _read_limit = limit;
    count = h._object_count;
    total = h._total_size;
    return whole && h.is_library();
}

void srl_bin_priv::prep_object_content(object_content& c, const object_meta& meta, object_size body_size) const
{
    c._head = record_head::laid_out(c._srl->id(), meta.id(), meta.version(),
                                    c._referrals._referred_objectids.size(), body_size.value());
}

void srl_bin_priv::pre_ext(object_content& c, const obj_ref& object, const object_meta& meta)
{
    pre_ext(c, object, meta, *_reg->get_srl(*object.cls()));
}

void srl_bin_priv::pre_ext(object_content& c, const obj_ref& object, const object_meta& meta,
                           const srl_bin_node_class& srl)
{
    const object_size body = pre_ext_targets(c, object, srl);
    sort_referred(c._referrals._referred_objectids);
    prep_object_content(c, meta, body);
}

object_size srl_bin_priv::pre_ext_body(object_content& c, const obj_ref& object, const srl_bin_node_class& srl)
{
    c._object = object;
    c._instance = nullptr;
    c._srl = &srl;
    ptr_targets& targets = c._referrals._targets;
    targets.clear();
    srl_bin_node::ptr_inserter into(targets, targets.begin());
    return srl.pre_ext(*this, into, object.ptr());
}

object_size srl_bin_priv::pre_ext_targets(object_content& c, const obj_ref& object, const srl_bin_node_class& srl)
{
    const object_size body = pre_ext_body(c, object, srl);
    ptr_targets& targets = c._referrals._targets;
    std::vector<obj_id>& ids = c._referrals._referred_objectids;
    ids.clear();
    for (const obj_ref& t : targets.finish())
        ids.push_back(_model->objectid(t));
    return body;
}

void srl_bin_priv::sort_referred(std::vector<obj_id>& ids)
{
    std::sort(ids.begin(), ids.end(), [](const obj_id& a, const obj_id& b) { return a.value() < b.value(); });
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

void srl_bin_priv::pre_ext(object_content& c, const internalized_instance& instance)
{
    if (!instance.node())
        throw exception_error_creating_externalizing_node_tree();
    c._object = obj_ref();
    c._instance = &instance;
    c._srl = _reg->get_srl(const_cast<ext_node_object*>(instance.node()));
    std::vector<obj_id>& ids = c._referrals._referred_objectids;
    ids.clear();
    srl_bin_node::id_inserter into(ids);
    const object_size body = c._srl->pre_ext_nodes(into, instance);
    sort_referred(ids);
    prep_object_content(c, object_meta(instance.id(), instance.version()), body);
}

namespace {

// A prepared record into os. The head and the referred ids are laid out in
// buffer and go out in one write.
void record_write(srl_bin_priv& priv, std::ostream& os, const srl_bin_priv::object_content& c, std::string& buffer)
{
    const std::vector<obj_id>& ids = c._referrals._referred_objectids;
    buffer.resize(std::size_t(record_layout::ids_offset) + 8 * ids.size());
    c._head.encode(buffer.data());
    char* at = buffer.data() + record_layout::head_size;
    const std::int64_t n = std::int64_t(ids.size());
    static_assert(sizeof n == record_layout::count_size);
    std::memcpy(at, &n, sizeof n);
    at += sizeof n;
    for (const obj_id& id : ids) {
        const std::uint64_t v = id.value();
        std::memcpy(at, &v, sizeof v);
        at += sizeof v;
    }
    write_bytes(os, buffer.data(), buffer.size());
    if (c._instance)
        c._srl->write_ext_node(priv, os, *c._instance);
    else
        c._srl->write(priv, os, c._object.ptr());
    const std::uint32_t crc = c._footer._crc.value();
    write_bytes(os, &crc, sizeof crc);
}

} // namespace

void srl_bin_priv::write(std::ostream& os, const object_content& c)
{
    // The head is laid out and written before the body, so a body that
    // writes a record of its own meets the buffer free.
    thread_local std::string buffer;
    record_write(*this, os, c, buffer);
    // A record that refers to many objects does not leave its room behind.
    empty_keeping_room(buffer, std::size_t(1) << 16);
}

struct srl_bin_priv::graph_writer {
    // Flags per address, in an open-addressed table: the graph writer looks up
    // every object it meets, and a node-based set would allocate for each and
    // miss the cache on every step. Emptied in constant time by moving to a new
    // generation, so that a small graph after a large one does not pay for
    // clearing the large table.
    class address_flags {
    public:
        // The flags of p (not null), zero when p is new.
        std::uint8_t& operator[](const void* p)
        {
            if (2 * (_used + 1) > _slots.size())
                grow();
            slot* s = find(_slots, p);
            if (s->generation != _generation) {
                *s = {p, _generation, 0};
                ++_used;
            }
            return s->flags;
        }
        void clear()
        {
            _used = 0;
            if (++_generation == 0) {
                // Wrapped: stale slots could pass for current ones.
                _slots.assign(_slots.size(), slot{});
                _generation = 1;
            }
        }

    private:
        struct slot {
            const void* key = nullptr;
            std::uint32_t generation = 0;
            std::uint8_t flags = 0;
        };

        slot* find(std::vector<slot>& slots, const void* p) const
        {
            const std::size_t mask = slots.size() - 1;
            // Objects near each other in memory get slots near each other,
            // so that walking a graph allocated in order stays in the cache:
            // the address in 16-byte steps, plus a scatter per 64 KiB block so
            // that blocks far apart (large objects each in their own pages)
            // do not pile onto the same slots.
            const std::uint64_t a = std::uint64_t(reinterpret_cast<std::uintptr_t>(p));
            std::size_t i = std::size_t((a >> 4) + (((a >> 16) * 0x9E3779B97F4A7C15ULL) >> 40)) & mask;
            while (slots[i].generation == _generation && slots[i].key != p)
                i = (i + 1) & mask;
            return &slots[i];
        }
        void grow()
        {
            std::vector<slot> bigger(std::max<std::size_t>(1024, 2 * _slots.size()));
            for (const slot& s : _slots)
                if (s.generation == _generation)
                    *find(bigger, s.key) = s;
            // Slots of the new table start at generation 0, never a current one.
            _slots.swap(bigger);
        }

        std::vector<slot> _slots;
        std::size_t _used = 0;
        std::uint32_t _generation = 1;
    };

    static constexpr std::uint8_t waiting = 1;
    static constexpr std::uint8_t done = 2;

    // A record prepared: what write needs again besides its referred ids,
    // which end at ids_end in ids. Kept small (no obj_ref with its vtable):
    // a graph keeps one per object until it is written.
    struct record {
        void* object;
        const srl_bin_node_class* srl;
        obj_id id;
        std::int64_t body;
        std::size_t ids_end;
        obj_version version;
    };

    // An object found: its declared descriptor and address, its id, and
    // how many were found before it (which of two under one id goes first).
    struct found {
        const cls_base* cls;
        void* ptr;
        std::uint64_t id;
        std::uint64_t seq;
    };
    // Taken by id, not by address: the order must not depend on where the
    // objects lie, so that the same objects give the same bytes.
    static bool lower(const found& a, const found& b) { return a.id < b.id || (a.id == b.id && a.seq < b.seq); }

    // Objects found and not yet taken, as a heap with the lowest id on top;
    // an address is in it at most once (flag waiting). Four children a
    // node: half the depth of a binary heap, and a node's children lie side
    // by side, which tells when an object with many pointers puts all their
    // targets in at once.
    std::vector<found> heap;
    std::uint64_t found_count = 0;
    address_flags flags;
    std::vector<record> records;
    std::vector<obj_id> ids;
    object_content scratch;
    object_meta meta;
    std::string frame;
    // Serializers by class for this graph: the registry's lookup locks and
    // hashes the class name. Not kept across graphs, as the registry may
    // drop its serializers in between. The tables of this graph writer are
    // flat: a graph meets few classes, and emptying one keeps its room, so
    // that a small request written after another allocates nothing here.
    template <class K, class V>
    using table = boost::container::flat_map<K, V>;
    table<const cls_base*, const srl_bin_node_class*> serializers;
    const cls_base* last_cls = nullptr;
    const srl_bin_node_class* last_srl = nullptr;

    // Pointer kinds by descriptor, while a graph is written (active): the
    // registry's lookups lock and hash a type name.
    bool active = false;
    table<const cls_base*, pointer_kind> pointer_kinds;
    const cls_base* last_pointer_cls = nullptr;
    pointer_kind last_pointer_kind{};

    // Most derived descriptors by declared descriptor and type key, for this
    // graph: finding one locks the registry and hashes a type name, once per
    // object otherwise.
    table<std::pair<const cls_base*, const std::type_info*>, const cls_base*> concretes;
    const cls_base* last_declared = nullptr;
    const std::type_info* last_key = nullptr;
    const cls_base* last_concrete = nullptr;

    // r as its most derived type (obj_ref::get_concrete_ref).
    obj_ref concrete(const obj_ref& r)
    {
        const cls_base* declared = r.cls();
        if (!declared || !r.ptr())
            return obj_ref();
        const std::type_info* key = declared->concrete_type_key(r.ptr());
        if (declared != last_declared || key != last_key) {
            auto it = concretes.find({declared, key});
            if (it == concretes.end())
                it = concretes.emplace(std::pair(declared, key), &declared->get_concrete_type(r.ptr())).first;
            last_declared = declared;
            last_key = key;
            last_concrete = it->second;
        }
        if (last_concrete == declared)
            return r;
        return obj_ref(*last_concrete, declared->cast_down_base(*last_concrete, r.ptr()));
    }

    void clear()
    {
        heap.clear();
        found_count = 0;
        flags.clear();
        records.clear();
        ids.clear();
        serializers.clear();
        last_cls = nullptr;
        last_srl = nullptr;
        pointer_kinds.clear();
        last_pointer_cls = nullptr;
        concretes.clear();
        last_declared = nullptr;
        last_concrete = nullptr;
    }

    // Waits r under id unless its address already waits (the first one
    // found stays).
    void offer(const obj_ref& r, const obj_id& id)
    {
        std::uint8_t& f = flags[r.ptr()];
        if (f & waiting)
            return;
        f |= waiting;
        const found e{r.cls(), r.ptr(), id.value(), found_count++};
        std::size_t i = heap.size();
        heap.push_back(e);
        while (i > 0 && lower(e, heap[(i - 1) / 4])) {
            heap[i] = heap[(i - 1) / 4];
            i = (i - 1) / 4;
        }
        heap[i] = e;
    }
    obj_ref take()
    {
        const found r = heap.front();
        const found last = heap.back();
        heap.pop_back();
        const std::size_t n = heap.size();
        if (n > 0) {
            // last sinks from the top to where no child is lower.
            std::size_t i = 0;
            for (std::size_t first = 1; first < n; first = 4 * i + 1) {
                std::size_t low = first;
                for (std::size_t k = first + 1; k < std::min(first + 4, n); ++k)
                    if (lower(heap[k], heap[low]))
                        low = k;
                if (!lower(heap[low], last))
                    break;
                heap[i] = heap[low];
                i = low;
            }
            heap[i] = last;
        }
        flags[r.ptr] &= std::uint8_t(~waiting);
        return obj_ref(r.cls, r.ptr);
    }

    const srl_bin_node_class& serializer(srl_bin_reg& reg, const cls_base& cls)
    {
        if (&cls != last_cls) {
            auto [it, added] = serializers.try_emplace(&cls, nullptr);
            if (added)
                it->second = reg.get_srl(cls);
            last_cls = &cls;
            last_srl = it->second;
        }
        return *last_srl;
    }
};

namespace {

srl_bin_priv::pointer_kind pointer_kind_find(const cls_base* cls)
{
    const cls_pointer_base* pd = as_pointer(cls);
    return {pd, pd ? pd->get_pointed_t() : nullptr};
}

} // namespace

srl_bin_priv::pointer_kind srl_bin_priv::pointer_kind_of(const cls_base* cls)
{
    // Outside a graph write nothing is kept: descriptors may come and go
    // between writes.
    graph_writer* g = _graph_writer.get();
    if (!g || !g->active)
        return pointer_kind_find(cls);
    if (cls != g->last_pointer_cls) {
        auto [it, added] = g->pointer_kinds.try_emplace(cls);
        if (added)
            it->second = pointer_kind_find(cls);
        g->last_pointer_cls = cls;
        g->last_pointer_kind = it->second;
    }
    return g->last_pointer_kind;
}

struct srl_bin_priv::graph_write {
    explicit graph_write(srl_bin_priv& priv) : g(priv.begin_graph_write()) {}
    ~graph_write() { g.active = false; }
    graph_write(const graph_write&) = delete;
    graph_write& operator=(const graph_write&) = delete;
    graph_writer& g;
};

srl_bin_priv::graph_writer& srl_bin_priv::begin_graph_write()
{
    if (!_graph_writer)
        _graph_writer = std::make_shared<graph_writer>();
    graph_writer& g = *_graph_writer;
    g.clear();
    g.active = true;
    return g;
}

void srl_bin_priv::externalize_graph(std::ostream& os, const cls_base& cls, const void* obj)
{
    const graph_write write(*this);
    graph_writer& g = write.g;
    if (obj) {
        // Alone in the heap, the root is taken first whatever its id.
        const cls_base& concrete = cls.get_concrete_type(obj);
        g.offer(obj_ref(concrete, const_cast<void*>(cls.cast_down_base(concrete, obj))), obj_id());
    }
    // First every record is prepared (the header needs their count and
    // size), then every record is written; the model sees the two passes in
    // that order.
    object_content& c = g.scratch;
    object_size total;
    while (!g.heap.empty()) {
        const obj_ref ref = g.concrete(g.take());
        if (!ref.ptr())
            continue;
        std::uint8_t& f = g.flags[ref.ptr()];
        if (f & graph_writer::done)
            continue;
        f |= graph_writer::done;
        const object_meta* meta = _model->do_externalize(ref);
        if (!meta)
            continue;
        const srl_bin_node_class& srl = g.serializer(*_reg, *ref.cls());
        const object_size body = pre_ext_targets(c, ref, srl);
        std::vector<obj_id>& referred = c._referrals._referred_objectids;
        const std::vector<obj_ref>& targets = c._referrals._targets.finish();
        for (std::size_t i = 0; i < targets.size(); ++i)
            g.offer(targets[i], referred[i]);
        sort_referred(referred);
        prep_object_content(c, *meta, body);
        total += c._head.id_block._total_size;
        g.ids.insert(g.ids.end(), referred.begin(), referred.end());
        g.records.push_back({ref.ptr(), &srl, meta->id(), c._head.body_size(),
                             g.ids.size(), meta->version()});
    }
    write_header(os, std::int64_t(g.records.size()), total);
    std::size_t ids_begin = 0;
    for (const graph_writer::record& r : g.records) {
        c._object = obj_ref(r.srl->cls(), r.object);
        c._instance = nullptr;
        c._srl = r.srl;
        c._referrals._referred_objectids.assign(g.ids.begin() + std::ptrdiff_t(ids_begin),
                                                g.ids.begin() + std::ptrdiff_t(r.ids_end));
        ids_begin = r.ids_end;
        g.meta.id(r.id);
        g.meta.version(r.version);
        prep_object_content(c, g.meta, r.body);
        record_write(*this, os, c, g.frame);
    }
}

bool srl_bin_priv::externalize_alone(std::ostream& os, const cls_base& cls, const void* obj, const obj_id& id)
{
    if (!obj)
        return false;
    const graph_write write(*this);
    graph_writer& g = write.g;
    const cls_base& concrete = cls.get_concrete_type(obj);
    const obj_ref ref(concrete, const_cast<void*>(cls.cast_down_base(concrete, obj)));
    const srl_bin_node_class& srl = g.serializer(*_reg, concrete);
    // The pointers are looked at before the model is asked anything: one
    // that is set makes a graph of more than one record.
    object_content& c = g.scratch;
    const object_size body = pre_ext_body(c, ref, srl);
    if (!c._referrals._targets.finish().empty())
        return false;
    c._referrals._referred_objectids.clear();
    prep_object_content(c, object_meta(id, obj_version()), body);
    write_header(os, 1, c._head.id_block._total_size);
    record_write(*this, os, c, g.frame);
    return true;
}

void srl_bin_priv::externalize_object(std::ostream& os, const cls_base& cls, const void* obj)
{
    if (!obj)
        return;
    const cls_base& concrete = cls.get_concrete_type(obj);
    const obj_ref ref(concrete, const_cast<void*>(cls.cast_down_base(concrete, obj)));
    const object_meta* meta = _model->do_externalize(ref);
    if (!meta)
        return;
    object_content c;
    pre_ext(c, ref, *meta);
    write(os, c);
}

void srl_bin_priv::externalize_object(std::ostream& os, const obj_ref& object, const object_meta& meta)
{
    object_content c;
    pre_ext(c, object, meta);
    write(os, c);
}

void srl_bin_priv::externalize_object(std::ostream& os, const internalized_instance& instance)
{
    object_content c;
    pre_ext(c, instance);
    write(os, c);
}

} // namespace trel
