// Reading: records into objects or run-time instances, graphs and lists of
// records, and the clean-up after a failed read.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "rfx/descriptors/cls_class_base.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/objects/object_context.h"
#include "rfx/objects/object_meta.h"
#include "rfx/objects/object_model.h"
#include "rfx/objects/post_walk.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"
#include "rfx/descriptors/version_handler.h"
#include "srl/bin/body_digest.h"
#include "srl/bin/buffered_input.h"
#include "srl/bin/detached_model.h"
#include "srl/bin/object_record.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/read_session.h"
#include "srl/srl_exceptions.h"

namespace trel {

namespace {

const char* const bin_read_failed_text = "read failed reading internalized_object";

[[noreturn]] void bin_read_not_offered() { throw "not yet implemented"; }

} // namespace

// What a version handler's conversion uses to bind pointer members: they
// are queued like the pointers the nodes read.
class srl_bin_priv::conversion_context final : public object_context {
public:
    explicit conversion_context(srl_bin_priv& owner) : _owner(owner) {}

    void set_member_pointer_id_p(obj_id id, const cls_base& cls, void** member) override
    {
        if (id == obj_id::null())
            return;
        _owner.queue_int_ptr(id, cls, member);
        _owner._model->internalized_ptr(cls, id);
    }

private:
    srl_bin_priv& _owner;
};

srl_bin_priv::mark srl_bin_priv::here() const
{
    return {_int_queue.size(), _filled.size(), _hooks.size(), _old_versions.size(), _owners.size()};
}

void srl_bin_priv::rewind(const mark& m) noexcept
{
    // The fields and containers of a record that failed go with it; a field
    // filled at once must not keep pointing at an object that may go too.
    for (std::size_t i = m.filled; i < _filled.size(); ++i)
        unfill(*_filled[i].cls, _filled[i].field);
    if (_filled.size() > m.filled)
        _filled.resize(m.filled);
    if (_int_queue.size() > m.queue)
        _int_queue.resize(m.queue);
    _hooks.drop_from(m.hooks);
    while (_old_versions.size() > m.old_versions)
        _old_versions.pop_back();
    _owners.shrink(m.owners);
}

void srl_bin_priv::unfill(const cls_base& cls, void** field) noexcept
{
    if (cls.is_objref()) {
        *reinterpret_cast<obj_ref*>(field) = obj_ref();
    } else {
        void* null = nullptr;
        std::memcpy(field, &null, sizeof null);
    }
}

void srl_bin_priv::read_referrals(std::istream& is, const object_header& h)
{
    // Read as their serializer reads them (a count, then the ids), into a
    // buffer kept from record to record.
    static_assert(sizeof(obj_id) == 8);
    _read_limit = h._ix_object.value() - h._ix_referred_objects.value();
    const std::uint64_t n = read_count(is, sizeof(obj_id));
    _referred.resize(n);
    read(is, _referred.data(), n * sizeof(obj_id));
    if (_read_limit != 0)
        throw exception_read_failed(
            fmt::format("record of object {}: referred ids do not fill their place", h._object_id));
}

void srl_bin_priv::read_footer(std::istream& is)
{
    // Never compared: only read past.
    char footer[footer_size];
    _read_limit = footer_size;
    read(is, footer, footer_size);
}

void srl_bin_priv::read_record_head(std::istream& is, record_head& head) { read_record_head(is, head, false); }

void srl_bin_priv::read_record_head(std::istream& is, record_head& head, bool staged)
{
    // Each part is read whole and taken apart by the head's codec: walking
    // the part serializers would take a dozen reads and calls per record.
    char b[header_size];
    _read_limit = header_id_size;
    const char* id_block = staged ? buffered_input::take(is, header_id_size) : nullptr;
    if (!id_block) {
        read(is, b, header_id_size);
        id_block = b;
    }
    head.decode_id_block(id_block);
    if (!head.id_block.is_object())
        throw exception_no_object_library();
    if (staged) {
        // The rest of the record, its object header first, in one piece
        // when it is small: the header is checked once it is in memory.
        // The size comes from outside: bounded before it is subtracted from.
        const std::int64_t total = head.total_size();
        if (total >= header_id_size + header_size && total <= header_id_size + max_staged &&
            total <= _max_record_size)
            stage(is, total - header_id_size);
    }
    _read_limit = header_size;
    read(is, b, header_size);
    head.decode_object_header(b);

    // The parts must lie where the sizes say, one after the other, or
    // nothing after this record can be read in step.
    const char* fault = head.layout_fault();
    if (!fault && head.total_size() > _max_record_size)
        fault = "record size out of range";
    if (fault)
        throw exception_read_failed(fmt::format("record of object {}: {}", head.header._object_id, fault));
    _read_limit = default_read_limit;
}

srl_bin_node_class* srl_bin_priv::find_serializer(const srl_id& id, bool reconnect)
{
    // The records of a graph mostly share a few serializers: the last one
    // found is asked first, without the registry's lock and hash. Only a
    // connected one is remembered, which a lookup would return unchanged.
    if (_last_srl && reconnect && _last_srl_id == id)
        return _last_srl;
    srl_bin_node_class* s = find_serializer_in_registry(id, reconnect);
    if (s && s->cls() && reconnect) {
        _last_srl = s;
        _last_srl_id = id;
    }
    return s;
}

srl_bin_node_class* srl_bin_priv::find_serializer_in_registry(const srl_id& id, bool reconnect)
{
    srl_bin_reg& global = srl_bin_reg::instance();
    srl_bin_node_class* s = reconnect ? _reg->get_srl(id) : _reg->get_srl_no_reconnect(id);
    if (!s && _reg != &global)
        s = reconnect ? global.get_srl(id) : global.get_srl_no_reconnect(id);
    if (!s) {
        // The model may fetch it (from the peer the data came from).
        _model->serializer_not_found(id);
        s = _reg->get_srl(id);
    }
    return s;
}

void srl_bin_priv::admit(const srl_bin_node_class& s, const object_header& h, admission how,
                         const cls_base* expected, const id_entry& entry) const
{
    const obj_id& id = h._object_id;
    const id_entry* seen = &entry;
    if (id != obj_id::null() && (seen->flags & id_entry::read))
        throw exception_read_failed(fmt::format("object {} appears twice", id));
    const cls_base* c = s.cls();
    switch (how) {
    case admission::any:
        return;
    case admission::expected_class:
        if (c && expected && !is_or_derives(*c, *expected))
            throw exception_unexpected_type_in_stream(*expected, *c);
        return;
    case admission::named: {
        if (!(seen->flags & id_entry::named))
            throw exception_read_failed(
                fmt::format("object {} of class {} is named by no pointer read before it", id, s.class_id()));
        if (!c || (seen->flags & id_entry::any) || is_or_derives(*c, *seen->expected))
            return;
        if (seen->flags & id_entry::more) {
            const auto [first, last] = _named_more.equal_range(id);
            for (auto it = first; it != last; ++it)
                if (is_or_derives(*c, *it->second))
                    return;
        }
        throw exception_unexpected_type_in_stream(*seen->expected, *c);
    }
    }
}

template <class F>
void srl_bin_priv::read_body(std::istream& is, const object_header& h, F&& f)
{
    _read_limit = h._ix_crc.value() - h._ix_object.value();
    f();
    // What the serializer did not take of the body is passed over, so that
    // the footer is read where it stands.
    if (_read_limit != 0)
        skip(is, std::uint64_t(_read_limit));
}

void srl_bin_priv::read_internalized_instance(std::istream& is, const srl_bin_node_class& s, const object_header& h,
                                              internalized_instance& instance, const ext_node_object* layout)
{
    instance.alloc(layout, h._object_id, h._object_version);
    read_body(is, h, [&] { s.read_ext_node(*this, is, instance); });
}

ext_node_object* srl_bin_priv::instance_layout(const srl_bin_node_class& s)
{
    ext_node_object* layout = _reg->get_ext_node(s.id());
    if (!layout) {
        const type_desc_set* set = _reg->get_type_desc_set_for_srl(s.id());
        if (!set)
            set = srl_bin_reg::instance().get_type_desc_set_for_srl(s.id());
        if (!set)
            throw exception_type_desc_unknown(s.class_id());
        const type_desc_class* d = set->find_class(s.class_id());
        if (!d)
            throw exception_type_desc_unknown(s.class_id());
        layout = _reg->connect_ext_node(const_cast<srl_bin_node_class&>(s), *d, *set);
    }
    return layout;
}

void srl_bin_priv::read_record(std::istream& is, obj_ref& out, object_meta& meta, admission how,
                               const cls_base* expected, bool& made)
{
    made = false;
    out = obj_ref();
    record_head head;
    const object_header& h = head.header;
    const cls_base* c = nullptr;
    void* object = nullptr;
    bool old_version = false;
    record_digest digest;
    id_entry* record_entry = nullptr;
    bool fresh_entry = false;
    std::uint64_t entry_changes = 0;
    const mark m = here();
    try {
        try {
            read_record_head(is, head, true);
            _holder = h._object_id;
            srl_bin_node_class* s = find_serializer(h._srl_id, true);
            read_referrals(is, h);
            if (!s)
                throw exception_serializer_not_found(h._srl_id);
            // The record's entry is made here and used again once the body
            // is read, unless the body's pointers changed the table: one
            // look-up per record instead of two. An entry made for a record
            // that is then skipped holds no flags and goes with the read.
            const auto [entry, made_entry] = _ids.try_emplace(h._object_id);
            record_entry = entry;
            fresh_entry = made_entry;
            entry_changes = _ids.changes();
            admit(*s, h, how, expected, *entry);

            c = s->cls();
            obj_ref given;
            if (_model->do_internalize(h._object_id, h._object_version, given, s)) {
                if (given.ptr()) {
                    // Only an object of the record's very class can take
                    // its body.
                    const obj_ref whole = given.get_concrete_ref();
                    if (!c)
                        throw exception_unknown_type(s->class_id());
                    if (!whole.cls())
                        throw exception_read_failed(fmt::format("object {} handed in without its class", h._object_id));
                    if (whole.cls()->clsid() != c->clsid())
                        throw exception_unexpected_type_in_stream(*c, *whole.cls());
                    object = whole.ptr();
                } else {
                    if (!c)
                        throw exception_unknown_type(s->class_id());
                    object = c->create();
                    if (!object)
                        throw exception_read_failed(fmt::format("cannot create an object of class {}", c->clsid()));
                    made = true;
                }
            }
            out = obj_ref(c, object);
            if (made)
                _model->made(out);

            const version_handler* handler = s->version_handler();
            if (object && handler && handler->get_conversion_function()) {
                // Stored data of an older version of the class: read as it
                // was stored, converted once the graph is read.
                auto instance = std::make_unique<internalized_instance>();
                read_internalized_instance(is, *s, h, *instance, instance_layout(*s));
                _old_versions.push_back({out, std::move(instance), handler});
                old_version = true;
            } else {
                // The body as it came, for a model that tells changed
                // objects from their records: a record larger than what is
                // taken in one piece gets none.
                if (object && _staged_end && _model->wants_body_digests()) {
                    const std::int64_t body = h._ix_crc.value() - h._ix_object.value();
                    if (body >= 0 && body <= _staged_end - _staged)
                        digest = digest_of_body(_staged, std::size_t(body));
                }
                read_body(is, h, [&] { s->read(*this, is, object); });
            }
            read_footer(is);
            unstage();
        } catch (const exception_read_failed&) {
            if (is.fail())
                throw exception_read_failed(bin_read_failed_text);
            throw;
        }
    } catch (...) {
        if (fresh_entry)
            _ids_marked = true;
        unstage();
        rewind(m);
        if (made)
            c->destroy(object);
        made = false;
        out = obj_ref(c, nullptr);
        _read_limit = default_read_limit;
        throw;
    }
    _read_limit = default_read_limit;
    if (!object && fresh_entry)
        _ids_marked = true;
    if (!object || old_version)
        // What this record points to was not read as pointers: its referred
        // ids name the records that may follow.
        for (const obj_id& id : _referred)
            name_id(id, nullptr);
    if (object) {
        meta.id(h._object_id);
        meta.version(h._object_version);
        meta.serializer_id(h._srl_id);
        meta.total_size(head.id_block._total_size);
        meta.made(made);
        meta.body_digest(digest);
        id_entry& e = record_entry && entry_changes == _ids.changes() ? *record_entry : _ids[h._object_id];
        e.cls = out.cls();
        e.ptr = out.ptr();
        e.flags |= id_entry::object;
        _record_entry = &e;
    }
}

void srl_bin_priv::begin_read()
{
    _made.clear();
    _read_finished = false;
    end_read_ids();
    forget_lookups();
}

void srl_bin_priv::read_listed(std::istream& is, obj_ref& out, object_meta& meta, admission how,
                               const cls_base* expected)
{
    bool made = false;
    read_record(is, out, meta, how, expected, made);
    if (out.ptr()) {
        if (made)
            _made.push_back({out, false});
        _record_entry->flags |= made ? id_entry::read | id_entry::made : id_entry::read;
        _ids_marked = true;
    }
    _model->internalized(out, meta);
    if (made)
        _made.back().reported = true;
}

void srl_bin_priv::internalize_graph(std::istream& is, const cls_base& expected, void** out)
{
    *out = nullptr;
    begin_read();
    try {
        object_size count;
        object_size total;
        if (!read_header(is, count, total))
            throw exception_no_object_library();
        if (count.value() <= 0)
            throw exception_object_not_found();
        _model->internalize_begin();

        obj_ref root;
        object_meta meta;
        bool made = false;
        read_record(is, root, meta, admission::expected_class, &expected, made);
        if (!root.ptr())
            throw exception_object_not_found();
        if (made)
            _made.push_back({root, false});
        // Its caller owns the root.
        _ids[meta.id()].flags |=
            made ? id_entry::read | id_entry::handed | id_entry::made : id_entry::read | id_entry::handed;
        _ids_marked = true;
        _model->internalized(root, meta);
        if (made)
            _made.back().reported = true;
        void* part = root.cls()->cast_up_base(expected, root.ptr());
        if (!part)
            throw exception_unexpected_type_in_stream(expected, *root.cls());

        // Every further record must be the target of a pointer read before.
        for (std::int64_t i = 1; i < count.value(); ++i) {
            obj_ref r;
            object_meta m;
            read_listed(is, r, m, admission::named, nullptr);
        }
        finish_read({root});
        *out = part;
    } catch (...) {
        abandon_read();
        *out = nullptr;
        throw;
    }
}

bool srl_bin_priv::internalize_message(std::istream& is, const cls_base& expected, void** out)
{
    // The library header and the record's head up to its count of referred
    // ids, looked at where the buffer holds them: one record with no
    // referred ids holds no pointer, so nothing of it is looked up by id.
    constexpr std::size_t seen = std::size_t(library_header_size + record_layout::ids_offset);
    const char* bytes = buffered_input::peek(is, seen);
    if (!bytes && is.good() && is.rdbuf()->in_avail() <= 0) {
        // Nothing has come yet: the first bytes to come are waited for,
        // as the read would wait for them.
        is.peek();
        bytes = buffered_input::peek(is, seen);
    }
    std::int64_t count = 0;
    std::int64_t referred = -1;
    if (bytes) {
        std::memcpy(&count, bytes + 4, sizeof count);
        std::memcpy(&referred, bytes + library_header_size + record_layout::head_size, sizeof referred);
    }
    if (count != 1 || referred != 0) {
        internalize_graph(is, expected, out);
        return false;
    }
    detached_model detached(*_model);
    object_model* const owner = _model;
    _model = &detached;
    _reading_alone = true;
    try {
        internalize_graph(is, expected, out);
    } catch (...) {
        _model = owner;
        _reading_alone = false;
        throw;
    }
    _model = owner;
    _reading_alone = false;
    return true;
}

void srl_bin_priv::internalize_object(std::istream& is, obj_ref& out, object_meta& meta)
{
    end_finished_read();
    forget_lookups();
    bool made = false;
    read_record(is, out, meta, admission::any, nullptr, made);
}

void srl_bin_priv::internalize_object(std::istream& is, internalized_instance& instance)
{
    end_finished_read();
    forget_lookups();
    instance_lookup none;
    read_instance_record(is, instance, none);
}

void srl_bin_priv::internalize_instances(std::istream& is, std::size_t count, std::vector<internalized_instance>& out)
{
    end_finished_read();
    forget_lookups();
    instance_lookup last;
    for (std::size_t read = 0; read < count && is.good(); ++read) {
        out.emplace_back();
        read_instance_record(is, out.back(), last);
    }
}

void srl_bin_priv::read_instance_record(std::istream& is, internalized_instance& instance, instance_lookup& last)
{
    const mark m = here();
    try {
        try {
            record_head head;
            read_record_head(is, head, true);
            const object_header& h = head.header;
            const bool known = last.s && last.id == h._srl_id;
            srl_bin_node_class* s = known ? last.s : find_serializer(h._srl_id, false);
            if (!s)
                throw exception_serializer_not_found(h._srl_id);
            read_referrals(is, h);
            if (!known)
                last = {h._srl_id, s, instance_layout(*s)};
            read_internalized_instance(is, *s, h, instance, last.layout);
            read_footer(is);
            unstage();
        } catch (const exception_read_failed&) {
            if (is.fail())
                throw exception_read_failed(bin_read_failed_text);
            throw;
        }
    } catch (...) {
        unstage();
        rewind(m);
        _read_limit = default_read_limit;
        throw;
    }
    _read_limit = default_read_limit;
}

void srl_bin_priv::internalize_object(std::istream&, const cls_base&, void**) { bin_read_not_offered(); }

void srl_bin_priv::internalize_object(std::istream&, const cls_base*&, void*&) { bin_read_not_offered(); }

void srl_bin_priv::internalize_end(obj_ref&) { bin_read_not_offered(); }

void srl_bin_priv::internalize_objects(std::istream& is, std::vector<obj_id>::const_iterator ids_begin,
                                       std::vector<obj_id>::const_iterator ids_end, const cls_base* cls, void** out)
{
    const bool fill = cls && out;
    if (fill)
        for (auto it = ids_begin; it != ids_end; ++it)
            out[it - ids_begin] = nullptr;
    begin_read();
    // One entry per listed record at least, made at once (up to a bound:
    // the list may come from outside); so are the lists of the objects made
    // and read, which grew step by step, copied at each step.
    const std::size_t expected = std::min<std::size_t>(std::size_t(ids_end - ids_begin), std::size_t(1) << 17);
    _ids.reserve(expected);
    _made.reserve(expected);
    try {
        _model->internalize_begin();
        // Every listed record is a root of its own: its class's post-read
        // hooks run as they would for a single object read.
        std::vector<obj_ref> roots;
        roots.swap(_spare_roots);
        roots.clear();
        roots.reserve(expected);
        std::size_t i = 0;
        for (auto it = ids_begin; it != ids_end && is.good(); ++it, ++i) {
            obj_ref r;
            object_meta m;
            read_listed(is, r, m, cls ? admission::expected_class : admission::any, cls);
            if (r.ptr())
                roots.push_back(r);
            if (fill && r.ptr()) {
                out[i] = r.cls()->cast_up_base(*cls, r.ptr());
                _ids[m.id()].flags |= id_entry::handed;
            }
        }
        finish_read(roots);
        roots.clear();
        _spare_roots.swap(roots);
    } catch (...) {
        abandon_read();
        if (fill)
            for (auto it = ids_begin; it != ids_end; ++it)
                out[it - ids_begin] = nullptr;
        throw;
    }
}

void srl_bin_priv::convert_old_versions()
{
    conversion_context context(*this);
    for (old_version& o : _old_versions)
        o.handler->get_conversion_function()(o.object, *o.instance, context);
    _old_versions.clear();
}

void srl_bin_priv::finish_read(const std::vector<obj_ref>& roots)
{
    _model->internalized_all();
    convert_old_versions();
    resolve_int_ptrs();
    _model->resolve_ptrs();
    run_int_post_hooks();
    post_walk walk(*_model);
    walk.reserve(roots.size());
    // A message read alone has every pointer null: its walk could only run
    // hooks.
    for (const obj_ref& root : roots)
        if (root.ptr() && (!_reading_alone || root.cls()->post_hooks_needed()))
            root.cls()->post_internalize(walk, root.ptr());
    _model->internalize_complete();
    // The read is complete: its objects belong to the caller (and the model).
    _int_queue.clear();
    _filled.clear();
    _made.clear();
    _owners.clear();
    _read_finished = true;
    forget_lookups();
}

void srl_bin_priv::abandon_read() noexcept
{
    // Fields first, while every object and staged item that holds one still
    // exists: nothing may keep pointing at an object destroyed below, and an
    // owning pointer must not take one with it. A field in items that their
    // hook has moved into a container is gone from where it was read: it is
    // not touched, and what it owns goes with the container's holder.
    std::unordered_set<const void*> owned_there;
    const auto settle = [&](const cls_base& cls, void** field, const obj_id& id, bool owning, std::size_t staged) {
        if (staged == not_staged || _hooks.waiting(staged)) {
            unfill(cls, field);
        } else if (owning) {
            if (const id_entry* e = _ids.find(id); e && (e->flags & id_entry::object))
                owned_there.insert(e->ptr);
        }
    };
    for (const int_queued& q : _int_queue)
        settle(*q.cls, q.field, q.id, q.owning, q.staged);
    for (const filled_field& f : _filled)
        settle(*f.cls, f.field, f.id, f.owning, f.staged);
    _int_queue.clear();
    _filled.clear();
    // Objects the model handed in stay with the model; those this read made
    // are withdrawn from it, all of them before any is destroyed (an owner
    // takes what it owns along), and destroyed once each.
    for (auto it = _made.rbegin(); it != _made.rend(); ++it) {
        if (it->reported) {
            try {
                _model->rmobj(it->object);
            } catch (...) {
            }
        }
    }
    _hooks.clear();
    _old_versions.clear();
    _ids.clear();
    _owners.clear();
    for (auto it = _made.rbegin(); it != _made.rend(); ++it)
        if (!owned_there.contains(it->object.ptr()))
            it->object.cls()->destroy(it->object.ptr());
    _made.clear();
    _read_finished = false;
    end_read_ids();
    forget_lookups();
    _read_limit = default_read_limit;
}

} // namespace trel
