/*
 * Passes each queue operation to the client object model along with the reference held in priv,
 * and keeps the status the model returns. The next operation overwrites that status, so good(),
 * closed() and failed() tell only of the latest one. If the model throws, the assignment is
 * skipped and the earlier status stays.
 */
#include "client/queue.h"

#include "catalogue/name_types.h"
#include "client/ClientObjectModel.h"
#include "rfx/objects/ref.h"

namespace trel {

struct queue::priv {
    explicit priv(ClientObjectModel* m) : model(m) { reference.set_model(m); }
    ref<Queue> reference;
    ClientObjectModel* model;
    Queue::QueueStatus status = Queue::QueueStatus::status_good;
};

queue::queue(ClientObjectModel* model) : _p(std::make_unique<priv>(model)) {}

queue::queue(const queue& o) : _p(std::make_unique<priv>(*o._p)) {}

queue& queue::operator=(const queue& o)
{
    if (this != &o)
        *_p = *o._p;
    return *this;
}

// Defaulted here, not in the header, because unique_ptr can delete priv only where its definition
// is complete.
queue::~queue() = default;

void queue::open(const queue_id& id) { _p->status = _p->model->queue_open(_p->reference, id); }

void queue::close() { _p->status = _p->model->queue_close(_p->reference); }

void queue::push(const obj_ref& object)
{
    _p->status = _p->model->queue_push(_p->reference, _p->model->objectinfo(object));
}

void queue::push(const std::vector<obj_info*>& objects)
{
    _p->status = _p->model->queue_push(_p->reference, objects);
}

void queue::pop(obj_ref& object) { _p->status = _p->model->queue_pop(object, _p->reference); }

void queue::peek(obj_ref& object) { _p->status = _p->model->queue_peek(object, _p->reference); }

bool queue::good() const { return !_p->status.closed() && !_p->status.failed(); }
bool queue::closed() const { return _p->status.closed(); }
bool queue::failed() const { return _p->status.failed(); }

} // namespace trel
