#include "store/srl_id_pool.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace trel {

namespace {

struct srl_pool {
    std::shared_mutex lock;
    std::unordered_set<srl_id, srl_id::hash_t> ids;
};

srl_pool& srl_pool_instance()
{
    // Never destroyed: versions of stores closed at exit may still name it.
    static srl_pool* p = new srl_pool();
    return *p;
}

// Kept apart from the pool, so that a default id needs no lock and no block.
const srl_id& null_srl_id() noexcept
{
    static const srl_id none;
    return none;
}

} // namespace

const srl_id& pooled(const srl_id& id)
{
    // A batch of records is mostly of one class.
    thread_local const srl_id* last = nullptr;
    if (id == null_srl_id())
        return null_srl_id();
    if (last != nullptr && std::memcmp(last->bytes(), id.bytes(), srl_id::size) == 0)
        return *last;
    srl_pool& p = srl_pool_instance();
    {
        std::shared_lock l(p.lock);
        if (const auto it = p.ids.find(id); it != p.ids.end())
            return *(last = &*it);
    }
    std::unique_lock l(p.lock);
    return *(last = &*p.ids.insert(id).first);
}

pooled_srl_id::pooled_srl_id() noexcept : _id(&null_srl_id()) {}

} // namespace trel
