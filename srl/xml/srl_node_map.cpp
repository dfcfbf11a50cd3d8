/*
 * Writes a map entry by entry, handing keys and values back to the owning serializer, and reads
 * entries into an insert iterator instead of straight into the container. Once all items are read,
 * the iterator moves into a hook queued with the owner, and its entries are committed when that
 * hook runs. Nested maps come back to this same handler, so its element objects are shared by all
 * levels.
 */
#include "srl/xml/srl_node_map.h"

#include <memory>
#include <utility>

#include "rfx/descriptors/cls_map_base.h"
#include "srl/srl_exceptions.h"
#include "srl/xml/srl_xml_priv.h"
#include "srl/xml_exceptions.h"

namespace trel {

namespace {

// Owns the iterator with its waiting entries; a hook destroyed without being executed takes them
// along uncommitted.
class commit_map final : public int_post_hook {
public:
    commit_map(std::unique_ptr<map_insert_iterator_base> it, const void* container)
        : _it(std::move(it)), _container(container)
    {
    }
    void execute() override { _it->commit(); }
    const void* target() const override { return _container; }

private:
    std::unique_ptr<map_insert_iterator_base> _it;
    const void* _container;
};

} // namespace

srl_node_map::srl_node_map(srl_xml_priv& owner) : srl_node(owner) {}

bool srl_node_map::can_externalize(const cls_base& cls) const { return cls.is_map(); }

// The stored id is ignored, so a map written from another map class is accepted; whether its keys
// and values fit is decided as each one is read.
bool srl_node_map::can_internalize(const cls_id&, const cls_base& cls) const { return cls.is_map(); }

void srl_node_map::externalize(std::ostream& os, const cls_base& cls, const void* value)
{
    const auto& map = dynamic_cast<const cls_map_base&>(cls);
    const cls_base* k = map.get_key_t();
    const cls_base* v = map.get_value_t();
    if (!k || !v)
        throw exception_no_externalizer(cls);
    _map.value(ATTR_TYPE_IX) = cls.clsid().text();
    _map.value(ATTR_KEYTYPE_IX) = srl_xml_priv::xml_type(*k);
    _map.value(ATTR_KEYVERSION_IX) = version_text(*k);
    _map.value(ATTR_VALUETYPE_IX) = srl_xml_priv::xml_type(*v);
    _map.value(ATTR_VALUEVERSION_IX) = version_text(*v);
    _map.write_begin(os);
    std::unique_ptr<map_const_iterator_base> it(map.get_iterator(value));
    while (it && it->has_next()) {
        const auto [key, val] = it->next();
        _item.write_begin(os);
        _key.write_begin(os);
        _owner.externalize(os, *k, key);
        _key.write_end(os);
        _value.write_begin(os);
        _owner.externalize(os, *v, val);
        _value.write_end(os);
        _item.write_end(os);
    }
    _map.write_end(os);
}

void srl_node_map::internalize(std::istream& is, const external_class_desc&, const cls_base& cls, void* value)
{
    if (!_map.read_begin(is))
        return;
    const auto& map = dynamic_cast<const cls_map_base&>(cls);
    // Copied before any item is read, since a map inside an entry overwrites the attributes of
    // _map.
    const external_class_desc dk(_map.value(ATTR_KEYTYPE_IX), _map.value(ATTR_KEYVERSION_IX));
    const external_class_desc dv(_map.value(ATTR_VALUETYPE_IX), _map.value(ATTR_VALUEVERSION_IX));
    const cls_base* k = map.get_key_t();
    const cls_base* v = map.get_value_t();
    std::unique_ptr<map_insert_iterator_base> it(map.get_insert_iterator(value));
    if (!k || !v || !it)
        throw exception_no_internalizer(dv.id, cls);

    // Entries waiting in the iterator die with it: on a failure, what was
    // queued for them goes first.
    const srl_xml_priv::mark m = _owner.here();
    try {
        while (_item.read_begin(is)) {
            // Both pointers lead to an entry waiting in the iterator; if the key or value element
            // is absent, that part stays as insert() made it.
            const auto [key, val] = it->insert();
            if (_key.read_begin(is)) {
                _owner.internalize(cls, is, dk, *k, key);
                _key.read_end(is);
            }
            if (_value.read_begin(is)) {
                _owner.internalize(cls, is, dv, *v, val);
                _value.read_end(is);
            }
            _item.read_end(is);
        }
        _map.read_end(is);
    } catch (...) {
        _owner.discard_since(m);
        throw;
    }
    // Queued after whatever the keys and values queued for themselves. The container must stay at
    // its address until the hook has run or been discarded.
    _owner.add_hook(std::make_unique<commit_map>(std::move(it), value));
}

} // namespace trel
