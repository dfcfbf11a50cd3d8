// Index listings and acting on indices by name pattern. Patterns come from
// clients: they are compiled, with their size bounded, before any lock is
// taken, a name matches only as a whole, and the matching of one call is
// bounded in time (see FIxPattern.h) as the catalogue stays locked meanwhile.

#include <filesystem>
#include <map>
#include <system_error>

#include "platform/filepath.h"
#include "index/FIxPattern.h"
#include "index/FieldIndex.h"
#include "database/ObjectDB.h"
#include "database/ObjectDB_config.h"
#include "index/TypeIndex.h"
#include "server/types/index_desc.h"

namespace trel {

namespace {

bool matches(fix_match_run& re, const std::string& name) { return re(name); }

// A field index is named by its field's path and, failing that, by the type
// of its values.
bool field_matches(fix_match_run& re, const FieldIndex& f)
{
    return matches(re, f.fieldname().text()) || matches(re, f.fieldtype().text());
}

// The size of the file, or all ones with the error when it cannot be read.
template <class D>
void file_size_of(D& d, index_figures& figures, const std::string& path)
{
    std::error_code ec;
    figures.file_size = std::filesystem::file_size(path, ec);
    d.figures(figures);
    if (ec)
        d.filesystem_error(std::uint64_t(ec.value()), std::system_category().message(ec.value()));
}

// While a type index is caught up or rebuilt after a restart its figures
// are not yet true: its state says so, for its field indices too.
bool held(const index_status& s) { return s.code() != index_status::good && s.code() != index_status::failed; }

std::unique_ptr<type_index> describe(const TypeIndex& t, const directory& dir)
{
    auto d = std::make_unique<type_index>();
    const std::string path = filepath(dir, t.filename()).str();
    d->describe(t.clsid(), path, t.indextype(), t.status());
    index_figures figures;
    figures.object_count = t.ids().size();
    file_size_of(*d, figures, path);
    d->options(t.options());
    return d;
}

field_index* describe(const FieldIndex& f, const index_status& owner, const directory& dir)
{
    auto d = std::make_unique<field_index>();
    const FIxSetBase* set = f.set();
    const std::string path = set ? filepath(dir, set->filename()).str() : std::string();
    d->describe(f.fieldtype(), f.fieldname(), path, f.indextype(), held(owner) ? owner : f.status());
    index_figures figures;
    if (set) {
        figures.object_count = set->size();
        figures.block_count = set->block_count();
        figures.block_size = set->block_size();
        figures.block_entry_count = set->block_entry_count();
        figures.cache_capacity = set->cache_capacity();
        figures.cache_used = set->cache_used();
    }
    file_size_of(*d, figures, path);
    d->options(f.options());
    return d.release();
}

} // namespace

std::unique_ptr<indices> ObjectDB::index_data(const std::string& filter) const
{
    const fix_pattern pattern(filter);
    const fix_match_budget budget;
    fix_match_run re(pattern, nullptr);
    // A listing made while all indices are rebuilt would call half-made
    // ones good: it waits.
    const index_readers readers(*this);
    auto list = std::make_unique<indices>();
    // Descriptions of listed type indices, by class; links join these.
    std::map<cls_id, trel::type_index*> listed;
    std::lock_guard catalogue(_catalogue_mutex);
    std::shared_lock l(_indices_lock);
    if (!_indices)
        return list;
    for (const auto& [cls, t] : _indices->type_indices()) {
        std::shared_lock il(t->lock());
        std::unique_ptr<trel::type_index> d = describe(*t, _dir);
        bool shown = matches(re, cls.text());
        for (const auto& [name, f] : t->field_indices()) {
            if (field_matches(re, *f)) {
                d->add_field_index(describe(*f, t->status(), _dir));
                shown = true;
            }
        }
        if (shown) {
            listed.emplace(cls, d.get());
            list->add(d.release());
        }
    }
    for (const auto& [cls, t] : _indices->type_indices()) {
        auto sub = listed.find(cls);
        if (sub == listed.end())
            continue;
        for (TypeIndex* base : t->parents()) {
            auto b = listed.find(base->clsid());
            if (b != listed.end())
                sub->second->add_base(b->second);
        }
    }
    return list;
}

void ObjectDB::apply_to_type_index(const std::string& pattern, const std::function<void(TypeIndex*)>& fn)
{
    const fix_pattern compiled(pattern);
    const fix_match_budget budget;
    fix_match_run re(compiled, nullptr);
    std::lock_guard catalogue(_catalogue_mutex);
    if (!_indices)
        return;
    for (const auto& [cls, t] : _indices->type_indices())
        if (matches(re, cls.text()))
            fn(t);
}

void ObjectDB::apply_to_field_index(const std::string& pattern, const std::function<void(FieldIndex*)>& fn)
{
    const fix_pattern compiled(pattern);
    const fix_match_budget budget;
    fix_match_run re(compiled, nullptr);
    std::lock_guard catalogue(_catalogue_mutex);
    if (!_indices)
        return;
    for (const auto& [cls, t] : _indices->type_indices())
        for (const auto& [name, f] : t->field_indices())
            if (field_matches(re, *f))
                fn(f);
}

void ObjectDB::apply_to_db_index(const std::string& pattern, const std::function<void(DBItemBase*)>& fn)
{
    const fix_pattern compiled(pattern);
    const fix_match_budget budget;
    fix_match_run re(compiled, nullptr);
    std::lock_guard catalogue(_catalogue_mutex);
    if (!_indices)
        return;
    for (const auto& [cls, t] : _indices->type_indices()) {
        if (matches(re, cls.text()))
            fn(t);
        for (const auto& [name, f] : t->field_indices())
            if (field_matches(re, *f))
                fn(f);
    }
}

std::string ObjectDB::ti2str(const std::pair<const cls_id, TypeIndex*>& entry)
{
    const TypeIndex& t = *entry.second;
    std::shared_lock l(t.lock());
    std::string text = "Type index " + entry.first.text() + ": " + std::to_string(t.ids().size()) + " objects\n";
    for (const auto& [name, f] : t.field_indices()) {
        text += "   Field index " + f->fieldtype().text() + " " + f->fieldname().text();
        if (f->enabled())
            text += ": " + std::to_string(f->set() ? f->set()->size() : 0) + " objects\n";
        else
            text += ": disabled\n";
    }
    return text;
}

} // namespace trel
