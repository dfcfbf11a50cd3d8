#pragma once
// Test support: a client interface over a database held in memory, answering
// what backup and restore ask of a server. Classes are defined from their
// descriptions and listed per serializer id; counts are per class; a
// selection of every object of a class fills a vector of run-time objects in
// batches of batch_size, each selected object followed by the objects the
// test says travel with it (as objects it refers to do); a commit of run-time
// objects stores their records under the ids they carry, and refuses the
// whole commit when one of them is stored already.
//
// Objects are kept as the records the server would send (FakeClientIf's
// stored table), so that compiled objects can be requested back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/local_model.h"
#include "error/server_exceptions.h"
#include "client/tests/FakeClientIf.h"
#include "query/Count.h"
#include "query/SelectAll.h"
#include "rfx/types/class_desc_versions.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/type_desc_class.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace clienttest {

class memory_database : public FakeClientIf {
public:
    explicit memory_database(trel::ClientObjectModel& model) : FakeClientIf(model) {}
    using FakeClientIf::commit;

    static trel::ClientObjectModel::client_if_factory factory()
    {
        return [](trel::ClientObjectModel& m) { return std::make_unique<memory_database>(m); };
    }
    static memory_database& of(trel::ClientObjectModel& m) { return static_cast<memory_database&>(m.client_if()); }

    // The class of every stored object.
    std::map<trel::obj_id, trel::cls_id> class_of;
    std::map<trel::cls_id, trel::ClassDescVersions> classes;
    // Objects sent after a selected object, whatever their class.
    std::map<trel::obj_id, std::vector<trel::obj_id>> travels_with;
    std::size_t batch_size = 2;
    // When set, what a selection may send (counts take in every object).
    std::function<bool(const trel::obj_id&)> selectable;

    // What was asked.
    int defines = 0;
    int counts = 0;
    int selects = 0;
    int fetches = 0;
    int desc_requests = 0;
    int status_requests = 0;
    // The ids of each commit of run-time objects, in the order sent.
    std::vector<std::vector<trel::obj_id>> instance_commits;

    // Stores a compiled object under the id, version 1, and describes its
    // class as a client that defined it would have.
    template <class T>
    void put(T& object, trel::obj_id id)
    {
        const trel::cls_id cls = T::kmv_class.clsid();
        if (!classes.contains(cls)) {
            const trel::srl_id srl = trel::srl_bin_reg::instance().get_srl(T::kmv_class)->id();
            classes.try_emplace(cls, cls).first->second.insert(
                srl, trel::type_desc_class::create_type_desc_set_for_class(T::kmv_class));
        }
        store(object, id, trel::obj_version(1));
        class_of[id] = cls;
    }

    void define(const trel::cls_class_base& cls) override { FakeClientIf::define(cls); }
    // fail["define"] runs before a class is defined, fail["define stored"]
    // once it is (an answer that was lost).
    void define(const trel::type_desc_class& desc, const trel::type_desc_set& set) override
    {
        scripted("define");
        ++defines;
        // The id a server files the description under: that of the
        // serializer built from it.
        trel::srl_bin_reg scratch;
        const trel::srl_id srl = scratch.get_srl(&desc, set)->id();
        classes.try_emplace(desc.id(), desc.id()).first->second.insert(srl, set);
        scripted("define stored");
    }

    // fail["name_objects"] runs before the names are bound, fail["names
    // stored"] once they are.
    void name_objects(const std::map<trel::object_name, trel::obj_id>& named) override
    {
        FakeClientIf::name_objects(named);
        scripted("names stored");
    }

    void get_desc(std::vector<trel::ClassDescVersions>& out) override
    {
        scripted("get_desc");
        ++desc_requests;
        out.clear();
        for (const auto& [cls, versions] : classes)
            out.push_back(versions);
    }

    std::uint64_t execute(trel::ValueExpression* expression) override
    {
        std::unique_ptr<trel::ValueExpression> owned(expression);
        ++counts;
        if (const auto it = fail.find("count"); it != fail.end() && it->second)
            it->second();
        const auto* all = dynamic_cast<const trel::CountAll*>(expression);
        if (!all)
            return 0;
        return std::uint64_t(std::count_if(class_of.begin(), class_of.end(),
                                           [&](const auto& entry) { return entry.second == all->clsid(); }));
    }

    std::uint64_t select(const trel::obj_ref& target, trel::SetExpression* expression, trel::fetch_options) override
    {
        std::unique_ptr<trel::SetExpression> owned(expression);
        ++selects;
        if (const auto it = fail.find("select"); it != fail.end() && it->second)
            it->second();
        _pending.clear();
        if (const auto* all = dynamic_cast<const trel::SelectAll*>(expression))
            for (const auto& [id, cls] : class_of)
                if (cls == all->clsid() && (!selectable || selectable(id)))
                    _pending.push_back(id);
        return send_batch(target);
    }

    std::uint64_t fetch(const trel::obj_ref& target, trel::fetch_options) override
    {
        scripted("fetch");
        ++fetches;
        return send_batch(target);
    }

    bool last_query_has_more() const override { return !_pending.empty(); }

    std::vector<trel::obj_id> stored_objects(const std::vector<trel::obj_id>& ids) override
    {
        scripted("stored_objects");
        ++status_requests;
        std::vector<trel::obj_id> out;
        for (const trel::obj_id& id : ids)
            if (stored.contains(id))
                out.push_back(id);
        return out;
    }

    // All or nothing, as the server commits: refused, with nothing stored,
    // when an object is stored already.
    // fail["instances"] runs before anything is stored (a refusal),
    // fail["instances stored"] once all are (an answer that was lost).
    void commit(const std::vector<trel::internalized_instance>& instances) override
    {
        scripted("instances");
        for (const trel::internalized_instance& i : instances)
            if (stored.contains(i.id()))
                throw trel::exception_concurrent_update();
        std::vector<trel::obj_id> ids;
        trel::local_model model;
        trel::srl_bin writer(model);
        for (const trel::internalized_instance& i : instances) {
            std::ostringstream record;
            writer.externalize_object(record, i);
            stored[i.id()] = {i.version(), record.str()};
            class_of[i.id()] = i.node()->type()->id();
            ids.push_back(i.id());
        }
        instance_commits.push_back(ids);
        scripted("instances stored");
    }

private:
    void scripted(const std::string& operation)
    {
        if (const auto it = fail.find(operation); it != fail.end() && it->second)
            it->second();
    }

    // The next batch of the selection into the target, a vector of run-time
    // objects: its size, the objects travelling along not counted.
    std::uint64_t send_batch(const trel::obj_ref& target)
    {
        auto& out = *static_cast<std::vector<trel::internalized_instance>*>(target.ptr());
        std::uint64_t selected = 0;
        trel::local_model model;
        trel::srl_bin reader(model);
        const auto read = [&](const trel::obj_id& id) {
            std::istringstream in(stored.at(id).record);
            out.emplace_back();
            reader.internalize_object(in, out.back());
        };
        while (!_pending.empty() && selected < batch_size) {
            const trel::obj_id id = _pending.front();
            _pending.pop_front();
            read(id);
            ++selected;
            if (const auto it = travels_with.find(id); it != travels_with.end())
                for (const trel::obj_id& other : it->second)
                    read(other);
        }
        return selected;
    }

    std::deque<trel::obj_id> _pending;
};

} // namespace clienttest
