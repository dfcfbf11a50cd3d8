#pragma once
// The references listed under one object id. Most ids have one or two:
// those are kept in place, without a heap block of their own; an id with
// many moves them to a hash set, so that listing and delisting each stay
// constant-time however many refer to one object.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <unordered_set>

#include <boost/container/small_vector.hpp>

namespace trel {

class ref_base;

class ref_set {
public:
    // Lists r; listing it again changes nothing.
    void insert(ref_base* r)
    {
        if (_many) {
            _many->insert(r);
            return;
        }
        if (std::find(_few.begin(), _few.end(), r) != _few.end())
            return;
        if (_few.size() < few) {
            _few.push_back(r);
            return;
        }
        _many = std::make_unique<std::unordered_set<ref_base*>>(_few.begin(), _few.end());
        _many->insert(r);
        _few.clear();
    }

    // Delists r; a reference not listed changes nothing.
    void erase(ref_base* r)
    {
        if (_many) {
            _many->erase(r);
            return;
        }
        if (auto it = std::find(_few.begin(), _few.end(), r); it != _few.end()) {
            *it = _few.back();
            _few.pop_back();
        }
    }

    bool empty() const { return _many ? _many->empty() : _few.empty(); }

    // Calls f with every listed reference, in no defined order; f must not
    // change the set.
    template <class F>
    void for_each(F f) const
    {
        if (_many)
            std::for_each(_many->begin(), _many->end(), f);
        else
            std::for_each(_few.begin(), _few.end(), f);
    }

private:
    static constexpr std::size_t few = 4;
    boost::container::small_vector<ref_base*, few> _few;
    std::unique_ptr<std::unordered_set<ref_base*>> _many;
};

} // namespace trel
