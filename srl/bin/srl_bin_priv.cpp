#include "srl/bin/srl_bin_priv.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "rfx/descriptors/cls_base.h"
#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/objects/object_model.h"
#include "rfx/descriptors/version_handler.h"
#include "srl/bin/buffered_input.h"
#include "srl/bin/object_record.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/nodes/srl_bin_node_map.h"
#include "srl/bin/nodes/srl_bin_node_primitive.h"
#include "srl/bin/nodes/srl_bin_node_ptr.h"
#include "srl/bin/nodes/srl_bin_node_ref.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"
#include "srl/bin/nodes/srl_bin_node_string.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/srl_exceptions.h"

namespace trel {

srl_bin_priv::srl_bin_priv(object_model* model, srl_bin_reg* reg)
    : _reg(reg ? reg : &srl_bin_reg::instance()),
      _default_model(model ? nullptr : std::make_unique<default_object_model>()),
      _model(model ? model : _default_model.get())
{
    const srl_bin_reg::record_part_serializers parts = _reg->record_parts();
    _srl_header_id = parts.header_id;
    _srl_header = parts.header;
    _srl_referrals = parts.referrals;
    _srl_footer = parts.footer;
}

srl_bin_priv::~srl_bin_priv() = default;

void srl_bin_priv::read_unstaged(std::istream& is, void* to, std::uint64_t n)
{
    if (n > std::uint64_t(_read_limit))
        throw exception_read_failed("read of " + std::to_string(n) + " bytes runs past the end of the record (" +
                                    std::to_string(_read_limit) + " left)");
    if (_staged_end) {
        // The record's parts lie where its head says: a read past its end
        // means the sizes in hand disagree with the head.
        if (n > std::uint64_t(_staged_end - _staged))
            throw exception_read_failed("read of " + std::to_string(n) + " bytes runs past the end of the record");
        if (to && n != 0)
            std::memcpy(to, _staged, n);
        _staged += n;
        _read_limit -= std::int64_t(n);
        return;
    }
    if (n == 0)
        return;
    // Straight from the stream's buffer: a record is read in a dozen small
    // pieces, and istream::read's guard object costs more than the copy.
    // The stream's state ends as istream::read would leave it.
    std::streambuf* buffer = is.good() ? is.rdbuf() : nullptr;
    std::streamsize got = 0;
    if (buffer) {
        if (std::ostream* tied = is.tie())
            tied->flush();
        try {
            got = buffer->sgetn(static_cast<char*>(to), std::streamsize(n));
        } catch (...) {
            if (is.exceptions() & std::ios_base::badbit)
                throw;
            is.clear(is.rdstate() | std::ios_base::badbit);
            got = -1;
        }
    }
    if (got != std::streamsize(n)) {
        if (!buffer)
            is.setstate(std::ios_base::failbit);
        else if (got >= 0)
            is.setstate(std::ios_base::eofbit | std::ios_base::failbit);
        throw exception_read_failed("stream ended inside a value of " + std::to_string(n) + " bytes");
    }
    _read_limit -= std::int64_t(n);
}

void srl_bin_priv::stage(std::istream& is, std::int64_t rest)
{
    unstage();
    if (const char* held = buffered_input::take(is, std::size_t(rest))) {
        // Nothing reads the stream until the record is unstaged.
        _staged = held;
        _staged_end = held + rest;
        return;
    }
    if (_stage_size < std::size_t(rest)) {
        std::size_t size = 256;
        while (size < std::size_t(rest))
            size *= 2;
        _stage = std::make_unique_for_overwrite<char[]>(size);
        _stage_size = size;
    }
    const std::int64_t limit = _read_limit;
    _read_limit = rest;
    read_unstaged(is, _stage.get(), std::uint64_t(rest));
    _read_limit = limit;
    _staged = _stage.get();
    _staged_end = _staged + rest;
}

void srl_bin_priv::skip(std::istream& is, std::uint64_t n)
{
    if (_staged_end) {
        read_unstaged(is, nullptr, n);
        return;
    }
    char buffer[4096];
    while (n > 0) {
        const std::uint64_t chunk = std::min<std::uint64_t>(n, sizeof buffer);
        read(is, buffer, chunk);
        n -= chunk;
    }
}

std::uint64_t srl_bin_priv::read_count(std::istream& is, std::uint64_t min_item_size)
{
    std::uint64_t count = 0;
    read(is, &count, sizeof count);
    if (count > max_items(std::uint64_t(_read_limit), min_item_size))
        throw exception_read_failed("item count " + std::to_string(count) + " exceeds what the record holds (" +
                                    std::to_string(_read_limit) + " bytes left)");
    return count;
}

const cls_pointer_base* srl_bin_priv::pointer_cls(const cls_base* cls, const cls_base*& pointed)
{
    for (const pointer_seen& p : _pointers_seen)
        if (p.cls == cls) {
            pointed = p.pointed;
            return p.pointer;
        }
    const cls_pointer_base* pointer = as_pointer(cls);
    pointed = pointer ? pointer->get_pointed_t() : nullptr;
    // A few descriptors serve a whole graph; a list this short is searched
    // faster than hashed.
    if (_pointers_seen.size() < 16)
        _pointers_seen.push_back({cls, pointer, pointed});
    return pointer;
}

void srl_bin_priv::forget_lookups()
{
    _last_srl = nullptr;
    _pointers_seen.clear();
}

void srl_bin_priv::queue_int_ptr(const obj_id& id, const cls_base& expected, void** field, bool owning)
{
    id_entry& e = name_id(id, &expected);
    // Pointers mostly name objects read before them: filled now, while the
    // entry is at hand, they cost resolve_int_ptrs no second lookup and the
    // queue less room.
    const std::uint8_t read_now = id_entry::object | id_entry::read;
    if ((e.flags & read_now) == read_now && id != obj_id::null()) {
        if (owning)
            take(id, &e, _holder);
        _filled.push_back({&expected, field, id, owning, not_staged});
        fill(expected, field, obj_ref(e.cls, e.ptr));
        return;
    }
    _int_queue.push_back({id, &expected, field, owning, _holder, not_staged});
}

void srl_bin_priv::take(const obj_id& id, id_entry* e, const obj_id& holder)
{
    // The owner frees the object with itself: an object somebody else
    // holds (the caller, the model, another owner) would be freed twice.
    if (!e || !(e->flags & id_entry::made))
        throw exception_read_failed(
            fmt::format("object {} is named by an owning pointer but was not made by this read", id));
    if (e->flags & id_entry::handed)
        throw exception_read_failed(
            fmt::format("object {} is handed to the caller and named by an owning pointer", id));
    if (e->flags & id_entry::owned)
        throw exception_read_failed(fmt::format("object {} is named by two owning pointers", id));
    e->flags |= id_entry::owned;
    _owners.add(holder, id);
}

srl_bin_priv::id_entry& srl_bin_priv::name_id(const obj_id& id, const cls_base* expected)
{
    id_entry& e = _ids[id];
    _ids_marked = true;
    if (!expected) {
        e.flags |= id_entry::named | id_entry::any;
        return e;
    }
    if (!(e.flags & id_entry::named)) {
        e.flags |= id_entry::named;
        e.expected = expected;
        return e;
    }
    // Most ids are named by pointers of one class: only other classes are
    // listed, each once.
    if (e.expected == expected || (e.flags & id_entry::any))
        return e;
    if (e.flags & id_entry::more) {
        const auto [first, last] = _named_more.equal_range(id);
        for (auto it = first; it != last; ++it)
            if (it->second == expected)
                return e;
    }
    e.flags |= id_entry::more;
    _named_more.emplace(id, expected);
    return e;
}

void srl_bin_priv::end_read_ids()
{
    // Reads of single records name no ids unless they skip an object: most
    // reads start with nothing to take back.
    if (!_ids_marked)
        return;
    _ids_marked = false;
    _ids.retain([](id_entry& e) {
        e.flags &= std::uint8_t(~id_entry::this_read);
        e.expected = nullptr;
        return (e.flags & id_entry::object) != 0;
    });
    _named_more.clear();
}

void srl_bin_priv::end_finished_read()
{
    if (!_read_finished)
        return;
    _read_finished = false;
    end_read_ids();
}

void srl_bin_priv::get_int_queue(std::back_insert_iterator<std::vector<std::pair<obj_id, void**>>> out) const
{
    for (const int_queued& q : _int_queue)
        *out++ = {q.id, q.field};
}

void srl_bin_priv::add_object_read(const obj_id& id, const obj_ref& object)
{
    id_entry& e = _ids[id];
    e.cls = object.cls();
    e.ptr = object.ptr();
    e.flags |= id_entry::object;
}

obj_ref srl_bin_priv::object_read(const obj_id& id) const
{
    const id_entry* e = _ids.find(id);
    return e && (e->flags & id_entry::object) ? obj_ref(e->cls, e->ptr) : obj_ref();
}

void srl_bin_priv::fill(const cls_base& cls, void** field, const obj_ref& found)
{
    if (cls.is_objref()) {
        // The field is an obj_ref: it takes the object as found.
        *reinterpret_cast<obj_ref*>(field) = found.ptr() ? found : obj_ref();
        return;
    }
    void* target = nullptr;
    if (found.ptr() && found.cls())
        target = found.cls()->cast_up_base(cls, found.ptr());
    // The field is a pointer of some class type; write its bytes so as not
    // to access it through a void*.
    std::memcpy(field, &target, sizeof target);
}

void srl_bin_priv::resolve_int_ptrs()
{
    for (const int_queued& q : _int_queue) {
        obj_ref found;
        id_entry* e = _ids.find(q.id);
        if (e && (e->flags & id_entry::object))
            found = obj_ref(e->cls, e->ptr);
        else
            found = _model->find(q.id);
        const bool resolved = q.cls->is_objref() ? found.ptr() != nullptr : found.ptr() && found.cls();
        if (!resolved && _throw_on_unresolved)
            throw exception_unresolved_pointer(*q.cls, q.id);
        if (q.owning && found.ptr())
            take(q.id, e && (e->flags & id_entry::object) ? e : nullptr, q.holder);
        fill(*q.cls, q.field, found);
    }
    _owners.check();
}

void srl_bin_priv::add_int_post_hook(std::unique_ptr<int_post_hook> hook) { _hooks.add(std::move(hook)); }

void srl_bin_priv::add_staging_hook(std::unique_ptr<int_post_hook> hook, const staging_mark& from)
{
    // Fields of inner containers' staged items keep the inner hook: it runs
    // first and moves them.
    const std::size_t slot = _hooks.size();
    for (std::size_t i = from.queue; i < _int_queue.size(); ++i)
        if (_int_queue[i].staged == not_staged)
            _int_queue[i].staged = slot;
    for (std::size_t i = from.filled; i < _filled.size(); ++i)
        if (_filled[i].staged == not_staged)
            _filled[i].staged = slot;
    _hooks.add(std::move(hook));
}

void srl_bin_priv::run_int_post_hooks() { _hooks.run(); }

void srl_bin_priv::reset()
{
    _int_queue.clear();
    _filled.clear();
    _ids.clear();
    _ids_marked = false;
    _read_finished = false;
    _hooks.clear();
    _old_versions.clear();
    _made.clear();
    _owners.clear();
    _named_more.clear();
    forget_lookups();
    unstage();
    _read_limit = default_read_limit;
    _model->reset();
}

} // namespace trel
