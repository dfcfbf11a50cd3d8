#include "src/core/server/ObjectDB.h"

#include "src/core/server/types/DBSession.h"

namespace trel {

void ObjectDB::alloc_session(DBSession& session)
{
    std::unique_lock l(_session_mutex);
    _sessions.insert(&session);
}

void ObjectDB::free_session(DBSession& session)
{
    // The client index first, under its own lock; the two locks are never
    // held together.
    if (DBClient* client = session.client().ptr_t()) {
        free_clientix(client->clientix());
        client->clientix(ClientIx::none);
    }
    std::unique_lock l(_session_mutex);
    _sessions.erase(&session);
}

bool ObjectDB::has_session(const DBSession& session) const
{
    std::shared_lock l(_session_mutex);
    return _sessions.contains(const_cast<DBSession*>(&session));
}

ClientIx ObjectDB::alloc_clientix()
{
    std::lock_guard l(_clientix_mutex);
    ClientIx ix;
    if (!_free_clientindices.empty()) {
        ix = *_free_clientindices.begin();
        _free_clientindices.erase(_free_clientindices.begin());
    } else if (!_allocated_clientindices.empty()) {
        ix = *_allocated_clientindices.rbegin();
        ix++;
    }
    _allocated_clientindices.insert(ix);
    return ix;
}

void ObjectDB::free_clientix(ClientIx ix)
{
    std::lock_guard l(_clientix_mutex);
    // Only an index in use is released: one released twice would otherwise
    // be handed to two clients.
    if (_allocated_clientindices.erase(ix))
        _free_clientindices.insert(ix);
}

void ObjectDB::alloc_client(const ref<DBClient>& client)
{
    if (DBClient* c = client.ptr_t())
        c->clientix(alloc_clientix());
}

std::size_t ObjectDB::clients() const
{
    std::lock_guard l(_clientix_mutex);
    return _allocated_clientindices.size();
}

} // namespace trel
