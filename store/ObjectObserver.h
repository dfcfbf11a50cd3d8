#pragma once
// Told by the object store after a transaction that changed an object the
// observer is attached to and registered for.

namespace trel {

class ObjectObserver {
public:
    virtual ~ObjectObserver() = default;
    virtual void objects_changed() = 0;
};

} // namespace trel
