#pragma once
// What the binary and the XML readers share of one read: the class test made
// before an object of a class that the input names is made, and the list of
// post-read hooks that containers leave, run in order once the pointers are
// resolved.

#include <cstddef>
#include <memory>
#include <vector>

#include "rfx/cls_fwd.h"
#include "srl/int_post_hook.h"

namespace trel {

// Whether s is the class `target` or derives from it.
bool is_or_derives(const cls_base& s, const cls_base& target);

class int_post_hooks {
public:
    void add(std::unique_ptr<int_post_hook> hook) { _hooks.push_back(std::move(hook)); }
    std::size_t size() const { return _hooks.size(); }
    bool empty() const { return _hooks.empty(); }

    // Runs and destroys every hook in order, also hooks that running ones
    // add. A hook that raises is destroyed; the ones after it stay.
    void run();
    // Runs and destroys the hooks from position `from` on, in order.
    void run_from(std::size_t from);
    // Destroys the hooks from position `from` on without running them.
    void drop_from(std::size_t from) noexcept;
    void clear() noexcept { _hooks.clear(); }

    // Whether a hook still to run completes a value at p for which inside(p) holds.
    template <class F>
    bool any_target(F&& inside) const
    {
        for (const auto& h : _hooks)
            if (h && inside(h->target()))
                return true;
        return false;
    }

private:
    std::vector<std::unique_ptr<int_post_hook>> _hooks;
};

} // namespace trel
