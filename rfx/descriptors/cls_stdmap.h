#pragma once
// Descriptors of ordered maps (std::map) and hash maps (std::unordered_map).
// Both get the class id "std::map<" key id ", " value id " >", so the two
// kinds with the same key and value types are the same stored type.
//
// Keys are ordered or hashed only once final, so a reader fills a map through
// an insert iterator that stages the entries and puts them into the map when
// the reader commits it in a post-read hook: the first entry read with a key
// wins, and so does an entry the map held before.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "rfx/descriptors/cls_map_base.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/types/type_name.h"

namespace trel {

template <class M>
class cls_stdmap : public cls_map_base {
public:
    using key_type = typename M::key_type;
    using value_type = typename M::mapped_type;

    class map_iterator final : public map_iterator_base {
    public:
        explicit map_iterator(M* map) : _map(map), _pos(map->begin()) {}
        bool has_next() const override { return _pos != _map->end(); }
        std::pair<const void*, void*> next() override
        {
            auto& entry = *_pos++;
            return {std::addressof(entry.first), std::addressof(entry.second)};
        }

    private:
        M* _map;
        typename M::iterator _pos;
    };

    class map_const_iterator final : public map_const_iterator_base {
    public:
        explicit map_const_iterator(const M* map) : _map(map), _pos(map->begin()) {}
        bool has_next() const override { return _pos != _map->end(); }
        std::pair<const void*, const void*> next() override
        {
            const auto& entry = *_pos++;
            return {std::addressof(entry.first), std::addressof(entry.second)};
        }

    private:
        const M* _map;
        typename M::const_iterator _pos;
    };

    // Staged pairs live in a list, so handed-out addresses stay valid while
    // more entries are read. A copied reference value lists itself under its
    // id; staged references delist when the iterator is deleted.
    class map_insert_iterator final : public map_insert_iterator_base {
    public:
        explicit map_insert_iterator(M* map) : _map(map) {}
        std::pair<void*, void*> insert() override
        {
            auto& pair = _pairs.emplace_back();
            return {std::addressof(pair.first), std::addressof(pair.second)};
        }
        void commit() override
        {
            // try_emplace leaves the value alone when the key is present.
            for (auto& [key, value] : _pairs)
                _map->try_emplace(key, std::move(value));
        }

    private:
        std::list<std::pair<key_type, value_type>> _pairs;
        M* _map;
    };

    // Raises exception_unknown_type when the key or value is a class that was
    // never registered.
    cls_stdmap() : cls_map_base(typeid(M), make_id()) {}

    void* create() const override { return new M(); }
    void* create(void* p) const override { return ::new (p) M(); }
    void destroy(void* p) const override { delete static_cast<M*>(p); }
    void destruct(void* p) const override { static_cast<M*>(p)->~M(); }

    std::uint64_t get_map_size(const void* map) const override { return static_cast<const M*>(map)->size(); }
    map_insert_iterator_base* get_insert_iterator(void* map) const override
    {
        return new map_insert_iterator(static_cast<M*>(map));
    }
    map_const_iterator_base* get_iterator(const void* map) const override
    {
        return new map_const_iterator(static_cast<const M*>(map));
    }
    map_iterator_base* get_iterator(void* map) const override { return new map_iterator(static_cast<M*>(map)); }
    const cls_base* get_key_t() const override { return cls_reg::find_cls<key_type>(); }
    const cls_base* get_value_t() const override { return cls_reg::find_cls<value_type>(); }

private:
    static std::string make_id()
    {
        // The value descriptor is looked up (and made) first.
        const cls_id value = cls_reg::get_cls<value_type>().clsid();
        const cls_id key = cls_reg::get_cls<key_type>().clsid();
        return str_combine("std::map<", key, ", ", value, " >");
    }
};

template <class K, class V, class C, class A>
class cls<std::map<K, V, C, A>> final : public cls_stdmap<std::map<K, V, C, A>> {
public:
    ~cls() override = default;
};

template <class K, class V, class H, class E, class A>
class cls<std::unordered_map<K, V, H, E, A>> final : public cls_stdmap<std::unordered_map<K, V, H, E, A>> {
public:
    ~cls() override = default;
    bool is_hashed() const override { return true; }
};

} // namespace trel
