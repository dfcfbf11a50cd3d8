#pragma once
// The post-read hook of a set, list or map read through an insert iterator:
// it owns the iterator, so the staged items live until the hook commits them
// or is destroyed unrun.

#include <memory>
#include <utility>

#include "srl/int_post_hook.h"

namespace trel {

template <class Iterator>
class insert_hook final : public int_post_hook {
public:
    explicit insert_hook(std::unique_ptr<Iterator> it) : _it(std::move(it)) {}
    void execute() override { _it->commit(); }
    Iterator& iterator() { return *_it; }

private:
    std::unique_ptr<Iterator> _it;
};

} // namespace trel
