#pragma once
// The server definition as a fresh client of a live server reads it: what
// the catalogue commands' tests check their changes against.

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/ServerDefinition.h"
#include "catalogue/name_types.h"
#include "shell/tests/live_server.h"

namespace shell_server_test {

struct catalogue {
    explicit catalogue(const live_server& server) : db(server.root_client())
    {
        trel::obj_ref target(&trel::ServerDefinition::kmv_class, nullptr);
        definition = static_cast<trel::ServerDefinition*>(db->request(target, trel::ServerDefinition::instance_name));
        if (!definition)
            throw std::runtime_error("no server definition");
    }
    ~catalogue()
    {
        db->rmobj_r(trel::obj_ref(&trel::ServerDefinition::kmv_class, definition), trel::odb::pointer_type::all);
        delete definition;
    }
    catalogue(const catalogue&) = delete;
    catalogue& operator=(const catalogue&) = delete;

    bool has_database(const std::string& name) const { return definition->models.contains(trel::database_name(name)); }
    bool has_group(const std::string& id) const { return definition->groups.contains(trel::group_id(id)); }
    bool has_user(const std::string& id) const { return definition->users.contains(trel::user_id(id)); }
    trel::ServerDefinition::DatabaseDefinition& database(const std::string& name) const
    {
        return *definition->models.at(trel::database_name(name)).ptr_t();
    }
    trel::DBGroup& group(const std::string& id) const { return *definition->groups.at(trel::group_id(id)).ptr_t(); }
    trel::DBUser& user(const std::string& id) const { return *definition->users.at(trel::user_id(id)).ptr_t(); }
    // Whether the database belongs to the group, by the group's object id,
    // as the server keeps the tie.
    bool in_group(const std::string& database_name, const std::string& id) const
    {
        const trel::obj_id wanted = definition->groups.at(trel::group_id(id)).object_id();
        const auto& groups = database(database_name).groups();
        return std::any_of(groups.begin(), groups.end(), [&](const auto& r) { return r.object_id() == wanted; });
    }
    // The ids of the user's groups, sorted.
    std::vector<std::string> groups_of(const std::string& id) const
    {
        std::vector<std::string> names;
        for (const auto& r : user(id).groups())
            names.push_back(r.ptr_t()->id().text());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<trel::odb> db;
    trel::ServerDefinition* definition = nullptr;
};

} // namespace shell_server_test
