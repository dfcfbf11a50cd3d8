#pragma once
// Helpers of the graph tests: an object model that gives ids by address,
// can decline objects and knows objects outside the library, and records
// what it is told; classes linked by pointers; and the bytes of libraries.

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rfx/objects/object_model.h"
#include "srl/bin/srl_bin.h"
#include "rfx/objects/object_meta.h"
#include "trel/rfx.h"

namespace srltest {

// Objects written: ids 0x100, 0x101, ... by address in the order they are
// first asked for, unless given with set_id. Objects read: kept by id until
// the reader withdraws them.
class graph_model : public trel::object_model {
public:
    const trel::object_meta* do_externalize(const trel::obj_ref& r) override
    {
        if (declined.contains(r.ptr()))
            return nullptr;
        _meta = trel::object_meta(objectid(r), version);
        return &_meta;
    }
    trel::obj_id objectid(const trel::obj_ref& r) override
    {
        if (!r.ptr())
            return trel::obj_id::null();
        auto [it, added] = _ids.try_emplace(r.ptr(), trel::obj_id(0x100 + _ids.size()));
        return it->second;
    }
    void set_id(const void* object, std::uint64_t id) { _ids[object] = trel::obj_id(id); }

    trel::obj_ref find(const trel::obj_id& id) override
    {
        auto it = known.find(id.value());
        return it == known.end() ? trel::obj_ref::null() : it->second;
    }
    void internalize_begin() override { calls.push_back("begin"); }
    void made(const trel::obj_ref& r) override
    {
        calls.push_back("made");
        announced.insert(r.ptr());
    }
    void internalized(const trel::obj_ref& r, const trel::object_meta& m) override
    {
        calls.push_back("internalized");
        if (r.ptr())
            live[m.id().value()] = r;
        if (r.ptr() && m.made())
            made_ids.insert(m.id().value());
    }
    void internalized_all() override { calls.push_back("all"); }
    void resolve_ptrs() override { calls.push_back("resolve"); }
    void internalize_complete() override
    {
        calls.push_back("complete");
        _walked.clear();
    }
    void rmobj(const trel::obj_ref& r) override
    {
        for (auto it = live.begin(); it != live.end(); ++it)
            if (it->second.ptr() == r.ptr()) {
                live.erase(it);
                return;
            }
    }
    // The post-read walk visits each object once.
    bool post_intl(void* object) override { return _walked.insert(object).second; }

    trel::obj_version version;
    std::set<const void*> declined;
    std::map<std::uint64_t, trel::obj_ref> known;
    std::map<std::uint64_t, trel::obj_ref> live;
    // The ids of the objects the reader said it made.
    std::set<std::uint64_t> made_ids;
    // The objects the reader said it made, as it made them.
    std::set<const void*> announced;
    std::vector<std::string> calls;

private:
    trel::object_meta _meta;
    std::map<const void*, trel::obj_id> _ids;
    std::set<void*> _walked;
};

// A node of a graph.
struct gnode {
    int v = 0;
    gnode* a = nullptr;
    gnode* b = nullptr;
    static void kmv_class_init(trel::cls<gnode>& c)
    {
        c.member(&gnode::v, "v");
        c.member(&gnode::a, "a");
        c.member(&gnode::b, "b");
    }
    static inline trel::cls<gnode> kmv_class{"srltest::gnode"};
};

// Nothing to do with gnode; counts the instances made, so that a test sees
// whether a reader made one.
struct stranger {
    double d = 0;
    stranger() { ++made; }
    stranger(const stranger& o) : d(o.d) { ++made; }
    stranger& operator=(const stranger&) = default;
    static inline int made = 0;
    static void kmv_class_init(trel::cls<stranger>& c) { c.member(&stranger::d, "d"); }
    static inline trel::cls<stranger> kmv_class{"srltest::stranger"};
};

// One record, as externalize_object writes it, of object under id.
template <class T>
std::string record_of(T& object, std::uint64_t id, trel::object_model& model)
{
    trel::srl_bin s(model);
    std::ostringstream os;
    s.externalize_object(os, trel::obj_ref(trel::cls_reg::get_cls<T>(), &object),
                         trel::object_meta(trel::obj_id(id), trel::obj_version(0)));
    return os.str();
}

// A library header and records, the header counting them.
inline std::string library_from(const std::vector<std::string>& records)
{
    std::string body;
    for (const std::string& r : records)
        body += r;
    std::string h("LIB\0", 4);
    const std::int64_t count = std::int64_t(records.size());
    const std::int64_t total = std::int64_t(body.size());
    h.append(reinterpret_cast<const char*>(&count), 8);
    h.append(reinterpret_cast<const char*>(&total), 8);
    return h + body;
}

// Every gnode reachable from root, each once.
inline std::set<gnode*> reachable(gnode* root)
{
    std::set<gnode*> seen;
    std::vector<gnode*> todo{root};
    while (!todo.empty()) {
        gnode* n = todo.back();
        todo.pop_back();
        if (n && seen.insert(n).second) {
            todo.push_back(n->a);
            todo.push_back(n->b);
        }
    }
    return seen;
}

inline void delete_graph(gnode* root)
{
    for (gnode* n : reachable(root))
        delete n;
}

template <class T>
std::string library_of(const T& root, trel::object_model& model)
{
    trel::srl_bin s(model);
    std::ostringstream os;
    s.externalize_graph(os, trel::cls_reg::get_cls<T>(), &root);
    return os.str();
}

// The record count of a library's header.
inline std::int64_t record_count(const std::string& library)
{
    std::int64_t n = 0;
    std::memcpy(&n, library.data() + 4, 8);
    return n;
}

template <class T>
T* read_graph(const std::string& library, trel::srl_bin& s)
{
    std::istringstream is(library);
    void* out = nullptr;
    s.internalize_graph(is, trel::cls_reg::get_cls<T>(), &out);
    return static_cast<T*>(out);
}

} // namespace srltest
