#pragma once
// Helpers of the binary serializer tests: serializers built once per class
// (as the registry will keep them), bodies written to and read from bytes,
// byte builders and an object model that hands out ids by address.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "rfx/descriptors/cls_lin_factory.h"
#include "rfx/descriptors/cls_lin_reg.h"
#include "srl/bin/srl_bin_factory.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_priv.h"
#include "trel/rfx.h"

namespace srltest {

// The serializer of a compiled class, built on first use and kept.
inline trel::srl_bin_node_class& srl_of(const trel::cls_base& c)
{
    static std::mutex mutex;
    static std::map<const trel::cls_base*, std::unique_ptr<trel::srl_bin_node_class>> cache;
    std::lock_guard lock(mutex);
    auto& s = cache[&c];
    if (!s) {
        trel::cls_lin_reg::instance().init_cls(c);
        s = trel::srl_bin_factory::create(trel::cls_lin_reg::instance().get_cls(c));
    }
    return *s;
}

template <class T>
trel::srl_bin_node_class& srl_of()
{
    return srl_of(trel::cls_reg::get_cls<T>());
}

// Ids by address, 1, 2, ... in the order objects are first asked for;
// find() answers objects registered with put().
class id_model : public trel::object_model {
public:
    trel::obj_id objectid(const trel::obj_ref& r) override
    {
        if (!r.ptr())
            return trel::obj_id::null();
        auto [it, added] = _ids.try_emplace(r.ptr(), trel::obj_id(_ids.size() + 1));
        return it->second;
    }
    trel::obj_ref find(const trel::obj_id& id) override
    {
        auto it = _known.find(id.value());
        return it == _known.end() ? trel::obj_ref::null() : it->second;
    }
    bool post_intl(void*) override { return true; }
    void internalized_ptr(const trel::cls_base&, const trel::obj_id& id) override { pointers_read.push_back(id); }

    void put(const trel::obj_id& id, const trel::obj_ref& r) { _known[id.value()] = r; }
    std::vector<trel::obj_id> pointers_read;

private:
    std::map<const void*, trel::obj_id> _ids;
    std::map<std::uint64_t, trel::obj_ref> _known;
};

inline std::string body_of(const trel::srl_bin_node& s, const void* object, trel::object_model* model = nullptr)
{
    trel::srl_bin_priv priv(model);
    std::ostringstream os;
    s.write(priv, os, object);
    return os.str();
}

// Reads bytes with priv, the read limit set to their length.
inline void read_body(const trel::srl_bin_node& s, const std::string& bytes, void* object, trel::srl_bin_priv& priv)
{
    std::istringstream is(bytes);
    priv.read_limit(std::int64_t(bytes.size()));
    s.read(priv, is, object);
}

// Reads, resolves the pointers and runs the post-read hooks.
inline void read_all(const trel::srl_bin_node& s, const std::string& bytes, void* object,
                     trel::object_model* model = nullptr)
{
    trel::srl_bin_priv priv(model);
    read_body(s, bytes, object, priv);
    priv.resolve_int_ptrs();
    priv.run_int_post_hooks();
}

template <class T>
std::string le(T v)
{
    std::string b(sizeof v, '\0');
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}
inline std::string le64(std::int64_t v) { return le(v); }
inline std::string le32(std::int32_t v) { return le(v); }
inline std::string bytes(std::initializer_list<int> list)
{
    std::string b;
    for (int c : list)
        b += static_cast<char>(c);
    return b;
}
// What print writes for a node.
inline std::string printed(const trel::srl_bin_node& n)
{
    std::ostringstream os;
    n.print(os);
    return os.str();
}

// A stored narrow string.
inline std::string stored(const std::string& s) { return le64(std::int64_t(s.size())) + s; }

// The flattened form of a descriptor that is not in the flattening
// registry (a second descriptor of a class id, made by a test).
inline std::unique_ptr<trel::cls_lin> flatten(const trel::cls_base& c)
{
    auto lin = std::make_unique<trel::cls_lin>(&c, nullptr, c.clsid(), c.get_version());
    void* scratch = c.create();
    trel::cls_lin_factory::linearize(std::back_inserter(lin->fields()), trel::field_name(c.clsid()), c, scratch,
                                     scratch);
    c.destroy(scratch);
    std::stable_sort(lin->fields().begin(), lin->fields().end(),
                     [](const auto& a, const auto& b) { return a->offset() < b->offset(); });
    return lin;
}

// A descriptor made after start-up, as a later (or earlier) version of a
// program would declare the class; several may share a class id, the last
// made being the one found by it. Made once per type, never destroyed (the
// class registry keeps it).
template <class T>
const trel::cls<T>& make_cls(const char* id, void (*init)(trel::cls<T>&))
{
    static trel::cls<T>* d = [&] {
        auto* c = new trel::cls<T>(id, init);
        c->init();
        return c;
    }();
    return *d;
}

} // namespace srltest
