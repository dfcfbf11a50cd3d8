/*
 * Frees and searches an object's version list; both searches rely on the newest version standing
 * at the head.
 */
#include "store/object_tx_details.h"

namespace trel {

object_tx_details::~object_tx_details()
{
    for (version_node* n = versions.take_all(); n != nullptr;) {
        // The successor is read before the node is freed; take_all has already made the chain this
        // thread's own.
        version_node* next = n->next.load(std::memory_order_relaxed);
        delete n;
        n = next;
    }
    for (observer_node* n = observers.take_all(); n != nullptr;) {
        observer_node* next = n->next.load(std::memory_order_relaxed);
        delete n;
        n = next;
    }
}

const txinfo* object_tx_details::newest() const
{
    const version_node* n = versions.front();
    return n == nullptr ? nullptr : &n->value;
}

const txinfo* object_tx_details::visible(std::uint64_t read) const
{
    // The first match is the newest visible one: with versions 9, 5 and 0, a read at 7 gets 5.
    for (const version_node* n = versions.front(); n != nullptr; n = n->next.load(std::memory_order_acquire))
        if (n->value.txid <= read)
            return &n->value;
    return nullptr;
}

} // namespace trel
