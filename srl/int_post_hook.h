#pragma once
// A step a reader runs once after a whole graph has been read and its
// pointers resolved (committing the items staged for a set or a map), then
// destroys. Owned by the reader; a hook destroyed without running does nothing.

namespace trel {

class int_post_hook {
public:
    virtual ~int_post_hook() = default;
    virtual void execute() = 0;
    // The value the hook completes (a container it commits into), or null.
    virtual const void* target() const { return nullptr; }
};

} // namespace trel
