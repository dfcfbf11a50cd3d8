#pragma once
// A user database in a temporary directory for the database object's tests,
// in-process clients of it, a persistent class to store, and a capture of
// the log's messages of every category.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fstream>
#include <functional>
#include <sstream>

#include "catalogue/ServerDefinition.h"
#include "client/types/PeerDetails.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/tests/wire_model.h"
#include "protocol/wire_io.h"
#include "database/DBClientIfLocal.h"
#include "catalogue/name_types.h"
#include "client/ClientObjectModel.h"
#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "database/ObjectDB.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB_DOMInterface.h"
#include "database/local_odb.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

namespace odbtest {

// A file's bytes, read and written whole (the damage tests change files
// behind the database's back).
inline std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// What the tests store.
struct item {
    item() = default;
    explicit item(int v, std::string t = {}) : value(v), text(std::move(t)) {}
    virtual ~item() = default;
    int value = 0;
    std::string text;
    static void kmv_class_init(trel::cls<item>& c)
    {
        c.member(&item::value, "value");
        c.member(&item::text, "text");
    }
    static inline trel::cls<item> kmv_class{"odbtest::item"};
};

// A subclass, for the type indices of bases.
struct special_item : item {
    special_item() = default;
    explicit special_item(int v) : item(v) {}
    double weight = 0;
    static void kmv_class_init(trel::cls<special_item>& c)
    {
        c.base<item>();
        c.member(&special_item::weight, "weight");
    }
    static inline trel::cls<special_item> kmv_class{"odbtest::special_item"};
};

inline trel::obj_ref ref_of(item* i) { return trel::obj_ref(item::kmv_class, i); }

// Keeps the message of every entry of every category, from any thread.
class log_all : public trel::LogOutput {
public:
    log_all()
    {
        for (trel::Log* l : logs())
            l->add_output(this);
    }
    ~log_all() override
    {
        for (trel::Log* l : logs())
            l->remove_output(this);
    }
    void output(const trel::LogEntry& e) override
    {
        std::lock_guard l(_mutex);
        _messages.push_back(e.message());
    }
    bool has(const std::string& text) const
    {
        std::lock_guard l(_mutex);
        for (const std::string& m : _messages)
            if (m == text)
                return true;
        return false;
    }
    bool has_prefix(const std::string& text) const
    {
        std::lock_guard l(_mutex);
        for (const std::string& m : _messages)
            if (m.rfind(text, 0) == 0)
                return true;
        return false;
    }
    std::vector<std::string> with_prefix(const std::string& text) const
    {
        std::lock_guard l(_mutex);
        std::vector<std::string> found;
        for (const std::string& m : _messages)
            if (m.rfind(text, 0) == 0)
                found.push_back(m);
        return found;
    }

private:
    static std::vector<trel::Log*> logs()
    {
        return {&trel::Log::trace, &trel::Log::info, &trel::Log::warning, &trel::Log::error};
    }
    mutable std::mutex _mutex;
    std::vector<std::string> _messages;
};

// An in-process client of a database on a session of its own (not the
// database's own client): what the server's connections do, through memory.
class client {
public:
    explicit client(trel::ObjectDB& db) : _self(std::make_unique<trel::ObjectDB::DOMInterface>())
    {
        _self->connect(db);
    }
    ~client()
    {
        // The model's objects go before the model.
        _self->dom()->objectmodel().free_all();
    }
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    trel::local_odb& odb() { return *_self->dom(); }
    trel::DBSession& session() { return _self->session(); }

    // Commits a new item; its id.
    trel::obj_id store(item* object)
    {
        odb().commit(trel::obj_ref(item::kmv_class, object).get_concrete_ref());
        return odb().objectid(trel::obj_ref(item::kmv_class, object).get_concrete_ref());
    }
    trel::obj_id store(int value, std::string text = {}) { return store(new item(value, std::move(text))); }
    item* fetch(const trel::obj_id& id)
    {
        trel::obj_ref target(item::kmv_class, nullptr);
        odb().request(target, id);
        return static_cast<item*>(target.ptr());
    }
    item* fetch(const trel::object_name& name)
    {
        trel::obj_ref target(item::kmv_class, nullptr);
        odb().request(target, name);
        return static_cast<item*>(target.ptr());
    }
    void name(const trel::object_name& name, const trel::obj_id& id)
    {
        odb().objectmodel().client_if().name_map(name, id);
    }

    // Commits the objects as the server receives a remote client's commit:
    // the request, with the serializers peer says the server lacks, is
    // written and read back as over the wire (tamper may change the bytes
    // on the way) and served with the server's receive path. Raises what
    // the server's turn raised.
    void remote_commit(const std::vector<item*>& objects, const trel::PeerDetails& peer = {},
                       const std::function<void(std::string&)>& tamper = {})
    {
        std::vector<trel::obj_ref> refs;
        for (item* o : objects)
            refs.push_back(trel::obj_ref(item::kmv_class, o).get_concrete_ref());
        remote_commit_objects(refs, peer, tamper);
    }
    // The same for objects of any class (each of its concrete class).
    void remote_commit_objects(const std::vector<trel::obj_ref>& objects, const trel::PeerDetails& peer = {},
                               const std::function<void(std::string&)>& tamper = {})
    {
        trel::ClientObjectModel& model = odb().objectmodel();
        std::vector<const trel::obj_info*> infos;
        for (const trel::obj_ref& r : objects) {
            model.objectid(r);
            infos.push_back(model.objectinfo(r));
        }
        const trel::ref<trel::DBSession> named(trel::obj_id(std::uint64_t(0x5E55)));
        trel::CmdUpdateObjects request(model, peer, named, infos);
        std::stringstream wire;
        {
            prototest::wire_model wm;
            trel::srl_bin writer(wm);
            writer.externalize_graph(wire, trel::CmdUpdateObjects::kmv_class, &request);
            request.post_send(model, wire);
        }
        std::string bytes = wire.str();
        if (tamper)
            tamper(bytes);
        std::istringstream in(bytes);
        prototest::wire_model server_model;
        trel::srl_bin reader(server_model);
        std::unique_ptr<trel::Cmd> got = trel::read_request(reader, in);
        static_cast<trel::CmdSessionBase&>(*got).session(trel::ref<trel::DBSession>(&session()));
        try {
            got->enter(in);
            got->post_recv(server_model, in);
            trel::DBClientIfLocal::ConIf connection(session());
            got->execute(connection);
            got->take_response();
        } catch (...) {
            got->take_response();
            got->exit();
            throw;
        }
        got->exit();
    }

    // Deletes the objects in one transaction of this client's session.
    void erase(trel::ObjectDB& db, const std::vector<trel::obj_id>& ids)
    {
        std::istringstream nothing;
        db.cache().writer_entry(session(), nothing, false);
        try {
            db.cache().erase(session(), ids);
        } catch (...) {
            db.cache().writer_exit(session());
            throw;
        }
        db.cache().writer_exit(session());
    }

private:
    std::unique_ptr<trel::ObjectDB::DOMInterface> _self;
};

// A user database's definition in a temporary directory; open() makes the
// files on first use and loads the database.
class user_db {
public:
    user_db()
        : def(std::make_unique<trel::ServerDefinition::DatabaseDefinition>(trel::database_name("shop"), tmp / "shop",
                                                                             "a test database", nullptr))
    {
        trel::ObjectDB::static_init();
    }
    ~user_db() { close(); }
    user_db(const user_db&) = delete;
    user_db& operator=(const user_db&) = delete;

    trel::ObjectDB& open()
    {
        if (!def->exist())
            trel::ObjectDB::create(def.get());
        db = std::make_unique<trel::ObjectDB>(def.get());
        db->load(db->dom_interface().session());
        db->start_mgr_threads();
        return *db;
    }
    // A clean stop: what the server does with an open database.
    void close()
    {
        if (!db)
            return;
        db->shut_down();
        db->tidy();
        db.reset();
    }
    std::string path() const { return def->path(); }

    trel::testkit::temp_dir tmp;
    std::unique_ptr<trel::ServerDefinition::DatabaseDefinition> def;
    std::unique_ptr<trel::ObjectDB> db;
};

} // namespace odbtest
