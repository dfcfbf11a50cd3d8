/*
 * Keeps the state of one XML document and gives each value to the first handler that accepts its
 * class. Writing starts at a root object and then drains a queue of further objects, skipping
 * addresses already written. Reading makes the objects first and only records their pointer
 * fields; finish later sets those fields, runs the hooks and leaves the objects to the caller.
 * When a step raises, abandon lets go of the fields, withdraws the objects from the model and
 * destroys what the read made. Several calls can share one read, which begin_read opens and finish
 * or abandon closes.
 */
#include "srl/xml/srl_xml_priv.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/cls_objref.h"
#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/primitive_types.h"
#include "srl/srl_exceptions.h"
#include "srl/xml/srl_node_class.h"
#include "srl/xml/srl_node_map.h"
#include "srl/xml/srl_node_object.h"
#include "srl/xml/srl_node_pointers.h"
#include "srl/xml/srl_node_primitive.h"
#include "srl/xml/srl_node_sequence.h"
#include "srl/xml_exceptions.h"

namespace trel {

namespace {

// The handler of each primitive: plain characters, small numbers held in
// characters and floating values have handlers of their own.
template <class T>
using xml_primitive_handler = std::conditional_t<
    std::is_same_v<T, char>, srl_node_char<char>,
    std::conditional_t<std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>, srl_node_chr_as_number<T>,
                       std::conditional_t<std::is_floating_point_v<T>, srl_node_floating<T>, srl_node_primitive<T>>>>;

} // namespace

srl_xml_priv::srl_xml_priv(object_model* model) : _model(model ? model : &default_model())
{
    // The order decides which handler takes a class: the first that accepts it.
    _handlers.push_back(std::make_unique<srl_node_array>(*this));
    _handlers.push_back(std::make_unique<srl_node_sequence>(*this));
    _handlers.push_back(std::make_unique<srl_node_map>(*this));
    // The pointer argument only carries the type T to the lambda; its value is not used.
    for_each_primitive([this]<class T>(T*) { _handlers.push_back(std::make_unique<xml_primitive_handler<T>>(*this)); });
    _handlers.push_back(std::make_unique<srl_node_string>(*this));
    _handlers.push_back(std::make_unique<srl_node_wstring>(*this));
    _handlers.push_back(std::make_unique<srl_node_class>(*this));
    _handlers.push_back(std::make_unique<srl_node_ref>(*this));
    _handlers.push_back(std::make_unique<srl_node_objref>(*this));
    _handlers.push_back(std::make_unique<srl_node_ptr>(*this));
}

srl_xml_priv::~srl_xml_priv() = default;

default_object_model& srl_xml_priv::default_model()
{
    // Never destroyed: serializers in static objects may still use it at exit.
    static default_object_model* const model = new default_object_model;
    return *model;
}

// A sequence or map gets one fixed name whatever its items are; the other classes give the text of
// their class id.
std::string srl_xml_priv::xml_type(const cls_base& cls)
{
    if (cls.is_sequence())
        return TYPEID_SEQUENCE;
    if (cls.is_map())
        return TYPEID_MAP;
    return cls.clsid().text();
}

// Handlers and the dispatcher.

srl_node& srl_xml_priv::externalizer(const cls_base& cls) const
{
    for (const auto& h : _handlers)
        if (h->can_externalize(cls))
            return *h;
    throw exception_no_externalizer(cls);
}

srl_node& srl_xml_priv::internalizer(const cls_id& stored, const cls_base& cls) const
{
    for (const auto& h : _handlers)
        if (h->can_internalize(stored, cls))
            return *h;
    throw exception_no_internalizer(stored, cls);
}

void srl_xml_priv::externalize(std::ostream& os, const cls_base& cls, const void* value)
{
    externalizer(cls).externalize(os, cls, value);
}

void srl_xml_priv::internalize(const cls_base& context, std::istream& is, const external_class_desc& stored,
                               const cls_base& cls, void* value)
{
    // The handler is chosen before the context is pushed, so a class without a handler raises with
    // the context stack unchanged. The scope pops the context again even if the handler raises.
    srl_node& handler = internalizer(stored.id, cls);
    context_scope scope(*this, context);
    handler.internalize(is, stored, cls, value);
}

srl_xml_priv::context_scope::context_scope(srl_xml_priv& owner, const cls_base& context) : _owner(owner)
{
    // Tested before the push: a constructor that raises gets no destructor call, so an entry
    // pushed earlier would stay. The limit bounds the recursion that nested input can cause.
    if (owner._context.size() >= max_depth)
        throw exception_read_failed(fmt::format("XML values nested deeper than {} levels", max_depth));
    owner._context.push_back(&context);
}

srl_xml_priv::context_scope::~context_scope() { _owner._context.pop_back(); }

// Writing.

void srl_xml_priv::queue(const obj_ref& concrete) { _queue.push_back({concrete.cls(), concrete.ptr()}); }

namespace {

// Turns the address into an obj_id so that it can be a key of _written. Such a key stands for a
// place in memory, not for the id stored in the document.
obj_id address_key(const void* object) { return obj_id(reinterpret_cast<std::uintptr_t>(object)); }

} // namespace

void srl_xml_priv::written(const void* object) { _written.try_emplace(address_key(object)); }

void srl_xml_priv::write_object(std::ostream& os, const cls_base& cls, const void* obj, const object_meta& meta)
{
    srl_node_object(*this).externalize(os, cls, obj, meta);
}

void srl_xml_priv::write_queued(std::ostream& os)
{
    // Each entry is taken from the front once: an entry of an object written
    // already is dropped when it comes up, so the cost per object does not
    // grow with the graph.
    while (!_queue.empty()) {
        // A copy, since writing the object may append to the queue while the entry is still in
        // use.
        const ext_queued e = _queue.front();
        if (_written.find(address_key(e.object))) {
            _queue.pop_front();
            continue;
        }
        // A declined object is asked about again for every entry naming it.
        const obj_ref r(e.cls, const_cast<void*>(e.object));
        // Null means that the model declines the object: nothing is written, and the entry is
        // still removed below.
        if (const object_meta* meta = _model->do_externalize(r)) {
            write_object(os, *e.cls, e.object, *meta);
            os.put('\n');
            os.flush();
        }
        // Entries the element appended stay behind the first one.
        _queue.pop_front();
    }
}

void srl_xml_priv::externalize_graph(std::ostream& os, const cls_base& cls, const void* obj)
{
    _root.value(ATTR_SERIALIZER_IX) = SRL_XML_ID;
    // The same _root also serves reading, so the version is emptied here instead of relying on
    // what it holds.
    _root.value(ATTR_SERIALIZER_VERSION_IX).clear();
    _root.write_begin(os);
    // Must come before write_queued, because writing the root is what puts its pointer targets in
    // the queue.
    externalize_object(os, cls, obj);
    write_queued(os);
    _root.write_end(os);
}

void srl_xml_priv::externalize_object(std::ostream& os, const cls_base& cls, const void* obj)
{
    // The object is written as its most derived class, from the address of the whole object. If
    // the cast down gives no address, the class and address passed in are used instead.
    const cls_base* concrete = &cls.get_concrete_type(obj);
    const void* whole = cls.cast_down_base(*concrete, obj);
    if (!whole) {
        concrete = &cls;
        whole = obj;
    }
    if (const object_meta* meta = _model->do_externalize(obj_ref(*concrete, const_cast<void*>(whole))))
        write_object(os, *concrete, whole, *meta);
}

void srl_xml_priv::externalize_object(std::ostream& os, const obj_ref& ref, const object_meta& meta)
{
    write_object(os, *ref.cls(), ref.ptr(), meta);
}

// Reading.

void srl_xml_priv::expectations::add(const obj_id& id, const cls_base* target)
{
    // The targets of an id form a chain through _pool, linked by position plus one, so that 0 can
    // mean the end. Naming the same target again only raises its count.
    std::uint32_t& latest = _latest[id];
    for (std::uint32_t i = latest; i != 0; i = _pool[i - 1].earlier)
        if (_pool[i - 1].target == target) {
            ++_pool[i - 1].count;
            return;
        }
    // With 5 entries in the pool, the first target of an id becomes entry 6 with earlier 0. If its
    // second target arrives when the pool holds 9, that becomes entry 10 with earlier 6. The
    // reference latest stays valid because only _pool grows in between.
    _pool.push_back({target, 1, latest});
    latest = std::uint32_t(_pool.size());
}

// Lowers the count but leaves the entry in place, as others are linked by position and removal
// would shift them. An entry at 0 is passed over by any(), and add() can raise it again. An
// unknown id or target changes nothing.
void srl_xml_priv::expectations::forget(const obj_id& id, const cls_base* target) noexcept
{
    const std::uint32_t* latest = _latest.find(id);
    for (std::uint32_t i = latest ? *latest : 0; i != 0; i = _pool[i - 1].earlier)
        if (_pool[i - 1].target == target && _pool[i - 1].count > 0) {
            --_pool[i - 1].count;
            return;
        }
}

// The result says whether the id has a target still counted, not whether f accepted one; a caller
// that needs the latter must note it inside f. f is not called again once it returns true.
template <class F>
bool srl_xml_priv::expectations::any(const obj_id& id, F&& f) const
{
    const std::uint32_t* latest = _latest.find(id);
    // The list runs from the latest naming back; f sees the first first.
    std::uint32_t order[64];
    // The first 64 positions fit on the stack, so shorter lists need no heap allocation.
    std::vector<std::uint32_t> more;
    std::size_t n = 0;
    for (std::uint32_t i = latest ? *latest : 0; i != 0; i = _pool[i - 1].earlier) {
        if (_pool[i - 1].count == 0)
            continue;
        if (n < 64)
            order[n] = i;
        else
            more.push_back(i);
        ++n;
    }
    // Runs backwards to turn the order round. With n = 66, k goes from 65 to 0: 65 and 64 read
    // more[1] and more[0], and 63 downwards reads order. The 1 taken off turns the link into a
    // pool position.
    for (std::size_t k = n; k-- > 0;)
        if (f(_pool[(k < 64 ? order[k] : more[k - 64]) - 1].target))
            break;
    return n > 0;
}

void srl_xml_priv::expectations::clear() noexcept
{
    _latest.clear();
    _pool.clear();
}

// Notes a field to be set by resolve_pending, since its target may come later in the document. The
// current holder is kept for the ownership check, and the target class lets admit accept the
// object when it arrives; a null target accepts every class.
void srl_xml_priv::pending_pointer(const obj_id& id, const cls_base& field_cls, void* field, const cls_base* target)
{
    _pending.push_back({id, &field_cls, field, _holder});
    _expected.add(id, target);
}

void srl_xml_priv::expect(const obj_id& id, const cls_base& target) { _expected.add(id, &target); }

void srl_xml_priv::forget_expectation(const obj_id& id, const cls_base* target) noexcept
{
    _expected.forget(id, target);
}

// Only notes the object. It is destroyed when the read ends, unless it is also one of the objects
// read.
void srl_xml_priv::release_target(const cls_base& concrete, void* object) { _released.emplace(object, &concrete); }

void srl_xml_priv::add_hook(std::unique_ptr<int_post_hook> hook) { _hooks.add(std::move(hook)); }

// For values thrown away after the mark was taken: their fields and hooks are dropped unused, as
// the addresses in them are about to become invalid.
void srl_xml_priv::discard_since(const mark& m) noexcept
{
    forget_pending_since(m);
    // Later hooks belong to containers inside the discarded values.
    _hooks.drop_from(m.hooks);
}

void srl_xml_priv::forget_pending_since(const mark& m) noexcept
{
    for (std::size_t i = m.pending; i < _pending.size(); ++i) {
        const int_queued& e = _pending[i];
        // Stays null for a field that is no pointer, such as an object reference. It must equal
        // the target given when the field was recorded, or the expectation is not found and its
        // count stays.
        const cls_base* target = nullptr;
        if (const auto* p = dynamic_cast<const cls_pointer_base*>(e.cls))
            target = p->get_pointed_t();
        forget_expectation(e.id, target);
    }
    // Without the test, resize would append empty entries whenever the list is already shorter
    // than the mark.
    if (_pending.size() > m.pending)
        _pending.resize(m.pending);
}

// Runs the hooks added after the mark now instead of leaving them to finish. Fields recorded since
// the mark are forgotten and do not get set.
void srl_xml_priv::settle_since(const mark& m)
{
    // The fields first: the temporary goes away even if a hook raises.
    forget_pending_since(m);
    _hooks.run_from(m.hooks);
}

// Tells whether a recorded field or hook target lies from first up to, but not including, past.
// While it does, moving or freeing that memory would leave a dangling address behind.
bool srl_xml_priv::holds_into(const void* first, const void* past) const
{
    // std::less orders pointers into unrelated objects consistently, which the built-in comparison
    // does not promise.
    const std::less<const void*> before;
    const auto inside = [&](const void* p) { return p && !before(p, first) && before(p, past); };
    for (const int_queued& e : _pending)
        if (inside(e.field))
            return true;
    return _hooks.any_target(inside);
}

void srl_xml_priv::admit(const cls_base& s, const obj_id& id) const
{
    // Entries of finished reads stay in _read until reset, so an id is also refused when an
    // earlier read on this serializer brought it.
    if (_read.find(id))
        throw exception_read_failed(fmt::format("object {} appears twice in the document", id));
    switch (_admission) {
    case admission::any:
        return;
    case admission::expected_class:
        if (!is_or_derives(s, *_admitted))
            throw exception_unexpected_type_in_stream(*_admitted, s);
        return;
    case admission::referenced: {
        const cls_base* first = nullptr;
        bool taken = false;
        // One fitting target is enough to let the object in. The other fields naming it are
        // checked one by one in resolve_pending.
        const bool named = _expected.any(id, [&](const cls_base* target) {
            if (!first)
                first = target;
            taken = !target || is_or_derives(s, *target);
            return taken;
        });
        if (!named)
            throw exception_read_failed(
                fmt::format("object {} of class {} is named by nothing read before it", id, s.clsid()));
        if (!taken)
            throw exception_unexpected_type_in_stream(*first, s);
        // first is not null here: a null target would have been taken, and named means that at
        // least one target was seen.
        return;
    }
    }
}

// From here on pointers to id resolve to this object, and abandon destroys it if the read fails.
void srl_xml_priv::object_read(const obj_id& id, const cls_base& cls, void* object)
{
    _read[id] = read_entry{&cls, object, true, false, false, false};
}

// Marks an object that the caller receives, so that take refuses to give it to an owning pointer
// as well.
void srl_xml_priv::hand_over(const obj_id& id)
{
    if (read_entry* e = _read.find(id))
        e->handed = true;
}

const srl_xml_priv::array_extent* srl_xml_priv::measured(const std::istream& is, std::streamoff items) const
{
    // The stream's address is part of the key because the same offset in another stream means
    // other items.
    const auto it = _measured.find({&is, items});
    return it == _measured.end() ? nullptr : &it->second;
}

void srl_xml_priv::measured(const std::istream& is, std::streamoff items, const array_extent& extent)
{
    _measured[{&is, items}] = extent;
}

std::streamoff srl_xml_priv::measured_up_to(const std::istream& is) const
{
    const auto it = _measured_up_to.find(&is);
    return it == _measured_up_to.end() ? 0 : it->second;
}

// Keeps the furthest position: after 500, a call with 300 leaves 500. A stream not seen before
// starts at 0.
void srl_xml_priv::measured_up_to(const std::istream& is, std::streamoff end)
{
    std::streamoff& kept = _measured_up_to[&is];
    kept = std::max(kept, end);
}

// Does nothing while a read is open, which lets a series of internalize_object calls and the
// closing internalize_end count as one read. tell_model therefore matters only in the call that
// opens it.
void srl_xml_priv::begin_read(bool tell_model)
{
    if (_reading)
        return;
    _reading = true;
    // A later document may come in a stream at the same address, and extents measured for the old
    // one must not be found for it.
    _measured.clear();
    _measured_up_to.clear();
    if (tell_model)
        _model->internalize_begin();
}

void srl_xml_priv::read_object(std::istream& is, const cls_base*& cls, void*& obj, object_meta& meta)
{
    srl_node_object(*this).internalize(is, cls, obj, meta);
}

void srl_xml_priv::report(const cls_base& cls, void* obj, const object_meta& meta)
{
    // Set before the model is called, so that abandon withdraws the object even if that call
    // raises halfway.
    if (read_entry* e = _read.find(meta.id()))
        e->reported = true;
    _model->internalized(obj_ref(cls, obj), meta);
}

void srl_xml_priv::internalize_graph(std::istream& is, const cls_base& expected, void** out)
{
    *out = nullptr;
    begin_read(true);
    try {
        if (!_root.read_begin(is))
            throw exception_no_object_library();

        _admission = admission::expected_class;
        _admitted = &expected;
        object_meta meta;
        const cls_base* cls = nullptr;
        void* root = nullptr;
        read_object(is, cls, root, meta);
        if (!root)
            throw exception_object_not_found();
        report(*cls, root, meta);
        // The caller will own the root, so an owning pointer to it anywhere in the document makes
        // the read fail.
        hand_over(meta.id());
        // The expected base can lie at another address than the whole object, as with multiple
        // inheritance, so the root pointer itself cannot be returned.
        void* part = cls->cast_up_base(expected, root);
        if (!part)
            throw exception_unexpected_type_in_stream(expected, *cls);

        // Every further object must be the target of something read before.
        _admission = admission::referenced;
        for (;;) {
            if (is.fail())
                break;
            // At the end of input peek gives EOF, for which isspace answers 0, so the loop stops
            // there.
            while (std::isspace(is.peek()))
                is.get();
            // A document may end after its last object without the end tag.
            if (is.peek() == std::istream::traits_type::eof() || _root.read_end(is))
                break;
            object_meta m;
            const cls_base* c = nullptr;
            void* o = nullptr;
            read_object(is, c, o, m);
            // Anything else there, or an object cut short, is not a document.
            if (!o)
                throw exception_object_not_found();
            report(*c, o, m);
        }
        // The result is stored only after this succeeds, since a failure in it destroys the root.
        finish(obj_ref(cls, root));
        *out = part;
    } catch (...) {
        abandon();
        *out = nullptr;
        throw;
    }
}

// Success leaves the read open: pointer fields stay unset and sets incomplete until
// internalize_end is called. Any failure abandons the whole read, including objects that earlier
// calls of the same read returned.
void srl_xml_priv::internalize_object(std::istream& is, const cls_base& expected, void** out)
{
    begin_read(true);
    try {
        _admission = admission::expected_class;
        _admitted = &expected;
        object_meta meta;
        const cls_base* cls = nullptr;
        void* obj = nullptr;
        read_object(is, cls, obj, meta);
        if (!obj)
            throw exception_object_not_found();
        report(*cls, obj, meta);
        hand_over(meta.id());
        void* part = cls->cast_up_base(expected, obj);
        if (!part) {
            *out = nullptr;
            throw exception_unexpected_type_in_stream(expected, *cls);
        }
        *out = part;
    } catch (const exception_unexpected_type_in_stream&) {
        abandon();
        *out = nullptr;
        throw;
    } catch (...) {
        abandon();
        throw;
    }
}

void srl_xml_priv::internalize_object(std::istream& is, const cls_base*& cls, void*& obj)
{
    begin_read(true);
    try {
        _admission = admission::any;
        object_meta meta;
        obj = nullptr;
        read_object(is, cls, obj, meta);
        if (!obj)
            throw exception_object_not_found();
        report(*cls, obj, meta);
        hand_over(meta.id());
    } catch (...) {
        abandon();
        obj = nullptr;
        throw;
    }
}

void srl_xml_priv::internalize_object(std::istream& is, obj_ref& ref, object_meta& meta)
{
    begin_read(false);
    try {
        _admission = admission::any;
        const cls_base* cls = nullptr;
        void* obj = nullptr;
        read_object(is, cls, obj, meta);
        if (!obj)
            throw exception_object_not_found();
        // The object is not reported, so abandon will not ask the model to withdraw it.
        hand_over(meta.id());
        ref = obj_ref(cls, obj);
    } catch (...) {
        abandon();
        // The class of ref is kept; only its address becomes null.
        ref = obj_ref(ref.cls(), nullptr);
        throw;
    }
}

void srl_xml_priv::internalize_objects(std::istream& is, std::vector<obj_id>::const_iterator ids_begin,
                                       std::vector<obj_id>::const_iterator ids_end)
{
    begin_read(true);
    try {
        _admission = admission::any;
        // The ids only limit how many elements are read; their values are not compared with those
        // found. An element that yields no object is no error here. The objects are not marked as
        // handed over, so owning pointers among them may take them.
        for (; ids_begin != ids_end && is.good(); ++ids_begin) {
            object_meta meta;
            const cls_base* cls = nullptr;
            void* obj = nullptr;
            read_object(is, cls, obj, meta);
            if (obj)
                report(*cls, obj, meta);
        }
        finish(obj_ref::null());
    } catch (...) {
        abandon();
        throw;
    }
}

void srl_xml_priv::internalize_end(obj_ref& ref)
{
    begin_read(false);
    try {
        finish(ref);
    } catch (...) {
        abandon();
        ref = obj_ref(ref.cls(), nullptr);
        throw;
    }
}

// Closes the read in a fixed order. Pointers are set before the hooks run, so a set orders items
// whose pointers already lead somewhere, and the post-read call on the given object comes last to
// see finished containers. An empty post skips that call.
void srl_xml_priv::finish(const obj_ref& post)
{
    _model->internalized_all();
    resolve_pending();
    _model->resolve_ptrs();
    _hooks.run();
    if (post.cls() && post.ptr())
        post.cls()->post_internalize(*_model, post.ptr());
    _model->internalize_complete();
    _fields_set = false;
    _owners.clear();

    // What was read belongs to the caller now.
    std::unordered_set<const void*> objects;
    if (!_released.empty())
        objects.reserve(_read.size());
    _read.retain([&](read_entry& e) {
        // The entry stays so that later reads can point to the object, but abandon will no longer
        // destroy it and take will not give it to an owner.
        e.this_read = false;
        if (!_released.empty())
            objects.insert(e.object);
        return true;
    });
    destroy_released(objects);
    _reading = false;
}

void srl_xml_priv::resolve_pending()
{
    for (const int_queued& e : _pending) {
        obj_ref target;
        // Objects read through this serializer, also by earlier reads, come before those the model
        // knows.
        read_entry* r = _read.find(e.id);
        if (r) {
            target = obj_ref(r->cls, r->object);
        } else {
            target = _model->find(e.id);
            if (!target.cls() || !target.ptr())
                throw exception_unresolved_pointer(e.id);
        }
        // An object reference keeps the whole object together with its class, so no cast to a base
        // is needed.
        if (e.cls->is_objref()) {
            *static_cast<const cls_objref&>(*e.cls).get_obj_ref(e.field) = target;
            continue;
        }
        const auto& pointer = dynamic_cast<const cls_pointer_base&>(*e.cls);
        const cls_base* t = pointer.get_pointed_t();
        void* part = t ? target.cls()->cast_up_base(*t, target.ptr()) : nullptr;
        // A field is never set to an object of a class it cannot hold.
        if (!part)
            throw exception_unexpected_type_in_stream(t ? *t : *e.cls, *target.cls());
        // Ownership is checked before the field is set, so a refused target is not put into it.
        if (pointer.owning())
            take(e.id, r, e.holder);
        pointer.reset(e.field, part);
    }
    // Needs the pairs of all fields, so it follows the loop. It comes before _fields_set and the
    // clearing of _pending, so that a failure here still lets abandon release each field.
    _owners.check();
    // From here on an owning field keeps what it took, also when the read
    // fails: the object goes with its owner.
    _fields_set = true;
    _pending.clear();
    _expected.clear();
}

void srl_xml_priv::take(const obj_id& id, read_entry* r, const obj_id& holder)
{
    // The owner frees the object with itself: an object somebody else
    // holds (the caller, the model, another owner) would be freed twice.
    if (!r || !r->this_read)
        throw exception_read_failed(
            fmt::format("object {} is named by an owning pointer but was not made by this read", id));
    if (r->handed)
        throw exception_read_failed(
            fmt::format("object {} is handed to the caller and named by an owning pointer", id));
    if (r->owned)
        throw exception_read_failed(fmt::format("object {} is named by two owning pointers", id));
    r->owned = true;
    _owners.add(holder, id);
}

// Objects in keep are left alone: finish passes those that now belong to the caller, and abandon
// those already dealt with, which would otherwise be freed twice.
void srl_xml_priv::destroy_released(const std::unordered_set<const void*>& keep) noexcept
{
    for (const auto& [object, cls] : _released)
        if (!keep.contains(object))
            cls->destroy(object);
    _released.clear();
}

void srl_xml_priv::abandon() noexcept
{
    // Fields first, while the containers that hold some of them still exist:
    // an owning pointer must not take an object destroyed below with it.
    for (const int_queued& e : _pending) {
        if (e.cls->is_objref())
            *static_cast<const cls_objref&>(*e.cls).get_obj_ref(e.field) = obj_ref();
        else if (const auto* p = dynamic_cast<const cls_pointer_base*>(e.cls))
            p->release(e.field);
    }
    _pending.clear();
    _expected.clear();

    // The model must not keep a record of an object that is gone: all are
    // withdrawn before any is destroyed, as an owner takes what it owns
    // along. Once the fields were set, an object an owning field took goes
    // with its owner (a read object or a staged item of a hook).
    _read.retain([&](read_entry& e) {
        if (e.this_read && e.reported) {
            // This function is noexcept, so an exception leaving it would end the program.
            // Swallowing it also lets the remaining objects be withdrawn.
            try {
                _model->rmobj(obj_ref(e.cls, e.object));
            } catch (...) {
            }
        }
        return true;
    });
    // The hooks are dropped without running, while the objects they may refer to still exist.
    _hooks.clear();
    std::unordered_set<const void*> destroyed;
    _read.retain([&](read_entry& e) {
        if (!e.this_read)
            return true;
        // Noted even when the object is not destroyed on the next lines, because its owner frees
        // it and destroy_released must not do so again.
        destroyed.insert(e.object);
        // Suppose A owns B. Before the fields are set neither knows the other and both are
        // destroyed here; afterwards only A is, and B goes with it.
        if (!(_fields_set && e.owned))
            e.cls->destroy(e.object);
        return false;
    });
    destroy_released(destroyed);
    _owners.clear();
    _fields_set = false;
    _context.clear();
    _measured.clear();
    _measured_up_to.clear();
    _reading = false;
}

// Unlike abandon, this leaves objects and fields as they are and only empties the tables. Entries
// left in _written would make the next document omit objects, and entries left in _read would make
// it refuse their ids.
void srl_xml_priv::reset()
{
    _queue.clear();
    _written.clear();
    _pending.clear();
    _expected.clear();
    _owners.clear();
    _fields_set = false;
    _read.clear();
    _released.clear();
    _hooks.clear();
    _context.clear();
    _measured.clear();
    _measured_up_to.clear();
    _reading = false;
    _model->reset();
}

} // namespace trel
