#pragma once
// The state of one binary serializer while it reads or writes: the
// serializer registry and object model it works with, the queue of pointers
// read but not yet resolved, the objects read so far, the post-read hooks and
// how many more bytes the record being read may take. Every node's write and
// read receives it.
//
// Nodes read through read(), skip() and read_count() only, so that no
// count or length found in the data can make them allocate or loop beyond
// what the record holds: the record reader sets the read limit to the body's
// length before it reads a body; without that, default_read_limit applies.
//
// One instance serves one thread at a time.

#include <cstdint>
#include <istream>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rfx/cls_fwd.h"
#include "rfx/default_object_model.h"
#include "rfx/obj_id.h"
#include "rfx/obj_ref.h"
#include "srl/int_post_hook.h"
#include "srl/bin/srl_bin_fwd.h"

namespace trel {

class srl_bin_priv {
public:
    // What a read may take when nobody said how long the record is.
    static constexpr std::int64_t default_read_limit = std::int64_t(1) << 30;
    // Items that occupy no stored bytes (a class without leaves) cannot be
    // bounded by the bytes they take: a count of them may be as large as
    // the bytes left, or this when fewer are left.
    static constexpr std::uint64_t min_empty_items = 4096;
    // The most items of min_item_size stored bytes that avail bytes hold.
    static std::uint64_t max_items(std::uint64_t avail, std::uint64_t min_item_size)
    {
        return min_item_size == 0 ? (avail > min_empty_items ? avail : min_empty_items) : avail / min_item_size;
    }

    // A pointer field read but not yet filled: the id of its target, the
    // class the field points to, and the field.
    struct int_queued {
        obj_id id;
        const cls_base* cls;
        void** field;
    };

    // Without a model the serializer uses a default_object_model of its
    // own; without a registry, the process-wide one.
    explicit srl_bin_priv(object_model* model = nullptr, srl_bin_reg* reg = nullptr);
    srl_bin_priv(const srl_bin_priv&) = delete;
    srl_bin_priv& operator=(const srl_bin_priv&) = delete;
    // Destroys the hooks not yet run; never the objects read.
    virtual ~srl_bin_priv();

    object_model& model() { return *_model; }
    srl_bin_reg& srl_reg() { return *_reg; }

    bool throw_on_unresolved() const { return _throw_on_unresolved; }
    void throw_on_unresolved(bool on) { _throw_on_unresolved = on; }

    // Reading bytes. Each raises exception_read_failed when the bytes would
    // run past the read limit or the stream cannot deliver them; the limit
    // goes down by what was read.
    void read_limit(std::int64_t bytes) { _read_limit = bytes < 0 ? 0 : bytes; }
    std::int64_t read_limit() const { return _read_limit; }
    void read(std::istream& is, void* to, std::uint64_t n);
    void skip(std::istream& is, std::uint64_t n);
    // An 8-byte item count, taken as unsigned, of items that each occupy at
    // least min_item_size stored bytes: refused when that many items cannot
    // fit in what the record has left.
    std::uint64_t read_count(std::istream& is, std::uint64_t min_item_size);

    // Pointers read: filled by resolve_int_ptrs once the graph is read.
    void queue_int_ptr(const obj_id& id, const cls_base& expected, void** field);
    const std::vector<int_queued>& int_queue() const { return _int_queue; }
    void get_int_queue(std::back_insert_iterator<std::vector<std::pair<obj_id, void**>>> out) const;
    // An object read under that id; pointers to the id resolve to it.
    void add_object_read(const obj_id& id, const obj_ref& object);
    const std::unordered_map<obj_id, obj_ref, obj_id::hash_t>& objects_read() const { return _objects_read; }
    // Fills every queued field, in queue order, with the object read under
    // its id or else the one the model finds, cast to the field's class (an
    // obj_ref field gets the object as it is). An id found nowhere raises
    // exception_unresolved_pointer, or leaves the field null when
    // throw_on_unresolved is off.
    void resolve_int_ptrs();

    void add_int_post_hook(std::unique_ptr<int_post_hook> hook);
    std::size_t int_post_hook_count() const { return _hooks.size(); }
    // Runs and destroys every hook in registration order, also hooks that
    // running ones add.
    void run_int_post_hooks();

    // Empties the queue and the objects read, destroys the hooks without
    // running them, restores the default read limit and resets the model.
    void reset();

private:
    std::int64_t _read_limit = default_read_limit;
    srl_bin_reg* _reg;
    default_object_model _default_model;
    object_model* _model;
    bool _throw_on_unresolved = true;
    std::vector<int_queued> _int_queue;
    std::unordered_map<obj_id, obj_ref, obj_id::hash_t> _objects_read;
    std::vector<std::unique_ptr<int_post_hook>> _hooks;
};

} // namespace trel
