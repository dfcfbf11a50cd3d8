#pragma once
// A named first-in, first-out queue of object ids through which clients
// hand objects to one another: one pushes ids, another pops them, waiting
// until one arrives, a third may look at the front without taking it. A
// database keeps one queue per name, in memory only, and closes them all
// when it shuts down.
//
// Every connection runs on its own thread, so all operations lock. A push
// never waits: it appends, wakes every peeker and one popper per id, and
// returns. A waiter re-tests after waking, so a peeker that finds the id
// already popped simply waits for the next one. A closed queue stays
// closed, holds no ids and answers every pop and peek with the null id at
// once; waiters still read its state when woken, so a queue must outlive
// its last waiter.

#include <condition_variable>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "catalogue/name_types.h"
#include "rfx/descriptors/cls.h"
#include "rfx/objects/obj_id.h"

namespace trel {

class Queue {
public:
    class QueueStatus {
    public:
        static cls<QueueStatus> kmv_class; // "trel::Queue::QueueStatus"
        static void kmv_class_init(cls<QueueStatus>& c);

        // Neither closed nor failed, and not closed but failed.
        static const QueueStatus status_good;
        static const QueueStatus status_failed;

        constexpr QueueStatus() = default;
        constexpr QueueStatus(bool closed, bool failed) : _closed(closed), _failed(failed) {}

        bool closed() const { return _closed; }
        bool failed() const { return _failed; }
        void closed(bool on) { _closed = on; }
        void failed(bool on) { _failed = on; }
        bool good() const { return !_closed && !_failed; }

        bool operator==(const QueueStatus&) const = default;

    private:
        bool _closed = false;
        bool _failed = false;
    };

    static cls<Queue> kmv_class; // "trel::Queue"
    static void kmv_class_init(cls<Queue>& c);

    // Empty and open.
    Queue() = default;
    explicit Queue(const queue_id& id) : _queue_id(id) {}
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    queue_id id() const;
    QueueStatus status() const;
    bool closed() const;
    // Open (the failed flag plays no part).
    bool good() const;

    // Appends at the back, a vector in its order. Ids pushed into a closed
    // queue are dropped: nobody can take them any more.
    void push(const obj_id& id);
    void push(const std::vector<obj_id>& ids);
    // The front id, removed; waits while the queue is empty and open. The
    // null id once the queue is closed.
    obj_id wait_and_pop();
    // The same, asking give_up every `every` while it waits: the null id
    // when it answers true (an exception it raises passes to the caller).
    obj_id wait_and_pop(const std::function<bool()>& give_up, std::chrono::milliseconds every);
    // The front id, left in place, without waiting; the null id when the
    // queue is empty or closed.
    obj_id peek() const;
    // The front id, left in place; waits while the queue is empty and open.
    // The null id once the queue is closed.
    obj_id wait_and_peek() const;
    // For good: drops every id and wakes every waiter.
    void close();
    // Drops every id; wakes nobody and leaves the queue open.
    void clear();

private:
    void append(const obj_id* first, const obj_id* last);

    // Reflected, in this order.
    queue_id _queue_id;
    std::list<obj_id> _queued_objects;

    QueueStatus _status;
    mutable std::mutex _mutex;
    mutable std::condition_variable _peek_cv;
    mutable std::condition_variable _pop_cv;
};

inline constexpr Queue::QueueStatus Queue::QueueStatus::status_good{false, false};
inline constexpr Queue::QueueStatus Queue::QueueStatus::status_failed{false, true};

} // namespace trel
