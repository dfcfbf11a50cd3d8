#pragma once
// What one post-read walk has reached. A base part at offset 0 and a first
// member lie at their owner's address, so an address alone does not tell
// the values of a walk apart: each value is walked once per class it is
// reached as. The model is asked about an address the first time the walk
// meets it, and an address the model had handled before (an earlier walk of
// the same reading) is not walked again as any class. A value met again as
// the same class is never walked twice, so cycles end whatever the model
// answers.

#include <cstddef>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rfx/descriptors/cls_base.h"
#include "rfx/containers/open_table.h"

namespace trel {

class post_walk {
public:
    explicit post_walk(object_model& model) : _model(model) {}
    post_walk(const post_walk&) = delete;
    post_walk& operator=(const post_walk&) = delete;

    // True the first time the walk reaches the value at p as class cls,
    // unless the model had handled p before this walk.
    bool first_visit(const void* p, const cls_base& cls);
    // Room for n values, made when the first one is entered: a read knows
    // how many roots it walks, not whether their types are walked at all.
    void reserve(std::size_t n) { _expected = n; }

private:
    // Walks with the stacks kept here.
    friend class cls_base;

    using key = std::pair<const void*, const cls_base*>;
    struct key_hash {
        std::size_t operator()(const key& k) const noexcept
        {
            return std::hash<const void*>()(k.first) * 31 + std::hash<const void*>()(k.second);
        }
    };

    object_model& _model;
    // Per address, the class first met there; null when the model had
    // handled the address already. An open table: a read of n objects
    // enters n addresses, mostly side by side.
    open_table<const void*, const cls_base*, address_hash> _first{nullptr};
    // The further classes met at an address, which is rare: a base part or
    // a first member at its owner's address.
    std::unordered_set<key, key_hash> _more;
    std::size_t _expected = 0;
    // The values still to visit, and a step's successors.
    std::vector<cls_base::post_step> _stack;
    std::vector<cls_base::post_step> _next;
};

} // namespace trel
