#pragma once
// A client interface over a server held in memory, for tests of whatever
// sits on a client object model. It records every request it is given and
// answers from a server state the test sets up: objects stored as the
// records the server would send, each with its version. Commits write their
// records through the model's do_externalize, as the wire request does, and
// are checked as the object store checks them; requests read records through
// the model's reading hooks, as a reply's trailing records are read.
//
// Failures are scripted per operation: fail["commit"] runs after a commit's
// records were written and may raise (a refusal by the server); for any
// other operation fail[name] runs before it does anything.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/db_property.h"
#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "client/ClientIf.h"
#include "client/ClientObjectModel.h"
#include "error/server_exceptions.h"
#include "rfx/objects/default_object_model.h"
#include "rfx/objects/object_list.h"
#include "server/types/DBSession.h"
#include "srl/bin/body_digest.h"
#include "srl/bin/srl_bin.h"

namespace clienttest {

class FakeClientIf : public trel::ClientIf {
public:
    struct stored_object {
        trel::obj_version version;
        std::string record;
    };
    struct sent_record {
        trel::obj_id id;
        trel::obj_version version;
        bool operator==(const sent_record&) const = default;
    };
    struct queue_push_request {
        std::vector<trel::obj_id> queued;
        std::vector<sent_record> sent;
    };

    explicit FakeClientIf(trel::ClientObjectModel& model) : _model(model) {}

    // A factory for the model's constructor; fake() then reaches the instance.
    static trel::ClientObjectModel::client_if_factory factory()
    {
        return [](trel::ClientObjectModel& m) { return std::make_unique<FakeClientIf>(m); };
    }
    static FakeClientIf& of(trel::ClientObjectModel& m) { return static_cast<FakeClientIf&>(m.client_if()); }

    // The server state.

    std::map<trel::obj_id, stored_object> stored;
    // Names bound on the server.
    std::map<std::string, trel::obj_id> names;
    // Objects whose records a request by id sends along with the object's
    // own, as the server sends what an object owns.
    std::map<trel::obj_id, std::vector<trel::obj_id>> sent_with;
    // False: committed records are counted, not kept.
    bool keep_records = true;
    std::uint64_t committed_bytes = 0;

    // Puts an object on the server under the id and version. Raw pointers in
    // it are written with the ids of objects stored before.
    template <class T>
    void store(T& object, trel::obj_id id, trel::obj_version version)
    {
        store(trel::obj_ref(T::kmv_class, &object), id, version);
    }
    void store(const trel::obj_ref& object, trel::obj_id id, trel::obj_version version)
    {
        _server_model.ids[object.ptr()] = id;
        trel::srl_bin w(_server_model);
        std::ostringstream os;
        w.externalize_object(os, object.get_concrete_ref(), trel::object_meta(id, version));
        stored[id] = {version, os.str()};
    }

    // Scripted failures by operation name.
    std::map<std::string, std::function<void()>> fail;

    // What the model asked.

    std::vector<std::vector<sent_record>> commits;
    std::vector<std::vector<trel::obj_id>> object_requests;
    std::vector<std::string> name_requests;
    int status_exchanges = 0;
    std::vector<std::vector<trel::srl_id>> serializer_requests;
    std::vector<queue_push_request> queue_pushes;
    // Every other operation, by name.
    std::vector<std::string> calls;

    // The interface.

    void update_lists() override
    {
        ++status_exchanges;
        // As the TCP client does: the entries of the request, and those of
        // the reply for the ids the server stores.
        const std::vector<trel::CmdObjectStatus::ClientInfo> reported = _model.client_status();
        try {
            check("update_lists");
        } catch (const std::exception&) {
            // As the TCP client does: a failed status exchange is not raised.
            _model.unreport();
            return;
        }
        std::vector<trel::ResponseObjectStatus::ServerInfo> answer;
        for (const trel::CmdObjectStatus::ClientInfo& c : reported)
            if (auto it = stored.find(c.id); it != stored.end())
                answer.emplace_back(c.id, it->second.version.value(), 0);
        _model.server_status(answer);
    }

    trel::obj_ref request(const trel::obj_id& id) override
    {
        check("request");
        object_requests.push_back({id});
        std::vector<trel::obj_id> ids{id};
        if (const auto it = sent_with.find(id); it != sent_with.end())
            ids.insert(ids.end(), it->second.begin(), it->second.end());
        read(ids);
        return _model.find(id);
    }

    trel::obj_ref request(const trel::object_name& name) override
    {
        check("request");
        name_requests.push_back(name.text());
        const auto it = names.find(name.text());
        if (it == names.end())
            throw trel::exception_named_object_does_not_exist();
        object_requests.push_back({it->second});
        read({it->second});
        return _model.find(it->second);
    }

    trel::obj_ref request(const_obj_info_iterator first, const_obj_info_iterator last) override
    {
        check("request");
        std::vector<trel::obj_id> ids;
        for (auto it = first; it != last; ++it)
            ids.push_back((*it)->id);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        object_requests.push_back(ids);
        read(ids);
        // As the TCP client does after a list of objects.
        update_lists();
        return ids.empty() ? trel::obj_ref::null() : _model.find(ids.front());
    }

    void commit(const trel::obj_info* info) override { commit(std::vector<const trel::obj_info*>{info}); }

    void commit(obj_info_iterator first, obj_info_iterator last) override
    {
        commit(std::vector<const trel::obj_info*>(first, last));
    }

    void commit(const std::vector<const trel::obj_info*>& infos) override
    {
        std::vector<std::pair<sent_record, std::string>> records = write(infos);
        std::vector<sent_record> sent;
        for (const auto& r : records)
            sent.push_back(r.first);
        commits.push_back(sent);
        check("commit");
        // As the object store checks a commit: all or nothing, a stored object
        // only from a newer version.
        for (const auto& [r, bytes] : records)
            if (auto it = stored.find(r.id); it != stored.end() && it->second.version >= r.version)
                throw trel::exception_concurrent_update();
        for (auto& [r, bytes] : records) {
            committed_bytes += bytes.size();
            stored[r.id] = {r.version, keep_records ? std::move(bytes) : std::string()};
        }
    }

    void commit(const std::vector<trel::internalized_instance>&) override { called("commit instances"); }

    std::uint64_t execute(trel::ValueExpression*) override { return called("execute"), 0; }
    std::uint64_t select(const trel::obj_ref&, trel::SetExpression*, trel::fetch_options) override
    {
        return called("select"), 0;
    }
    std::uint64_t fetch(const trel::obj_ref&, trel::fetch_options) override { return called("fetch"), 0; }
    std::uint64_t erase(trel::SetExpression*) override { return called("erase"), 0; }

    std::uint64_t last_query_size() const override { return 0; }
    bool last_query_has_more() const override { return false; }
    std::uint64_t last_query_unfetched() const override { return 0; }
    std::uint64_t last_commit_count() const override { return commits.empty() ? 0 : commits.back().size(); }
    std::uint64_t last_commit_size() const override { return 0; }
    std::uint64_t last_get_count() const override { return 0; }
    std::uint64_t last_get_size() const override { return 0; }
    std::string last_message() const override { return {}; }

    void close() override { called("close"); }
    trel::user_id userid() const override { return {}; }
    std::string host() const override { return "fake"; }
    long port() const override { return 0; }
    trel::database_name modelid() const override { return {}; }

    void name_map(const trel::object_name& name, const trel::obj_id& id) override
    {
        check("name_map");
        names[name.text()] = id;
    }
    std::map<trel::object_name, trel::obj_id> object_names() override
    {
        check("object_names");
        std::map<trel::object_name, trel::obj_id> out;
        for (const auto& [name, id] : names)
            out.emplace(trel::object_name(name), id);
        return out;
    }
    void name_objects(const std::map<trel::object_name, trel::obj_id>& named) override
    {
        check("name_objects");
        for (const auto& [name, id] : named)
            names[name.text()] = id;
    }

    void define(const trel::cls_class_base&) override { called("define"); }
    void define(const trel::type_desc_class&, const trel::type_desc_set&) override { called("define"); }
    void create_index(const trel::cls_id&, const trel::field_name&, const trel::index_type&,
                      const trel::option_set&) override
    {
        called("create_index");
    }
    void delete_index(const trel::cls_id&, const trel::field_name&) override { called("delete_index"); }
    void delete_index(const std::string&) override { called("delete_index"); }
    void rebuild_index(const trel::cls_id&, const trel::field_name&) override { called("rebuild_index"); }
    void rebuild_index(const std::string&) override { called("rebuild_index"); }
    void modify_index(const trel::cls_id&, const trel::field_name&, const trel::option_set&) override
    {
        called("modify_index");
    }
    void modify_index(const std::string&, const trel::option_set&) override { called("modify_index"); }

    void init(const std::string&, long, const trel::database_name&, const trel::user_id&,
              const trel::password&) override
    {
        called("init");
    }
    void connect() override { called("connect"); }
    void connect(const std::string&, long, const trel::database_name&, const trel::user_id&,
                 const trel::password&) override
    {
        called("connect");
    }
    void reopen() override { called("reopen"); }
    bool is_connected() const override { return true; }
    void cancel_operation() override { called("cancel_operation"); }
    void request_serializers(std::vector<trel::srl_id>&& ids) override
    {
        serializer_requests.push_back(std::move(ids));
    }

    void change_user_pwd(const trel::password&, const trel::password&) override { called("change_user_pwd"); }
    void create_database(const trel::database_name&, const std::vector<trel::group_id>&, const std::string&,
                         const std::string&) override
    {
        called("create_database");
    }
    void drop_database(const trel::database_name&) override { called("drop_database"); }
    trel::ref<trel::DBSession> session() const override { return {}; }
    void user_groups(const trel::user_id&, const std::vector<trel::group_id>&,
                     const std::vector<trel::group_id>&) override
    {
        called("user_groups");
    }
    void create_user(const trel::user_id&, const trel::password&, const std::vector<trel::group_id>&,
                     const std::string&) override
    {
        called("create_user");
    }
    void create_group(const trel::group_id&, const std::string&) override { called("create_group"); }
    void stop_server() override { called("stop_server"); }

    trel::Queue::QueueStatus queue_open(trel::ref<trel::Queue>&, const trel::queue_id&) override
    {
        return called("queue_open"), trel::Queue::QueueStatus::status_failed;
    }
    trel::Queue::QueueStatus queue_close(const trel::ref<trel::Queue>&) override
    {
        return called("queue_close"), trel::Queue::QueueStatus::status_failed;
    }
    trel::Queue::QueueStatus queue_pop(trel::obj_ref&, const trel::ref<trel::Queue>&) override
    {
        return called("queue_pop"), trel::Queue::QueueStatus::status_failed;
    }
    trel::Queue::QueueStatus queue_peek(trel::obj_ref&, const trel::ref<trel::Queue>&) override
    {
        return called("queue_peek"), trel::Queue::QueueStatus::status_failed;
    }
    trel::Queue::QueueStatus queue_push(const trel::ref<trel::Queue>&, obj_info_iterator queued_first,
                                        obj_info_iterator queued_last, obj_info_iterator commit_first,
                                        obj_info_iterator commit_last) override
    {
        queue_push_request q;
        for (auto it = queued_first; it != queued_last; ++it)
            q.queued.push_back((*it)->id);
        for (const auto& r : write(std::vector<const trel::obj_info*>(commit_first, commit_last)))
            q.sent.push_back(r.first);
        queue_pushes.push_back(q);
        check("queue_push");
        return trel::Queue::QueueStatus::status_good;
    }

    void get_desc(std::vector<trel::ClassDescVersions>&) override { called("get_desc"); }
    // What a listing answers, by filter; null when unset.
    std::function<trel::indices*(const std::string&)> listing;
    trel::indices* indices(const std::string& filter) override
    {
        called("indices");
        return listing ? listing(filter) : nullptr;
    }
    void rebuild_all_indices() override { called("rebuild_all_indices"); }
    std::string server_version() override { return "fake server"; }

    // Properties: what a getter answers is scripted per key.
    std::map<std::uint32_t, std::function<std::unique_ptr<trel::db_property>()>> db_properties;
    std::map<std::uint32_t, std::function<std::unique_ptr<trel::db_property>()>> server_properties;
    std::map<std::uint32_t, std::unique_ptr<trel::db_property>> server_properties_set;

    void set_db_property(trel::db_property_key, std::unique_ptr<trel::db_property>) override
    {
        called("set_db_property");
    }
    void set_server_property(trel::db_property_key key, std::unique_ptr<trel::db_property> value) override
    {
        server_properties_set[key.key()] = std::move(value);
    }
    std::unique_ptr<trel::db_property> get_db_property(trel::db_property_key key) override
    {
        const auto it = db_properties.find(key.key());
        return it == db_properties.end() ? nullptr : it->second();
    }
    std::unique_ptr<trel::db_property> get_server_property(trel::db_property_key key) override
    {
        const auto it = server_properties.find(key.key());
        return it == server_properties.end() ? nullptr : it->second();
    }

private:
    // Ids of stored objects for the pointers in records written for the
    // server state.
    struct server_model : trel::default_object_model {
        std::map<const void*, trel::obj_id> ids;
        trel::obj_id objectid(const trel::obj_ref& r) override
        {
            const auto it = ids.find(r.get_concrete_ref().ptr());
            return it == ids.end() ? trel::default_object_model::objectid(r) : it->second;
        }
    };

    void check(const std::string& operation)
    {
        if (const auto it = fail.find(operation); it != fail.end() && it->second)
            it->second();
    }
    void called(const std::string& operation)
    {
        check(operation);
        calls.push_back(operation);
    }

    // The records of the objects as the update request carries them: in
    // ascending id order, each object once, each written through the model.
    std::vector<std::pair<sent_record, std::string>> write(std::vector<const trel::obj_info*> infos)
    {
        std::sort(infos.begin(), infos.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
        infos.erase(std::unique(infos.begin(), infos.end(), [](const auto* a, const auto* b) { return a->id == b->id; }),
                    infos.end());
        std::vector<std::pair<sent_record, std::string>> out;
        out.reserve(infos.size());
        trel::srl_bin w(_model);
        for (const trel::obj_info* info : infos) {
            const trel::object_meta* meta = _model.do_externalize(info->object);
            if (!meta)
                continue;
            const sent_record r{meta->id(), meta->version()};
            // As the request tells the model the digest of each record it
            // prepared.
            std::ostringstream os;
            w.externalize_object(os, info->object, *meta);
            std::string record = std::move(os).str();
            _model.record_prepared(info->object, trel::digest_of_record(record));
            if (keep_records) {
                out.emplace_back(r, std::move(record));
            } else {
                committed_bytes += record.size();
                out.emplace_back(r, std::string());
            }
        }
        return out;
    }

    // Reads the stored records of the ids into the model, as a reply's
    // trailing records are read.
    void read(const std::vector<trel::obj_id>& ids)
    {
        std::vector<trel::obj_id> unknown;
        std::string records;
        for (const trel::obj_id& id : ids) {
            const auto it = stored.find(id);
            if (it == stored.end())
                unknown.push_back(id);
            else
                records += it->second.record;
        }
        if (!unknown.empty())
            throw trel::exception_unknown_objects(unknown.begin(), unknown.end());
        trel::srl_bin r(_model);
        std::istringstream is(records);
        try {
            r.internalize_objects(is, ids.begin(), ids.end());
        } catch (...) {
            r.reset();
            throw;
        }
        r.reset();
    }

    trel::ClientObjectModel& _model;
    server_model _server_model;
};

} // namespace clienttest
