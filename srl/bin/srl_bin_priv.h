#pragma once
// The binary serializer's working state and operations (srl_bin is its
// facade): the serializer registry and object model it works with, the
// serializers of the record parts, the queue of pointers read but not yet
// resolved, the objects read, the old-version objects awaiting conversion
// and the post-read hooks. Every node's write and read receives it.
//
// Writing a graph: the root, then every object reached through raw pointers
// that the model agrees to write, as one library (object_record.h). Reading
// a graph builds the objects, resolves the pointers, runs the post-read
// hooks and the root's post-read walk, telling the model at each step.
//
// Reading outside input (requests before login, commit bodies): the library
// and record headers must agree with each other and with the bytes that
// follow; every read is bounded by what the record declares and by
// max_record_size; the root must be of the expected class or derive from
// it, and every further record of a graph must be named by a pointer read
// before it and be of the class that pointer expects (or derive from it),
// both checked before the object is made. An owning pointer (std::unique_ptr)
// takes the object it names: that must be an object this read made, not the
// one it hands to its caller, named by no other owning pointer and not
// owning the pointer's record in turn. A failed read leaves nothing behind:
// the objects it made are withdrawn from the model and destroyed once each,
// objects the model handed in to be filled are left to the model, the fields
// still to be set are emptied and the pending hooks destroyed.
//
// Nodes read through read(), skip() and read_count() only, so that no
// count or length found in the data can make them allocate or loop beyond
// what the record holds: the record reader sets the read limit to the body's
// length before it reads a body; without that, default_read_limit applies.
//
// One instance serves one thread at a time.

#include <cstdint>
#include <cstring>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/objects/default_object_model.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/object_size.h"
#include "rfx/srl_id.h"
#include "srl/bin/id_table.h"
#include "srl/bin/record_layout.h"
#include "srl/bin/srl_bin_fwd.h"
#include "srl/int_post_hook.h"
#include "srl/read_session.h"

namespace trel {

class cls_pointer_base;
class ext_node_object;
class internalized_instance;
class object_meta;
class version_handler;

class srl_bin_priv {
public:
    // The parts of a record and of a library (object_record.h).
    class object_library_header;
    class object_header_id;
    class object_header;
    class object_referrals;
    class object_footer;
    struct record_head;
    struct object_content;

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
    // The sizes of the record parts: id block, object header, referred
    // ids without ids, footer. The smallest record is 100 bytes.
    static constexpr std::int64_t header_id_size = record_layout::id_block_size;
    static constexpr std::int64_t header_size = record_layout::object_header_size;
    static constexpr std::int64_t referrals_size = record_layout::count_size;
    static constexpr std::int64_t footer_size = record_layout::footer_size;
    static constexpr std::int64_t library_header_size = record_layout::library_header_size;

    // A field in no staged item (see staging()).
    static constexpr std::size_t not_staged = std::size_t(-1);

    // A pointer field read but not yet filled: the id of its target, the
    // class the field points to, and the field; whether it owns its target,
    // the record it belongs to, and the hook whose staged items hold it.
    struct int_queued {
        obj_id id;
        const cls_base* cls;
        void** field;
        bool owning = false;
        obj_id holder;
        std::size_t staged = not_staged;
    };

    // Without a model the serializer uses a default_object_model of its
    // own; without a registry, the process-wide one. Builds (through the
    // registry) the serializers of the record parts and of the serializer
    // nodes, so that serializers can be written like other objects.
    explicit srl_bin_priv(object_model* model = nullptr, srl_bin_reg* reg = nullptr);
    srl_bin_priv(const srl_bin_priv&) = delete;
    srl_bin_priv& operator=(const srl_bin_priv&) = delete;
    // Destroys the hooks not yet run; never the objects read.
    virtual ~srl_bin_priv();

    object_model& model() { return *_model; }
    srl_bin_reg& srl_reg() { return *_reg; }

    bool throw_on_unresolved() const { return _throw_on_unresolved; }
    void throw_on_unresolved(bool on) { _throw_on_unresolved = on; }

    // The largest record a reader accepts, in bytes.
    std::int64_t max_record_size() const { return _max_record_size; }
    void max_record_size(std::int64_t bytes) { _max_record_size = bytes; }

    // Reading bytes. Each raises exception_read_failed when the bytes would
    // run past the read limit or the stream cannot deliver them; the limit
    // goes down by what was read.
    void read_limit(std::int64_t bytes) { _read_limit = bytes < 0 ? 0 : bytes; }
    std::int64_t read_limit() const { return _read_limit; }
    void read(std::istream& is, void* to, std::uint64_t n)
    {
        // A record taken from the stream in one piece is read from memory:
        // a record is read in a dozen small pieces, each a call through the
        // stream buffer otherwise.
        if (_staged_end && n <= std::uint64_t(_read_limit) && n <= std::uint64_t(_staged_end - _staged)) {
            if (n != 0)
                std::memcpy(to, _staged, n);
            _staged += n;
            _read_limit -= std::int64_t(n);
            return;
        }
        read_unstaged(is, to, n);
    }
    // The next n bytes of the record in hand where they lie in memory, taken
    // as read would take them; null (nothing taken) when the record was not
    // taken from the stream in one piece.
    const char* read_in_place(std::istream& is, std::uint64_t n)
    {
        if (!_staged_end)
            return nullptr;
        const char* at = _staged;
        if (n <= std::uint64_t(_read_limit) && n <= std::uint64_t(_staged_end - _staged)) {
            _staged += n;
            _read_limit -= std::int64_t(n);
        } else
            read_unstaged(is, nullptr, n);
        return at;
    }
    void skip(std::istream& is, std::uint64_t n);
    // An 8-byte item count, taken as unsigned, of items that each occupy at
    // least min_item_size stored bytes: refused when that many items cannot
    // fit in what the record has left.
    std::uint64_t read_count(std::istream& is, std::uint64_t min_item_size);

    // Libraries and records.

    // The 20-byte library header: "LIB", 0, count, total.
    void write_header(std::ostream& os, object_size count, object_size total);
    // Reads 20 bytes into a header made with "000"; count and total get what
    // was read, whatever it was; true when the id is "LIB". Raises nothing:
    // a short stream gives false (and the stream's fail state).
    bool read_header(std::istream& is, object_size& count, object_size& total);
    // Completes a prepared record whose body serializer, object and
    // referred ids are set: the sizes and offsets, the serializer id, and
    // the object's id and version from meta.
    void prep_object_content(object_content& c, const object_meta& meta, object_size body_size) const;
    // Prepares the record of a live object (its concrete class and address)
    // under meta: body serializer, body size, the objects its pointers
    // reach (each once, in the body's order) and their ids, ascending and
    // each once, as the record lists them.
    void pre_ext(object_content& c, const obj_ref& object, const object_meta& meta);
    // The same with the serializer of the object's class in hand.
    void pre_ext(object_content& c, const obj_ref& object, const object_meta& meta, const srl_bin_node_class& srl);
    // Prepares the record of a run-time instance under its id and version;
    // its pointers' ids, ascending and each once, are the referred ids.
    void pre_ext(object_content& c, const internalized_instance& instance);
    // Writes a prepared record: id block, header, referred ids, body, footer.
    void write(std::ostream& os, const object_content& c);
    // Reads a record's id block and object header and checks them against
    // each other: exception_no_object_library when the id is not "KMV",
    // exception_read_failed when the sizes and offsets do not describe one
    // record of at most max_record_size bytes (header size 68, referred ids
    // at 88, body at 96 + 8n, footer at the body's end and 4 bytes before
    // the record's end). The stream then stands at the referred-id count.
    void read_record_head(std::istream& is, record_head& head);

    // Writing objects.

    // One library: obj (of class cls or derived from it) first, then every
    // object it reaches through raw pointers that the model writes, each
    // once, in the order they are taken: lowest object id first among those
    // found so far (found in the same id, the one found first). The same
    // objects under the same ids give the same bytes wherever they lie in
    // memory. Objects reached only through smart references are not
    // written.
    void externalize_graph(std::ostream& os, const cls_base& cls, const void* obj);
    bool externalize_alone(std::ostream& os, const cls_base& cls, const void* obj, const obj_id& id);
    // One record, no library header, under the meta the model gives (none:
    // nothing is written); the objects obj points to are not written.
    void externalize_object(std::ostream& os, const cls_base& cls, const void* obj);
    // One record of the object under meta's id and version; the model is
    // not asked.
    void externalize_object(std::ostream& os, const obj_ref& object, const object_meta& meta);
    // One record of a run-time instance under its own id and version.
    void externalize_object(std::ostream& os, const internalized_instance& instance);
    // The pointer descriptor behind cls (null for another kind) and the
    // class it points to; while a graph is written, looked up once per
    // descriptor rather than once per pointer.
    struct pointer_kind {
        const cls_pointer_base* pointer;
        const cls_base* pointed;
    };
    pointer_kind pointer_kind_of(const cls_base* cls);

    // Reading objects.

    // One library written by externalize_graph. *out is the root as the
    // address of its `expected` part, null after a failure.
    void internalize_graph(std::istream& is, const cls_base& expected, void** out);
    bool internalize_message(std::istream& is, const cls_base& expected, void** out);
    // One record into an object as the model decides (out's address null:
    // skipped); meta gets its id, version and size. The pointers it read
    // stay queued until a graph or objects read resolves them or reset().
    // A failure destroys the object this record was read into, when the
    // reader made it.
    void internalize_object(std::istream& is, obj_ref& out, object_meta& meta);
    // One record into a run-time instance of the stored class description.
    void internalize_object(std::istream& is, internalized_instance& instance);
    // Up to count such records, each appended to out, stopping early when
    // the stream is no longer good. After a failure the record that failed
    // is out's last element, left empty.
    void internalize_instances(std::istream& is, std::size_t count, std::vector<internalized_instance>& out);
    // As many bare records as there are ids (the ids are not compared with
    // the records), stopping early when the stream is no longer good; then
    // resolves the pointers and runs the hooks. With cls, every record must
    // be of cls or derive from it; with cls and out, out[i] gets the i-th
    // object as the address of its cls part (null when skipped or not read).
    void internalize_objects(std::istream& is, std::vector<obj_id>::const_iterator ids_begin,
                             std::vector<obj_id>::const_iterator ids_end, const cls_base* cls, void** out);
    // The XML reader's way of reading one object and finishing it later,
    // which the binary format does not offer: each raises the text "not yet
    // implemented" (a const char*) and touches neither the stream nor the
    // read in hand.
    [[noreturn]] void internalize_object(std::istream& is, const cls_base& expected, void** out);
    [[noreturn]] void internalize_object(std::istream& is, const cls_base*& cls, void*& out);
    [[noreturn]] void internalize_end(obj_ref& ref);

    // Pointers read: filled by resolve_int_ptrs once the graph is read, or
    // at once when the target was read before in the same read (what
    // resolve_int_ptrs would find for it cannot change any more: the read
    // refuses a second record of an id). owning: the field owns its target.
    void queue_int_ptr(const obj_id& id, const cls_base& expected, void** field, bool owning = false);
    // cls as a raw-pointer descriptor (null when it is none) and the class
    // it points to. Remembered for the read in hand: finding the pointee
    // takes the class registry's lock and a hash lookup.
    const cls_pointer_base* pointer_cls(const cls_base* cls, const cls_base*& pointed);
    const std::vector<int_queued>& int_queue() const { return _int_queue; }
    void get_int_queue(std::back_insert_iterator<std::vector<std::pair<obj_id, void**>>> out) const;
    // An object read under that id; pointers to the id resolve to it.
    void add_object_read(const obj_id& id, const obj_ref& object);
    // The object read under id; the null reference when none was.
    obj_ref object_read(const obj_id& id) const;
    // Fills every queued field, in queue order, with the object read under
    // its id or else the one the model finds, cast to the field's class (an
    // obj_ref field gets the object as it is). An id found nowhere raises
    // exception_unresolved_pointer, or leaves the field null when
    // throw_on_unresolved is off. The queue stays until the read in hand
    // ends.
    void resolve_int_ptrs();

    void add_int_post_hook(std::unique_ptr<int_post_hook> hook);
    // Items of a set, list or map are read into storage that their hook
    // moves into the container when it runs: the fields read between
    // staging() and add_staging_hook() lie there, and once the hook has run
    // a failed read must not touch them any more.
    struct staging_mark {
        std::size_t queue;
        std::size_t filled;
    };
    staging_mark staging() const { return {_int_queue.size(), _filled.size()}; }
    void add_staging_hook(std::unique_ptr<int_post_hook> hook, const staging_mark& from);
    std::size_t int_post_hook_count() const { return _hooks.size(); }
    // Runs and destroys every hook in registration order, also hooks that
    // running ones add.
    void run_int_post_hooks();

    // Empties the queue and the objects read, destroys the hooks without
    // running them, restores the default read limit and resets the model.
    void reset();

private:
    class conversion_context;
    // A record of an older version of its class: the live object, the
    // stored data read as a run-time object, and the handler that converts.
    struct old_version {
        obj_ref object;
        std::unique_ptr<internalized_instance> instance;
        const version_handler* handler;
    };
    struct made_object {
        obj_ref object;
        bool reported;
    };
    // How far a read had come: what to take back when one record fails.
    struct mark {
        std::size_t queue;
        std::size_t filled;
        std::size_t hooks;
        std::size_t old_versions;
        std::size_t owners;
    };
    // Which records a read accepts.
    enum class admission { any, expected_class, named };

    // The working storage of externalize_graph (srl_bin_priv_write.cpp),
    // kept from one graph to the next so that its buffers keep their room.
    struct graph_writer;
    // The graph writer emptied and in use until the returned guard goes
    // (also by an exception): the lookups it keeps hold for one write only.
    struct graph_write;
    graph_writer& begin_graph_write();
    // The first half of pre_ext for a live object: the targets in the body's
    // order and, beside each, its id (the model asked in that order, so that
    // objects it meets first get their ids in that order). Returns the body
    // size; the referred ids are not yet sorted.
    object_size pre_ext_targets(object_content& c, const obj_ref& object, const srl_bin_node_class& srl);
    // Its part before the model is asked: the body size, and the targets
    // collected (not finished).
    object_size pre_ext_body(object_content& c, const obj_ref& object, const srl_bin_node_class& srl);
    // Ascending, each once: the order a record lists its referred ids in.
    static void sort_referred(std::vector<obj_id>& ids);

    // Reading, step by step.
    void begin_read();
    // One record: headers checked, serializer found, the model asked, the
    // object made (when admitted) and its body read. out: the object (null
    // address when skipped). Raises exception_no_object_library for an id
    // block that is not "KMV".
    // made: the reader made the object (rather than the model handing it in).
    void read_record(std::istream& is, obj_ref& out, object_meta& meta, admission how, const cls_base* expected,
                     bool& made);
    // A record of a graph or list after the first: read, kept as made by
    // this read, and told to the model (also when skipped).
    void read_listed(std::istream& is, obj_ref& out, object_meta& meta, admission how, const cls_base* expected);
    // After read_record_head: the referred ids (into _referred), which
    // must fill their place exactly; then, after the body, the footer.
    void read_referrals(std::istream& is, const object_header& h);
    void read_footer(std::istream& is);
    srl_bin_node_class* find_serializer(const srl_id& id, bool reconnect);
    srl_bin_node_class* find_serializer_in_registry(const srl_id& id, bool reconnect);
    // seen: the entry of the record's id (flags 0 when nothing noted it).
    struct id_entry;
    void admit(const srl_bin_node_class& s, const object_header& h, admission how, const cls_base* expected,
               const id_entry& seen) const;
    // The record's body into instance, laid out by layout (s's).
    void read_internalized_instance(std::istream& is, const srl_bin_node_class& s, const object_header& h,
                                    internalized_instance& instance, const ext_node_object* layout);
    // The layout a record of s is read into (built from the description of
    // s's id when there is none yet).
    ext_node_object* instance_layout(const srl_bin_node_class& s);
    // A page of records mostly shares one serializer: the last one found
    // and its layout are asked first, without the registry's lock and hash.
    struct instance_lookup {
        srl_id id;
        srl_bin_node_class* s = nullptr;
        ext_node_object* layout = nullptr;
    };
    void read_instance_record(std::istream& is, internalized_instance& instance, instance_lookup& last);
    // Reads the body (bounded by its declared length) with f, then skips
    // what f left of it.
    template <class F>
    void read_body(std::istream& is, const object_header& h, F&& f);
    void convert_old_versions();
    // An owning field names the object read under id: e (null when none was)
    // becomes owned by the record holder, or the read is refused.
    void take(const obj_id& id, id_entry* e, const obj_id& holder);
    // The end of a graph or objects read: conversions, pointers, hooks, the
    // root's walk, the model told.
    // Each root's post-read hooks run (and what it holds), in order, once the
    // whole graph is in place.
    void finish_read(const std::vector<obj_ref>& roots);
    // Takes back what a read did after it failed.
    void abandon_read() noexcept;
    void rewind(const mark& m) noexcept;
    mark here() const;

    // read's checks and the stream: the limits, the rest of a staged record
    // (a null destination passes the bytes over), else the stream.
    void read_unstaged(std::istream& is, void* to, std::uint64_t n);
    // After a record's id block: the rest of the record (up to max_staged
    // bytes) is taken from the stream in one piece, and read from there
    // until unstage(). A larger record is read from the stream piece by
    // piece.
    static constexpr std::int64_t max_staged = std::int64_t(1) << 16;
    void stage(std::istream& is, std::int64_t rest);
    // read_record_head, staging the rest of the record when asked.
    void read_record_head(std::istream& is, record_head& head, bool staged);
    void unstage() noexcept { _staged = _staged_end = nullptr; }

    std::int64_t _read_limit = default_read_limit;
    std::int64_t _max_record_size = default_read_limit;
    std::unique_ptr<char[]> _stage;
    std::size_t _stage_size = 0;
    const char* _staged = nullptr;
    const char* _staged_end = nullptr; // null: no record staged
    srl_bin_reg* _reg;
    // Made only for a serializer given no model: a writer made per message
    // with its owner's model should not build a list it never uses.
    std::unique_ptr<default_object_model> _default_model;
    object_model* _model;
    bool _throw_on_unresolved = true;
    // A message of one record without pointers is being read (its objects
    // stay out of the model).
    bool _reading_alone = false;

    // The serializers of the record parts.
    srl_bin_node_class* _srl_header_id = nullptr;
    srl_bin_node_class* _srl_header = nullptr;
    srl_bin_node_class* _srl_referrals = nullptr;
    srl_bin_node_class* _srl_footer = nullptr;

    // Made on first use; shared_ptr, as the type is complete only where
    // graphs are written.
    std::shared_ptr<graph_writer> _graph_writer;

    std::vector<int_queued> _int_queue;
    // The fields queue_int_ptr filled at once: a failed read empties them
    // as it does the queued ones.
    struct filled_field {
        const cls_base* cls;
        void** field;
        obj_id id;
        bool owning;
        std::size_t staged;
    };
    std::vector<filled_field> _filled;
    std::vector<obj_id> _referred; // of the record in hand
    obj_id _holder;                // the id of the record in hand
    owner_links _owners;
    // Remembered during one read (forget_lookups() drops them): the last
    // serializer found, and pointer descriptors with their pointees.
    void forget_lookups();
    srl_id _last_srl_id;
    srl_bin_node_class* _last_srl = nullptr;
    struct pointer_seen {
        const cls_base* cls;
        const cls_pointer_base* pointer;
        const cls_base* pointed;
    };
    std::vector<pointer_seen> _pointers_seen;
    std::vector<old_version> _old_versions;
    int_post_hooks _hooks;

    // Per id: the object read under it (kept until reset), and for the read
    // in hand whether a record of it was read and which classes the pointers
    // that named it expect. One table, so that a record or a pointer costs
    // one lookup.
    struct id_entry {
        static constexpr std::uint8_t object = 1;  // cls and ptr hold the object read
        static constexpr std::uint8_t read = 2;    // a record of it was read in this read
        static constexpr std::uint8_t named = 4;   // a pointer named it
        static constexpr std::uint8_t any = 8;     // one naming accepts any class
        static constexpr std::uint8_t more = 16;   // _named_more holds other classes
        static constexpr std::uint8_t made = 32;   // this read made the object
        static constexpr std::uint8_t handed = 64; // the read hands it to its caller
        static constexpr std::uint8_t owned = 128; // an owning pointer took it
        static constexpr std::uint8_t this_read = read | named | any | more | made | handed | owned;
        // The object as an obj_ref's parts: an obj_ref would add its vtable
        // pointer to every slot.
        const cls_base* cls = nullptr;
        void* ptr = nullptr;
        const cls_base* expected = nullptr; // the class the first naming expects
        std::uint8_t flags = 0;
    };
    id_entry& name_id(const obj_id& id, const cls_base* expected);
    // Fills a field that points to objects of class cls with found (null:
    // none) cast to cls; an obj_ref field (cls says so) takes found as it
    // is. unfill empties the field.
    static void fill(const cls_base& cls, void** field, const obj_ref& found);
    static void unfill(const cls_base& cls, void** field) noexcept;
    // Forgets what the read in hand noted per id; the objects read stay.
    void end_read_ids();
    // A finished read leaves that to the next read, which starts with it:
    // the client empties the whole table after each reply, and a page's
    // table of 10^4 entries was otherwise walked once more for nothing.
    void end_finished_read();
    id_table<id_entry> _ids;
    // The entry of the object the last record was read into, valid until
    // _ids changes.
    id_entry* _record_entry = nullptr;
    bool _ids_marked = false; // some entry has flags of this_read
    bool _read_finished = false; // end_read_ids is owed to the next read
    std::vector<made_object> _made;
    // The roots list of the last listed read, kept for the next one: a page
    // of a select lists 10^4 of them.
    std::vector<obj_ref> _spare_roots;
    // The rare further classes an id is expected as, when pointers to it
    // differ in class.
    std::unordered_multimap<obj_id, const cls_base*, obj_id::hash_t> _named_more;
};

} // namespace trel
