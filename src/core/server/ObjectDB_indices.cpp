// The type index catalogue and the index upkeep of a database.

#include "src/core/server/ObjectDB_DOMInterface.h"
#include "src/core/server/ObjectDB_config.h"
#include "src/core/server/local_odb.h"

namespace trel {

cls<ObjectDB::Indices> ObjectDB::Indices::kmv_class{"trel::ObjectDB::indices"};

// Registers only _txid as a member; _type_indices is not covered by the class description.
void ObjectDB::Indices::kmv_class_init(cls<Indices>& c) { c.member(&Indices::_txid, "_txid"); }

ObjectDB::Indices::~Indices() = default;

TypeIndex* ObjectDB::Indices::operator[](const cls_id& cls) const
{
    // Looks up with find, so asking for an unknown class yields null and adds no entry.
    auto it = _type_indices.find(cls);
    return it == _type_indices.end() ? nullptr : it->second;
}

void ObjectDB::Indices::post_internalize(ObjectDB&) {}

void ObjectDB::Indices::pre_externalize(ObjectDB& db, TransactionId txid)
{
    // Set before the catalogue is reported as updated; recv_srl passes the snapshot's number plus
    // one, so 41 gives 42.
    _txid = txid;
    db.dom_interface().dom()->updated(obj_ref(&kmv_class, this));
}

void ObjectDB::Indices::post_externalize() {}

TypeIndex* ObjectDB::type_index(const cls_id& cls) const
{
    // The shared lock covers the lookup only, not later use of the pointer.
    std::shared_lock l(_indices_lock);
    return _indices ? (*_indices)[cls] : nullptr;
}

void ObjectDB::update_indices(unsigned long, const std::vector<object_tx_details*>&) {}

void ObjectDB::indices_erase(unsigned long, const std::vector<object_tx_details*>&) {}

} // namespace trel
