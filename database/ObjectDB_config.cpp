// The configuration objects of a database: the root, the class catalogue and
// the name index. The type index catalogue's operations live with the index
// upkeep (ObjectDB_indices.cpp).

#include "database/ObjectDB_config.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "error/server_exceptions.h"
#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_class.h"
#include "database/ObjectDB_DOMInterface.h"
#include "database/local_odb.h"

namespace trel {

const obj_id ObjectDB::_default_odbconfig_object_id{std::string("88888888")};

cls<ObjectDB::ObjectTypes> ObjectDB::ObjectTypes::kmv_class{"trel::ObjectDB::ObjectTypes"};
cls<ObjectDB::ExIndex> ObjectDB::ExIndex::kmv_class{"trel::ObjectDB::ExIndex"};
cls<ObjectDB::ODBConfig> ObjectDB::ODBConfig::kmv_class{"trel::ObjectDB::ODBConfig"};

// ---- ObjectTypes ----

namespace {

// Whether merging the set replaces the description stored under id: the
// merge files each description under its own id, whatever key a set from
// outside gives it.
bool describes(const type_desc_set& set, const cls_id& id)
{
    for (const auto& [key, desc] : set)
        if (desc && desc->id() == id)
            return true;
    return false;
}

obj_ref description_ref(type_desc* d) { return obj_ref(&type_desc::kmv_class, d).get_concrete_ref(); }

} // namespace

void ObjectDB::ObjectTypes::kmv_class_init(cls<ObjectTypes>& c)
{
    c.member(&ObjectTypes::_srl_reg, "_srl_reg");
    c.member(&ObjectTypes::_descriptions, "_descriptions");
}

ObjectDB::ObjectTypes::~ObjectTypes()
{
    for (auto& [id, record] : _descriptions)
        delete record;
}

ClassDescVersions* ObjectDB::ObjectTypes::find(const cls_id& id) const
{
    auto it = _descriptions.find(id);
    return it == _descriptions.end() ? nullptr : it->second;
}

void ObjectDB::ObjectTypes::add_desc(ObjectDB& db, const srl_id& srl, const cls_id& cls, const type_desc_set& set)
{
    // A set that does not describe the class is refused first: a record left
    // without a current description would fail every later definition, and
    // be stored with the next commit.
    if (!set.find_class(cls))
        throw std::runtime_error("ClassDescVersions: no type index for class: " + cls.text() +
                                 ", srl_id: " + static_cast<std::string>(srl));
    local_odb& dom = *db.dom_interface().dom();
    ClassDescVersions* record = find(cls);
    if (!record) {
        auto made = std::make_unique<ClassDescVersions>(cls);
        record = made.get();
        _descriptions.emplace(cls, made.release());
    } else {
        // The merge frees the stored descriptions the new set replaces: the
        // client forgets them, and what they own, first.
        for (const auto& [version, stored] : *record) {
            if (!(version == srl))
                continue;
            for (const auto& [id, desc] : stored)
                if (describes(set, id))
                    dom.rmobj_r(description_ref(desc));
        }
    }
    record->insert(srl, set);
    type_desc_set& stored = (*record)[srl];
    for (const auto& [key, desc] : set) {
        if (!desc)
            continue;
        if (type_desc* d = stored.find_nc(desc->id()))
            dom.updated(description_ref(d));
    }
    dom.updated(obj_ref(&ClassDescVersions::kmv_class, record));
    dom.updated(obj_ref(&kmv_class, this));
}

// ---- ExIndex ----

void ObjectDB::ExIndex::kmv_class_init(cls<ExIndex>& c) { c.member(&ExIndex::_name_mapping, "_name_mapping"); }

obj_id ObjectDB::ExIndex::get_objid(const object_name& name) const
{
    auto it = _name_mapping.find(name);
    if (it == _name_mapping.end())
        throw exception_named_object_does_not_exist(name.text());
    return it->second;
}

void ObjectDB::ExIndex::set_objid(const object_name& name, const obj_id& id) { _name_mapping[name] = id; }

void ObjectDB::ExIndex::set_objids(const std::map<object_name, obj_id>& names)
{
    for (const auto& [name, id] : names)
        set_objid(name, id);
}

// ---- ODBConfig ----

void ObjectDB::ODBConfig::kmv_class_init(cls<ODBConfig>& c)
{
    c.base<DBItemBase>();
    c.member(&ODBConfig::_object_types, "_object_types");
    c.member(&ODBConfig::_indices, "_indices");
    c.member(&ODBConfig::_ex_index, "_ex_index");
    c.member(&ODBConfig::_auto_field_index, "_auto_field_index");
    c.member(&ODBConfig::_auto_type_index, "_auto_type_index");
}

ObjectDB::ODBConfig::ODBConfig()
{
    // A null target resolves to nothing without asking a model.
    _object_types.ptr_t();
    _indices.ptr_t();
    _ex_index.ptr_t();
}

ObjectDB::ODBConfig::ODBConfig(int)
    : _object_types(new ObjectTypes()), _indices(new Indices()), _ex_index(new ExIndex())
{
}

ObjectDB::ODBConfig::~ODBConfig() = default;

} // namespace trel
