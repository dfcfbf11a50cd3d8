#pragma once
// The part of the client programming interface that the server's own code
// uses on an in-process session: one client object model over the
// in-process client interface (DBClientIfLocal), in the mode in which the
// server's copy of an object wins. Like the model it is used by one thread
// at a time: its owner serialises every use.

#include <memory>

#include "client/ClientObjectModel.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/ref.h"

namespace trel {

class DBSession;
class object_name;

class local_odb {
public:
    explicit local_odb(DBSession& session);
    ~local_odb();
    local_odb(const local_odb&) = delete;
    local_odb& operator=(const local_odb&) = delete;

    // Loads the object of the id (and everything it refers to) into the
    // model and points target at it; exception_unknown_objects when the
    // database does not hold the id.
    obj_ref request(obj_ref& target, const obj_id& id);
    obj_ref request(obj_ref& target, const object_name& name);
    // Commits the object and the changed or new objects it reaches, in one
    // transaction.
    void commit(const obj_ref& object);
    // Commits the objects, and what each reaches, in one transaction.
    void commit(const std::vector<obj_ref>& objects);
    // Commits every changed object of the model.
    void commit_all();
    // Marks the object changed, so that the next commit that reaches it
    // sends it; its record (made when the model did not know it).
    obj_info* updated(const obj_ref& object);
    void setid(const obj_ref& object, obj_id id);
    // The object's id in the model (a new one for an object it meets first).
    obj_id objectid(const obj_ref& object);
    // The model forgets the object and everything it reaches through
    // pointers.
    void rmobj_r(const obj_ref& object);
    // The model forgets the object alone; it is not destroyed.
    void forget(const obj_ref& object);

    ClientObjectModel& objectmodel() { return *_model; }

private:
    std::unique_ptr<ClientObjectModel> _model;
};

} // namespace trel
