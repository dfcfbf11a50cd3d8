#pragma once
// A singly linked list pushed at its head by compare-and-swap, so it is
// ordered newest first. Readers walk it without a lock while writers push.
// The list does not free its nodes: whoever takes a node off hands it to the
// store's reclamation, which frees it once no reader can stand on it.

#include <atomic>

namespace trel {

template <class T>
class lockfree_list {
public:
    struct node {
        template <class... A>
        explicit node(A&&... a) : value(static_cast<A&&>(a)...)
        {
        }
        std::atomic<node*> next{nullptr};
        T value;
    };

    node* front() const { return _head.load(std::memory_order_acquire); }
    bool empty() const { return front() == nullptr; }

    // Pushes n at the head, retrying until it is linked.
    void push(node* n)
    {
        node* h = _head.load(std::memory_order_relaxed);
        do {
            n->next.store(h, std::memory_order_relaxed);
        } while (!_head.compare_exchange_weak(h, n, std::memory_order_seq_cst, std::memory_order_relaxed));
    }
    // Links n at the head only if the head is still expected.
    bool push_if(node* n, node* expected)
    {
        n->next.store(expected, std::memory_order_relaxed);
        return _head.compare_exchange_strong(expected, n, std::memory_order_seq_cst, std::memory_order_relaxed);
    }
    // Takes the head off if it is still expected.
    bool pop_if(node* expected)
    {
        node* next = expected->next.load(std::memory_order_acquire);
        return _head.compare_exchange_strong(expected, next, std::memory_order_seq_cst, std::memory_order_relaxed);
    }
    // Takes every node off at once (the list is then owned by the caller).
    node* take_all() { return _head.exchange(nullptr, std::memory_order_acq_rel); }

private:
    std::atomic<node*> _head{nullptr};
};

} // namespace trel
