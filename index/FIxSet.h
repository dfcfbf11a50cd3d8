#pragma once
// The field-index set of one key type: the (key, object id) pairs of one
// field index in a B-tree file of their own, ordered by key and then by id.
//
// FIxSet<T> exists for the 18 key types of FIxKeyTypes.h, each reflected
// under its own class id with the members "_file_id" and "_index_tx" after
// those of FIxSetBase. The member definitions are in FIxSet_impl.h and are
// instantiated once per key type inside the server library.
//
// The file: "<16 hex digits of _file_id>.fix". load() opens it and trusts
// it only when it carries the checks (btree.h) with this set's binding (a
// file swapped or copied from another field, class or database carries
// another), its two header words and the transaction counter recorded at the
// last flush (_index_tx) all agree (a file written after the set was last
// recorded is stale), and its blocks match their digests and form one tree.
// Every write is checked; a failed one leaves the set not good and is raised.
//
// Upkeep reads the field's values straight out of the stored record and is
// idempotent: storing an object removes the pairs of its previous version
// (found from that version's record) and any pairs of the same version before
// its pairs go in, so an object stored twice, or replayed, is indexed once.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/unbuffered_file.h"
#include "index/FIxExtract.h"
#include "index/FIxKeyTypes.h"
#include "index/FIxSetBase.h"
#include "btree/btree.h"
#include "srl/srl_id.h"

namespace trel {

// A set of literal values of a query, by element type.
using fix_value_set =
    std::variant<const std::set<bool>*, const std::set<char>*, const std::set<signed char>*,
                 const std::set<unsigned char>*, const std::set<wchar_t>*, const std::set<short>*,
                 const std::set<unsigned short>*, const std::set<int>*, const std::set<unsigned int>*,
                 const std::set<long>*, const std::set<unsigned long>*, const std::set<long long>*,
                 const std::set<unsigned long long>*, const std::set<float>*, const std::set<double>*,
                 const std::set<long double>*, const std::set<std::string>*, const std::set<std::wstring>*,
                 const std::set<obj_id>*>;

// A query's set of literal values by its element type; none for a set of
// another class.
std::optional<fix_value_set> fix_value_set_of(const SequenceTypePriv& values);

// An object as a bulk load takes it: its id and its newest record.
struct fix_object {
    obj_id id;
    fix_record record;
};
// Appends at most n objects and answers how many; 0 when none is left.
using fix_object_feeder = std::function<unsigned long(std::vector<fix_object>& out, unsigned long n)>;

template <class T>
class FIxSet;

// A position in the B-tree of a FIxSet<T>. It keeps the block it stands on
// in the cache while it lives.
template <class T>
class FIxIteratorPriv final : public FIxIteratorPrivBase {
public:
    using tree_type = typename FIxSet<T>::tree_type;
    FIxIteratorPriv(const tree_type* tree, typename tree_type::iterator it) : tree(tree), position(std::move(it)) {}
    FIxIteratorPrivBase* clone() const override { return new FIxIteratorPriv(*this); }

    const tree_type* tree;
    typename tree_type::iterator position;
};

template <class T>
class FIxSet final : public FIxSetBase {
public:
    using key_type = T;
    using entry = std::pair<T, obj_id>;
    static constexpr std::size_t entries_per_block = fix_entries_per_block<T>();
    using tree_type = btree<T, obj_id, cmpkv<T>, cmpk<T>, fix_block_size, entries_per_block, type_traits<T>,
                            type_traits<obj_id>>;

    // Suffix of the bulk load's run file.
    static inline const std::string sort_area_suffix = ".sort_area";
    // Entries sorted in memory before they go to the run file as one run.
    static constexpr std::size_t sort_chunk = 1'000'000;

    static cls<FIxSet> kmv_class;
    static void kmv_class_init(cls<FIxSet>& c);

    FIxSet();
    // Writes back what changed since the last write-back, then closes the file.
    ~FIxSet() override;

    // ---- the file ----
    // Sets the file id and makes the empty file (owner-only, replacing one
    // left under that name). Raises exception_fieldindex_init_error when it
    // cannot.
    void create(const directory& dir, const obj_id& file_id) override;
    void load(const directory& dir) override;
    // Writes back what changed and records the file's new counter, marking
    // the set changed so that the counter is stored with it.
    void flush() override;
    void clear() override;
    bool good() const override { return _good; }
    std::string filename() const override;
    // What the file is bound to: the database, the file id, the indexed
    // field and its value class.
    std::uint64_t binding() const;

    // ---- upkeep ----
    // The object's newest version (its record at data, the start of the
    // mapped data file, read with serializer) goes in; with update, the pairs
    // of the version before it go first, found by the keys of its record.
    void insert(const char* data, srl_bin_node_class* serializer, const object_tx_details* details,
                bool update) override;
    // The pairs of the object's last record (which its deleted version
    // names) go: by their keys once the set has met the record's serializer
    // and the data file, else by a walk of the whole set.
    void erase(const object_tx_details* details) override;
    void know_records(const char* data, srl_bin_node_class* serializer) override;
    void erase_ids(const std::vector<obj_id>& ids) override;
    // bulk_load_records over the objects the feeder delivers.
    void bulk_load(const directory& dir, unsigned long count, feeder feed) override;

    // Puts in the pairs of the object's record `current`. With update, the
    // pairs of its previous version go first: by the keys of `previous`
    // when given, else by a walk of the whole set.
    void insert_record(const obj_id& id, const fix_record& current, const fix_record* previous, bool update);
    // Takes out the object's pairs: by the keys of its last record when
    // given, else by a walk of the whole set.
    void erase_record(const obj_id& id, const fix_record* last);
    // Builds the set, which must be empty, from all objects the feeder
    // delivers (at most count), by an external merge sort through the run
    // file "<file id>.sort_area" in dir and a bottom-up build of the tree.
    void bulk_load_records(const directory& dir, std::uint64_t count, const fix_object_feeder& feed);

    // ---- lookups ----
    FIxIterator begin() const override;
    FIxIterator end() const override;
    std::uint64_t size() const override;
    FIxIterator lower_bound(const obj_ref& value) const override;
    FIxIterator upper_bound(const obj_ref& value) const override;
    void copy_ptr(const FIxIterator& first, const FIxIterator& last, id_output out) const override;
    void string_match(const obj_ref& pattern, id_output out) const override;
    void in(id_iterator first, id_iterator last, id_output out) const override;
    void not_in(id_iterator first, id_iterator last, id_output out) const override;
    // The ids of the entries whose key equals one of the values converted
    // to the key type, grouped by value in the order of the set.
    void set_contains_values(const fix_value_set& values, id_output out) const;
    // The same for a query's set of literal values; a set of any other class
    // than the typed literal sets yields nothing.
    void set_contains(const SequenceTypePriv& values, id_output out) const override;

    // ---- figures ----
    std::uint64_t block_size() const override { return fix_block_size; }
    std::uint64_t block_entry_count() const override { return entries_per_block; }
    std::uint64_t block_count() const override;
    std::uint64_t cache_used() const override;
    std::uint64_t cache_capacity() const override;
    void cache_capacity(std::uint64_t n) override;

    const obj_id& file_id() const { return _file_id; }
    std::uint64_t index_tx() const { return _index_tx; }
    // The tree, once loaded (null before).
    tree_type* tree() const { return _tree.get(); }

private:
    tree_type& require_tree() const;
    const fix_field_node& field_of(const srl_bin_node_class* serializer);
    std::vector<T> keys_of(const fix_record& record);
    void erase_by_walk(const obj_id& id);
    FIxIterator position(typename tree_type::iterator it) const;
    void append_equal(const T& key, id_output& out) const;
    template <class X>
    void contains(const std::set<X>& values, id_output& out) const;

    std::unique_ptr<tree_type> _tree;
    std::unique_ptr<unbuffered_file> _file;
    bool _good = true;
    // Reflected, in this order.
    obj_id _file_id;
    std::uint64_t _index_tx = 0;

    // The field's node per serializer met so far.
    std::unordered_map<const srl_bin_node_class*, fix_field_node> _fields;
    // The serializers met so far by their ids, and the start of the mapped
    // data file last handed in (fixed while the database is open): what
    // reading an earlier version's record takes.
    std::map<srl_id, srl_bin_node_class*> _serializers;
    const char* _data = nullptr;
};

extern template class FIxSet<bool>;
extern template class FIxSet<char>;
extern template class FIxSet<signed char>;
extern template class FIxSet<unsigned char>;
extern template class FIxSet<wchar_t>;
extern template class FIxSet<short>;
extern template class FIxSet<unsigned short>;
extern template class FIxSet<int>;
extern template class FIxSet<unsigned int>;
extern template class FIxSet<long>;
extern template class FIxSet<unsigned long>;
extern template class FIxSet<long long>;
extern template class FIxSet<unsigned long long>;
extern template class FIxSet<float>;
extern template class FIxSet<double>;
extern template class FIxSet<long double>;
extern template class FIxSet<fix_string_key>;
extern template class FIxSet<obj_id>;

} // namespace trel
