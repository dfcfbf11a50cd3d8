#pragma once
// The factory a class descriptor creates objects with.

#include <new>

namespace trel {

template <class T>
class cls_creator_base {
public:
    virtual ~cls_creator_base() = default;
    // A new T on the heap; null here.
    virtual T* operator()() const { return nullptr; }
    // A T constructed in the given storage; null here.
    virtual T* operator()(void*) const { return nullptr; }
};

template <class T>
class cls_creator final : public cls_creator_base<T> {
public:
    T* operator()() const override { return new T(); }
    T* operator()(void* p) const override { return ::new (p) T(); }
};

} // namespace trel
