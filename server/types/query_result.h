#pragma once
// A session's record of its last select or delete expression: the ids it
// matched that were not handed out yet, in the order the expression yielded
// them, and how many it matched. Selects and deletes refill it, counts empty
// it, fetches take batches off its front. One session uses it at a time, on
// its connection's thread, so it takes no lock.
//
// Its memory goes as soon as nothing is left to hand out, and when the
// session's connection ends (drop): an idle session, which may live on for
// its whole timeout, keeps no buffer of a selection.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "rfx/objects/obj_id.h"

namespace trel {

class query_result {
public:
    // No ids; nothing matched.
    query_result() = default;

    // Who a batch was held for: the connection (its address in memory and
    // its peer port, which together tell a reconnection apart).
    struct holder {
        const void* connection = nullptr;
        long port = 0;
        bool operator==(const holder&) const = default;
    };

    // No ids left and a query size of 0; the memory is released.
    void clear()
    {
        std::vector<obj_id>().swap(_ids);
        _next = 0;
        _held = 0;
        _query_size = 0;
    }

    // The connection that fetched went: the ids left and the batch held for
    // it go with their memory. The query size stays.
    void drop()
    {
        std::vector<obj_id>().swap(_ids);
        _next = 0;
        _held = 0;
    }

    // The ids of [first, last) in that order; the query size is their number.
    template <class It>
    void assign(It first, It last)
    {
        clear();
        _ids.assign(first, last);
        _query_size = _ids.size();
    }

    // The first n ids left (all when fewer are left), taken off the record.
    // The query size stays.
    std::vector<obj_id> take(std::uint64_t n)
    {
        _held = 0;
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, left()));
        const auto first = _ids.begin() + static_cast<std::ptrdiff_t>(_next);
        std::vector<obj_id> batch(first, first + static_cast<std::ptrdiff_t>(count));
        _next += count;
        if (_next == _ids.size()) {
            // The selection was handed out whole: its memory goes now.
            std::vector<obj_id>().swap(_ids);
            _next = 0;
        }
        return batch;
    }

    // A copy of the first n ids left (all when fewer are left), held for
    // `by`: they stay in the record until settle(by). A batch held earlier
    // is let go first (settle decides what becomes of it).
    std::vector<obj_id> hold(std::uint64_t n, const holder& by)
    {
        _held = 0;
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, left()));
        const auto first = _ids.begin() + static_cast<std::ptrdiff_t>(_next);
        std::vector<obj_id> batch(first, first + static_cast<std::ptrdiff_t>(count));
        _held = count;
        _holder = by;
        return batch;
    }

    // At the next query request: a batch held for the same holder was
    // received and leaves the record; one held for another connection was
    // not, and stays to be handed out again.
    void settle(const holder& by)
    {
        if (_held != 0 && by == _holder)
            take(_held);
        _held = 0;
    }

    // Lets a held batch go without taking it: it is handed out again.
    void release() { _held = 0; }

    // Ids not handed out yet, a held batch included.
    std::uint64_t left() const { return _ids.size() - _next; }
    // Ids left once the held batch is gone: what a reply reports as unfetched.
    std::uint64_t unfetched() const { return left() - _held; }
    // The length of the held batch.
    std::uint64_t held() const { return _held; }
    // The number of ids the last expression matched.
    std::uint64_t query_size() const { return _query_size; }
    // The bytes its ids take, what is handed out included.
    std::size_t memory() const { return _ids.capacity() * sizeof(obj_id); }

private:
    // Ids before _next were handed out; taking a batch costs its own length.
    std::vector<obj_id> _ids;
    std::size_t _next = 0;
    // The first _held ids from _next on are held for _holder.
    std::size_t _held = 0;
    holder _holder;
    std::uint64_t _query_size = 0;
};

} // namespace trel
