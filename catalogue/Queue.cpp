/*
 * Passes object ids between threads through one list under one mutex. Both push forms end in
 * append, and waiters sleep on one of two condition variables, for poppers or for peekers. Closing
 * sets a flag that each waiting call tests before it touches the list.
 */
#include "catalogue/Queue.h"

namespace trel {

// The status first, then the queue.
cls<Queue::QueueStatus> Queue::QueueStatus::kmv_class{"trel::Queue::QueueStatus"};
cls<Queue> Queue::kmv_class{"trel::Queue"};

void Queue::QueueStatus::kmv_class_init(cls<QueueStatus>& c)
{
    c.member(&QueueStatus::_closed, "_closed");
    c.member(&QueueStatus::_failed, "_failed");
}

void Queue::kmv_class_init(cls<Queue>& c)
{
    c.member(&Queue::_queue_id, "_queue_id");
    c.member(&Queue::_queued_objects, "_queued_objects");
}

queue_id Queue::id() const
{
    std::lock_guard lock(_mutex);
    return _queue_id;
}

Queue::QueueStatus Queue::status() const
{
    std::lock_guard lock(_mutex);
    return _status;
}

bool Queue::closed() const
{
    std::lock_guard lock(_mutex);
    return _status.closed();
}

// Takes the lock through closed(), so it must not be called with _mutex held: the mutex is not
// recursive.
bool Queue::good() const { return !closed(); }

// A single id is passed as a range of one.
void Queue::push(const obj_id& id) { append(&id, &id + 1); }

void Queue::push(const std::vector<obj_id>& ids) { append(ids.data(), ids.data() + ids.size()); }

void Queue::append(const obj_id* first, const obj_id* last)
{
    {
        std::lock_guard lock(_mutex);
        if (_status.closed() || first == last)
            return;
        _queued_objects.insert(_queued_objects.end(), first, last);
    }
    // Peekers all see the new front; each id is for one popper. A pusher
    // never waits for peekers: a peeker that loses the id to a popper waits
    // again, and nothing else is held up.
    _peek_cv.notify_all();
    // Three ids wake up to three poppers. A notification with nobody waiting is lost without harm,
    // because a popper tests the list before it sleeps.
    for (const obj_id* p = first; p != last; ++p)
        _pop_cv.notify_one();
}

obj_id Queue::wait_and_pop()
{
    std::unique_lock lock(_mutex);
    _pop_cv.wait(lock, [this] { return !_queued_objects.empty() || _status.closed(); });
    if (_status.closed())
        return obj_id::null();
    const obj_id front = _queued_objects.front();
    _queued_objects.pop_front();
    return front;
}

obj_id Queue::wait_and_pop(const std::function<bool()>& give_up, std::chrono::milliseconds every)
{
    std::unique_lock lock(_mutex);
    // False means that `every` passed with neither an id nor a close.
    while (!_pop_cv.wait_for(lock, every, [this] { return !_queued_objects.empty() || _status.closed(); })) {
        // Asked without the lock: pushes and closes go on meanwhile.
        lock.unlock();
        // If this throws, the lock is not held, and unique_lock knows not to unlock it again.
        const bool ends = give_up();
        lock.lock();
        // An id pushed while give_up ran wins over giving up: the next wait returns at once and
        // the id is popped.
        if (ends && _queued_objects.empty() && !_status.closed())
            return obj_id::null();
    }
    if (_status.closed())
        return obj_id::null();
    const obj_id front = _queued_objects.front();
    _queued_objects.pop_front();
    return front;
}

obj_id Queue::peek() const
{
    std::lock_guard lock(_mutex);
    if (_status.closed() || _queued_objects.empty())
        return obj_id::null();
    return _queued_objects.front();
}

obj_id Queue::wait_and_peek() const
{
    std::unique_lock lock(_mutex);
    // Peekers have their own condition variable: on _pop_cv one could use up a notify_one meant
    // for a popper, leaving the id there while the popper sleeps.
    _peek_cv.wait(lock, [this] { return !_queued_objects.empty() || _status.closed(); });
    if (_status.closed())
        return obj_id::null();
    return _queued_objects.front();
}

void Queue::close()
{
    {
        std::lock_guard lock(_mutex);
        // Flag and list change under one lock, and append tests the flag under the same lock, so
        // no id can enter afterwards.
        _status.closed(true);
        _queued_objects.clear();
    }
    _peek_cv.notify_all();
    _pop_cv.notify_all();
}

void Queue::clear()
{
    std::lock_guard lock(_mutex);
    // An emptied list satisfies no waiter's condition, so there is nobody to wake.
    _queued_objects.clear();
}

} // namespace trel
