#include "rfx/descriptors/cls_base.h"

#include <unordered_set>

#include "rfx/descriptors/cls_reg.h"
#include "rfx/objects/object_model.h"
#include "rfx/objects/post_walk.h"

namespace trel {

namespace {

// Counts the changes to what descriptors hold; starts at 1, so that a kept
// answer is never 0.
std::atomic<std::uint64_t> post_walk_generation{1};

} // namespace

cls_base::cls_base(const std::type_info& type, const cls_id& id) : _type(&type), _described(false), _id(id)
{
    cls_reg::insert(this);
    post_walk_changed();
}

cls_base::cls_base(const type_desc* description, const cls_id& id)
    : _description(description), _described(true), _id(id)
{
    cls_reg::insert(this);
    post_walk_changed();
}

cls_base::cls_base(const cls_id& id) : _description(nullptr), _described(true), _id(id)
{
    cls_reg::insert(this);
    post_walk_changed();
}

void cls_base::post_walk_changed() noexcept { post_walk_generation.fetch_add(1, std::memory_order_acq_rel); }

bool cls_base::post_walk_needed() const
{
    const std::uint64_t generation = post_walk_generation.load(std::memory_order_acquire);
    const std::uint64_t kept = _post_walk.load(std::memory_order_acquire);
    if (kept >> 1 == generation)
        return kept & 1;
    // Every type reachable from this one, each once: types may hold each
    // other (a class with a vector of itself). An answer is kept only for
    // the type asked about, whose search saw all of them.
    bool needed = false;
    std::unordered_set<const cls_base*> seen{this};
    std::vector<const cls_base*> todo{this};
    std::vector<const cls_base*> parts;
    while (!todo.empty() && !needed) {
        const cls_base* c = todo.back();
        todo.pop_back();
        needed = c->post_walk_acts();
        parts.clear();
        c->post_walk_parts(parts);
        for (const cls_base* part : parts)
            if (part && seen.insert(part).second)
                todo.push_back(part);
    }
    // Kept under the generation read before the search: a descriptor made
    // during it (a member's, on its first lookup) makes it be done again.
    _post_walk.store(generation << 1 | (needed ? 1 : 0), std::memory_order_release);
    return needed;
}

cls_base::~cls_base() = default;

const void* cls_base::cast_up_base(const cls_base& target, const void* p) const
{
    return target.clsid() == _id ? p : nullptr;
}

void* cls_base::cast_up_base(const cls_base& target, void* p) const { return target.clsid() == _id ? p : nullptr; }

const void* cls_base::cast_down_base(const cls_base& derived, const void* p) const
{
    return derived.clsid() == _id ? p : nullptr;
}

void* cls_base::cast_down_base(const cls_base& derived, void* p) const { return derived.clsid() == _id ? p : nullptr; }

bool post_walk::first_visit(const void* p, const cls_base& cls)
{
    if (_expected != 0) {
        _first.reserve(_expected);
        _expected = 0;
    }
    const auto [first, added] = _first.try_emplace(p, &cls);
    if (added) {
        if (_model.post_intl(const_cast<void*>(p)))
            return true;
        *first = nullptr;
        return false;
    }
    if (!*first || *first == &cls)
        return false;
    return _more.insert({p, &cls}).second;
}

void cls_base::post_internalize(object_model& model, void* p) const
{
    post_walk walk(model);
    post_internalize(walk, p);
}

void cls_base::post_internalize(post_walk& walk, void* p) const
{
    if (!post_walk_needed())
        return;
    // Depth first, in the order a recursive walk takes: what a value holds is
    // walked before the value's later siblings, and a hook after what its
    // class holds. Each step's successors go on the stack last first. The
    // stacks are the walk's, kept from root to root: a read walks many.
    std::vector<post_step>& stack = walk._stack;
    std::vector<post_step>& next = walk._next;
    const std::size_t bottom = stack.size();
    stack.push_back({this, p, false});
    try {
        while (stack.size() > bottom) {
            const post_step step = stack.back();
            stack.pop_back();
            if (step.hook) {
                step.cls->post_hook(step.p);
                continue;
            }
            if (!step.cls->post_walk_needed())
                continue;
            next.clear();
            step.cls->post_expand(walk, step.p, next);
            stack.insert(stack.end(), next.rbegin(), next.rend());
        }
    } catch (...) {
        stack.resize(bottom);
        throw;
    }
}

} // namespace trel
