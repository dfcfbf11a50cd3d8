#pragma once
// What a database keeps about itself, as ordinary objects stored in its own
// object store and read and written through its own client: one root,
// ODBConfig, stored under the configuration object id, and the three objects
// it refers to: the class catalogue with the serializers clients sent
// (ObjectTypes), the type index catalogue (Indices, class id
// "trel::ObjectDB::indices") and the name index (ExIndex).
//
// The objects live in the model of the database's own client; the database
// object borrows them and releases them before that client goes. None of
// these classes locks anything: the database's catalogue lock covers them.

#include <cstdint>
#include <map>

#include "catalogue/DBItemBase.h"
#include "catalogue/name_types.h"
#include "rfx/types/class_desc_versions.h"
#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/ref.h"
#include "database/ObjectDB.h"
#include "store/TransactionId.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

class ObjectDB::ObjectTypes {
public:
    static cls<ObjectTypes> kmv_class; // "trel::ObjectDB::ObjectTypes"
    static void kmv_class_init(cls<ObjectTypes>& c);

    ObjectTypes() = default;
    ObjectTypes(const ObjectTypes&) = delete;
    ObjectTypes& operator=(const ObjectTypes&) = delete;
    // Deletes the class records; the registry destroys its serializers.
    virtual ~ObjectTypes();

    // The serializers clients sent with their commits.
    srl_bin_reg& srl_reg() { return _srl_reg; }
    const srl_bin_reg& srl_reg() const { return _srl_reg; }
    // The class record of the id, or null.
    ClassDescVersions* find(const cls_id& id) const;
    // Every class record, by class id.
    const std::map<cls_id, ClassDescVersions*>& descriptions() const { return _descriptions; }
    // Files the set under the serializer id in the class's record (made when
    // missing) and makes the class's description in it current; the record,
    // its new descriptions and this object are marked changed in the
    // database's client. A set that does not describe the class raises
    // std::runtime_error ("ClassDescVersions: no type index for class: ...")
    // before anything changes.
    void add_desc(ObjectDB& db, const srl_id& srl, const cls_id& cls, const type_desc_set& set);

private:
    // Reflected, in this order.
    srl_bin_reg _srl_reg;
    std::map<cls_id, ClassDescVersions*> _descriptions;
};

class ObjectDB::Indices {
public:
    static cls<Indices> kmv_class; // "trel::ObjectDB::indices"
    static void kmv_class_init(cls<Indices>& c);

    Indices() = default;
    Indices(const Indices&) = delete;
    Indices& operator=(const Indices&) = delete;
    // Frees the map only: the type indices belong to the client's model.
    virtual ~Indices();

    bool has(const cls_id& cls) const { return _type_indices.contains(cls); }
    // The class's type index, or null; never adds an entry.
    TypeIndex* operator[](const cls_id& cls) const;
    const std::map<cls_id, TypeIndex*>& type_indices() const { return _type_indices; }
    // The transaction the catalogue was last stored with: the snapshot mark
    // at that moment plus 1 (the index files were written as at the mark).
    TransactionId txid() const { return TransactionId(_txid); }

    // Enters a new type index (its class has none), opens its file and
    // marks the catalogue and the index changed in the database's client.
    // The caller holds the catalogue lock; the database's indices lock is
    // taken for the change of the map.
    void insert(ObjectDB& db, TypeIndex* index);
    // After the catalogue was read: re-initialises the stored type
    // indices; with files, reads their files
    // too (else whatever needs an index first reads them).
    void post_internalize(ObjectDB& db, bool files);
    // Before the catalogue is stored: the catalogue and every changed type
    // index are marked changed, each type index writes what changed, and
    // the catalogue takes txid.
    void pre_externalize(ObjectDB& db, TransactionId txid);
    void post_externalize();

private:
    // Reflected, in this order.
    std::map<cls_id, TypeIndex*> _type_indices;
    std::uint64_t _txid = 0;
};

class ObjectDB::ExIndex {
public:
    static cls<ExIndex> kmv_class; // "trel::ObjectDB::ExIndex"
    static void kmv_class_init(cls<ExIndex>& c);

    // The id under the name; exception_named_object_does_not_exist when the
    // name was never set.
    obj_id get_objid(const object_name& name) const;
    // Re-points a name that is there, adds one that is not.
    void set_objid(const object_name& name, const obj_id& id);
    void set_objids(const std::map<object_name, obj_id>& names);
    const std::map<object_name, obj_id>& name_mapping() const { return _name_mapping; }

private:
    // Reflected.
    std::map<object_name, obj_id> _name_mapping;
};

class ObjectDB::ODBConfig : public DBItemBase {
public:
    static cls<ODBConfig> kmv_class; // "trel::ObjectDB::ODBConfig"
    static void kmv_class_init(cls<ODBConfig>& c);

    // Null references, both switches on: an object read back starts so.
    ODBConfig();
    // The configuration of a new database: three new empty objects, not yet
    // stored (their references carry the not-assigned id). The integer is
    // not used.
    explicit ODBConfig(int);
    ODBConfig(const ODBConfig&) = delete;
    ODBConfig& operator=(const ODBConfig&) = delete;
    // Releases the references; never deletes the objects they refer to.
    ~ODBConfig() override;

    // The referenced objects, loaded through the reference's model when
    // needed; null for a null reference.
    ObjectTypes* object_types() const { return _object_types.ptr_t(); }
    Indices* indices() const { return _indices.ptr_t(); }
    ExIndex* ex_index() const { return _ex_index.ptr_t(); }

    bool auto_field_index() const { return _auto_field_index; }
    bool auto_type_index() const { return _auto_type_index; }
    void auto_field_index(bool on) { _auto_field_index = on; }
    void auto_type_index(bool on) { _auto_type_index = on; }

private:
    // Reflected, in this order (after the options of DBItemBase).
    ref<ObjectTypes> _object_types;
    ref<Indices> _indices;
    ref<ExIndex> _ex_index;
    bool _auto_field_index = true;
    bool _auto_type_index = true;
};

} // namespace trel
