#pragma once

// A read of a session at the store's snapshot for as long as the object
// lives, unless the session reads already: an outer read keeps its snapshot,
// and the read ends on every way out, also by an exception.

#include "store/LockFreeIndex.h"

namespace trel {

class cache_read {
public:
    cache_read(DBCache& cache, DBSession& session) : _cache(cache), _session(session)
    {
        if (!_session.reading.load()) {
            _cache.reader_entry(_session);
            _started = true;
        }
    }
    ~cache_read()
    {
        if (_started)
            _cache.reader_exit(_session);
    }
    cache_read(const cache_read&) = delete;
    cache_read& operator=(const cache_read&) = delete;

private:
    DBCache& _cache;
    DBSession& _session;
    bool _started = false;
};

} // namespace trel
