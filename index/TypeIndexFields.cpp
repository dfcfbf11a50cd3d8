// The field indices of a type index: finding one by name, creating one for a
// field, erasing and rebuilding one, and the description a listing shows.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "catalogue/index_options.h"
#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "error/server_exceptions.h"
#include "rfx/descriptors/cls_reg.h"
#include "index/FIxMember.h"
#include "index/FieldIndex.h"
#include "index/IndexHost.h"
#include "index/IndexLocks.h"
#include "index/TypeIndex.h"
#include "server/types/DBSession.h"
#include "srl/bin/nodes/srl_bin_node_class.h"

namespace trel {

namespace {

void fields_trace(const DBSession& session, const std::string& text)
{
    if (Log::trace.active())
        Log::trace(LogEntrySession(typeid(TypeIndex), &session, text));
}

void fields_error(const DBSession& session, const std::string& text)
{
    if (Log::error.active())
        Log::error(LogEntrySession(typeid(TypeIndex), &session, text));
}

// The size of a file, or the file system's error for it.
void file_figures(const std::string& path, std::uint64_t& size, std::uint64_t& code, std::string& message)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        size = std::uint64_t(st.st_size);
    } else {
        code = std::uint64_t(errno);
        message = std::strerror(errno);
    }
}

// The field indices whose path ends with the name (at a separator), each
// once.
std::vector<FieldIndex*> indices_ending(const TypeIndex::field_map& indices, const field_name& name)
{
    std::vector<FieldIndex*> found;
    for (const auto& [key, fi] : indices)
        if (fix_ends_path(fi->fieldname(), name) && std::find(found.begin(), found.end(), fi) == found.end())
            found.push_back(fi);
    return found;
}

// What the name reaches in the first of the serializers that knows it; a
// name of the class's own path ("app::rec::bid") reaches the members of its
// bases too ("app::rec::app::base_rec::bid"). The path of a member whose
// values an index holds is made the key its index has in the class's type
// index (from the class's qualifier on); none when it lies outside the
// class. Raises exception_ambiguous_fieldname for a name of several
// members.
fix_member resolve_field(const cls_id& cls, const std::vector<const srl_bin_node_class*>& serializers,
                         const field_name& name)
{
    fix_member member;
    for (const field_name& each : {name, name.tail(cls)}) {
        if (each.empty())
            continue;
        for (const srl_bin_node_class* s : serializers) {
            member = fix_resolve_member(*s, each);
            if (member.what != fix_member::found::none)
                break;
        }
        if (member.what != fix_member::found::none)
            break;
    }
    if (member.what == fix_member::found::values) {
        while (!member.path.has_class_qualifer(cls)) {
            member.path = member.path.tail();
            if (member.path.empty())
                return fix_member();
        }
    }
    return member;
}

} // namespace

FieldIndex* TypeIndex::field_index(const field_name& name) const
{
    if (const auto it = _field_indices.find(name); it != _field_indices.end())
        return it->second;
    // The name is resolved as creating an index resolves it: the answer is
    // the index of that member, never one of another member that a short
    // name also ends (inner.x for x) nor one of a member within it (door.width
    // for door, owner._id for owner).
    if (!_srl_nodes.empty()) {
        const fix_member member = resolve_field(
            _cls_id, std::vector<const srl_bin_node_class*>(_srl_nodes.begin(), _srl_nodes.end()), name);
        if (member.what != fix_member::found::values)
            return nullptr;
        const auto it = _field_indices.find(member.path);
        return it == _field_indices.end() ? nullptr : it->second;
    }
    // No stored object tells the members: the keys that end with the name.
    std::vector<FieldIndex*> found = indices_ending(_field_indices, name);
    if (found.empty())
        if (const field_name within = name.tail(_cls_id); !within.empty())
            found = indices_ending(_field_indices, within);
    if (found.size() > 1)
        throw exception_ambiguous_fieldname::from_fieldindex(name.text(), found.begin(), found.end());
    return found.empty() ? nullptr : found.front();
}

void TypeIndex::commit_objects(const std::vector<obj_ref>& objects)
{
    if (objects.empty())
        return;
    // The client sends only objects marked changed: unmarked, a type index
    // already stored would keep its old map of field indices, and an index
    // acknowledged to a client would be gone after a crash.
    for (const obj_ref& o : objects)
        _host->dom().updated(o);
    _host->dom().commit(objects);
}

FieldIndex* TypeIndex::create_field_index(DBSession& session, const field_name& name, const option_set& options)
{
    std::lock_guard catalogue(_host->catalogue_mutex());
    std::vector<obj_ref> commit;
    FieldIndex* fi = nullptr;
    {
        index_read_lock l(*this, *_host, session);
        fi = create_field_index_locked(session, name, options, commit);
    }
    // With the type index unlocked: the commit waits for the upkeep of the
    // transactions before it.
    commit_objects(commit);
    return fi;
}

FieldIndex* TypeIndex::create_field_index(DBSession& session, const cls_base& value_class, const field_name& path,
                                          const option_set& options)
{
    std::lock_guard catalogue(_host->catalogue_mutex());
    std::vector<obj_ref> commit;
    FieldIndex* fi = nullptr;
    {
        index_read_lock l(*this, *_host, session);
        fi = create_field_index_locked(session, value_class, path, options, commit);
    }
    commit_objects(commit);
    return fi;
}

FieldIndex* TypeIndex::create_field_index_locked(DBSession& session, const field_name& name,
                                                 const option_set& options, std::vector<obj_ref>& commit)
{
    const std::string head = fmt::format("create_field_index {}, {}", _cls_id, name.text());
    fields_trace(session, head);
    if (!_srl_nodes.empty())
        return create_field_index_from(session, name, options, commit,
                                       std::vector<const srl_bin_node_class*>(_srl_nodes.begin(), _srl_nodes.end()));
    // A class defined and not stored yet (or whose objects all went): its
    // description tells the field and its type; the index starts empty and
    // upkeep fills it as objects come.
    FieldIndex* made = nullptr;
    if (_host->with_class_serializer(_cls_id, [&](const srl_bin_node_class& s) {
            made = create_field_index_from(session, name, options, commit, {&s});
        }))
        return made;
    fields_trace(session, head + " failed, no serializer or description of the class");
    throw exception_typeindex_init_error("Neither a stored object nor a definition of the class tells its fields",
                                         _cls_id, filepath(filename()));
}

FieldIndex* TypeIndex::create_field_index_from(DBSession& session, const field_name& name, const option_set& options,
                                               std::vector<obj_ref>& commit,
                                               const std::vector<const srl_bin_node_class*>& serializers)
{
    const fix_member member = resolve_field(_cls_id, serializers, name);
    if (member.what == fix_member::found::refused) {
        fields_trace(session, fmt::format("create_field_index {}, {} failed, {}", _cls_id, name.text(), member.refusal));
        throw exception_index_type_not_primitive(_cls_id, name, member.refusal);
    }
    if (member.what == fix_member::found::none) {
        fields_trace(session, fmt::format("create_field_index {}, {} failed, field not found", _cls_id, name.text()));
        throw exception_field_not_member_of_type(_cls_id, name);
    }
    // The index is kept under the member's path as the serializer names it,
    // from the class qualifier of this index's class on.
    const field_name& path = member.path;
    fields_trace(session, fmt::format("create_field_index {}, {}, index type {}", _cls_id, path.text(),
                                      member.value_class->clsid()));
    return create_field_index_locked(session, *member.value_class, path, options, commit);
}

FieldIndex* TypeIndex::create_field_index_locked(DBSession& session, const cls_base& value_class,
                                                 const field_name& path, const option_set& options,
                                                 std::vector<obj_ref>& commit)
{
    if (auto it = _field_indices.find(path); it != _field_indices.end()) {
        fields_trace(session, "create_field_index exist");
        return it->second;
    }
    const bool indexable =
        value_class.is_primitive() || value_class.is_string() || value_class.clsid() == cls_reg::get_cls<obj_id>().clsid();
    // Some primitive and string classes have no key type (wide strings,
    // time points): refused before anything is made.
    if (!indexable || !FieldIndex::supports(value_class)) {
        fields_trace(session,
                     fmt::format("create_field_index failed, index type not primitive {}", value_class.clsid()));
        throw exception_index_type_not_primitive(
            _cls_id, path, "its values are of " + value_class.clsid().text() + ", which queries and indices do not compare");
    }
    fields_trace(session, fmt::format("create_field_index, creating {} {}", value_class.clsid(), path.text()));
    auto fi = std::make_unique<FieldIndex>(this, value_class, path, *_host);
    fields_trace(session, fmt::format("create_field_index, building {} {}", value_class.clsid(), path.text()));
    fi->assign_options(options);
    fi->apply_options();
    try {
        fi->build(session);
        // On the device and recorded as written before it is stored: a
        // start after the commit trusts it.
        fi->pre_commit(*_host);
    } catch (...) {
        // A half-built index is never used: it goes with its file.
        fi->erase_index();
        throw;
    }
    _field_indices.emplace(path, fi.get());
    ++_changes;
    fields_trace(session, fmt::format("create_field_index, building {} {} done", value_class.clsid(), path.text()));
    _modified = true;
    sync_srl_ids();
    commit.push_back(self());
    commit.push_back(obj_ref(&cls_reg::get_cls<FieldIndex>(), fi.get()));
    return fi.release();
}

bool TypeIndex::erase_field_index_locked(DBSession& session, const field_name& path, std::vector<std::string>& files)
{
    auto it = _field_indices.find(path);
    if (it == _field_indices.end()) {
        fields_error(session,
                     fmt::format("erase_field_index erasing failed, index {}::{} not found", _cls_id, path.text()));
        return false;
    }
    fields_trace(session, "erase_field_index erasing " + path.text());
    FieldIndex* fi = it->second;
    _field_indices.erase(it);
    ++_changes;
    files.push_back(fi->drop_set());
    // The database's client knows the stored index object and its options;
    // it must not reach them once destroyed.
    forget_option_values(_host->dom(), *fi);
    _host->dom().forget(obj_ref(FieldIndex::kmv_class, fi));
    delete fi;
    _modified = true;
    return true;
}

void TypeIndex::remove_set_files(const std::vector<std::string>& files) const
{
    for (const std::string& file : files)
        if (!file.empty())
            FieldIndex::remove_set_files(_host->fieldindex_dir(), file);
}

void TypeIndex::erase_field_index(DBSession& session, const field_name& path)
{
    std::lock_guard catalogue(_host->catalogue_mutex());
    bool erased = false;
    std::vector<std::string> files;
    {
        index_read_lock l(*this, *_host, session);
        erased = erase_field_index_locked(session, path, files);
        if (erased)
            sync_srl_ids();
    }
    // The file goes once the index's end is stored: a crash before leaves
    // the stored index with its file, one after leaves a file nothing names
    // (removed when the database next opens).
    if (erased)
        commit_objects({self()});
    remove_set_files(files);
}

FieldIndex* TypeIndex::rebuild_field_index(DBSession& session, const field_name& path)
{
    std::lock_guard catalogue(_host->catalogue_mutex());
    std::vector<obj_ref> commit;
    std::vector<std::string> files;
    FieldIndex* fi = nullptr;
    {
        index_read_lock l(*this, *_host, session);
        const auto it = _field_indices.find(path);
        if (it == _field_indices.end()) {
            fields_error(session,
                         fmt::format("rebuild_field_index erasing failed, index {}::{} not found", _cls_id, path.text()));
            return nullptr;
        }
        // Out of the map while the new one is built under the same key; put
        // back when the build fails.
        FieldIndex* old = it->second;
        _field_indices.erase(it);
        try {
            // Found again through the serializers, with the default options.
            fi = create_field_index_locked(session, path, index_options::default_field_index_options(), commit);
        } catch (...) {
            _field_indices.emplace(path, old);
            throw;
        }
        fields_trace(session, "rebuild_field_index replacing " + path.text());
        files.push_back(old->drop_set());
        forget_option_values(_host->dom(), *old);
        _host->dom().forget(obj_ref(FieldIndex::kmv_class, old));
        delete old;
        _modified = true;
        sync_srl_ids();
    }
    commit_objects(commit);
    remove_set_files(files);
    return fi;
}

std::unique_ptr<type_index> TypeIndex::describe() const
{
    std::shared_lock l(_lock);
    auto d = std::make_unique<type_index>();
    const std::string path = _host ? filepath(_host->typeindex_dir(), filename()).str() : filename();
    const index_status state = status();
    d->describe(_cls_id, path, indextype(), state);
    index_figures f;
    f.object_count = _ids.size();
    std::uint64_t code = 0;
    std::string message;
    file_figures(path, f.file_size, code, message);
    d->figures(f);
    if (code != 0)
        d->filesystem_error(code, message);
    d->options(_options);
    std::set<srl_id> ids = _srl_ids;
    for (const srl_bin_node_class* s : _srl_nodes)
        ids.insert(s->id());
    for (const srl_id& id : ids)
        d->add_srl_id(id);
    for (const auto& [name, fi] : _field_indices) {
        auto fd = std::make_unique<trel::field_index>();
        const FIxSetBase* set = fi->set();
        const std::string fpath =
            set && _host ? filepath(_host->fieldindex_dir(), set->filename()).str() : std::string();
        // While the type index is caught up or rebuilt, so are its field indices.
        fd->describe(fi->fieldtype(), fi->fieldname(), fpath, fi->indextype(),
                     state.code() == index_status::good || state.code() == index_status::failed ? fi->status() : state);
        index_figures ff;
        std::uint64_t fcode = 0;
        std::string fmessage;
        if (set) {
            ff.object_count = set->size();
            ff.block_count = set->block_count();
            ff.block_size = set->block_size();
            ff.block_entry_count = set->block_entry_count();
            ff.cache_capacity = set->cache_capacity();
            ff.cache_used = set->cache_used();
            file_figures(fpath, ff.file_size, fcode, fmessage);
        }
        fd->figures(ff);
        if (fcode != 0)
            fd->filesystem_error(fcode, fmessage);
        fd->options(fi->options());
        d->add_field_index(fd.release());
    }
    return d;
}

} // namespace trel
