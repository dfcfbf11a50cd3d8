// Class definitions and serializer intake: the classes a database learns
// from its clients, kept in its class catalogue and given type indices.

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB.h"
#include "database/ObjectDB_DOMInterface.h"
#include "database/ObjectDB_config.h"
#include "database/local_odb.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "server/types/DBSession.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"
#include "index/TypeIndex.h"
#include "srl/srl_exceptions.h"

namespace trel {

namespace {

void session_trace(DBSession& session, const std::string& text)
{
    if (Log::trace.active())
        Log::trace(LogEntrySession(typeid(ObjectDB), ref<DBSession>(&session), text));
}

// A tree from a peer is served only when it is well formed and does not
// claim the id of another class's form: the objects stored with that id
// would otherwise be read with the wrong layout. (The id itself cannot be
// recomputed here: it is a hash over the layout of the client's compiled
// class, which the server does not have.)
void check_received(const srl_bin_node_class* s, const srl_bin_reg& reg,
                    std::map<srl_id, cls_id>& claimed)
{
    if (!s)
        throw exception_read_failed("a missing serializer in a commit");
    s->check_tree();
    cls_id owner = s->class_id();
    if (const srl_bin_node_class* filed = reg.get_srl_no_reconnect(s->id()))
        owner = filed->class_id();
    auto [it, added] = claimed.emplace(s->id(), owner);
    if (!(it->second == s->class_id()) || !(owner == s->class_id()))
        throw exception_read_failed("serializer id " + static_cast<std::string>(s->id()) + " of class " +
                                    s->class_id().text() + " is the id of class " + owner.text());
}

} // namespace

std::set<const srl_bin_node_class*> ObjectDB::recv_srl(DBSession& session,
                                                        std::vector<srl_bin_node_class*>::const_iterator first,
                                                        std::vector<srl_bin_node_class*>::const_iterator last)
{
    std::set<const srl_bin_node_class*> taken;
    if (first == last)
        return taken;
    std::lock_guard catalogue(_catalogue_mutex);
    if (!_object_types)
        return taken;
    srl_bin_reg& reg = _object_types->srl_reg();
    // Every tree is checked before any is registered: a refused intake
    // leaves the registry and the stored catalogue as they were.
    std::map<srl_id, cls_id> claimed;
    for (auto it = first; it != last; ++it)
        check_received(*it, reg, claimed);
    for (auto it = first; it != last; ++it) {
        srl_bin_node_class* s = *it;
        session_trace(session, "Adding serializer " + static_cast<std::string>(s->id()));
        if (reg.add(s))
            taken.insert(s);
        // Made before the request's objects are stored: upkeep finds the
        // type index of every class whose serializer it finds.
        if (!type_index(s->class_id())) {
            session_trace(session, "Creating index for " + s->class_id().text());
            create_type_index(s->class_id());
        }
    }
    local_odb& dom = *_dom_interface->dom();
    dom.updated(obj_ref(&ObjectTypes::kmv_class, _object_types));
    dom.updated(obj_ref(&Indices::kmv_class, _indices));
    // Stored as lagging while a catch-up or a rebuild is not done: a crash
    // then indexes again what they had not.
    _indices->pre_externalize(*this, index_state_at());
    // The catalogue and its new type indices are stored with the
    // serializers: after a crash the registry never knows a class whose
    // type index the stored catalogue lacks.
    dom.commit(std::vector<obj_ref>{obj_ref(&ObjectTypes::kmv_class, _object_types),
                                    obj_ref(&Indices::kmv_class, _indices)});
    session_trace(session, "Index and serializers committed ");
    _indices->post_externalize();
    session_trace(session, "Index post externalize");
    return taken;
}

TypeIndex* ObjectDB::define_class(const srl_id& srl, const cls_id& cls, const type_desc_set& set)
{
    // A session of the database's own for the reads of a rebuild.
    DBSession session;
    alloc_session(session);
    struct leave {
        ObjectDB& db;
        DBSession& session;
        ~leave() { db.free_session(session); }
    } left{*this, session};
    return define_class(session, srl, cls, set);
}

TypeIndex* ObjectDB::define_class(DBSession& session, const srl_id& srl, const cls_id& cls, const type_desc_set& set)
{
    if (Log::info.active())
        Log::info(LogEntry("Defining class " + cls.text()));
    TypeIndex* index = nullptr;
    std::vector<TypeIndex*> refill;
    {
        std::lock_guard catalogue(_catalogue_mutex);
        // Every client records the classes of its commits once per
        // connection: a version recorded with these very descriptions
        // changes nothing and is not stored again.
        if (index = type_index(cls); index && recorded_as(srl, cls, set))
            return index;
        // add_desc refuses a set that does not describe the class before it
        // changes anything.
        _object_types->add_desc(*this, srl, cls, set);
        const type_desc_class* desc = set.find_class(cls);
        index = define_class(desc);
        refill = link_class_graph();
        _dom_interface->dom()->commit_all();
    }
    // The ancestors that a new link reaches, or that a link gone leaves, take
    // in (or give up) the objects below it before the definition is
    // answered: a selection of a class holds those of its subclasses however
    // the classes were defined and the objects stored. Until that is done
    // they are stored as not trusted, so that a start after a crash
    // rebuilds them.
    if (!refill.empty()) {
        rebuild_type_indices(session, refill, false);
        store_index_state();
    }
    return index;
}

bool ObjectDB::recorded_as(const srl_id& srl, const cls_id& cls, const type_desc_set& set) const
{
    const ClassDescVersions* record = _object_types ? _object_types->find(cls) : nullptr;
    if (!record)
        return false;
    for (const auto& [version, stored] : *record) {
        if (!(version == srl))
            continue;
        for (const auto& [id, desc] : set) {
            const type_desc* held = stored.find(id);
            if (!held || !desc || !held->equals(desc))
                return false;
        }
        // Defining a version again makes it the current one: only the
        // current one is left as it is.
        const type_desc_class* described = stored.find_class(cls);
        return described != nullptr && described == record->current();
    }
    return false;
}

TypeIndex* ObjectDB::define_class(const type_desc_class* desc)
{
    const cls_id cls = desc->id();
    TypeIndex* index = type_index(cls);
    if (!index) {
        if (Log::info.active())
            Log::info(LogEntry("Creating index for " + cls.text()));
        index = create_type_index(cls);
    } else if (Log::trace.active()) {
        Log::trace(LogEntry("Index exists already " + cls.text()));
    }
    for (const auto& [id, record] : _object_types->descriptions())
        if (!record->current())
            throw std::runtime_error("type index in inconsistent state: " + id.text());
    _dom_interface->dom()->updated(obj_ref(&TypeIndex::kmv_class, index));
    return index;
}

namespace {

void add_bases(const type_desc_class& desc, std::set<cls_id>& to)
{
    for (auto base = desc.base_begin(); base != desc.base_end(); ++base)
        to.insert((*base)->type());
}

} // namespace

std::map<cls_id, std::set<cls_id>> ObjectDB::class_bases() const
{
    // A class's own current description names its bases. A base that is
    // only named takes them from the descriptions of it in the sets of the
    // classes derived from it. (A serializer's paths cannot tell a chain of
    // bases in namespaces apart from one base: a class known only from its
    // objects is linked once it is defined.)
    std::map<cls_id, std::set<cls_id>> own, named;
    for (const auto& [id, record] : _object_types->descriptions()) {
        if (const type_desc_class* current = record->current())
            add_bases(*current, own[id]);
        for (const auto& [srl, set] : *record)
            for (const auto& [type, desc] : set)
                if (const auto* c = set.find_class(type))
                    add_bases(*c, named[type]);
    }
    for (auto& [id, bases] : named)
        own.try_emplace(id, std::move(bases));
    return own;
}

std::vector<TypeIndex*> ObjectDB::link_class_graph()
{
    if (is_server_db())
        return {};
    const std::map<cls_id, std::set<cls_id>> bases = class_bases();
    // Every base of a class that has a type index gets one, and so on up.
    std::vector<cls_id> open;
    {
        std::shared_lock l(_indices_lock);
        for (const auto& [cls, index] : _indices->type_indices())
            open.push_back(cls);
    }
    std::set<cls_id> seen(open.begin(), open.end());
    while (!open.empty()) {
        const cls_id cls = open.back();
        open.pop_back();
        const auto known = bases.find(cls);
        if (known == bases.end())
            continue;
        for (const cls_id& base : known->second) {
            if (!seen.insert(base).second)
                continue;
            if (!type_index(base)) {
                if (Log::info.active())
                    Log::info(LogEntry("Creating index for " + base.text() + ", a base of " + cls.text()));
                create_type_index(base);
            }
            open.push_back(base);
        }
    }

    // Upkeep walks the class graph under the shared indices lock: it is
    // changed under the exclusive one.
    std::unique_lock graph(_indices_lock);
    const auto ancestors = [](TypeIndex* t, const auto& parents_of) {
        std::set<TypeIndex*> found;
        std::vector<TypeIndex*> todo{t};
        while (!todo.empty()) {
            TypeIndex* x = todo.back();
            todo.pop_back();
            for (TypeIndex* p : parents_of(x))
                if (found.insert(p).second)
                    todo.push_back(p);
        }
        return found;
    };
    std::map<TypeIndex*, std::set<TypeIndex*>> before;
    for (const auto& [cls, index] : _indices->type_indices())
        before[index] = index->parents();
    std::vector<TypeIndex*> relinked;
    for (const auto& [cls, index] : _indices->type_indices()) {
        const auto known = bases.find(cls);
        if (known == bases.end())
            continue;
        std::set<TypeIndex*> wanted;
        for (const cls_id& base : known->second)
            if (TypeIndex* b = (*_indices)[base]; b && b != index)
                wanted.insert(b);
        if (wanted == index->parents())
            continue;
        index->clear_parents();
        for (TypeIndex* b : wanted)
            index->parent(b);
        relinked.push_back(index);
        _dom_interface->dom()->updated(obj_ref(&TypeIndex::kmv_class, index));
    }
    // The ancestors that gain or lose a relinked index's objects.
    std::set<TypeIndex*> refill;
    for (TypeIndex* index : relinked) {
        {
            std::shared_lock l(index->lock());
            if (index->ids().empty())
                continue;
        }
        const std::set<TypeIndex*> old =
            ancestors(index, [&](TypeIndex* x) -> const std::set<TypeIndex*>& { return before[x]; });
        const std::set<TypeIndex*> now =
            ancestors(index, [](TypeIndex* x) -> const std::set<TypeIndex*>& { return x->parents(); });
        std::set_symmetric_difference(old.begin(), old.end(), now.begin(), now.end(),
                                      std::inserter(refill, refill.end()));
    }
    for (TypeIndex* t : refill) {
        if (Log::info.active())
            Log::info(LogEntry("Type index " + t->clsid().text() +
                               " is rebuilt: the classes linked below it have changed"));
        t->distrust();
        _dom_interface->dom()->updated(obj_ref(&TypeIndex::kmv_class, t));
    }
    return {refill.begin(), refill.end()};
}

} // namespace trel
