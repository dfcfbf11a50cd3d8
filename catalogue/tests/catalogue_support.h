#pragma once
// Helpers of the catalogue tests: descriptors checked against a table of
// class ids, bases and member names, and whole objects sent through the
// binary serializer and read back as a peer or the store would.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rfx/descriptors/cls_class_base.h"
#include "rfx/objects/object_model.h"
#include "srl/bin/srl_bin.h"
#include "rfx/objects/ref.h"
#include "srl/object_meta.h"
#include "trel/rfx.h"

namespace cattest {

// One reflected class as stored and sent: its id, its direct base ("" for
// none) and its member names in order.
struct class_shape {
    std::string id;
    const trel::cls_base* native; // the descriptor found by native type
    std::string base;
    std::vector<std::string> members;
};

inline void expect_shape(const class_shape& s)
{
    SCOPED_TRACE(s.id);
    const auto& by_id = dynamic_cast<const trel::cls_class_base&>(trel::cls_reg::get_cls(trel::cls_id(s.id)));
    EXPECT_EQ(&by_id, s.native) << "the id and the native type name different descriptors";
    std::vector<std::string> bases;
    for (const trel::cls_base* b : by_id.get_bases())
        bases.push_back(b->clsid().text());
    EXPECT_EQ(bases, s.base.empty() ? std::vector<std::string>{} : std::vector<std::string>{s.base});
    std::vector<std::string> members;
    for (const trel::mbr_base* m : by_id.get_members())
        members.push_back(m->name().text());
    EXPECT_EQ(members, s.members);
}

// Ids by address in the order objects are first met (0x100 up), unless
// given with set_id; binds the references it writes to itself, as a
// client's model does, so a reference to an object without an id gets the
// object's id here. Keeps count of what it reads, and tells each object
// once to the post-read walk; frees what a reference asks it to. Must
// outlive the references it bound.
class id_model : public trel::object_model {
public:
    void set_id(const void* object, std::uint64_t id) { _ids[object] = trel::obj_id(id); }
    void externalize_ref(const trel::ref_base& r, const trel::obj_ref&) override { r.set_model(this); }
    // Freeing a referenced object destroys it, as a client's model does.
    void ref_free(const trel::obj_id&, const trel::obj_ref& r) override
    {
        if (r.ptr())
            r.cls()->destroy(r.ptr());
    }

    const trel::object_meta* do_externalize(const trel::obj_ref& r) override
    {
        _meta = trel::object_meta(objectid(r), trel::obj_version(0));
        return &_meta;
    }
    trel::obj_id objectid(const trel::obj_ref& r) override
    {
        if (!r.ptr())
            return trel::obj_id::null();
        auto [it, added] = _ids.try_emplace(r.ptr(), trel::obj_id(0x100 + _ids.size()));
        return it->second;
    }
    void internalized(const trel::obj_ref& r, const trel::object_meta&) override
    {
        if (r.ptr())
            ++read_count;
    }
    bool post_intl(void* object) override { return _walked.insert(object).second; }
    void internalize_complete() override { _walked.clear(); }

    int read_count = 0;

private:
    trel::object_meta _meta;
    std::map<const void*, trel::obj_id> _ids;
    std::set<void*> _walked;
};

// The library an object and what it points at make.
template <class T>
std::string write_graph(const T& object, id_model& model)
{
    trel::srl_bin s(model);
    std::ostringstream os;
    s.externalize_graph(os, trel::cls_reg::get_cls<T>(), &object);
    return os.str();
}

template <class T>
std::string write_graph(const T& object)
{
    id_model model;
    return write_graph(object, model);
}

// Reads a library whose root must be a T. The root owns what it points at.
template <class T>
std::unique_ptr<T> read_graph(const std::string& library)
{
    id_model model;
    trel::srl_bin s(model);
    std::istringstream is(library);
    void* out = nullptr;
    s.internalize_graph(is, trel::cls_reg::get_cls<T>(), &out);
    return std::unique_ptr<T>(static_cast<T*>(out));
}

template <class T>
std::unique_ptr<T> round_trip(const T& object)
{
    return read_graph<T>(write_graph(object));
}

} // namespace cattest
