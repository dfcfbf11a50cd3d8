#include "srl/read_session.h"

#include "rfx/cls_class_base.h"

namespace trel {

bool is_or_derives(const cls_base& s, const cls_base& target)
{
    if (s.clsid() == target.clsid())
        return true;
    const auto* c = dynamic_cast<const cls_class_base*>(&s);
    cls_class_base::converter_list path;
    return c && c->search_up(target, path);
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

} // namespace trel
