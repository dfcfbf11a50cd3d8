#include "index/FieldIndex.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/server_exceptions.h"
#include "rfx/descriptors/cls_pointer.h"
#include "rfx/descriptors/cls_reg.h"
#include "index/FIxSetFactory.h"
#include "index/FIxSetOptions.h"
#include "index/IndexHost.h"
#include "index/TypeIndex.h"
#include "store/object_tx_details.h"
#include "server/types/DBSession.h"

namespace trel {

cls<FieldIndex> FieldIndex::kmv_class{"trel::FieldIndex"};

void FieldIndex::kmv_class_init(cls<FieldIndex>& c)
{
    c.base<DBItemBase>();
    c.member(&FieldIndex::_owner_class_index, "_owner_class_index");
    c.member(&FieldIndex::_field_clsid, "_field_clsid");
    c.member(&FieldIndex::_field_name, "_field_name");
    c.member(&FieldIndex::_index_vector, "_index_vector");
}

FieldIndex::FieldIndex() = default;

FieldIndex::FieldIndex(const cls_id& field_type, const field_name& name) : _field_clsid(field_type), _field_name(name)
{
}

FieldIndex::FieldIndex(TypeIndex* owner, const cls_base& field_class, const field_name& name, IndexHost& host)
    : _owner_class_index(owner), _field_clsid(field_class.clsid()), _field_name(name), _field_class(&field_class),
      _host(&host)
{
    _index_vector = new_set();
}

FieldIndex::~FieldIndex() { delete _index_vector; }

bool FieldIndex::supports(const cls_base& field_class)
{
    std::unique_ptr<FIxSetBase> probe(FIxSetFactory().create(field_class));
    return probe != nullptr;
}

directory FieldIndex::folder() const
{
    if (!_host)
        throw std::logic_error("field index " + _field_name.text() + " has no database");
    return _host->fieldindex_dir();
}

void FieldIndex::forget_set(FIxSetBase* set) const
{
    if (_host)
        _host->dom().forget(obj_ref(&cls_reg::get_cls<FIxSetBase>(), set));
}

FIxSetBase* FieldIndex::new_set()
{
    if (!_host)
        throw std::logic_error("field index " + _field_name.text() + " has no database");
    const cls_id owner = _owner_class_index ? _owner_class_index->clsid() : cls_id();
    if (!_field_class)
        throw exception_index_type_not_primitive(owner, _field_name, _field_clsid.text());
    std::unique_ptr<FIxSetBase> set(FIxSetFactory().create(*_field_class));
    if (!set)
        throw exception_index_type_not_primitive(owner, _field_name, _field_clsid.text());
    set->field_index(this);
    const obj_id id = _host->dom().objectid(obj_ref(&cls_reg::get_cls<FIxSetBase>(), set.get()));
    try {
        set->create(folder(), id);
        set->load(folder());
    } catch (...) {
        // The client lists the set since it named it: a set that goes
        // here (no descriptor for its file, a full disk) must leave that
        // list, or the client reaches freed memory when it next walks it;
        // a file it made is not left behind.
        forget_set(set.get());
        remove_set_files(folder(), set->filename());
        throw;
    }
    return set.release();
}

void FieldIndex::remove_set_files(const directory& dir, const std::string& set_file)
{
    // The set's file, and the run file of a bulk load that failed, by the
    // same 16 hexadecimal digits.
    const std::string stem = set_file.substr(0, set_file.size() - FIxSetBase::fieldindex_file_suffix.size());
    for (const std::string& name : {set_file, stem + ".sort_area"}) {
        const filepath path(dir, name);
        if (!path.exists())
            continue;
        std::error_code ec;
        if (!std::filesystem::remove(path.str(), ec) && ec && Log::error.active())
            Log::error(LogEntry("FieldIndex::erase_index(): Error deleting " + path.str() + ": " + ec.message()));
    }
}

bool FieldIndex::usable() const
{
    return _enabled && good() && _status.code() == index_status::good;
}

bool FieldIndex::takes_upkeep() const
{
    // A set that is not trusted (its file failed a check, or a change of
    // it failed half-way) is rebuilt from the store as a whole: upkeep would
    // only read a file that may be damaged. One that refused a value goes
    // on with the others.
    return _enabled && _index_vector && _index_vector->good();
}

void FieldIndex::insert(srl_bin_node_class* serializer, const object_tx_details* details)
{
    if (!takes_upkeep())
        return;
    const txinfo* newest = details ? details->newest() : nullptr;
    // An object stored before has pairs of its previous version to replace.
    const bool update = newest && newest->location.version.value() != 0;
    _index_vector->insert(_host ? _host->data() : nullptr, serializer, details, update);
}

void FieldIndex::erase(const object_tx_details* details, srl_bin_node_class* serializer)
{
    if (!takes_upkeep())
        return;
    if (serializer && _host)
        _index_vector->know_records(_host->data(), serializer);
    _index_vector->erase(details);
}

void FieldIndex::erase_ids(const std::vector<obj_id>& ids)
{
    if (!takes_upkeep())
        return;
    _index_vector->erase_ids(ids);
}

void FieldIndex::create(const directory& dir, const obj_id& file_id)
{
    if (_enabled && _index_vector)
        _index_vector->create(dir, file_id);
}

void FieldIndex::load(const directory& dir)
{
    if (_enabled && _index_vector)
        _index_vector->load(dir);
}

void FieldIndex::flush()
{
    if (_enabled && _index_vector)
        _index_vector->flush();
}

void FieldIndex::failed()
{
    _status = index_status(index_status::failed);
}

void FieldIndex::clear()
{
    // The new set and file come first, so a failure leaves the index as it was.
    FIxSetBase* fresh = new_set();
    FIxSetBase* old = _index_vector;
    _index_vector = fresh;
    _set_pending = false;
    if (old) {
        const std::string old_file = old->filename();
        forget_set(old);
        delete old;
        if (!old_file.empty())
            remove_set_files(folder(), old_file);
    }
    // An index that a failed re-open disabled takes part again: the rebuild
    // that follows a clear fills it.
    _enabled = true;
    _status = index_status(index_status::good);
    apply_options();
}

void FieldIndex::erase_index()
{
    const std::string file = drop_set();
    if (!file.empty())
        remove_set_files(folder(), file);
}

std::string FieldIndex::drop_set()
{
    if (!_index_vector)
        return std::string();
    const std::string file = _index_vector->filename();
    forget_set(_index_vector);
    delete _index_vector;
    _index_vector = nullptr;
    return file;
}

namespace {

// Objects read per turn of a build: between turns it checks for an interrupt.
constexpr unsigned long build_batch = 4096;

} // namespace

template <class It>
void FieldIndex::fill(FIxSetBase& set, DBSession& session, It cursor, It end, std::size_t count) const
{
    IndexHost& host = *_host;
    const std::uint64_t read = session.read_txid.load();
    FIxSetBase::feeder feed = [&](std::vector<FIxSetBase::feed_item>& out, unsigned long n) -> unsigned long {
        // A build ends when its request is interrupted; the half-built set
        // is then dropped by the caller.
        session.check_cancel_flag();
        std::vector<obj_id> batch;
        const unsigned long most = std::min<unsigned long>(n, build_batch);
        for (; cursor != end && batch.size() < most; ++cursor)
            batch.push_back(*cursor);
        if (batch.empty())
            return 0;
        unsigned long added = 0;
        for (object_tx_details* e : host.read_oi(session, batch)) {
            // The version the session's snapshot sees: a later one may
            // belong to a transaction that is not finished yet.
            const txinfo* v = e->visible(read);
            if (!v || v->location.deleted()) {
                if (Log::error.active())
                    Log::error(LogEntry(fmt::format("FieldIndex {} {}: object {} listed but not stored", _field_clsid,
                                                    _field_name.text(), e->id)));
                continue;
            }
            out.emplace_back(host.data(), host.find_serializer(v->location.srl), e, v);
            ++added;
        }
        return added;
    };
    set.bulk_load(folder(), count, feed);
}

void FieldIndex::build(DBSession& session)
{
    clear();
    const TypeIndex::id_set& ids = _owner_class_index->ids();
    _status = index_status(index_status::rebuilding, ids.size(), 0);
    try {
        fill(*_index_vector, session, ids.begin(), ids.end(), ids.size());
    } catch (...) {
        _status = index_status(index_status::failed);
        throw;
    }
    _status = index_status(index_status::good);
}

FIxSetBase* FieldIndex::build_aside(DBSession& session, const std::vector<obj_id>& ids)
{
    // The database's client names the new set and forgets a failed one
    // under the catalogue mutex; the build itself runs without it.
    FIxSetBase* set = nullptr;
    {
        std::lock_guard catalogue(_host->catalogue_mutex());
        set = new_set();
    }
    try {
        fill(*set, session, ids.begin(), ids.end(), ids.size());
    } catch (...) {
        std::lock_guard catalogue(_host->catalogue_mutex());
        discard_set(set);
        throw;
    }
    return set;
}

void FieldIndex::replace_set(FIxSetBase* set)
{
    FIxSetBase* old = _index_vector;
    _index_vector = set;
    _set_pending = false;
    if (old)
        discard_set(old);
    _enabled = true;
    _status = index_status(index_status::good);
    apply_options();
}

void FieldIndex::discard_set(FIxSetBase* set) const
{
    const std::string file = set->filename();
    forget_set(set);
    delete set;
    if (!file.empty())
        remove_set_files(folder(), file);
}

void FieldIndex::post_internalize(IndexHost& host, bool files)
{
    _host = &host;
    _enabled = false;
    _status = index_status(index_status::uninitialized);
    _set_pending = true;
    try {
        _field_class = &cls_reg::get_cls(_field_clsid);
    } catch (const std::exception&) {
        // Said by load_set, which finds no class to read the set for.
        _field_class = nullptr;
    }
    if (files)
        load_set();
}

void FieldIndex::load_set()
{
    if (!_set_pending)
        return;
    _set_pending = false;
    try {
        _field_class = &cls_reg::get_cls(_field_clsid);
        if (!_index_vector)
            throw std::runtime_error("no set");
        _index_vector->load(folder());
        _enabled = true;
        _status = index_status(_index_vector->good() ? index_status::good : index_status::failed);
        if (_status.code() == index_status::good)
            apply_options();
        if (Log::trace.active())
            Log::trace(LogEntry(fmt::format("FieldIndex{} {}: {} objects", _field_clsid, _field_name.text(),
                                            _index_vector->size())));
    } catch (const std::exception& e) {
        _status = index_status(index_status::failed);
        // The index is rebuilt from the store, as after a crash that left its
        // file behind or without it, whatever the file holds.
        if (Log::warning.active()) {
            const std::string file =
                _index_vector ? filepath(_host->fieldindex_dir(), _index_vector->filename()).str() : "(none)";
            Log::warning(LogEntry(fmt::format("Field index file {} of {} is not used: {}; it is rebuilt from the store",
                                              file, _field_name.text(), *e.what() ? e.what() : "it cannot be read")));
        }
    }
}

void FieldIndex::pre_commit(IndexHost& host) const
{
    // A set that is not trusted is not written back: its owner stores itself
    // as not trusted, and the next start rebuilds the set from the store.
    if (!_index_vector->good())
        return;
    // Written back first: the write-back gives the set the counter it must
    // be stored with, and marks it for the commit that follows.
    _index_vector->flush();
    _index_vector->pre_commit(host);
}

void FieldIndex::apply_options()
{
    if (_index_vector)
        fix_apply_options(*_index_vector, _options);
}

} // namespace trel
