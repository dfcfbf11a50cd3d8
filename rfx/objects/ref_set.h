#pragma once
// The references listed under one object id. Most ids have one or two:
// those are kept in place, without a heap block of their own; an id with
// many moves them to an open hash table, so that listing and delisting each
// stay constant-time however many refer to one object, and neither
// allocates once the table has room (the session's id has many references,
// and every request lists and delists one).

#include <algorithm>
#include <cstddef>
#include <memory>

#include <boost/container/small_vector.hpp>

#include "rfx/containers/open_table.h"

namespace trel {

class ref_base;

class ref_set {
public:
    // Lists r; listing it again changes nothing.
    void insert(ref_base* r)
    {
        if (_many) {
            _many->try_emplace(r, true);
            return;
        }
        if (std::find(_few.begin(), _few.end(), r) != _few.end())
            return;
        if (_few.size() < few) {
            _few.push_back(r);
            return;
        }
        _many = std::make_unique<table>(nullptr);
        for (ref_base* listed : _few)
            _many->try_emplace(listed, true);
        _many->try_emplace(r, true);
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

    bool empty() const { return _many ? _many->size() == 0 : _few.empty(); }

    // Calls f with every listed reference, in no defined order; f must not
    // change the set.
    template <class F>
    void for_each(F f) const
    {
        if (_many)
            _many->for_each([&](ref_base* r, bool) { f(r); });
        else
            std::for_each(_few.begin(), _few.end(), f);
    }

private:
    static constexpr std::size_t few = 4;
    boost::container::small_vector<ref_base*, few> _few;
    // References are never null: null marks a free slot.
    using table = open_table<ref_base*, bool, address_hash>;
    std::unique_ptr<table> _many;
};

} // namespace trel
