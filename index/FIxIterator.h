#pragma once
// A position in a field-index set, handed out by value: a handle that owns
// one typed position object (or none: the empty iterator) and copies it by
// cloning. A typed set accepts only positions it made itself.

#include <memory>

namespace trel {

class FIxIteratorPrivBase {
public:
    virtual ~FIxIteratorPrivBase() = default;
    // A new copy of the concrete position; the caller owns it.
    virtual FIxIteratorPrivBase* clone() const = 0;
};

class FIxIterator {
public:
    FIxIterator() = default;
    // Takes ownership of p (null: the empty iterator).
    explicit FIxIterator(FIxIteratorPrivBase* p) : _p(p) {}
    FIxIterator(const FIxIterator& o) : _p(o._p ? o._p->clone() : nullptr) {}
    FIxIterator(FIxIterator&&) noexcept = default;
    FIxIterator& operator=(const FIxIterator& o) {
        if (this != &o)
            _p.reset(o._p ? o._p->clone() : nullptr);
        return *this;
    }
    FIxIterator& operator=(FIxIterator&&) noexcept = default;
    ~FIxIterator() = default;

    bool empty() const { return !_p; }
    const FIxIteratorPrivBase* priv() const { return _p.get(); }

private:
    std::unique_ptr<FIxIteratorPrivBase> _p;
};

} // namespace trel
