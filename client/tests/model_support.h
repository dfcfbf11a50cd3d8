#pragma once
// A persistent class for the tests of the client object model, and a model
// over the fake client interface that destroys every object of a test at
// its end.

#include <memory>
#include <string>
#include <vector>

#include "client/ClientObjectModel.h"
#include "client/tests/FakeClientIf.h"
#include "trel/rfx.h"

namespace clienttest {

// A node with every kind of link: a raw pointer, a smart reference and a
// vector of raw pointers.
struct part {
    part() = default;
    explicit part(int v) : value(v) {}
    virtual ~part() { ++destroyed; }
    static inline int destroyed = 0;

    int value = 0;
    part* next = nullptr;
    trel::ref<part> link;
    std::vector<part*> children;

    static void kmv_class_init(trel::cls<part>& c)
    {
        c.member(&part::value, "value");
        c.member(&part::next, "next");
        c.member(&part::link, "link");
        c.member(&part::children, "children");
    }
    static inline trel::cls<part> kmv_class{"clienttest::part"};
};

inline trel::obj_ref ref_of(part* p) { return trel::obj_ref(part::kmv_class, p); }

// A node that owns a part: the part is destroyed with it.
struct owner {
    int value = 0;
    std::unique_ptr<part> owned;

    static void kmv_class_init(trel::cls<owner>& c)
    {
        c.member(&owner::value, "value");
        c.member(&owner::owned, "owned");
    }
    static inline trel::cls<owner> kmv_class{"clienttest::owner"};
};

// A model over a fake server. Every object a test makes with make() or the
// model reads is destroyed with the model's objects when the test ends.
struct model_with_server {
    explicit model_with_server(int conflict_mode = trel::ClientObjectModel::conflict_default)
        : model(FakeClientIf::factory(), conflict_mode), server(FakeClientIf::of(model))
    {
    }
    ~model_with_server()
    {
        // Recorded now if they were not yet, so that free_all takes them.
        for (part* p : made)
            model.objectid(ref_of(p));
        model.free_all();
    }
    model_with_server(const model_with_server&) = delete;
    model_with_server& operator=(const model_with_server&) = delete;

    part* make(int value)
    {
        made.push_back(new part(value));
        return made.back();
    }
    trel::obj_info* info(part* p) { return model.objectinfo(ref_of(p)); }
    trel::ClientObjectInfo* state(part* p) { return model.get_data(info(p)); }
    trel::obj_id id(part* p) { return model.objectid(ref_of(p)); }
    // The object the model holds under the id, as a part.
    part* cached(const trel::obj_id& id) { return static_cast<part*>(model.find(id)); }

    // Puts a copy with the value on the server under the id and version.
    void on_server(trel::obj_id id, int value, trel::obj_version version)
    {
        part copy(value);
        server.store(copy, id, version);
    }
    // The object read from the server: stored there, requested, cached.
    part* read(trel::obj_id id, int value, trel::obj_version version)
    {
        on_server(id, value, version);
        trel::obj_ref target;
        model.request(target, id);
        return static_cast<part*>(target);
    }

    trel::ClientObjectModel model;
    FakeClientIf& server;
    std::vector<part*> made;
};

} // namespace clienttest
