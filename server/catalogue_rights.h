#pragma once
// The rights of the catalogue as one reading of it gave them: each user's
// stored password and groups, the groups of the server's own database and
// those of every database by its directory. Made whole and never changed,
// so that logins and the checks of requests read it without the
// catalogue's lock; a change of the catalogue makes a new one.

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
    std::map<user_id, user> users;
    std::vector<obj_id> server_groups;
    // By the database's directory, without "." and ".." parts and links.
    std::map<std::string, database> databases;

    const user* find_user(const user_id& id) const
    {
        const auto it = users.find(id);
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
