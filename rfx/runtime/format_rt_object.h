#pragma once
// A format that writes what it is told into an object of a compiled class.
// A run-time value's walk played into it moves a cursor (a stack of entries)
// through the compiled object by its class and container descriptors; every
// value() event assigns one leaf. Values are assigned only to members whose
// class id is that of the value's type; there is no conversion.
//
// A target whose shape does not fit the events raises std::runtime_error
// naming the target class and the mismatch; an event that finds an entry of
// another kind on top raises std::bad_variant_access. Either ends the walk:
// values assigned before stay in the target, iterators are released without
// commit.
//
// Sequences and maps are filled through the descriptors: items are added to
// a set, list or map through its insert iterator (committed at the end
// event), an array is overwritten from item 0 and keeps items beyond those
// copied.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/runtime/format.h"

namespace trel {

class cls_array_base;
class map_insert_iterator_base;
class sequence_insert_iterator_base;

class format_rt_object final : public format {
public:
    // A compiled value being filled; a null descriptor means there is
    // nothing to fill.
    struct object_ptr {
        const cls_base* cls = nullptr;
        void* ptr = nullptr;
    };
    // A compiled sequence filled by insertion.
    struct sequence {
        const cls_base* item = nullptr;
        std::unique_ptr<sequence_insert_iterator_base> it;
    };
    // A compiled sequence with positional access.
    struct array {
        const cls_array_base* cls = nullptr;
        void* ptr = nullptr;
    };
    struct map {
        const cls_base* key = nullptr;
        const cls_base* value = nullptr;
        std::unique_ptr<map_insert_iterator_base> it;
    };
    // The entry being filled; both addresses null when the map has no
    // iterator.
    struct mapitem {
        const cls_base* key = nullptr;
        const cls_base* value = nullptr;
        void* key_ptr = nullptr;
        void* value_ptr = nullptr;
    };
    using entry = std::variant<object_ptr, sequence, array, map, mapitem>;

    // The target: a class descriptor and the address of an object of it.
    format_rt_object(const cls_class_base& cls, void* target);
    ~format_rt_object();

    // The entries: the root first, the top last.
    const std::vector<entry>& stack() const { return _stack; }

    void object_begin(const type_desc&, obj_id, bool) override {}
    void object_end(const type_desc&) override;
    void baseclasses_begin() override {}
    void baseclass_begin(const type_desc& base) override;
    void baseclass_end(const type_desc&, bool) override;
    void baseclasses_end(bool) override {}
    void classmembers_begin() override {}
    void classmember_begin(const class_member& member) override;
    void classmember_end(const class_member&, bool) override;
    void classmembers_end() override {}
    void class_begin(const type_desc&) override {}
    void class_end() override {}
    void sequence_begin(const type_desc_sequence& description, int count) override;
    void seqitem_begin(int index) override;
    void seqitem_end(int, bool) override;
    void sequence_end(int count) override;
    void map_begin(const type_desc_map& description, int count) override;
    void mapitem_begin(int index) override;
    void mapkey_begin() override;
    void mapkey_end() override;
    void mapvalue_begin() override;
    void mapvalue_end() override;
    void mapitem_end(int, bool) override;
    void map_end(int count) override;
    void pointer_begin() override {}
    void pointer_end() override {}
    void smartref_begin() override {}
    void smartref_end() override {}

    void value(obj_id v) override;
    void value(const std::string& v) override;
    void value(const std::wstring& v) override;
#define TREL_FORMAT_VALUE(T) void value(T v) override;
    TREL_PRIMITIVE_TYPES(TREL_FORMAT_VALUE)
#undef TREL_FORMAT_VALUE

private:
    // The top entry; std::runtime_error on an empty stack.
    entry& top();
    // Removes the top entry (nothing on an empty stack).
    void pop();
    // "Writing internalized instance to <root>: " + what.
    [[noreturn]] void fail(const std::string& what) const;
    // The class id of the top object entry's descriptor, or "null".
    static std::string name_of(const object_ptr& e);
    template <class T>
    void assign(const T& v);

    object_ptr _root;
    std::vector<entry> _stack;
};

} // namespace trel
