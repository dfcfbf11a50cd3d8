#pragma once
// The index of one field of one class: it owns the field-index set that
// holds the field's (value, object id) pairs, remembers which class and
// field it indexes, carries an on/off switch and a status, and forwards the
// lookups to its set. It is a stored object of its database: its owner, the
// field's class id and path and the set are stored; the switch, the status,
// the field's class and the database are set again by post_internalize.
//
// What it decides itself: how a set comes into being (factory, file id from
// the database's client, file), how it is built from all objects of the
// owner type index, re-opened after loading, cleared and deleted, and how a
// changed set is recorded before the index state is committed.
//
// No locks of its own: its owner type index's lock covers it (IndexHost.h
// says who takes it). A build runs under an index_read_lock of the owner.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/DBItemBase.h"
#include "platform/directory.h"
#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/field_name.h"
#include "index/FIxSetBase.h"
#include "server/types/index_desc.h"

namespace trel {

class DBSession;
class IndexHost;
class TypeIndex;
class cls_base;
class srl_bin_node_class;
struct object_tx_details;

class FieldIndex : public DBItemBase {
public:
    static cls<FieldIndex> kmv_class; // "trel::FieldIndex"
    static void kmv_class_init(cls<FieldIndex>& c);

    // Empty, for reading a stored field index: no owner, set or database;
    // enabled, status good.
    FieldIndex();
    // A stand-in owner of a set that names the field only (the sets' own tests).
    FieldIndex(const cls_id& field_type, const field_name& name);
    // A new index of the owner's field `name`, whose values are of
    // field_class, with a new empty set and file (named by the id the
    // database's client gives the set) in the field-index directory. Builds
    // nothing. A class no set takes raises exception_index_type_not_primitive.
    FieldIndex(TypeIndex* owner, const cls_base& field_class, const field_name& name, IndexHost& host);
    // Deletes the set.
    ~FieldIndex() override;
    FieldIndex(const FieldIndex&) = delete;
    FieldIndex& operator=(const FieldIndex&) = delete;

    // True when a set can be made for values of the class.
    static bool supports(const cls_base& field_class);

    // Empties the index and fills it from the objects of the owner type
    // index as the session's snapshot shows them (the caller holds an
    // index_read_lock of the owner). A failure leaves the status "failed"
    // and the set not good, and is raised.
    void build(DBSession& session);
    // Upkeep: nothing when disabled, without a set, or with a set that is
    // not trusted (the index is rebuilt from the store).
    void insert(srl_bin_node_class* serializer, const object_tx_details* details);
    // With the serializer of the object's last record when known: its pairs
    // are then found by their keys.
    void erase(const object_tx_details* details, srl_bin_node_class* serializer = nullptr);
    // Every pair of the ids (ascending) goes, whatever version of their
    // objects it came from. Nothing when upkeep would do nothing.
    void erase_ids(const std::vector<obj_id>& ids);
    // A new empty set with a new file replaces the set; the old file is
    // removed. The index is enabled afterwards, status good.
    void clear();
    // Deletes the set's file and the set.
    void erase_index();
    // Deletes the set and answers the name of its file, which stays until
    // the caller removes it (remove_set_files) once the index's end is
    // stored; empty without a set.
    std::string drop_set();
    // Removes a set's file and a run file a failed load left, by file name.
    static void remove_set_files(const directory& dir, const std::string& set_file);
    // After the database was read back: with files, re-opens the set;
    // without, leaves that to load_set (the index is disabled until then).
    // Never raises (a failure gives status "failed" and leaves the index
    // disabled).
    void post_internalize(IndexHost& host, bool files = true);
    // Re-opens the set post_internalize left unread; nothing when there is
    // none to read.
    void load_set();
    // Writes the set back, then records it in the database's client when it
    // changed (its file's counter included); a failed write is raised. A set
    // that is not trusted is left as it is.
    void pre_commit(IndexHost& host) const;
    // Upkeep of this index failed: it no longer answers for its objects.
    void failed();

    // ---- a rebuild made aside, while the index keeps answering ----
    // A new set with a new file, filled from the objects of the ids as the
    // session's snapshot shows them; the index is not touched. The caller
    // owns the set and gives it to replace_set or discard_set (both with
    // the catalogue mutex held, as the database's client is used). A
    // failure (an interrupt included) is raised with the new set and its
    // file gone. Takes the catalogue mutex itself, briefly: the caller
    // holds no lock.
    FIxSetBase* build_aside(DBSession& session, const std::vector<obj_id>& ids);
    // The set becomes the index's; the old set and its file go. Enabled,
    // status good (the caller holds the owner's lock exclusively).
    void replace_set(FIxSetBase* set);
    // A set build_aside made, not used: it and its file go.
    void discard_set(FIxSetBase* set) const;

    // When enabled and with a set: the set's.
    void create(const directory& dir, const obj_id& file_id);
    void load(const directory& dir);
    void flush();

    bool good() const { return _index_vector && _index_vector->good(); }
    bool enabled() const { return _enabled; }
    // Enabled, with a set that is good, status good: lookups answer for its objects.
    bool usable() const;
    index_status status() const { return _status; }
    TypeIndex* type_index() const { return _owner_class_index; }
    // The database the index belongs to; null for a stand-in owner.
    IndexHost* host() const { return _host; }
    // The class id of the indexed field's values.
    const cls_id& fieldtype() const { return _field_clsid; }
    // The class-qualified path under which the owner keeps this index.
    const field_name& fieldname() const { return _field_name; }
    index_type indextype() const { return index_type::btree; }
    // The set; null only after erase_index.
    FIxSetBase* set() const { return _index_vector; }

    // The options act on the set: "cache_size" sizes its block cache.
    void apply_options() override;

    // Forwarded to the set, which must exist.
    std::string filename() const { return _index_vector->filename(); }
    std::uint64_t size() const { return _index_vector->size(); }
    std::uint64_t block_size() const { return _index_vector->block_size(); }
    std::uint64_t block_entry_count() const { return _index_vector->block_entry_count(); }
    std::uint64_t block_count() const { return _index_vector->block_count(); }
    std::uint64_t cache_used() const { return _index_vector->cache_used(); }
    std::uint64_t cache_capacity() const { return _index_vector->cache_capacity(); }
    void cache_capacity(std::uint64_t n) { _index_vector->cache_capacity(n); }

    FIxIterator begin() const { return _index_vector->begin(); }
    FIxIterator end() const { return _index_vector->end(); }
    FIxIterator lower_bound(const obj_ref& value) const { return _index_vector->lower_bound(value); }
    FIxIterator upper_bound(const obj_ref& value) const { return _index_vector->upper_bound(value); }
    void copy_ptr(const FIxIterator& first, const FIxIterator& last, FIxSetBase::id_output out) const
    {
        _index_vector->copy_ptr(first, last, out);
    }
    void string_match(const obj_ref& pattern, FIxSetBase::id_output out) const
    {
        _index_vector->string_match(pattern, out);
    }
    void in(FIxSetBase::id_iterator first, FIxSetBase::id_iterator last, FIxSetBase::id_output out) const
    {
        _index_vector->in(first, last, out);
    }
    void not_in(FIxSetBase::id_iterator first, FIxSetBase::id_iterator last, FIxSetBase::id_output out) const
    {
        _index_vector->not_in(first, last, out);
    }
    void set_contains(const SequenceTypePriv& values, FIxSetBase::id_output out) const
    {
        _index_vector->set_contains(values, out);
    }

private:
    // Enabled, with a set that is trusted: upkeep goes in.
    bool takes_upkeep() const;
    directory folder() const;
    // A new set for the field's class with a new file; the caller owns it.
    FIxSetBase* new_set();
    // The database's client forgets a set about to be destroyed.
    void forget_set(FIxSetBase* set) const;
    // Bulk-loads the set from the objects of the ids [first, last), count
    // of them, as the session's snapshot shows them; stops on an interrupt.
    template <class It>
    void fill(FIxSetBase& set, DBSession& session, It first, It last, std::size_t count) const;

    // Reflected, in this order.
    TypeIndex* _owner_class_index = nullptr;
    cls_id _field_clsid;
    field_name _field_name;
    FIxSetBase* _index_vector = nullptr;

    bool _enabled = true;
    // post_internalize left the set's file to be read (load_set).
    bool _set_pending = false;
    index_status _status{index_status::good};
    const cls_base* _field_class = nullptr;
    IndexHost* _host = nullptr;
};

} // namespace trel
