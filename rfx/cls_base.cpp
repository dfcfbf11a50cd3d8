/*
 * Registers each class descriptor as it is constructed, answers casts from a class to itself, and
 * drives the post-read walk over an object and what it holds. Pending steps sit on an explicit
 * stack, so deep nesting uses heap rather than call stack. Each step either expands a value into
 * further steps or runs its hook.
 */
#include "rfx/cls_base.h"

#include "rfx/cls_reg.h"
#include "rfx/object_model.h"
#include "rfx/post_walk.h"

namespace trel {

cls_base::cls_base(const std::type_info& type, const cls_id& id) : _type(&type), _described(false), _id(id)
{
    cls_reg::insert(this);
}

cls_base::cls_base(const type_desc* description, const cls_id& id)
    : _description(description), _described(true), _id(id)
{
    cls_reg::insert(this);
}

cls_base::cls_base(const cls_id& id) : _description(nullptr), _described(true), _id(id) { cls_reg::insert(this); }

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
    const auto [first, added] = _first.try_emplace(p, &cls);
    if (added) {
        if (_model.post_intl(const_cast<void*>(p)))
            return true;
        *first = nullptr;
        return false;
    }
    // A null entry records that the model turned p down, which then holds for every class. A
    // different class at the same address, such as that of a first member, is accepted once
    // through _more without asking the model again.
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
    // Depth first, in the order a recursive walk takes: what a value holds is
    // walked before the value's later siblings, and a hook after what its
    // class holds. Each step's successors go on the stack last first.
    std::vector<post_step> stack{{this, p, false}};
    std::vector<post_step> next;
    while (!stack.empty()) {
        const post_step step = stack.back();
        stack.pop_back();
        if (step.hook) {
            step.cls->post_hook(step.p);
            continue;
        }
        next.clear();
        step.cls->post_expand(walk, step.p, next);
        // With next = {A, B, hook} the stack receives hook, B, A: A pops first, and everything it
        // adds finishes before B starts.
        stack.insert(stack.end(), next.rbegin(), next.rend());
    }
}

} // namespace trel
