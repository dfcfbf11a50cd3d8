#pragma once
// The prefix a text format writes before a member's name: one level per
// object, sequence or map being written, and in each the ids of the base
// classes the member is reached through, each followed by a separator.

#include <string>
#include <vector>

namespace trel {

class member_path {
public:
    explicit member_path(std::string separator) : separator_(std::move(separator)) {}

    void push() { levels_.emplace_back(); }
    void pop()
    {
        if (!levels_.empty())
            levels_.pop_back();
    }
    // The current level's prefix.
    const std::string& prefix() { return level(); }
    void enter_base(const std::string& id) { level().append(id).append(separator_); }
    void leave_base(const std::string& id)
    {
        std::string& p = level();
        const std::size_t n = id.size() + separator_.size();
        p.erase(p.size() >= n ? p.size() - n : 0);
    }

private:
    // Events outside an object still have a level to work on.
    std::string& level()
    {
        if (levels_.empty())
            push();
        return levels_.back();
    }


    std::string separator_;
    std::vector<std::string> levels_;
};

} // namespace trel
