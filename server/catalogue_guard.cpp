/*
 * Decides whether a change to the server's catalogue may go through by comparing two views of it.
 * view_of takes the first from the definition in memory, after_records copies it and lays the
 * change's records over the copy one by one, and check throws if the result breaks a rule that the
 * first view kept. To read a record of a known class, catalogue_reader loads it as a run-time
 * object and fields_collector picks out the members the rules need. Views link users, groups and
 * databases by record id, so the records of different objects may come in any order.
 */
#include "server/catalogue_guard.h"

#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "client/local_model.h"
#include "rfx/descriptors/class_member.h"
#include "rfx/runtime/format.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/type_desc_class.h"
#include "server/DatabaseServer.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel::catalogue_guard {

namespace {

std::set<obj_id> ids_of(const group_set& groups)
{
    std::set<obj_id> ids;
    for (const ref<DBGroup>& g : groups)
        ids.insert(g.object_id());
    return ids;
}

template <class T, class KEY>
std::map<KEY, obj_id> ids_of(const std::map<KEY, ref<T>>& map)
{
    std::map<KEY, obj_id> ids;
    for (const auto& [key, r] : map)
        ids.emplace(key, r.object_id());
    return ids;
}

// The groups of "trel::server" that a listed user who can log in holds.
// The users who reach "trel::server" through a group of it (the internal
// user never counts), and the groups through which they do; with
// `need_login` only users who can log in.
struct reach {
    std::set<obj_id> users;
    std::set<obj_id> groups;
};

reach reaching(const view& v, bool need_login)
{
    reach found;
    const auto own = v.databases.find(database_name::server);
    if (own == v.databases.end())
        return found;
    const auto own_groups = v.database_groups.find(own->second);
    if (own_groups == v.database_groups.end())
        return found;
    // Goes through the listed users, not user_groups: after_records leaves the groups and login of
    // a dropped user in the view, and those must not count.
    for (const auto& [name, user] : v.users)
        if (name == DBUser::internal_database_user || (need_login && !v.can_log_in.contains(user)))
            continue;
        else if (const auto held = v.user_groups.find(user); held != v.user_groups.end())
            for (const obj_id& g : held->second)
                if (own_groups->second.contains(g)) {
                    // With user 0x12 holding {0x11, 0x14} and the database open to {0x11}, 0x11
                    // and 0x12 are recorded and 0x14 is left out.
                    found.groups.insert(g);
                    found.users.insert(user);
                }
    return found;
}

std::set<obj_id> administering(const view& v) { return reaching(v, true).groups; }

std::string user_names(const view& v, const std::set<obj_id>& ids)
{
    std::string names;
    // Ids that no listed name bears are left out; two that are listed give a text such as 'ann',
    // 'bob'.
    for (const auto& [name, id] : v.users)
        if (ids.contains(id))
            names += (names.empty() ? "'" : ", '") + name.text() + "'";
    return names;
}

std::string group_names(const view& v, const std::set<obj_id>& ids)
{
    std::string names;
    for (const auto& [name, id] : v.groups)
        if (ids.contains(id))
            names += (names.empty() ? "'" : ", '") + name.text() + "'";
    // With no listed name to give, the message in check still reads as a sentence: The group of
    // "trel::server" is the last that gives access.
    return names.empty() ? std::string("of \"trel::server\"") : names;
}

bool is_catalogue_class(const cls_id& cls)
{
    return cls == ServerDefinition::kmv_class.clsid() || cls == DBUser::kmv_class.clsid() ||
           cls == ServerDefinition::DatabaseDefinition::kmv_class.clsid();
}

// What the rules read of one record: per member of the record's own class,
// the entries of a map (key text, referred id), the ids of a set of
// references, or a text.
struct record_fields {
    std::map<std::string, std::vector<std::pair<std::string, obj_id>>> maps;
    std::map<std::string, std::set<obj_id>> references;
    std::map<std::string, std::string> texts;
};

// Collects record_fields from the walk of a run-time object.
class fields_collector final : public format {
public:
    record_fields fields;

    // The depth rises inside a base class or a nested class value, and only members met at depth 0
    // set _member. Without this, a field inside a password's value would replace the member name
    // its text is to be kept under.
    void baseclass_begin(const type_desc&) override { ++_depth; }
    void baseclass_end(const type_desc&, bool) override { --_depth; }
    void class_begin(const type_desc&) override { ++_depth; }
    void class_end() override { --_depth; }
    void classmember_begin(const class_member& m) override
    {
        if (_depth == 0)
            _member = m.name().text();
    }
    void classmember_end(const class_member&, bool) override
    {
        if (_depth == 0)
            _member.clear();
    }
    void mapkey_begin() override
    {
        _in_key = true;
        // A key's text is built up by value() until mapkey_end, so what the item before left must
        // go first.
        _key.clear();
    }
    void mapkey_end() override { _in_key = false; }
    void mapvalue_begin() override { _in_value = true; }
    void mapvalue_end() override { _in_value = false; }
    void mapitem_end(int, bool) override
    {
        if (!_member.empty())
            fields.maps[_member].emplace_back(_key, _id);
        // Reset so that an item whose value holds no reference is not stored with the id of the
        // item before it.
        _id = obj_id();
    }
    void smartref_begin() override { ++_refs; }
    void smartref_end() override { --_refs; }

    void value(obj_id v) override
    {
        // An id counts only inside a reference, and only while a member of the record's own class
        // is open.
        if (_refs == 0 || _member.empty())
            return;
        if (_in_value)
            _id = v;
        else if (!_in_key)
            fields.references[_member].insert(v);
    }
    // A text of a member's own, or of a class value it holds (a password,
    // a user id), under the member's name.
    void value(const std::string& v) override
    {
        if (_in_key)
            _key += v;
        else if (!_member.empty() && !_in_value)
            fields.texts[_member] = v;
    }
    void value(const std::wstring&) override {}
#define TREL_GUARD_IGNORED(T) \
    void value(T) override {}
    TREL_PRIMITIVE_TYPES(TREL_GUARD_IGNORED)
#undef TREL_GUARD_IGNORED

private:
    int _depth = 0;
    int _refs = 0;
    bool _in_key = false;
    bool _in_value = false;
    std::string _member;
    std::string _key;
    obj_id _id;
};

// Reads records of the catalogue's classes into run-time objects, through a
// registry of its own built from the classes' descriptions: nothing of a
// record is made as a compiled object, and no list of objects or
// serializer of the process is touched.
class catalogue_reader {
public:
    catalogue_reader()
    {
        for (const cls_class_base* c :
             {static_cast<const cls_class_base*>(&ServerDefinition::kmv_class),
              static_cast<const cls_class_base*>(&DBUser::kmv_class),
              static_cast<const cls_class_base*>(&ServerDefinition::DatabaseDefinition::kmv_class)}) {
            // Each set has its own place on the heap, so the descriptions found in it stay where
            // they are when the vector grows.
            _sets.push_back(std::make_unique<type_desc_set>(type_desc_class::create_type_desc_set_for_class(*c)));
            if (const type_desc_class* desc = _sets.back()->find_class(c->clsid()))
                if (const srl_bin_node_class* s = _registry.get_srl(desc, *_sets.back()))
                    _classes.emplace(s->id(), c);
        }
    }
    // The class of records with this serializer id, or null.
    const cls_class_base* class_of(const srl_id& id) const
    {
        const auto it = _classes.find(id);
        return it == _classes.end() ? nullptr : it->second;
    }
    record_fields read(const std::string& record)
    {
        // A new model for each record, so nothing read from one carries over to the next; declared
        // before the object, it also outlives it.
        local_model model;
        srl_bin reader(model, _registry);
        std::istringstream in(record);
        internalized_instance object;
        reader.internalize_object(in, object);
        fields_collector collector;
        object.output(collector);
        return std::move(collector.fields);
    }

private:
    // Declared before _registry and so destroyed after it, as the registry's serializers are made
    // from these descriptions.
    std::vector<std::unique_ptr<type_desc_set>> _sets;
    srl_bin_reg _registry;
    std::map<srl_id, const cls_class_base*> _classes;
};

std::map<std::string, obj_id> entries(const record_fields& f, const std::string& member)
{
    std::map<std::string, obj_id> out;
    // A member the record lacks gives an empty map, so a definition without "users" reads as one
    // that lists nobody. Of equal keys the first counts, as emplace does not overwrite.
    if (const auto it = f.maps.find(member); it != f.maps.end())
        for (const auto& [key, id] : it->second)
            out.emplace(key, id);
    return out;
}

template <class KEY>
std::map<KEY, obj_id> keyed(const std::map<std::string, obj_id>& by_text)
{
    std::map<KEY, obj_id> out;
    for (const auto& [text, id] : by_text)
        out.emplace(KEY(text), id);
    return out;
}

std::set<obj_id> referred(const record_fields& f, const std::string& member)
{
    const auto it = f.references.find(member);
    return it == f.references.end() ? std::set<obj_id>() : it->second;
}

std::string text(const record_fields& f, const std::string& member)
{
    const auto it = f.texts.find(member);
    return it == f.texts.end() ? std::string() : it->second;
}

// What a login asks of the record (DBUser::authenticate): a password, and
// not the server's internal user.
bool logs_in(const std::string& password, const std::string& user)
{
    return !password.empty() && user != DBUser::internal_database_user.text();
}

} // namespace

view view_of(const ServerDefinition& def, const obj_id& definition)
{
    view v;
    v.definition = definition;
    v.users = ids_of(def.users);
    v.groups = ids_of(def.groups);
    v.databases = ids_of(def.models);
    // A reference with no object behind it leaves the user listed but without groups or login, so
    // it does not count as an administrator.
    for (const auto& [name, r] : def.users)
        if (const DBUser* user = r.ptr_t()) {
            v.user_groups[r.object_id()] = ids_of(user->groups());
            if (logs_in(user->password().text(), user->id().text()))
                v.can_log_in.insert(r.object_id());
        }
    for (const auto& [name, r] : def.models)
        if (const ServerDefinition::DatabaseDefinition* db = r.ptr_t()) {
            v.database_groups[r.object_id()] = ids_of(db->groups());
            v.database_paths[r.object_id()] = db->path();
        }
    return v;
}

view after_records(const view& before, const std::string& records, std::uint64_t count,
                   const srl_bin_reg* database_registry)
{
    // A full copy, so that whatever the records do not mention keeps its state and the caller can
    // still compare with before.
    view after = before;
    catalogue_reader reader;
    std::istringstream in(records);
    local_model model;
    // The first of two readings: it finds where each record ends, its id and its serializer. The
    // object it makes is destroyed at once; the fields come from catalogue_reader.
    srl_bin scanner(model);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::istream::pos_type start = in.tellg();
        srl_obj_ref holder;
        object_meta meta;
        // A record that does not read is the store's to refuse.
        if (!scanner.read_serialized_object(in, holder, meta))
            break;
        holder.destroy();
        const std::istream::pos_type end = in.tellg();
        const cls_class_base* cls = reader.class_of(meta.serializer_id());
        if (!cls) {
            // Without a registry, or when it does not know the id either, the record is passed
            // over like one of any other class.
            const srl_bin_node_class* stored =
                database_registry ? database_registry->get_srl_no_reconnect(meta.serializer_id()) : nullptr;
            if (stored && is_catalogue_class(stored->class_id()))
                throw std::runtime_error(
                    fmt::format("The catalogue record {} is of a version of {} this server cannot read: the change "
                                "is refused",
                                static_cast<std::string>(meta.id()), stored->class_id().text()));
            continue;
        }
        // Cuts out just this record: if the first takes 120 bytes and the second 80, the second is
        // substr(120, 80).
        const record_fields f = reader.read(records.substr(std::size_t(start), std::size_t(end - start)));
        if (cls == &ServerDefinition::kmv_class) {
            // Another object of the class is no catalogue.
            if (meta.id() != after.definition)
                continue;
            // The record holds whole lists, so they replace the old ones: an entry missing here is
            // dropped, and a renamed one has its old id under the new name.
            after.users = keyed<user_id>(entries(f, "users"));
            after.groups = keyed<group_id>(entries(f, "groups"));
            after.databases = keyed<database_name>(entries(f, "models"));
        } else if (cls == &DBUser::kmv_class) {
            // These texts must match the member names in the class's description: a name not found
            // there reads as an empty set, and the user would seem to have left every group.
            after.user_groups[meta.id()] = referred(f, "_groups");
            // The copy may already hold this user as able to log in, so a record with an empty
            // password has to take the entry out again.
            if (logs_in(text(f, "_password"), text(f, "_userid")))
                after.can_log_in.insert(meta.id());
            else
                after.can_log_in.erase(meta.id());
        } else {
            after.database_groups[meta.id()] = referred(f, "_groups");
            // A record without the member leaves the known path alone. The path of a new database
            // lands in after only, which is how check tells that the server did not make it.
            if (const auto path = f.texts.find("_path"); path != f.texts.end())
                after.database_paths[meta.id()] = path->second;
        }
    }
    return after;
}

void check(const view& before, const view& after)
{
    const user_id root = DatabaseServer::_server_root_uid;
    // The map is keyed by name, so a rename looks the same as a drop.
    if (before.users.contains(root) && !after.users.contains(root))
        throw std::runtime_error("The user 'root' cannot be dropped or renamed: treld sets its password when "
                                 "nobody else can administer the server");
    // Also kept for the last message below, which names the groups from before because after may
    // no longer list them.
    const std::set<obj_id> admins = administering(before);
    if (!admins.empty() && administering(after).empty()) {
        // Said by what the change does: each rule in its own words.
        if (!after.databases.contains(database_name::server))
            throw std::runtime_error("The database \"trel::server\" is the server's own: it cannot be dropped or "
                                     "renamed, or nobody could administer the server");
        std::set<obj_id> kept_out;
        // Asked without the login condition, to tell a lost password from a lost group. If user
        // 0x12 keeps group 0x11 but has no password now, it is still in this set and the password
        // message is given; if the database gave up 0x11, the set is empty and the group message
        // follows.
        const std::set<obj_id> still_reach = reaching(after, false).users;
        for (const obj_id& user : reaching(before, true).users)
            if (still_reach.contains(user))
                kept_out.insert(user);
        if (!kept_out.empty())
            throw std::runtime_error(fmt::format(
                "The user {} is the last who can log in to \"trel::server\": it must keep a password it can log "
                "in with, or nobody could administer the server",
                user_names(before, kept_out)));
        throw std::runtime_error(fmt::format(
            "The group {} is the last that gives a user access to \"trel::server\": it cannot be dropped, emptied or "
            "taken from that database, or nobody could administer the server",
            group_names(before, admins)));
    }
    for (const auto& [name, id] : after.databases) {
        const auto was = before.database_paths.find(id);
        if (was == before.database_paths.end()) {
            // With no path known for the id, the entry passes only if before had the same id under
            // the same name, as for a database whose object view_of did not find. A new name with
            // id 0x20 is refused.
            if (!before.databases.contains(name) || before.databases.at(name) != id)
                throw std::runtime_error(
                    fmt::format("Database '{}' is not one the server made: databases are made with \"create database\"",
                                name.text()));
            continue;
        }
        // Found by id, so a renamed database passes while its path stays. Paths are compared as
        // plain text: "./a" in place of "a" is a change.
        const auto now = after.database_paths.find(id);
        if (now != after.database_paths.end() && now->second != was->second)
            throw std::runtime_error(fmt::format("The directory of database '{}' is the server's to choose; it stays "
                                                 "'{}'",
                                                 name.text(), was->second));
    }
}

} // namespace trel::catalogue_guard
