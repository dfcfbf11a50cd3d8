// The completers of argument values that ask the server: the catalogue's
// groups, databases and users from the cached server definition, and the
// connected database's classes, member fields and indices.
#include "shell/completion/server_completers.h"

#include "shell/printable_name.h"
#include <optional>

#include "catalogue/ServerDefinition.h"
#include "client/odb.h"
#include "server/types/index_desc.h"
#include "shell/argument.h"
#include "shell/shell.h"
#include "srl/bin/srl_bin_reg.h"

namespace orvane_admin {

namespace {

// Joins the candidates as an ordinary text, so it is filtered like them: an empty fragment lists
// it, while "Per" drops it because it doesn't begin that way.
const std::string regex_reminder = "<regex>";

// The keys of one of the definition's maps, while connected to the
// server's own database.
template <class Map>
completion catalogue_keys(shell& sh, const std::string& fragment, Map trel::ServerDefinition::*map)
{
    shell_state& state = sh.state();
    if (!state.connected_to_root())
        return {};
    // A null definition gives no candidates, the same as no connection to the server's own
    // database.
    const trel::ServerDefinition* definition = state.server_definition();
    if (!definition)
        return {};
    std::vector<std::string> keys;
    // The member pointer picks the map, which lets one template serve groups, databases and users.
    for (const auto& [key, value] : definition->*map)
        keys.push_back(printable_name(key.text()));
    return complete(fragment, keys);
}

// Takes the set by value so the reminder can be added to it. The set hands complete() sorted texts
// without duplicates: "Part" and "Person" with fragment "Pe" keep only "Person", and "rson" is
// appended.
completion from_set(std::set<std::string> texts, const std::string& fragment)
{
    texts.insert(regex_reminder);
    return complete(fragment, texts.begin(), texts.end(), [](const std::string& s) { return s; });
}

// Class ids of the type indices and field names of the field indices.
completion indices_of(shell& sh, const std::string& fragment, bool types, bool fields)
{
    shell_state& state = sh.state();
    // Returning here skips from_set(), so without a connection not even the reminder is offered.
    if (!state.connected() || !state.db())
        return {};
    // A set, because a field name indexed in several classes must be listed once.
    std::set<std::string> names;
    // A null list leaves the names empty, and from_set() then has only the reminder to offer.
    if (const trel::indices* listed = state.db()->indices(".*")) {
        for (const trel::type_index* type : *listed) {
            if (!type)
                continue;
            if (types)
                names.insert(printable_name(type->type().text()));
            // Field names hang below the type indices, so the walk over types is needed even when
            // class ids are not wanted.
            if (fields)
                for (auto it = type->mbr_begin(); it != type->mbr_end(); ++it)
                    if (*it)
                        names.insert(printable_name((*it)->name().text()));
        }
    }
    return from_set(std::move(names), fragment);
}

} // namespace

std::set<std::string> all_members(shell& sh)
{
    std::set<std::string> members;
    shell_state& state = sh.state();
    trel::odb* db = state.db();
    if (!db)
        return members;
    // Must come before the walk over db_types(), which offers the classes loaded by then.
    state.load_types();
    const trel::srl_bin_reg& registry = db->serializers();
    // A class whose serializer has no descriptor in the registry adds no names; the others still
    // do.
    for (const auto& [srl, cls] : db->db_types())
        if (const std::optional<trel::serializer_descriptor> described = registry.get_srl_desc(srl))
            for (const auto& field : described->_fields)
                members.insert(printable_name(field._field_name));
    return members;
}

const completion_function argument_base::group_completion = [](shell& sh, const std::string& fragment) {
    return catalogue_keys(sh, fragment, &trel::ServerDefinition::groups);
};

// Database names are the keys of the definition's models map.
const completion_function argument_base::database_completion = [](shell& sh, const std::string& fragment) {
    return catalogue_keys(sh, fragment, &trel::ServerDefinition::models);
};

const completion_function argument_base::user_completion = [](shell& sh, const std::string& fragment) {
    return catalogue_keys(sh, fragment, &trel::ServerDefinition::users);
};

const completion_function argument_base::class_completion = [](shell& sh, const std::string& fragment) {
    shell_state& state = sh.state();
    trel::odb* db = state.db();
    if (!db)
        return completion{};
    // Loaded first for the same reason as in all_members(): the loop below sees only loaded
    // classes.
    state.load_types();
    std::set<std::string> classes;
    for (const auto& [srl, cls] : db->db_types())
        classes.insert(printable_name(cls.text()));
    return from_set(std::move(classes), fragment);
};

// all_members() returns an empty set without a database, but from_set() would still add the
// reminder to it; the check here keeps the answer empty.
const completion_function argument_base::class_member_completion = [](shell& sh, const std::string& fragment) {
    if (!sh.state().connected() || !sh.state().db())
        return completion{};
    return from_set(all_members(sh), fragment);
};

const completion_function argument_base::index_completion = [](shell& sh, const std::string& fragment) {
    return indices_of(sh, fragment, true, true);
};

// Walks the same indices as index_completion but leaves the class ids out.
const completion_function argument_base::field_index_completion = [](shell& sh, const std::string& fragment) {
    return indices_of(sh, fragment, false, true);
};

const completion_function argument_base::type_index_completion = [](shell& sh, const std::string& fragment) {
    return indices_of(sh, fragment, true, false);
};

} // namespace orvane_admin
