#pragma once
// A user database in a temporary directory for the database object's tests,
// in-process clients of it, a persistent class to store, and a capture of
// the log's messages of every category.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/ServerDefinition.h"
#include "catalogue/name_types.h"
#include "client/ClientObjectModel.h"
#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "src/core/server/ObjectDB.h"
#include "src/core/server/ObjectDB_DOMInterface.h"
#include "src/core/server/local_odb.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

namespace odbtest {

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
