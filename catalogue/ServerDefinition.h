#pragma once
// The server's catalogue: one object, stored in the server's own database
// under the name "ServerDefinition", listing every database (as a
// DatabaseDefinition), every user and every group, and the server's cache
// limits. The server loads it at start, or creates it when there is none;
// administration requests change and commit it; a database is opened from
// its definition.
//
// Ownership: a server definition owns the definitions, users and groups
// behind its three maps and its server_cache_management record; a database
// definition owns its query constraints and its own cache-management record,
// and points at an active record held elsewhere (the server definition's,
// for definitions the server makes). A record read from storage into a
// pointer that does not own it is adopted by the object that holds the
// pointer. The shared default_server_cache_management lives for the run.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "catalogue/DBGroup.h"
#include "catalogue/DBItemBase.h"
#include "catalogue/DBUser.h"
#include "catalogue/group_refs.h"
#include "catalogue/name_types.h"
#include "rfx/descriptors/cls.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/ref.h"

namespace trel {

class ServerDefinition : public DBItemBase {
public:
    // Cache limits. The server stores them and hands them on to each new
    // database definition; nothing acts on them.
    class CacheManagement {
    public:
        static cls<CacheManagement> kmv_class; // "trel::ServerDefinition::CacheManagement"
        static void kmv_class_init(cls<CacheManagement>& c);

        std::uint64_t cache_max = 419'430'400;
        std::uint64_t cache_accept = 209'715'200;
        std::uint64_t cache_object_max = 10'485'760;
        std::uint32_t max_cache_time = 120;
        std::uint64_t index_cache_max_count = 100'000;
        std::uint64_t index_cache_accept_count = 50'000;
        std::uint32_t max_index_cache_time = 300;
    };

    // Reply limits of a database. A select puts at most
    // max_selectresponse_count ids into one reply; the others are stored only.
    class QueryConstraints {
    public:
        static cls<QueryConstraints> kmv_class; // "trel::ServerDefinition::QueryConstraints"
        static void kmv_class_init(cls<QueryConstraints>& c);

        std::uint64_t max_selectresponse_count = 10'000;
        std::uint64_t max_selectresponse_size = 500'000;
        std::uint64_t max_requestresponse_count = 100'000;
        std::uint64_t max_requestresponse_size = 500'000;
    };

    class DatabaseDefinition : public DBItemBase {
    public:
        static cls<DatabaseDefinition> kmv_class; // "trel::ServerDefinition::DatabaseDefinition"
        static void kmv_class_init(cls<DatabaseDefinition>& c);

        // The size limit of every database: not stored, so a definition read
        // back has it too.
        static constexpr std::uint64_t default_database_limit = 10'000'000'000;

        // Empty; null configuration id, no cache-management records, default
        // query constraints.
        DatabaseDefinition();
        DatabaseDefinition(const database_name& id, const std::string& path, CacheManagement* active);
        // A new unique configuration id; active is not owned.
        DatabaseDefinition(const database_name& id, const std::string& path, const std::string& description,
                           CacheManagement* active);
        DatabaseDefinition(const DatabaseDefinition&) = delete;
        DatabaseDefinition& operator=(const DatabaseDefinition&) = delete;
        ~DatabaseDefinition() override;

        database_name id() const { return _id; }
        void id(const database_name& id) { _id = id; }
        std::string path() const { return _path; }
        void path(const std::string& path) { _path = path; }
        std::string description() const { return _description; }
        void description(const std::string& text) { _description = text; }
        // Type and field index files lie in the database directory.
        std::string path_typeindex() const { return _path; }
        std::string path_fieldindex() const { return _path; }

        group_set& groups() { return _groups; }
        const group_set& groups() const { return _groups; }

        obj_id odbconfig_object_id() const { return _odbconfig_object_id; }
        CacheManagement* active_cache_management() const { return _active_cache_management; }
        // Never null.
        const QueryConstraints* query_constraints() const { return _query_constraints.get(); }
        // The greatest size of the data file in bytes.
        std::uint64_t database_limits() const { return _database_limit; }

        // Gives up a record this definition adopted when it was read, if it
        // is `owned`: read together with its server definition, the active
        // record is the server's own.
        void disown_active(const CacheManagement* owned);

        // Something exists at the database directory (false when it cannot
        // be examined).
        bool exist() const;

        // Adds a reference to the group unless one to it is there; whether
        // the group is in the set afterwards. A group that has no id yet gets
        // the one its object model gives it when the definition is written:
        // callers that hold the catalogue's reference to a group may insert
        // that instead (insert_group).
        bool add_group(DBGroup* group);
        // By the group object: a reference that caches it.
        bool has_group(DBGroup* group) const;
        // Whether the set shares a group with groups (the test by which a
        // user may use the database).
        bool has_groups(const group_set& groups) const;

        // A database's directory: always made by the server inside its
        // databases directory and named by a generated id, never a path a
        // client sent.
        static std::string directory_in(const std::string& databases_directory, const obj_id& id);
        // Creates the directory at path() for this process's user alone
        // (0700); an existing entry is refused (directory's exceptions).
        void create_directory() const;

    private:
        // After a read: a missing query-constraints record gets the
        // defaults, and an active record read from storage is adopted.
        void post_read();

        // Stored, in this order.
        database_name _id;
        std::string _path;
        std::string _description;
        group_set _groups;
        obj_id _odbconfig_object_id;
        CacheManagement* _active_cache_management = nullptr;
        std::unique_ptr<CacheManagement> _database_cache_management;
        std::unique_ptr<QueryConstraints> _query_constraints;

        std::uint64_t _database_limit = default_database_limit;
        std::unique_ptr<CacheManagement> _adopted_active;
    };

    static cls<ServerDefinition> kmv_class; // "trel::ServerDefinition"
    static void kmv_class_init(cls<ServerDefinition>& c);

    // The name under which the definition is stored.
    static inline const object_name instance_name{"ServerDefinition"};
    // The defaults of the tables above.
    static CacheManagement default_server_cache_management;

    // Empty; default_cache_management at the shared default, no
    // server_cache_management.
    ServerDefinition();
    // As above, with server_cache_management a copy of server.
    explicit ServerDefinition(const CacheManagement& server);
    ServerDefinition(const ServerDefinition&) = delete;
    ServerDefinition& operator=(const ServerDefinition&) = delete;
    // Frees the database definitions, users and groups behind the maps.
    ~ServerDefinition() override;

    // Builds the serializers of the four catalogue classes.
    static void static_init();

    // Stored, in this order.
    std::string description;
    std::map<database_name, ref<DatabaseDefinition>> models;
    std::map<user_id, ref<DBUser>> users;
    std::map<group_id, ref<DBGroup>> groups;
    CacheManagement* default_cache_management = &default_server_cache_management;
    std::unique_ptr<CacheManagement> server_cache_management;

private:
    // After a read: a default record read from storage is adopted.
    void post_read();

    std::unique_ptr<CacheManagement> _adopted_default;
};

} // namespace trel
