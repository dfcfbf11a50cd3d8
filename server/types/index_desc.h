#pragma once
// Descriptions of indices that clients read: the kind of an index, the
// state of an index with the progress of a running job, and the descriptions
// of type indices and their field indices that a listing of a database's
// indices answers with.
//
// Ownership: an indices list deletes its type index descriptions, a type
// index description the field index descriptions of its field indices. The
// links to base classes, subclasses and the owning type index point into the
// same list and own nothing.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/option.h"
#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/field_name.h"
#include "srl/srl_id.h"

namespace trel {

// The kind of an index: 0 undefined, 1 hashmap, 2 btree.
class index_type {
public:
    static cls<index_type> kmv_class; // "trel::index_type"
    static void kmv_class_init(cls<index_type>& c);

    static const index_type undefined;
    static const index_type hashmap;
    static const index_type btree;
    static std::uint32_t value_undefined() { return 0; }
    static std::uint32_t value_hashmap() { return 1; }
    static std::uint32_t value_btree() { return 2; }
    // The names of the three kinds, by value.
    static const char* const name[3];

    index_type() = default;
    explicit index_type(std::uint32_t type) : _type(type) {}

    std::uint32_t value() const { return _type; }
    bool operator==(const index_type& o) const { return _type == o._type; }

    // The kind's name; a value outside the table (read from a newer or a
    // damaged peer) is named "unknown" rather than read past the table.
    operator const char*() const { return _type < 3 ? name[_type] : "unknown"; }
    operator std::string() const { return static_cast<const char*>(*this); }

private:
    std::uint32_t _type = 0;
};

std::ostream& operator<<(std::ostream& os, const index_type& t);

// The state of an index: a code and, while a job runs, how many items it has
// to process and how many it has processed.
class index_status {
public:
    static cls<index_status> _class; // "trel::index_status"
    static void trel_class_init(cls<index_status>& c);

    enum code_t : std::uint16_t {
        uninitialized = 0,
        good = 1,
        failed = 2,
        rebuilding_preprocess = 3,
        rebuilding = 4,
        updating = 5,
    };

    index_status() = default;
    explicit index_status(std::uint16_t code, std::uint64_t total = 0, std::uint64_t done = 0)
        : _code(code), _total_process_count(total), _progress_done(done)
    {
    }

    std::uint16_t code() const { return _code; }
    std::uint64_t total_process_count() const { return _total_process_count; }
    std::uint64_t progress_done() const { return _progress_done; }

    // "good", "failed", "rebuilding (50 of 200 done 25.00%)", "updating
    // (starting)", ...
    std::string message() const;
    // "(" done " of " total " done " percentage with two decimals "%)"; a
    // job with nothing to process shows 0.00%.
    std::string format_progress() const;
    // format_progress, or "(starting)" while both figures are 0 (the job's
    // objects are not counted yet).
    std::string progress_text() const;

private:
    // Declared in the order in which they are reflected.
    std::uint16_t _code = good;
    std::uint64_t _total_process_count = 0;
    std::uint64_t _progress_done = 0;
};

class field_index;

// The figures both kinds of description carry.
struct index_figures {
    std::uint64_t object_count = 0;
    std::uint64_t block_count = 0;
    std::uint64_t block_size = 0;
    std::uint64_t block_entry_count = 0;
    std::uint64_t cache_capacity = 0;
    std::uint64_t cache_used = 0;
    std::uint64_t update_buffer_size = 0;
    std::uint64_t update_buffer_used = 0;
    std::uint64_t file_size = 0;
};

// One type index: its class, file, place among the type indices of base
// classes and subclasses, field indices, figures and options.
class type_index {
public:
    static cls<type_index> kmv_class; // "trel::type_index"
    static void kmv_class_init(cls<type_index>& c);

    using const_type_iterator = std::vector<type_index*>::const_iterator;
    using const_srl_iterator = std::vector<srl_id>::const_iterator;
    using const_field_iterator = std::vector<field_index*>::const_iterator;

    type_index() = default;
    type_index(const type_index&) = delete;
    type_index& operator=(const type_index&) = delete;
    // Deletes the field index descriptions.
    virtual ~type_index();

    cls_id type() const { return _type; }
    index_type ix_type() const { return _index_type; }
    const_type_iterator base_begin() const { return _base_indices.begin(); }
    const_type_iterator base_end() const { return _base_indices.end(); }
    const_type_iterator sub_begin() const { return _sub_indices.begin(); }
    const_type_iterator sub_end() const { return _sub_indices.end(); }
    const_srl_iterator srl_begin() const { return _srl_ids.begin(); }
    const_srl_iterator srl_end() const { return _srl_ids.end(); }
    const_field_iterator mbr_begin() const { return _mbr_indices.begin(); }
    const_field_iterator mbr_end() const { return _mbr_indices.end(); }
    std::uint64_t object_count() const { return _object_count; }
    index_status status() const { return _status; }
    std::uint64_t block_count() const { return _block_count; }
    std::uint64_t block_size() const { return _block_size; }
    std::uint64_t block_entry_count() const { return _block_entry_count; }
    std::uint64_t cache_capacity() const { return _cache_capacity; }
    std::uint64_t cache_used() const { return _cache_used; }
    std::uint64_t update_buffer_size() const { return _update_buffer_size; }
    std::uint64_t update_buffer_used() const { return _update_buffer_used; }
    const std::string& file_path() const { return _file_path; }
    std::uint64_t file_size() const { return _file_size; }
    std::uint64_t filesystem_error_code() const { return _filesystem_error_code; }
    std::string filesystem_error_message() const { return _filesystem_error_message; }
    const option_set& options() const { return _options; }

    // Filling a description.
    void describe(const cls_id& type, const std::string& file_path, index_type kind, const index_status& status);
    void figures(const index_figures& f);
    void filesystem_error(std::uint64_t code, const std::string& message);
    void options(const option_set& options) { _options = options; }
    void add_srl_id(const srl_id& id) { _srl_ids.push_back(id); }
    // Links this description and the one of a base class's type index, both ways.
    void add_base(type_index* base);
    // Takes the field index description and becomes its owner.
    void add_field_index(field_index* f);

private:
    // Declared in the order in which they are reflected.
    cls_id _type;
    std::string _file_path;
    std::vector<type_index*> _base_indices;
    std::vector<type_index*> _sub_indices;
    std::vector<srl_id> _srl_ids;
    std::vector<field_index*> _mbr_indices;
    index_type _index_type;
    index_status _status;
    std::uint64_t _object_count = 0;
    std::uint64_t _block_count = 0;
    std::uint64_t _block_size = 0;
    std::uint64_t _block_entry_count = 0;
    std::uint64_t _cache_capacity = 0;
    std::uint64_t _cache_used = 0;
    std::uint64_t _update_buffer_size = 0;
    std::uint64_t _update_buffer_used = 0;
    std::uint64_t _file_size = 0;
    std::uint64_t _filesystem_error_code = 0;
    std::string _filesystem_error_message;
    option_set _options;
};

// One field index of a type index.
class field_index {
public:
    static cls<field_index> kmv_class; // "trel::field_index"
    static void kmv_class_init(cls<field_index>& c);

    field_index() = default;
    field_index(const field_index&) = delete;
    field_index& operator=(const field_index&) = delete;
    virtual ~field_index();

    type_index* owner() const { return _owner_type_index; }
    const cls_id& field_type() const { return _field_clsid; }
    const field_name& name() const { return _field_name; }
    index_type ix_type() const { return _index_type; }
    index_status status() const { return _status; }
    std::uint64_t object_count() const { return _object_count; }
    std::uint64_t block_count() const { return _block_count; }
    std::uint64_t block_size() const { return _block_size; }
    std::uint64_t block_entry_count() const { return _block_entry_count; }
    std::uint64_t cache_capacity() const { return _cache_capacity; }
    std::uint64_t cache_used() const { return _cache_used; }
    std::uint64_t update_buffer_size() const { return _update_buffer_size; }
    std::uint64_t update_buffer_used() const { return _update_buffer_used; }
    const std::string& file_path() const { return _file_path; }
    std::uint64_t file_size() const { return _file_size; }
    std::uint64_t filesystem_error_code() const { return _filesystem_error_code; }
    std::string filesystem_error_message() const { return _filesystem_error_message; }
    const option_set& options() const { return _options; }

    // Filling a description.
    void describe(const cls_id& field_type, const field_name& name, const std::string& file_path, index_type kind,
                  const index_status& status);
    void figures(const index_figures& f);
    void filesystem_error(std::uint64_t code, const std::string& message);
    void options(const option_set& options) { _options = options; }

private:
    friend class type_index;

    // Declared in the order in which they are reflected.
    type_index* _owner_type_index = nullptr;
    cls_id _field_clsid;
    field_name _field_name;
    index_type _index_type;
    index_status _status;
    std::uint64_t _object_count = 0;
    std::uint64_t _block_count = 0;
    std::uint64_t _block_size = 0;
    std::uint64_t _block_entry_count = 0;
    std::uint64_t _cache_capacity = 0;
    std::uint64_t _cache_used = 0;
    std::uint64_t _update_buffer_size = 0;
    std::uint64_t _update_buffer_used = 0;
    std::string _file_path;
    std::uint64_t _file_size = 0;
    std::uint64_t _filesystem_error_code = 0;
    std::string _filesystem_error_message;
    option_set _options;
};

// The type index descriptions of a listing.
class indices {
public:
    static cls<indices> kmv_class; // "trel::indices"
    static void kmv_class_init(cls<indices>& c);

    using const_iterator = std::vector<type_index*>::const_iterator;

    indices() = default;
    indices(const indices&) = delete;
    indices& operator=(const indices&) = delete;
    // Deletes the type index descriptions.
    virtual ~indices();

    const_iterator begin() const { return _indices.begin(); }
    const_iterator end() const { return _indices.end(); }

    // Takes the description.
    void add(type_index* t) { _indices.push_back(t); }

private:
    std::vector<type_index*> _indices;
};

} // namespace trel
