/*
 * Wraps one ClientObjectModel that reaches the database through a DBClientIfLocal on the given
 * session. Calls go on to the model, with references first turned into the model's records where
 * it works on those.
 */
#include "database/local_odb.h"

#include "catalogue/name_types.h"
#include "database/DBClientIfLocal.h"

namespace trel {

// The factory captures the session by reference, so the session must still exist whenever the
// model calls it.
local_odb::local_odb(DBSession& session)
    : _model(std::make_unique<ClientObjectModel>(
          [&session](ClientObjectModel& model) -> std::unique_ptr<ClientIf> {
              return std::make_unique<DBClientIfLocal>(model, session);
          },
          ClientObjectModel::conflict_revert))
{
}

local_odb::~local_odb() = default;

obj_ref local_odb::request(obj_ref& target, const obj_id& id) { return _model->request(target, id); }

obj_ref local_odb::request(obj_ref& target, const object_name& name) { return _model->request(target, name); }

void local_odb::commit(const obj_ref& object) { _model->commit(_model->objectinfo(object)); }

void local_odb::commit(const std::vector<obj_ref>& objects)
{
    // Collected first and passed in one call, because committing one by one would split the
    // objects over several transactions.
    std::vector<obj_info*> infos;
    infos.reserve(objects.size());
    for (const obj_ref& r : objects)
        infos.push_back(_model->objectinfo(r));
    _model->commit(infos);
}

void local_odb::commit_all() { _model->commit_all(); }

obj_info* local_odb::updated(const obj_ref& object)
{
    obj_info* info = _model->objectinfo(object);
    // The record is tied to this model before it is marked; a null record is returned with nothing
    // marked.
    if (info) {
        info->model = _model.get();
        _model->updated(info);
    }
    return info;
}

void local_odb::setid(const obj_ref& object, obj_id id) { _model->setid(object, id); }

obj_id local_odb::objectid(const obj_ref& object) { return _model->objectid(object); }

void local_odb::rmobj_r(const obj_ref& object) { _model->rmobj_r(object, 2); }

void local_odb::forget(const obj_ref& object) { _model->rmobj(object); }

} // namespace trel
