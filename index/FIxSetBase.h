#pragma once
// The interface of a field-index set: the (field value, object id) pairs of
// one field index in a B-tree file of their own. The typed sets FIxSet<T>
// implement it for every key type; the field index creates, loads, flushes,
// fills and queries its set through it without knowing the key type.
//
// FIxSetBase is concrete: a set read back from storage under its own class
// id is a plain FIxSetBase, which answers as an empty set that is not good.
//
// No locks: every caller serialises its use of one set, lookups included
// (they move blocks through the set's cache).

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "rfx/descriptors/cls.h"
#include "rfx/field_name.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "index/FIxIterator.h"

namespace trel {

class FieldIndex;
class SequenceTypePriv;
class incompatible_type_for_field_index;
class srl_bin_node;
class srl_bin_node_class;
struct object_tx_details;
struct txinfo;

class FIxSetBase {
public:
    using id_output = std::back_insert_iterator<std::vector<obj_id>>;
    using id_iterator = std::vector<obj_id>::const_iterator;
    // What a bulk load's feeder delivers per object: the start of the mapped
    // data file, the serializer of the version's record, the object's entry,
    // and the version to index (null: the newest).
    struct feed_item {
        feed_item(const char* d, srl_bin_node_class* s, const object_tx_details* e, const txinfo* v = nullptr)
            : data(d), serializer(s), details(e), version(v)
        {
        }
        const char* data;
        srl_bin_node_class* serializer;
        const object_tx_details* details;
        const txinfo* version;
    };
    // Appends at most n items and answers how many; 0 when none is left.
    using feeder = std::function<unsigned long(std::vector<feed_item>& out, unsigned long n)>;

    // Suffix of every set file, after the 16 hexadecimal digits of its file id.
    static inline const std::string fieldindex_file_suffix = ".fix";

    static cls<FIxSetBase> kmv_class; // "trel::FIxSetBase"
    static void kmv_class_init(cls<FIxSetBase>& c);

    FIxSetBase() = default;
    FIxSetBase(const FIxSetBase&) = delete;
    FIxSetBase& operator=(const FIxSetBase&) = delete;
    virtual ~FIxSetBase();

    // Files.
    virtual void create(const directory& dir, const obj_id& file_id);
    virtual void load(const directory& dir);
    virtual void flush();
    virtual void clear();
    virtual bool good() const;
    virtual FieldIndex* field_index() const;

    // Upkeep.
    virtual void insert(const char* data, srl_bin_node_class* serializer, const object_tx_details* details,
                        bool update);
    virtual void bulk_load(const directory& dir, unsigned long count, feeder feed);
    virtual void erase(const object_tx_details* details);
    // Where records of that serializer are read (the data file), so that an
    // erase finds an object's pairs by their keys instead of by a walk of
    // the whole set, also before anything was inserted since the start.
    virtual void know_records(const char* data, srl_bin_node_class* serializer);
    // Takes out every pair of the ids (ascending), whatever their keys: one
    // walk of the whole set.
    virtual void erase_ids(const std::vector<obj_id>& ids);

    // Lookups; ids are appended to out in index order.
    virtual FIxIterator begin() const;
    virtual FIxIterator end() const;
    virtual std::uint64_t size() const;
    virtual std::string filename() const;
    virtual FIxIterator lower_bound(const obj_ref& value) const;
    virtual FIxIterator upper_bound(const obj_ref& value) const;
    virtual void copy_ptr(const FIxIterator& first, const FIxIterator& last, id_output out) const;
    virtual void string_match(const obj_ref& pattern, id_output out) const;
    virtual void in(id_iterator first, id_iterator last, id_output out) const;
    virtual void not_in(id_iterator first, id_iterator last, id_output out) const;
    virtual void set_contains(const SequenceTypePriv& values, id_output out) const;

    // Figures.
    virtual std::uint64_t block_size() const;
    virtual std::uint64_t block_entry_count() const;
    virtual std::uint64_t block_count() const;
    virtual std::uint64_t cache_used() const;
    virtual std::uint64_t cache_capacity() const;
    virtual void cache_capacity(std::uint64_t n);

    // Set once by the owning field index, right after the set was made.
    void field_index(FieldIndex* owner) { _field_index = owner; }

    // The set changed since it was last recorded in the database's own objects.
    bool updated() const { return _updated; }
    void updated(bool on) { _updated = on; }

    // Records a changed set and its field index in the database's own
    // objects: marks the field index, then the set under its own class, as
    // changed in the database's client (db.dom().updated(...)); the commit
    // that follows writes them. A failure leaves the set marked, so the next
    // call tries again.
    template <class Database>
    void pre_commit(Database& db) const {
        mark_updated([&db](const obj_ref& object) { db.dom().updated(object); });
    }
    // The same with the marking step given.
    void mark_updated(const std::function<void(const obj_ref&)>& updated) const;

protected:
    // The path of the indexed field and its class id, from the owner; empty without one.
    const field_name& indexed_field() const;
    const cls_id& indexed_type() const;
    // Raises the refusal again with the indexed class and member named (from
    // the indexed path).
    [[noreturn]] void refuse_named(const incompatible_type_for_field_index& refusal) const;

private:
    // The pointer to the owner is stored with the set; the node map is
    // reflected for the set's serializer id but holds nothing: it would
    // carry pointers to serializer nodes, which are not stored objects. The
    // typed sets keep their field nodes elsewhere.
    FieldIndex* _field_index = nullptr;
    std::map<srl_bin_node_class*, srl_bin_node*> _nodes;
    mutable bool _updated = false;
};

} // namespace trel
