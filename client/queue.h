#pragma once
// The application's handle on one queue of object ids that the server keeps
// in memory: opened by name, it pushes objects (committing them and the new
// and changed objects they refer to), pops and peeks objects, closes the
// queue, and remembers the status the server reported last. Every operation
// goes through the client object model; odb::queue hands out opened handles.
//
// A closed or failed queue is reported by the status, not by an exception;
// socket failures and failure replies raise as every request does. A handle
// serves one thread at a time and shares the model's connection: pop holds
// it until the server answers.

#include <memory>
#include <vector>

#include "catalogue/Queue.h"
#include "rfx/objects/obj_ref.h"

namespace trel {

class ClientObjectModel;
class SetComparison;
class queue_id;
struct obj_info;

class queue {
public:
    // An empty reference over the model; good.
    explicit queue(ClientObjectModel* model);
    // The same model, queue and status.
    queue(const queue& o);
    // Takes the other handle's model, queue and status.
    queue& operator=(const queue& o);
    // Withdraws the reference from the model; the queue stays open on the
    // server.
    virtual ~queue();

    // The server finds or makes the queue of that name.
    void open(const queue_id& id);
    // Closes the queue for all its users.
    void close();
    // Queues the objects, in order, committing them as needed.
    void push(const obj_ref& object);
    void push(const std::vector<obj_info*>& objects);
    // Takes the front object, waiting while the queue is empty; on a closed
    // queue the reference is left as it was.
    void pop(obj_ref& object);
    // The front object without taking it, without waiting.
    void peek(obj_ref& object);

    bool good() const;
    bool closed() const;
    bool failed() const;
    explicit operator bool() const { return good(); }
    // Answers good() at once; a waiting pop is pop().
    bool wait() const { return good(); }
    // Selecting the object by a condition is not offered: no effect, and the
    // comparison stays the caller's.
    void pop(obj_ref&, SetComparison*) {}
    void peek(obj_ref&, SetComparison*) {}

private:
    struct priv;
    std::unique_ptr<priv> _p;
};

} // namespace trel
