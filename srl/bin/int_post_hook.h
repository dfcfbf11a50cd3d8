#pragma once
// Work left for after a graph is read and its pointers are resolved: a
// container node registers one per set, list or map it filled, to commit the
// staged items. The reader runs each hook once, in registration order, and
// then destroys it; a hook that never runs is destroyed unrun.

namespace trel {

class int_post_hook {
public:
    int_post_hook() = default;
    int_post_hook(const int_post_hook&) = delete;
    int_post_hook& operator=(const int_post_hook&) = delete;
    virtual ~int_post_hook() = default;

    virtual void execute() = 0;
};

} // namespace trel
