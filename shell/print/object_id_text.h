#pragma once
// Object ids held as members (obj_id, not a pointer) in the shell's text
// formats. Such a value comes to a format as an embedded class
// "trel::object_id" with one unsigned 64-bit member, which every format
// would print as a decimal number inside braces; this format, put in front
// of another, hands each one on as a text of 16 lower-case hexadecimal
// digits instead, the form every object id the shell prints has. All other
// events pass through unchanged.

#include <cstdint>
#include <string>

#include "rfx/primitive_types.h"
#include "rfx/runtime/format.h"

namespace orvane_admin {

class object_id_text final : public trel::format {
public:
    // `to` must outlive this format.
    explicit object_id_text(trel::format& to) : to_(to) {}
    object_id_text(const object_id_text&) = delete;
    object_id_text& operator=(const object_id_text&) = delete;
    ~object_id_text() = default;

    void object_begin(const trel::type_desc& cls, trel::obj_id id, bool has_content) override
    {
        to_.object_begin(cls, id, has_content);
    }
    void object_end(const trel::type_desc& cls) override { to_.object_end(cls); }
    void baseclasses_begin() override { to_.baseclasses_begin(); }
    void baseclass_begin(const trel::type_desc& base) override { to_.baseclass_begin(base); }
    void baseclass_end(const trel::type_desc& base, bool more) override { to_.baseclass_end(base, more); }
    void baseclasses_end(bool has_members) override { to_.baseclasses_end(has_members); }
    void classmembers_begin() override;
    void classmember_begin(const trel::class_member& member) override;
    void classmember_end(const trel::class_member& member, bool more) override;
    void classmembers_end() override;
    void class_begin(const trel::type_desc& cls) override;
    void class_end() override;
    void sequence_begin(const trel::type_desc_sequence& seq, int count) override { to_.sequence_begin(seq, count); }
    void seqitem_begin(int index) override { to_.seqitem_begin(index); }
    void seqitem_end(int index, bool more) override { to_.seqitem_end(index, more); }
    void sequence_end(int count) override { to_.sequence_end(count); }
    void map_begin(const trel::type_desc_map& map, int count) override { to_.map_begin(map, count); }
    void mapitem_begin(int index) override { to_.mapitem_begin(index); }
    void mapkey_begin() override { to_.mapkey_begin(); }
    void mapkey_end() override { to_.mapkey_end(); }
    void mapvalue_begin() override { to_.mapvalue_begin(); }
    void mapvalue_end() override { to_.mapvalue_end(); }
    void mapitem_end(int index, bool more) override { to_.mapitem_end(index, more); }
    void map_end(int count) override { to_.map_end(count); }
    void pointer_begin() override { to_.pointer_begin(); }
    void pointer_end() override { to_.pointer_end(); }
    void smartref_begin() override { to_.smartref_begin(); }
    void smartref_end() override { to_.smartref_end(); }

    void value(trel::obj_id v) override { to_.value(v); }
    void value(const std::string& v) override { to_.value(v); }
    void value(const std::wstring& v) override { to_.value(v); }
#define TREL_ID_TEXT_VALUE(T) void value(T v) override;
    TREL_PRIMITIVE_TYPES(TREL_ID_TEXT_VALUE)
#undef TREL_ID_TEXT_VALUE

private:
    trel::format& to_;
    // Within an object id's class: its events are held back and its number
    // kept until the class ends.
    bool in_id_ = false;
    std::uint64_t id_ = 0;
};

} // namespace orvane_admin
