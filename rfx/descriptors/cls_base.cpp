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

namespace {

// Whether acts holds for this type or any type it holds, each looked at once:
// types may hold each other (a class with a vector of itself).
template <class Acts>
bool any_held(const cls_base& type, Acts acts)
{
    std::unordered_set<const cls_base*> seen{&type};
    std::vector<const cls_base*> todo{&type};
    std::vector<const cls_base*> parts;
    while (!todo.empty()) {
        const cls_base* c = todo.back();
        todo.pop_back();
        if (acts(*c))
            return true;
        parts.clear();
        c->post_walk_parts(parts);
        for (const cls_base* part : parts)
            if (part && seen.insert(part).second)
                todo.push_back(part);
    }
    return false;
}

} // namespace

bool cls_base::post_walk_needed() const
{
    const std::uint64_t generation = post_walk_generation.load(std::memory_order_acquire);
    const std::uint64_t kept = _post_walk.load(std::memory_order_acquire);
    if (kept >> 1 == generation)
        return kept & 1;
    // An answer is kept only for the type asked about, whose search saw all
    // the types it holds.
    const bool needed = any_held(*this, [](const cls_base& c) { return c.post_walk_acts(); });
    // Kept under the generation read before the search: a descriptor made
    // during it (a member's, on its first lookup) makes it be done again.
    _post_walk.store(generation << 1 | (needed ? 1 : 0), std::memory_order_release);
    return needed;
}

std::uint64_t cls_base::answers_generation() noexcept { return post_walk_generation.load(std::memory_order_acquire); }

int cls_base::kept_answer(unsigned question) const noexcept
{
    const std::uint64_t kept = _answers.load(std::memory_order_acquire);
    if (question > 15 || kept >> 32 != answers_generation() || ((kept >> 16) & (1u << question)) == 0)
        return -1;
    return int((kept >> question) & 1);
}

void cls_base::keep_answer(unsigned question, bool answer, std::uint64_t generation) const noexcept
{
    if (question > 15)
        return;
    std::uint64_t kept = _answers.load(std::memory_order_acquire);
    for (;;) {
        // Answers of an older generation are dropped; a newer one than the
        // caller's is left as it is.
        if (kept >> 32 > generation)
            return;
        std::uint64_t bits = kept >> 32 == generation ? kept & 0xffffffff : 0;
        bits |= std::uint64_t(1) << (16 + question);
        bits = answer ? bits | (std::uint64_t(1) << question) : bits & ~(std::uint64_t(1) << question);
        if (_answers.compare_exchange_weak(kept, generation << 32 | bits, std::memory_order_acq_rel))
            return;
    }
}

bool cls_base::post_hooks_needed() const
{
    constexpr unsigned question = 8;
    if (const int kept = kept_answer(question); kept >= 0)
        return kept != 0;
    const std::uint64_t generation = answers_generation();
    const bool needed = any_held(*this, [](const cls_base& c) { return c.post_walk_acts() && !c.is_pointer(); });
    keep_answer(question, needed, generation);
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
