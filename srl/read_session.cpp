#include "srl/read_session.h"

#include <unordered_map>

#include <fmt/format.h>

#include "rfx/descriptors/cls_class_base.h"
#include "srl/srl_exceptions.h"

namespace trel {

bool is_or_derives(const cls_base& s, const cls_base& target)
{
    if (&s == &target || s.clsid() == target.clsid())
        return true;
    return s.is_class() && static_cast<const cls_class_base&>(s).derives_from(target);
}

void int_post_hooks::run()
{
    run_from(0);
    _hooks.clear();
}

void int_post_hooks::run_from(std::size_t from)
{
    // Hooks added while running are run in the same pass. Each is taken out
    // of its slot first: one that raises is gone, and an earlier pass that
    // raised left its slot empty.
    for (std::size_t i = from; i < _hooks.size(); ++i) {
        std::unique_ptr<int_post_hook> hook = std::move(_hooks[i]);
        if (hook)
            hook->execute();
    }
    drop_from(from);
}

void int_post_hooks::drop_from(std::size_t from) noexcept
{
    while (_hooks.size() > from)
        _hooks.pop_back();
}

void owner_links::check() const
{
    if (_links.empty())
        return;
    std::unordered_map<obj_id, obj_id, obj_id::hash_t> owner;
    owner.reserve(_links.size());
    for (const auto& [holder, target] : _links)
        owner.emplace(target, holder);
    // From each owned object up through its owners: a chain that meets an
    // object of an earlier chain ends as that one did; one that meets itself
    // is a circle. Each object is passed once.
    std::unordered_map<obj_id, std::size_t, obj_id::hash_t> chain;
    chain.reserve(owner.size());
    std::size_t n = 0;
    for (const auto& [start, first_owner] : owner) {
        ++n;
        obj_id at = start;
        for (;;) {
            const auto [seen, added] = chain.try_emplace(at, n);
            if (!added) {
                if (seen->second == n)
                    throw exception_read_failed(fmt::format("object {} owns itself through owning pointers", at));
                break;
            }
            const auto up = owner.find(at);
            if (up == owner.end())
                break;
            at = up->second;
        }
    }
}

} // namespace trel
