#pragma once
// The state of one XML serializer: the element handlers, the object model,
// and the queues and tables of the document in hand. See srl_xml.h for the
// document format and the operations.
//
// Reading outside input: the reader makes only objects of the classes
// expected where they stand (the document root: the expected class or a
// class derived from it; every further object: a class that a pointer or
// reference read before it names, by id and class), nests values at most
// max_depth deep, never grows an array beyond the items the document gives
// plus max_index_gap, and ends every malformed or truncated input in an
// exception. An owning pointer (std::unique_ptr) takes the object it names:
// that must be an object this read made, not one it hands to its caller,
// named by no other owning pointer and not owning the pointer's object in
// turn. A failed read leaves nothing behind: the objects it made are
// withdrawn from the model and destroyed once each, and every field it was
// to set is emptied.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rfx/descriptors/cls_base.h"
#include "rfx/objects/default_object_model.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/object_meta.h"
#include "rfx/objects/object_model.h"
#include "srl/bin/id_table.h"
#include "srl/int_post_hook.h"
#include "srl/read_session.h"
#include "srl/xml/chr_cvt_utf8.h"
#include "srl/xml/srl_node.h"
#include "srl/xml/xml_node.h"

namespace trel {

class srl_xml_priv {
public:
    // An object to write: most-derived class and address.
    struct ext_queued {
        const cls_base* cls;
        const void* object;
    };
    // A pointer or object-reference field to set once the document is read,
    // and the object it belongs to.
    struct int_queued {
        obj_id id;
        const cls_base* cls;
        void* field;
        obj_id holder;
    };
    struct object_ref {
        const cls_base* cls;
        void* object;
    };

    static constexpr const char* SRL_XML_ID = "trel::srl_xml";
    static constexpr const char* TYPEID_SEQUENCE = "sequence";
    static constexpr const char* TYPEID_MAP = "map";
    static constexpr std::size_t ATTR_SERIALIZER_IX = 0;
    static constexpr std::size_t ATTR_SERIALIZER_VERSION_IX = 1;
    static constexpr const char* _attributes_srl_xml[] = {srl_node::ATTR_SERIALIZER, srl_node::ATTR_SERIALIZER_VERSION};

    // Values nested deeper than this (a class in a container in a class ...)
    // end a read.
    static constexpr std::size_t max_depth = 256;
    // How far beyond its size plus the items a document gives a vector may
    // be made to grow by item positions.
    static constexpr std::uint64_t max_index_gap = 1024;

    // model null: the process-wide default model.
    explicit srl_xml_priv(object_model* model);
    srl_xml_priv(const srl_xml_priv&) = delete;
    srl_xml_priv& operator=(const srl_xml_priv&) = delete;
    // Destroys the hooks that have not run; no object of the tables.
    virtual ~srl_xml_priv();

    // The model of every serializer built without one.
    static default_object_model& default_model();

    object_model& model() const { return *_model; }
    const chr_cvt& converter() const { return _cvt; }

    // "sequence" for any sequence, "map" for any map, else the class id.
    static std::string xml_type(const cls_base& cls);

    // Documents.
    void externalize_graph(std::ostream& os, const cls_base& cls, const void* obj);
    void externalize_object(std::ostream& os, const cls_base& cls, const void* obj);
    void externalize_object(std::ostream& os, const obj_ref& ref, const object_meta& meta);
    void internalize_graph(std::istream& is, const cls_base& expected, void** out);
    void internalize_object(std::istream& is, const cls_base& expected, void** out);
    void internalize_object(std::istream& is, const cls_base*& cls, void*& obj);
    void internalize_object(std::istream& is, obj_ref& ref, object_meta& meta);
    void internalize_objects(std::istream& is, std::vector<obj_id>::const_iterator ids_begin,
                             std::vector<obj_id>::const_iterator ids_end);
    void internalize_end(obj_ref& ref);
    void reset();

    // Handlers: the first in the list that takes the class; exception_no_externalizer
    // or exception_no_internalizer when none does.
    srl_node& externalizer(const cls_base& cls) const;
    srl_node& internalizer(const cls_id& stored, const cls_base& cls) const;
    // Writes a value with its handler.
    void externalize(std::ostream& os, const cls_base& cls, const void* value);
    // The reading dispatcher: reads a value stored as `stored` into value,
    // of class cls, inside the value `context`.
    void internalize(const cls_base& context, std::istream& is, const external_class_desc& stored, const cls_base& cls,
                     void* value);

    // Keeps `context` on the stack of enclosing values while a value inside
    // it is read; raises when the values nest too deep.
    class context_scope {
    public:
        context_scope(srl_xml_priv& owner, const cls_base& context);
        ~context_scope();
        context_scope(const context_scope&) = delete;
        context_scope& operator=(const context_scope&) = delete;

    private:
        srl_xml_priv& _owner;
    };
    // The innermost enclosing value; null outside any.
    const cls_base* context() const { return _context.empty() ? nullptr : _context.back(); }

    // Writing: an object whose element is to follow; an object written.
    void queue(const obj_ref& concrete);
    void written(const void* object);

    // Reading.

    // A field to set to the object with that id once the document is read.
    // target is the class the object must be or derive from (null: any).
    void pending_pointer(const obj_id& id, const cls_base& field_cls, void* field, const cls_base* target);
    // A reference names that id: an object element of that id and class
    // (or a derived one) may follow.
    void expect(const obj_id& id, const cls_base& target);
    // A target detached from a field, to destroy when the read ends (once,
    // however often it is released).
    void release_target(const cls_base& concrete, void* object);
    void add_hook(std::unique_ptr<int_post_hook> hook);

    // What was handed to the serializer up to a point of the read.
    struct mark {
        std::size_t pending;
        std::size_t hooks;
    };
    mark here() const { return {_pending.size(), _hooks.size()}; }
    // The values read since the mark are going away: forgets their pending
    // fields and destroys their hooks without running them.
    void discard_since(const mark& m) noexcept;
    // Forgets the pending fields read since the mark.
    void forget_pending_since(const mark& m) noexcept;
    // The value read since the mark is a temporary about to be converted and
    // destroyed: forgets its pending fields and completes its containers.
    void settle_since(const mark& m);

    // The items of an array element: one past the largest position they
    // name, and how many there are.
    struct array_extent {
        std::uint64_t end = 0;
        std::uint64_t count = 0;
    };
    // Arrays measured in the read in hand, by the stream and the position
    // where their items begin: measuring an array measures those nested in
    // it on the way, so that a document is measured once whatever its
    // nesting.
    const array_extent* measured(const std::istream& is, std::streamoff items) const;
    void measured(const std::istream& is, std::streamoff items, const array_extent& extent);
    // How far measuring went in the stream: every array whose items begin
    // before it was met, so none is measured again (0 when none was).
    std::streamoff measured_up_to(const std::istream& is) const;
    void measured_up_to(const std::istream& is, std::streamoff end);

    // Whether a field still to be set, or a container a hook is still to
    // complete, lies in the bytes [first, past): storage that must not move.
    bool holds_into(const void* first, const void* past) const;

    // Raises unless an object of class s with that id may be made where the
    // reader stands (and no object of that id was read already).
    void admit(const cls_base& s, const obj_id& id) const;
    // The fields read from here on belong to the object of that id.
    void holder(const obj_id& id) { _holder = id; }
    // An object element was read whole.
    void object_read(const obj_id& id, const cls_base& cls, void* object);

private:
    enum class admission { any, expected_class, referenced };

    struct read_entry {
        const cls_base* cls = nullptr;
        void* object = nullptr;
        // Made by the read in hand (destroyed if it fails); told to the model.
        bool this_read = false;
        bool reported = false;
        // Handed to the caller; taken by an owning pointer.
        bool handed = false;
        bool owned = false;
    };

    void write_object(std::ostream& os, const cls_base& cls, const void* obj, const object_meta& meta);
    void write_queued(std::ostream& os);

    // Starts a read unless one is in hand; tell_model: the model learns of it.
    void begin_read(bool tell_model);
    // Reads one object element with a fresh handler.
    void read_object(std::istream& is, const cls_base*& cls, void*& obj, object_meta& meta);
    void report(const cls_base& cls, void* obj, const object_meta& meta);
    // The object read under id goes to the caller.
    void hand_over(const obj_id& id);
    // The end of a successful read; post: the object to post-internalize.
    void finish(const obj_ref& post);
    void resolve_pending();
    void destroy_released(const std::unordered_set<const void*>& keep) noexcept;
    // Undoes the read in hand after a failure.
    void abandon() noexcept;
    void forget_expectation(const obj_id& id, const cls_base* target) noexcept;
    // An owning field of the object holder names the object read under id
    // (r: its entry, null when none was read): it takes it, or the read is
    // refused.
    void take(const obj_id& id, read_entry* r, const obj_id& holder);

    object_model* _model;
    chr_cvt_utf8 _cvt;
    std::map<std::pair<const std::istream*, std::streamoff>, array_extent> _measured;
    std::map<const std::istream*, std::streamoff> _measured_up_to;
    xml_node<2> _root{srl_node::NODENAME_OBJECTLIBRARY, _attributes_srl_xml};
    std::vector<std::unique_ptr<srl_node>> _handlers;

    std::deque<ext_queued> _queue;
    // Objects written, by address: a flat table, as a node per object cost
    // an allocation each on large graphs.
    id_table<char> _written;

    std::vector<int_queued> _pending;
    obj_id _holder;
    owner_links _owners;
    // The pending fields are set: what an owning one took goes with its owner.
    bool _fields_set = false;
    // Per id, the classes the pointers and references read so far expect
    // (null: any class).
    // Per id, the classes the pointers and references read so far expect,
    // each with how many named it, as lists in one pool: a document of n
    // objects names some of them n times (the root, say).
    class expectations {
    public:
        void add(const obj_id& id, const cls_base* target);
        // Takes back one naming of id with target.
        void forget(const obj_id& id, const cls_base* target) noexcept;
        // Calls f(target) for each class expected of id, the first named
        // first; false when nothing names the id.
        template <class F>
        bool any(const obj_id& id, F&& f) const;
        void clear() noexcept;

    private:
        struct entry {
            const cls_base* target;
            std::uint64_t count;
            // The entry named before this one for the same id; 0: none.
            std::uint32_t earlier;
        };
        // Per id, 1 + the index of its latest entry.
        id_table<std::uint32_t> _latest;
        std::vector<entry> _pool;
    };
    expectations _expected;
    // Objects read, by id, in a flat table: a node per object cost an
    // allocation and a cache miss each on large documents.
    id_table<read_entry> _read;
    // Detached targets by address of the whole object.
    std::map<void*, const cls_base*> _released;
    int_post_hooks _hooks;
    std::vector<const cls_base*> _context;

    bool _reading = false;
    admission _admission = admission::any;
    const cls_base* _admitted = nullptr;
};

} // namespace trel
