#pragma once
// Descriptions of indices that clients read: the kind of an index and the
// state of an index with the progress of a running job.

#include <cstdint>
#include <ostream>
#include <string>

#include "rfx/cls.h"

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

    // "good", "failed", "rebuilding (50 of 200 done 25.00%)", ...
    std::string message() const;
    // "(" done " of " total " done " percentage with two decimals "%)"; a
    // job with nothing to process shows 0.00%.
    std::string format_progress() const;

private:
    // Declared in the order in which they are reflected.
    std::uint16_t _code = good;
    std::uint64_t _total_process_count = 0;
    std::uint64_t _progress_done = 0;
};

} // namespace trel
