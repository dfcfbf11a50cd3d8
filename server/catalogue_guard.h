#pragma once
// What no change of the server's catalogue may do, whoever sends it (a
// commit of the catalogue's objects from a client, or a request the server
// carries out itself):
//   - take the user "root" away (drop or rename it): it is the user whose
//     password treld can always set again;
//   - leave no user who can log in (one with a password, not the server's
//     internal user) in a group of the database "trel::server" (drop or
//     empty the last such group, take it from that database, rename that
//     database, or take the password of the last such user): nobody could
//     administer the server again;
//   - give a database a directory of a client's choosing: the server chose
//     it when it made the database, and opens whatever the definition names.
// A catalogue that breaks a rule already is not held to it, so that it can
// still be mended.

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "catalogue/ServerDefinition.h"
#include "catalogue/name_types.h"
#include "rfx/objects/obj_id.h"

namespace trel {

class srl_bin_reg;

namespace catalogue_guard {

// What the rules read of a catalogue: records by object id.
struct view {
    obj_id definition;
    std::map<user_id, obj_id> users;
    std::map<group_id, obj_id> groups;
    std::map<database_name, obj_id> databases;
    std::map<obj_id, std::set<obj_id>> user_groups;
    // The users whose records can pass a login; a user not in it cannot.
    std::set<obj_id> can_log_in;
    std::map<obj_id, std::set<obj_id>> database_groups;
    std::map<obj_id, std::string> database_paths;
};

// The view of a server definition in memory, with the record ids its
// references hold; definition is the server definition's own id.
view view_of(const ServerDefinition& def, const obj_id& definition);

// The view once the records are stored on top of before: `records` holds
// `count` object records one after the other (a commit's library without
// its header). Records of the catalogue's classes are read (the server
// definition only when it is before's); others are passed over. A catalogue
// record of a serializer this program does not build (another version of a
// catalogue class, as the database's registry names it) raises
// std::runtime_error: the rules could not be checked.
view after_records(const view& before, const std::string& records, std::uint64_t count,
                   const srl_bin_reg* database_registry);

// std::runtime_error, saying which rule and why, when after breaks a rule
// that before kept.
void check(const view& before, const view& after);

} // namespace catalogue_guard
} // namespace trel
