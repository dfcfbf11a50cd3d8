#pragma once
// What the binary and the XML readers share of one read: the class test made
// before an object of a class that the input names is made, the list of
// post-read hooks that containers leave, run in order once the pointers are
// resolved, and the owning pointers the read filled.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/objects/obj_id.h"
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
    // Whether the hook at that position is still to run.
    bool waiting(std::size_t slot) const { return slot < _hooks.size() && _hooks[slot]; }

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

// Which record owns which through an owning pointer (std::unique_ptr), by
// record ids. The readers give an object at most one owner; ownership that
// runs in a circle is refused too: destroying any object of the circle
// would destroy it a second time, and nothing outside it frees it.
class owner_links {
public:
    void add(const obj_id& holder, const obj_id& target) { _links.emplace_back(holder, target); }
    std::size_t size() const { return _links.size(); }
    // Forgets the links added after the first n.
    void shrink(std::size_t n) noexcept
    {
        if (_links.size() > n)
            _links.resize(n);
    }
    void clear() noexcept { _links.clear(); }
    // Raises exception_read_failed when an object owns itself, directly or
    // through others.
    void check() const;

private:
    std::vector<std::pair<obj_id, obj_id>> _links;
};

} // namespace trel
