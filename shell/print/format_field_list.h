#pragma once
// The "list" text format of objects: one line per member, its path (base
// classes' ids and "::" before members reached through them) and " : ",
// then the value. No object id, no class name; strings (wide ones too) and
// names escaped as JSON text is (json_text), unquoted, so that a line feed
// or a control character of the data cannot make or change a line.
//
//   name : Ann
//   trel::db_property::kind : 2
//
// The object ends with a line feed.

#include <ostream>
#include <string>

#include "shell/print/member_path.h"
#include "srl/json/format_ostream.h"

namespace trel {

class format_field_list : public format_ostream {
public:
    inline static const std::string format_name{"list"};
    inline static const std::string json_key_key{"trel::key"};
    inline static const std::string json_key_value{"trel::value"};

    explicit format_field_list(std::ostream& os);
    format_field_list(const format_field_list&) = delete;
    format_field_list& operator=(const format_field_list&) = delete;
    ~format_field_list() = default;

    std::ostream& out() override { return stream(); }

    void object_begin(const type_desc& cls, obj_id id, bool has_content) override;
    void object_end(const type_desc& cls) override;
    void baseclass_begin(const type_desc& base) override;
    void baseclass_end(const type_desc& base, bool more_bases) override;
    void baseclasses_end(bool has_members) override;
    void classmember_begin(const class_member& member) override;
    void classmember_end(const class_member& member, bool more_members) override;
    void class_begin(const type_desc& cls) override;
    void class_end() override;
    void sequence_begin(const type_desc_sequence& seq, int count) override;
    void seqitem_end(int index, bool more) override;
    void sequence_end(int count) override;
    void map_begin(const type_desc_map& map, int count) override;
    void mapitem_begin(int index) override;
    void mapkey_begin() override;
    void mapkey_end() override;
    void mapvalue_begin() override;
    void mapitem_end(int index, bool more) override;
    void map_end(int count) override;

    using format_ostream::value;
    void value(obj_id v) override;
    void value(const std::string& v) override;
    // As text, whatever the values (wide_text).
    void value(const std::wstring& v) override;

private:
    void separate();

    member_path path_;
    // Class values (embedded objects) the writer is inside of.
    int embedded_ = 0;
};

} // namespace trel
