#pragma once
// The "simple" text format of objects: the id, the class and the values
// only, on one line, strings quoted and escaped as JSON text is (json_text),
// so that no control character reaches the terminal; wide strings too.
// An embedded class stands among the values around it, except as an item
// of a sequence or map, where braces keep the items apart.
//
//   0000000000000005 app::Point :  {3, 4}
//   0000000000000006 app::Path :  {[{1, 2}, {3, 4}]}

#include <ostream>
#include <string>
#include <vector>

#include "srl/json/format_ostream.h"

namespace trel {

class format_simple : public format_ostream {
public:
    inline static const std::string format_name{"simple"};

    explicit format_simple(std::ostream& os);
    format_simple(const format_simple&) = delete;
    format_simple& operator=(const format_simple&) = delete;
    ~format_simple() = default;

    std::ostream& out() override { return stream(); }

    void object_begin(const type_desc& cls, obj_id id, bool has_content) override;
    void object_end(const type_desc& cls) override;
    void baseclass_end(const type_desc& base, bool more_bases) override;
    void baseclasses_end(bool has_members) override;
    void classmember_end(const class_member& member, bool more_members) override;
    void class_begin(const type_desc& cls) override;
    void class_end() override;
    void sequence_begin(const type_desc_sequence& seq, int count) override;
    void seqitem_end(int index, bool more) override;
    void sequence_end(int count) override;
    void map_begin(const type_desc_map& map, int count) override;
    void mapitem_begin(int index) override;
    void mapkey_end() override;
    void mapitem_end(int index, bool more) override;
    void map_end(int count) override;

    using format_ostream::value;
    void value(obj_id v) override;
    void value(const std::string& v) override;
    // As text, whatever the values (wide_text).
    void value(const std::wstring& v) override;

private:
    // What encloses the current value, innermost last: an item (of a
    // sequence or map) or a class, and for a class whether it was braced.
    enum class level : char { item, bare_class, braced_class };
    std::vector<level> levels_;
};

} // namespace trel
