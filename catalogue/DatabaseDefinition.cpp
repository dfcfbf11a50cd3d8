/*
 * Describes one database of a server definition: its reflected fields, its groups and its
 * directory. The constructors and post_read all see to it that query constraints exist. The active
 * cache management is a plain pointer that may belong to someone else, so post_read adopts a
 * record that came in with the definition and disown_active lets it go again.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "catalogue/ServerDefinition.h"
#include "platform/directory.h"
#include "platform/filepath.h"

namespace trel {

using DatabaseDefinition = ServerDefinition::DatabaseDefinition;

cls<DatabaseDefinition> DatabaseDefinition::kmv_class{"trel::ServerDefinition::DatabaseDefinition"};

void DatabaseDefinition::kmv_class_init(cls<DatabaseDefinition>& c)
{
    c.base<DBItemBase>();
    c.member(&DatabaseDefinition::_id, "_id");
    c.member(&DatabaseDefinition::_path, "_path");
    c.member(&DatabaseDefinition::_description, "_description");
    c.member(&DatabaseDefinition::_groups, "_groups");
    c.member(&DatabaseDefinition::_odbconfig_object_id, "_odbconfig_object_id");
    c.member(&DatabaseDefinition::_active_cache_management, "_active_cache_management");
    c.member(&DatabaseDefinition::_database_cache_management, "_database_cache_management");
    c.member(&DatabaseDefinition::_query_constraints, "_query_constraints");
    c.set_post_internalize(&DatabaseDefinition::post_read);
}

DatabaseDefinition::DatabaseDefinition() : _query_constraints(std::make_unique<QueryConstraints>()) {}

DatabaseDefinition::DatabaseDefinition(const database_name& id, const std::string& path, CacheManagement* active)
    : DatabaseDefinition(id, path, std::string(), active)
{
}

DatabaseDefinition::DatabaseDefinition(const database_name& id, const std::string& path,
                                       const std::string& description, CacheManagement* active)
    : _id(id), _path(path), _description(description), _active_cache_management(active),
      _query_constraints(std::make_unique<QueryConstraints>())
{
    // A newly named database gets its own configuration id here. The default constructor generates
    // none, and the shorter constructor delegates to this one, so it happens once.
    _odbconfig_object_id.generate();
}

DatabaseDefinition::~DatabaseDefinition() = default;

// Safe to repeat for the same active record: resetting _adopted_active to the pointer it already
// holds would delete the record and leave the pointer dangling. A record that is also
// _database_cache_management would otherwise be deleted twice.
void DatabaseDefinition::post_read()
{
    // Every reader of the definition counts on its reply limits.
    if (!_query_constraints)
        _query_constraints = std::make_unique<QueryConstraints>();
    // The definition's own record is owned already.
    if (_active_cache_management && _active_cache_management != _adopted_active.get() &&
        _active_cache_management != _database_cache_management.get())
        _adopted_active.reset(_active_cache_management);
}

void DatabaseDefinition::disown_active(const CacheManagement* owned)
{
    // Releases without deleting, since the record now has another owner. Null or a different
    // record changes nothing, and _active_cache_management keeps pointing where it did.
    if (owned && _adopted_active.get() == owned)
        static_cast<void>(_adopted_active.release());
}

bool DatabaseDefinition::exist() const { return filepath(_path).exists(); }

bool DatabaseDefinition::add_group(DBGroup* group)
{
    if (!group)
        return false;
    insert_group(_groups, ref<DBGroup>(group));
    // Reports membership, not insertion, so a group that was already there also gives true.
    return has_group(group);
}

bool DatabaseDefinition::has_group(DBGroup* group) const { return contains_group(_groups, group); }

bool DatabaseDefinition::has_groups(const group_set& groups) const { return share_group(_groups, groups); }

std::string DatabaseDefinition::directory_in(const std::string& databases_directory, const obj_id& id)
{
    return (filepath(databases_directory) / filepath(static_cast<std::string>(id))).str();
}

void DatabaseDefinition::create_directory() const
{
    // The data of a database is for the server's user alone, whatever the
    // process's file-creation mask.
    const filepath path(_path);
    // Creates the last path component only, so a missing parent ends in ENOENT. EEXIST also covers
    // a plain file of that name.
    if (::mkdir(path.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            throw directory::exception_dir_pathexist(path);
        if (errno == ENOENT)
            throw directory::exception_dir_pathnotfound(path);
        throw directory::exception_dir_unknownerror();
    }
    // The mask can take bits away from mkdir's mode: 0277 would leave 0500. chmod ignores the mask
    // and sets 0700.
    if (::chmod(path.c_str(), 0700) != 0)
        throw directory::exception_dir_unknownerror();
}

} // namespace trel
