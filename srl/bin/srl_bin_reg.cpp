/*
 * Finds, builds and owns binary serializers, filing them by serializer id, class id, type
 * description and layout. A request for a running class tries a per-thread memory first, then the
 * maps under the shared lock, and only then builds or reconnects under the exclusive lock. A
 * serializer belongs to the registry once it is in _owned or filed under either id; the layouts
 * its nodes connect to belong to _owned_layouts. The helpers at the end take no lock themselves,
 * so the public methods hold _mutex around them. Delegate factories are kept apart, under their
 * own mutex and without ownership.
 */
#include "srl/bin/srl_bin_reg.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <typeinfo>

#include "rfx/descriptors/cls_lin_factory.h"
#include "rfx/descriptors/cls_lin_reg.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_mapping.h"
#include "srl/bin/srl_bin_factory.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/nodes/srl_bin_node_map.h"
#include "srl/bin/nodes/srl_bin_node_primitive.h"
#include "srl/bin/nodes/srl_bin_node_ptr.h"
#include "srl/bin/nodes/srl_bin_node_ref.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"
#include "srl/bin/nodes/srl_bin_node_string.h"
#include "srl/bin/object_record.h"
#include "srl/srl_exceptions.h"

namespace trel {

void srl_bin_reg::kmv_class_init(trel::cls<srl_bin_reg>& c)
{
    c.member(&srl_bin_reg::_serializers_srlid, "_serializers_srlid");
    c.member(&srl_bin_reg::_serializers_clsid, "_serializers_clsid");
}

trel::cls<srl_bin_reg> srl_bin_reg::kmv_class{"trel::srl_bin_reg"};

srl_bin_reg::srl_bin_reg() = default;

srl_bin_reg::~srl_bin_reg()
{
    // Serializers go first, so none is left connected to a layout when the layouts are deleted.
    clear_serializers();
    // Layouts go with the registry: nothing else would free them.
    clear_types_locked();
}

srl_bin_reg& srl_bin_reg::instance()
{
    static srl_bin_reg reg;
    return reg;
}

// Serializers.

namespace {

// Bumped whenever a registry replaces or drops a serializer filed by class
// id (and so when one is destroyed); answers remembered before are then
// asked again. Reading a registry back only adds entries, never replaces
// one.
std::atomic<std::uint64_t> clsid_changes{0};

} // namespace

// The release pairs with the acquire loads in get_srl and record_parts. One count serves all
// registries, so a change in one also outdates what threads remember about the others.
void srl_bin_reg::serializers_changed() { clsid_changes.fetch_add(1, std::memory_order_release); }

srl_bin_node_class* srl_bin_reg::get_srl(const cls_base& cls)
{
    // Every reader and writer made, and every record written, looks up
    // serializers by class (a cast, the shared lock and a hash of the class
    // id text each): each thread remembers its recent answers by registry
    // and class, for as long as no registry changed what it files by class.
    struct remembered {
        const srl_bin_reg* reg = nullptr;
        const cls_base* cls = nullptr;
        srl_bin_node_class* srl = nullptr;
        std::uint64_t seen = 0;
    };
    // Two places per class, so that the score of classes one message uses
    // do not push each other out.
    thread_local std::array<remembered, 256> recent;
    // Read before any look-up: if the maps change meanwhile, the answer is stored under the old
    // count and is not believed later.
    const std::uint64_t now = clsid_changes.load(std::memory_order_acquire);
    const std::uint64_t spread = (std::uint64_t(reinterpret_cast<std::uintptr_t>(&cls)) ^
                                  std::uint64_t(reinterpret_cast<std::uintptr_t>(this))) *
                                 0x9e3779b97f4a7c15ULL;
    // The top byte of the product picks the first place and the next byte the second: a product
    // starting 0xABCD gives places 171 and 205. Both may be the same place, which only costs a
    // repeated look-up.
    remembered& first = recent[(spread >> 56) % recent.size()];
    remembered& second = recent[(spread >> 48) % recent.size()];
    const auto holds = [&](const remembered& r) { return r.cls == &cls && r.reg == this && r.seen == now; };
    if (holds(first))
        return first.srl;
    if (holds(second))
        return second.srl;
    // Where a current answer for another class is, the other place.
    remembered& slot = first.seen == now && first.cls ? second : first;

    // The reference cast throws std::bad_cast for a class that is not a cls_class_base.
    const auto& c = dynamic_cast<const cls_class_base&>(cls);
    {
        std::shared_lock lock(_mutex);
        auto it = _serializers_clsid.find(c.clsid());
        // Only a serializer already connected to a running class is answered here, because
        // reconnecting changes state and needs the exclusive lock.
        if (it != _serializers_clsid.end() && it->second->cls()) {
            slot = {this, &cls, it->second, now};
            return it->second;
        }
    }
    std::unique_lock lock(_mutex);
    // Looked up again, since another thread may have filed or reconnected the serializer between
    // the two locks. It is returned even if reconnecting left it without a class.
    if (auto it = _serializers_clsid.find(c.clsid()); it != _serializers_clsid.end()) {
        if (!it->second->cls())
            reconnect_if_worthwhile(it->second);
        return it->second;
    }
    cls_lin_reg::instance().init_cls(c);
    std::unique_ptr<srl_bin_node_class> made = srl_bin_factory::create(cls_lin_reg::instance().get_cls(c));
    type_desc_class::create_type_desc_set_for_class(c, _types);
    srl_bin_node_class* s = made.get();
    if (!add_locked(s))
        // Another serializer holds the id (one read back): the class's own
        // serializer still writes objects of the class.
        file(s);
    // The serializer is in _owned by now, through add_locked or file, so the registry deletes it
    // from here on. The answer is not remembered: the bump below would outdate it at once, and the
    // next call fills the place.
    made.release();
    _serializers_clsid[c.clsid()] = s;
    serializers_changed();
    // try_emplace keeps a type set already filed for this id, and likewise a serializer already
    // filed for the description.
    _type_sets_srlid.try_emplace(s->id(), &_types);
    if (const type_desc_class* d = _types.find_class(s->class_id()))
        _serializers_desc.try_emplace(d, s);
    return s;
}

// Each thread remembers the parts for one registry at a time. If the count is 5 and the look-ups
// raise it to 8, the result is stored with 5, so the second call looks up again and stores 8, and
// the third answers from memory if nothing else changed.
srl_bin_reg::record_part_serializers srl_bin_reg::record_parts()
{
    struct remembered {
        const srl_bin_reg* reg = nullptr;
        std::uint64_t seen = 0;
        record_part_serializers parts;
    };
    thread_local remembered last;
    // Read before the look-ups: a serializer made by them changes the
    // count, and the next call asks once more.
    const std::uint64_t now = clsid_changes.load(std::memory_order_acquire);
    if (last.reg == this && last.seen == now)
        return last.parts;
    get_srl(srl_bin_priv::object_library_header::kmv_class);
    const record_part_serializers parts{get_srl(srl_bin_priv::object_header_id::kmv_class), get_srl(srl_bin_priv::object_header::kmv_class),
                                        get_srl(srl_bin_priv::object_referrals::kmv_class),
                                        get_srl(srl_bin_priv::object_footer::kmv_class)};
    // Serializer trees travel as objects of these classes.
    get_srl(srl_bin_node_class::kmv_class);
    get_srl(srl_bin_node_primitive::kmv_class);
    get_srl(srl_bin_node_ptr::kmv_class);
    get_srl(srl_bin_node_ref::kmv_class);
    get_srl(srl_bin_node_string<std::wstring>::kmv_class);
    get_srl(srl_bin_node_string<std::string>::kmv_class);
    get_srl(srl_bin_node_sequence::kmv_class);
    get_srl(srl_bin_node_map::kmv_class);
    last = {this, now, parts};
    return parts;
}

// Never builds or reconnects, so the result may be null or a serializer without a running class.
srl_bin_node_class* srl_bin_reg::get_srl(const cls_id& id) const
{
    std::shared_lock lock(_mutex);
    auto it = _serializers_clsid.find(id);
    return it == _serializers_clsid.end() ? nullptr : it->second;
}

// Reconnects a serializer that has no class yet but never builds one: an unknown id gives null.
// The second look-up is needed because the shared lock is given up before the exclusive one is
// taken.
srl_bin_node_class* srl_bin_reg::get_srl(const srl_id& id)
{
    {
        std::shared_lock lock(_mutex);
        srl_bin_node_class* s = find_srlid(id);
        if (!s || s->cls())
            return s;
    }
    std::unique_lock lock(_mutex);
    srl_bin_node_class* s = find_srlid(id);
    if (s && !s->cls())
        reconnect_if_worthwhile(s);
    return s;
}

srl_bin_node_class* srl_bin_reg::get_srl_no_reconnect(const srl_id& id) const
{
    std::shared_lock lock(_mutex);
    return find_srlid(id);
}

srl_bin_node_class* srl_bin_reg::get_srl(const type_desc_class* desc) const
{
    std::shared_lock lock(_mutex);
    auto it = _serializers_desc.find(desc);
    return it == _serializers_desc.end() ? nullptr : it->second;
}

srl_bin_node_class* srl_bin_reg::get_srl(const type_desc_class* desc, const type_desc_set& set)
{
    std::unique_lock lock(_mutex);
    return get_srl_locked(desc, set);
}

// Takes ownership of the layout, which must not be null. build_for_layout may answer with a
// serializer already filed under the same id; that one is then connected to this layout, and the
// layout replaces the one filed for it. The class id map of serializers stays untouched, so
// remembered answers remain valid.
srl_bin_node_class* srl_bin_reg::get_srl(ext_node_object* layout)
{
    std::unique_lock lock(_mutex);
    if (auto it = _serializers_layout.find(layout); it != _serializers_layout.end()) {
        if (!it->second->has_nodes_connected())
            it->second->reconnect_nodes(layout);
        return it->second;
    }
    srl_bin_node_class* s = build_for_layout(*layout);
    s->reconnect_nodes(layout);
    own_layout(layout);
    _layouts_srlid[s->id()] = layout;
    _layouts_clsid[s->class_id()] = layout;
    _serializers_layout[layout] = s;
    return s;
}

// On true the registry owns the serializer and deletes it later. On false, for null or an id
// already filed, ownership stays with the caller.
bool srl_bin_reg::add(srl_bin_node_class* s)
{
    if (!s)
        return false;
    std::unique_lock lock(_mutex);
    return add_locked(s);
}

// Adds to the caller's set without emptying it first.
void srl_bin_reg::srl_ids(std::set<srl_id>& ids) const
{
    std::shared_lock lock(_mutex);
    for (const auto& [id, s] : _serializers_srlid)
        ids.insert(id);
}

std::optional<serializer_descriptor> srl_bin_reg::get_srl_desc(const srl_id& id) const
{
    std::shared_lock lock(_mutex);
    const srl_bin_node_class* s = find_srlid(id);
    if (!s)
        return std::nullopt;
    serializer_descriptor d;
    d._srl_id = s->id();
    d._cls_id = s->class_id();
    // Null nodes are skipped, so a position in _fields need not match the position in nodes().
    for (const srl_bin_node* n : s->nodes())
        if (n)
            d._fields.push_back({n->class_id(), n->get_fieldname().text()});
    return d;
}

// Type descriptions.

const type_desc_class* srl_bin_reg::get_type_desc_class(const cls_id& id) const
{
    std::shared_lock lock(_mutex);
    return _types.find_class(id);
}

// The first set filed for a serializer id wins: a second call returns false and its set is
// discarded, though it was moved from. The pointer filed below leads into the mapping that was
// kept, which stays in place until the types are cleared.
bool srl_bin_reg::add_type_desc_set_for_srl(const cls_id& cls, const srl_id& srl, type_desc_set&& set)
{
    auto mapping = std::make_unique<type_desc_mapping>(cls, srl, std::move(set));
    std::unique_lock lock(_mutex);
    const auto [it, added] = _type_mappings.try_emplace(srl, std::move(mapping));
    _type_sets_srlid.try_emplace(srl, &it->second->_type_desc_set);
    return added;
}

// Stores the pointer only, so the set must live until the types are cleared. The result tells
// whether the set was filed; the description may gain its serializer even when it is false.
bool srl_bin_reg::map_srl_to_type_desc_set(const srl_bin_node_class* s, const type_desc_set* set)
{
    std::unique_lock lock(_mutex);
    const bool added = _type_sets_srlid.try_emplace(s->id(), set).second;
    if (const type_desc_class* d = set->find_class(s->class_id()))
        _serializers_desc.try_emplace(d, const_cast<srl_bin_node_class*>(s));
    return added;
}

const type_desc_set* srl_bin_reg::get_type_desc_set_for_srl(const srl_id& id) const
{
    std::shared_lock lock(_mutex);
    auto it = _type_sets_srlid.find(id);
    return it == _type_sets_srlid.end() ? nullptr : it->second;
}

// Layouts.

ext_node_object* srl_bin_reg::get_ext_node(const srl_id& id) const
{
    std::shared_lock lock(_mutex);
    auto it = _layouts_srlid.find(id);
    return it == _layouts_srlid.end() ? nullptr : it->second;
}

// Builds the layout on demand from the registry's own type descriptions, and gives null for a
// class they do not know.
ext_node_object* srl_bin_reg::get_ext_node(const cls_id& id)
{
    {
        std::shared_lock lock(_mutex);
        if (auto it = _layouts_clsid.find(id); it != _layouts_clsid.end())
            return it->second;
    }
    std::unique_lock lock(_mutex);
    if (auto it = _layouts_clsid.find(id); it != _layouts_clsid.end())
        return it->second;
    const type_desc_class* d = _types.find_class(id);
    if (!d)
        return nullptr;
    get_srl_locked(d, _types);
    // Looked up again because get_srl_locked returns early when a layout is filed by serializer id
    // alone, as connect_ext_node does; the class id may then have no entry.
    auto it = _layouts_clsid.find(id);
    return it == _layouts_clsid.end() ? nullptr : it->second;
}

// The registry takes ownership. A layout replaced in the map stays alive in _owned_layouts until
// the types are cleared, so pointers handed out earlier remain valid until then.
void srl_bin_reg::set_ext_node(const srl_id& id, ext_node_object* layout)
{
    std::unique_lock lock(_mutex);
    own_layout(layout);
    _layouts_srlid[id] = layout;
}

void srl_bin_reg::set_ext_node(const cls_id& cls, const srl_id& id, ext_node_object* layout)
{
    std::unique_lock lock(_mutex);
    own_layout(layout);
    _layouts_srlid[id] = layout;
    _layouts_clsid[cls] = layout;
}

// A layout already filed for the serializer's id is returned as it is, without connecting s to it.
// A new one is filed by serializer id only.
ext_node_object* srl_bin_reg::connect_ext_node(srl_bin_node_class& s, const type_desc_class& desc,
                                               const type_desc_set& set)
{
    std::unique_lock lock(_mutex);
    if (auto it = _layouts_srlid.find(s.id()); it != _layouts_srlid.end())
        return it->second;
    // Held by the unique_ptr until the nodes are connected, so that an exception on the way frees
    // it.
    std::unique_ptr<ext_node_object> layout(desc.create_ext_node(set));
    if (!layout)
        throw exception_error_creating_externalizing_node_tree();
    s.reconnect_nodes(layout.get());
    ext_node_object* l = layout.release();
    own_layout(l);
    _layouts_srlid[s.id()] = l;
    return l;
}

// Delegate factories.

void srl_bin_reg::add_delegate_factory(srl_bin_delegate_factory* f)
{
    std::unique_lock lock(_delegate_mutex);
    if (std::find(_delegate_factories.begin(), _delegate_factories.end(), f) == _delegate_factories.end())
        _delegate_factories.push_back(f);
}

void srl_bin_reg::remove_delegate_factory(srl_bin_delegate_factory* f)
{
    std::unique_lock lock(_delegate_mutex);
    std::erase(_delegate_factories, f);
}

// The first factory that applies wins, so the order of registration decides between several.
srl_bin_delegate_factory* srl_bin_reg::get_delegate_factory(const cls_class_base& cls) const
{
    std::shared_lock lock(_delegate_mutex);
    for (srl_bin_delegate_factory* f : _delegate_factories)
        if (f->applies_to(cls))
            return f;
    return nullptr;
}

// Clearing.

void srl_bin_reg::clear_types()
{
    std::unique_lock lock(_mutex);
    clear_types_locked();
}

// Serializers survive this, still filed by both ids but without their nodes' connections;
// get_srl_locked or connect_ext_node can give them a new layout afterwards.
void srl_bin_reg::clear_types_locked()
{
    // Serializers connected to a layout that goes away forget it, so that
    // nothing reaches a destroyed layout through them.
    std::set<srl_bin_node_class*> all = _owned;
    for (const auto& [id, s] : _serializers_srlid)
        all.insert(s);
    for (const auto& [id, s] : _serializers_clsid)
        all.insert(s);
    const std::set<const ext_node*> going(_owned_layouts.begin(), _owned_layouts.end());
    for (srl_bin_node_class* s : all)
        if (s && going.contains(s->layout()))
            s->clear_nodes();

    _types.clear();
    _serializers_desc.clear();
    _type_sets_srlid.clear();
    _type_mappings.clear();
    _layouts_srlid.clear();
    _layouts_clsid.clear();
    _serializers_layout.clear();
    for (ext_node_object* l : _owned_layouts)
        delete l;
    _owned_layouts.clear();
}

void srl_bin_reg::clear_serializers()
{
    std::unique_lock lock(_mutex);
    // One serializer can be filed under several keys; gathering them in a set makes sure each is
    // deleted once.
    std::set<srl_bin_node_class*> all = std::move(_owned);
    _owned.clear();
    for (const auto& [id, s] : _serializers_srlid)
        all.insert(s);
    for (const auto& [id, s] : _serializers_clsid)
        all.insert(s);
    _serializers_srlid.clear();
    _serializers_clsid.clear();
    serializers_changed();
    // The maps that only refer to serializers must not keep destroyed ones.
    _serializers_desc.clear();
    _serializers_layout.clear();
    // Keyed by address: a later serializer at the same address would otherwise count as already
    // tried.
    _reconnect_tried.clear();
    for (srl_bin_node_class* s : all)
        delete s;
    // The flattened layouts were there for the serializers just destroyed.
    _lins.clear();
}

// Unlocked work.

srl_bin_node_class* srl_bin_reg::find_srlid(const srl_id& id) const
{
    auto it = _serializers_srlid.find(id);
    return it == _serializers_srlid.end() ? nullptr : it->second;
}

// Refuses an id already filed and leaves s untouched. The class id is filed only for a serializer
// with a running class, and there the newcomer replaces an earlier one, which stays in _owned.
bool srl_bin_reg::add_locked(srl_bin_node_class* s)
{
    if (_serializers_srlid.contains(s->id()))
        return false;
    _serializers_srlid[s->id()] = s;
    file(s);
    if (s->cls() && s->runtime_class()) {
        _serializers_clsid[s->cls()->clsid()] = s;
        serializers_changed();
    }
    return true;
}

void srl_bin_reg::file(srl_bin_node_class* s) { _owned.insert(s); }

// Tries again only when the class to be found differs from the last attempt. An unknown class
// gives null: the first call tries and remembers null, the next finds null again and returns, and
// once the class is registered the pointer differs and reconnection runs. If reconnect throws,
// nothing is remembered and the next call tries again.
void srl_bin_reg::reconnect_if_worthwhile(srl_bin_node_class* s)
{
    // What reconnection would find for the serializer's class.
    const cls_base* found = nullptr;
    try {
        found = &cls_reg::get_cls(s->class_id(), s->class_version(), s->id());
    } catch (const exception_unknown_type&) {
    }
    if (auto it = _reconnect_tried.find(s); it != _reconnect_tried.end() && it->second == found)
        return;
    s->reconnect(*this);
    _reconnect_tried[s] = found;
}

// The serializer is built first because its id is known only then. If that id is already filed,
// the new serializer and its flattened layout are dropped and the filed one is returned.
srl_bin_node_class* srl_bin_reg::build_for_layout(const ext_node_object& layout)
{
    const auto* d = dynamic_cast<const type_desc_class*>(layout.type());
    if (!d)
        throw exception_error_creating_externalizing_node_tree();
    auto lin = std::make_unique<cls_lin>(nullptr, d, d->id(), d->version());
    cls_lin_factory::linearize_ext(lin->fields(), layout);
    std::unique_ptr<srl_bin_node_class> made = srl_bin_factory::create(*lin);
    if (srl_bin_node_class* known = find_srlid(made->id()))
        return known;
    _lins.push_back(std::move(lin));
    srl_bin_node_class* s = made.release();
    _serializers_srlid[s->id()] = s;
    file(s);
    return s;
}

// Three cases: serializer and layout known, returned at once; serializer known without a layout,
// for instance after clear_connected state was lost, where only a layout is made; neither known,
// where both are made. Unlike add_locked, the result replaces whatever was filed under its ids.
srl_bin_node_class* srl_bin_reg::get_srl_locked(const type_desc_class* desc, const type_desc_set& set)
{
    srl_bin_node_class* s = nullptr;
    // The map is keyed by the description's address, so the class id is compared too before the
    // entry is believed.
    if (auto it = _serializers_desc.find(desc); it != _serializers_desc.end() && it->second->class_id() == desc->id()) {
        s = it->second;
        if (_layouts_srlid.contains(s->id()))
            return s;
    }
    std::unique_ptr<ext_node_object> layout(desc->create_ext_node(set));
    if (!layout)
        throw exception_error_creating_externalizing_node_tree();
    if (!s) {
        auto lin = std::make_unique<cls_lin>(nullptr, desc, desc->id(), desc->version());
        cls_lin_factory::linearize_ext(lin->fields(), *layout);
        std::unique_ptr<srl_bin_node_class> made = srl_bin_factory::create(*lin);
        // Moving the unique_ptr leaves the flattened layout at its address, and _lins keeps it
        // until the serializers are deleted.
        _lins.push_back(std::move(lin));
        s = made.release();
        file(s);
    }
    s->reconnect_nodes(layout.get());
    ext_node_object* l = layout.release();
    own_layout(l);
    _layouts_srlid[s->id()] = l;
    _layouts_clsid[desc->id()] = l;
    _serializers_desc[desc] = s;
    _serializers_srlid[s->id()] = s;
    _serializers_layout[l] = s;
    _serializers_clsid[desc->id()] = s;
    serializers_changed();
    return s;
}

void srl_bin_reg::own_layout(ext_node_object* layout)
{
    // Null is ignored, and the set makes owning the same layout twice harmless, so it is deleted
    // once.
    if (layout)
        _owned_layouts.insert(layout);
}

} // namespace trel
