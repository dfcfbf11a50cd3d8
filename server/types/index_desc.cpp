/*
 * Builds a description of a database's indices that can be read through reflection: a list of type
 * indices, each with its field indices, and for both their kind, status, figures and last recorded
 * file system error. A type index or field index is filled in by describe, figures and
 * filesystem_error, each of which overwrites its own group of members and leaves the others alone.
 * add_base and add_field_index then link the objects together. Ownership runs one way, from the
 * list to its type indices and from a type index to its field indices, while links between base
 * and sub types own nothing. Status texts are put together on request from a code and two progress
 * counts.
 */
#include "server/types/index_desc.h"

#include <fmt/format.h>

#include "rfx/descriptors/cls_pointer.h"
#include "rfx/descriptors/cls_stdvector.h"

namespace trel {

cls<index_type> index_type::kmv_class{"trel::index_type"};
// Handed its initialiser by address, unlike the other descriptors here, which are given just their
// name.
cls<index_status> index_status::_class{"trel::index_status", &index_status::trel_class_init};

void index_type::kmv_class_init(cls<index_type>& c) { c.member(&index_type::_type, "_type"); }

const index_type index_type::undefined{0};
const index_type index_type::hashmap{1};
const index_type index_type::btree{2};
// In the order of the numbers above, so name[2] is the text of btree. A new kind needs its text at
// the position of its number and a larger array.
const char* const index_type::name[3] = {"undefined", "hashmap", "btree"};

// The cast is needed: streaming t itself would pick this operator again and recurse without end.
std::ostream& operator<<(std::ostream& os, const index_type& t) { return os << static_cast<const char*>(t); }

void index_status::trel_class_init(cls<index_status>& c)
{
    c.member(&index_status::_code, "_code");
    c.member(&index_status::_total_process_count, "_total_process_count");
    c.member(&index_status::_progress_done, "_progress_done");
}

// The three working states carry their progress, so updating with 50 of 200 done reads "updating
// (50 of 200 done 25.00%)". A code outside the listed ones still gets a text instead of failing.
std::string index_status::message() const
{
    switch (_code) {
    case uninitialized:
        return "uninitialized";
    case good:
        return "good";
    case failed:
        return "failed";
    case rebuilding_preprocess:
        return "rebuilding preprocess " + progress_text();
    case rebuilding:
        return "rebuilding " + progress_text();
    case updating:
        return "updating " + progress_text();
    default:
        return "unknown index status";
    }
}

std::string index_status::progress_text() const
{
    // A job whose objects are not counted yet says so, not "0 of 0".
    if (_total_process_count == 0 && _progress_done == 0)
        return "(starting)";
    // Reached as soon as either count is set: 0 of 200 gives "(0 of 200 done 0.00%)".
    return format_progress();
}

std::string index_status::format_progress() const
{
    // Single precision, as the figure has always been computed.
    const float percent =
        _total_process_count == 0 ? 0.0f : 100.0f * float(_progress_done) / float(_total_process_count);
    // With a total of 0 the percentage stays 0 and nothing is divided by it. Nothing caps the
    // figure either, so a done count above the total shows more than 100%.
    return fmt::format("({} of {} done {:.2f}%)", _progress_done, _total_process_count, percent);
}

cls<type_index> type_index::kmv_class{"trel::type_index"};
cls<field_index> field_index::kmv_class{"trel::field_index"};
cls<indices> indices::kmv_class{"trel::indices"};

// The registered members form cycles: a base and its sub type list each other, and a field index
// refers back to its owner. Code that follows them must expect to meet the same object again.
void type_index::kmv_class_init(cls<type_index>& c)
{
    c.member(&type_index::_type, "_type");
    c.member(&type_index::_file_path, "_file_path");
    c.member(&type_index::_base_indices, "_base_indices");
    c.member(&type_index::_sub_indices, "_sub_indices");
    c.member(&type_index::_srl_ids, "_srl_ids");
    c.member(&type_index::_mbr_indices, "_mbr_indices");
    c.member(&type_index::_index_type, "_index_type");
    c.member(&type_index::_status, "_status");
    c.member(&type_index::_object_count, "_object_count");
    c.member(&type_index::_block_count, "_block_count");
    c.member(&type_index::_block_size, "_block_size");
    c.member(&type_index::_block_entry_count, "_block_entry_count");
    c.member(&type_index::_cache_capacity, "_cache_capacity");
    c.member(&type_index::_cache_used, "_cache_used");
    c.member(&type_index::_update_buffer_size, "_update_buffer_size");
    c.member(&type_index::_update_buffer_used, "_update_buffer_used");
    c.member(&type_index::_file_size, "_file_size");
    c.member(&type_index::_filesystem_error_code, "_filesystem_error_code");
    c.member(&type_index::_filesystem_error_message, "_filesystem_error_message");
    c.member(&type_index::_options, "_options");
}

// Deletes the field indices alone. Base and sub indices are neighbours that the indices list
// frees, so deleting them here would free them twice.
type_index::~type_index()
{
    for (field_index* f : _mbr_indices)
        delete f;
}

void type_index::describe(const cls_id& type, const std::string& file_path, index_type kind,
                          const index_status& status)
{
    _type = type;
    _file_path = file_path;
    _index_type = kind;
    _status = status;
}

// Progress counts are not among these figures; they arrive inside the status given to describe.
void type_index::figures(const index_figures& f)
{
    _object_count = f.object_count;
    _block_count = f.block_count;
    _block_size = f.block_size;
    _block_entry_count = f.block_entry_count;
    _cache_capacity = f.cache_capacity;
    _cache_used = f.cache_used;
    _update_buffer_size = f.update_buffer_size;
    _update_buffer_used = f.update_buffer_used;
    _file_size = f.file_size;
}

// The recorded error stays until the next call, since neither describe nor figures clears it.
void type_index::filesystem_error(std::uint64_t code, const std::string& message)
{
    _filesystem_error_code = code;
    _filesystem_error_message = message;
}

// Links both directions in one call, so it is called on the sub type alone and once per base: no
// check is made for an existing entry. The base must not be null.
void type_index::add_base(type_index* base)
{
    _base_indices.push_back(base);
    base->_sub_indices.push_back(this);
}

// Takes ownership: f must come from new and be added to one type index only, because the
// destructor deletes each entry.
void type_index::add_field_index(field_index* f)
{
    f->_owner_type_index = this;
    _mbr_indices.push_back(f);
}

void field_index::kmv_class_init(cls<field_index>& c)
{
    c.member(&field_index::_owner_type_index, "_owner_type_index");
    c.member(&field_index::_field_clsid, "_field_clsid");
    c.member(&field_index::_field_name, "_field_name");
    c.member(&field_index::_index_type, "_index_type");
    c.member(&field_index::_status, "_status");
    c.member(&field_index::_object_count, "_object_count");
    c.member(&field_index::_block_count, "_block_count");
    c.member(&field_index::_block_size, "_block_size");
    c.member(&field_index::_block_entry_count, "_block_entry_count");
    c.member(&field_index::_cache_capacity, "_cache_capacity");
    c.member(&field_index::_cache_used, "_cache_used");
    c.member(&field_index::_update_buffer_size, "_update_buffer_size");
    c.member(&field_index::_update_buffer_used, "_update_buffer_used");
    c.member(&field_index::_file_path, "_file_path");
    c.member(&field_index::_file_size, "_file_size");
    c.member(&field_index::_filesystem_error_code, "_filesystem_error_code");
    c.member(&field_index::_filesystem_error_message, "_filesystem_error_message");
    c.member(&field_index::_options, "_options");
}

// When a type index deletes its field indices it is itself being destroyed, so the link back to
// the owner must not be followed here.
field_index::~field_index() = default;

void field_index::describe(const cls_id& field_type, const field_name& name, const std::string& file_path,
                           index_type kind, const index_status& status)
{
    _field_clsid = field_type;
    _field_name = name;
    _file_path = file_path;
    _index_type = kind;
    _status = status;
}

void field_index::figures(const index_figures& f)
{
    _object_count = f.object_count;
    _block_count = f.block_count;
    _block_size = f.block_size;
    _block_entry_count = f.block_entry_count;
    _cache_capacity = f.cache_capacity;
    _cache_used = f.cache_used;
    _update_buffer_size = f.update_buffer_size;
    _update_buffer_used = f.update_buffer_used;
    _file_size = f.file_size;
}

void field_index::filesystem_error(std::uint64_t code, const std::string& message)
{
    _filesystem_error_code = code;
    _filesystem_error_message = message;
}

void indices::kmv_class_init(cls<indices>& c) { c.member(&indices::_indices, "_indices"); }

// Each type index must come from new and be listed once. Their order does not matter, as the
// destructor of a type index never touches its bases or sub types.
indices::~indices()
{
    for (type_index* t : _indices)
        delete t;
}

} // namespace trel
