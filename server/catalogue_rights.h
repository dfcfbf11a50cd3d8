#pragma once
// The rights of the catalogue as one reading of it gave them: each user's
// name, stored password and groups, the groups of the server's own database
// and those of every database by its directory. Made whole and never
// changed, so that logins and the checks of requests read it without the
// catalogue's lock; a change of the catalogue makes a new one.
//
// Users are kept by the id of their stored record: a login finds its user
// by name, an open session by the record it logged in as. A user made later
// under a dropped or renamed user's name is another record, and shares
// nothing with the sessions of the first.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "rfx/objects/obj_id.h"

namespace trel {

struct catalogue_rights {
    struct user {
        user_id name;
        trel::password stored;
        // Group ids, sorted.
        std::vector<obj_id> groups;
    };
    struct database {
        database_name name;
        std::vector<obj_id> groups;
    };

    // The catalogue generation it was read for.
    std::uint64_t generation = 0;
    // By the id of the user's record.
    std::map<obj_id, user> users;
    // The record of each name.
    std::map<user_id, obj_id> names;
    std::vector<obj_id> server_groups;
    // By the database's directory, without "." and ".." parts and links.
    std::map<std::string, database> databases;

    // The user who bears the name now, or null.
    const user* find_user(const user_id& id) const
    {
        const auto it = names.find(id);
        return it == names.end() ? nullptr : find_record(it->second);
    }
    // The user of that record, whatever its name now; null once dropped.
    const user* find_record(const obj_id& record) const
    {
        const auto it = users.find(record);
        return it == users.end() ? nullptr : &it->second;
    }
    // Whether two sorted lists of group ids share one.
    static bool share(const std::vector<obj_id>& a, const std::vector<obj_id>& b)
    {
        auto i = a.begin();
        auto j = b.begin();
        while (i != a.end() && j != b.end()) {
            if (*i == *j)
                return true;
            if (*i < *j)
                ++i;
            else
                ++j;
        }
        return false;
    }
};

} // namespace trel
