#pragma once
// Merges options into the options of indices (an empty field names the type index itself): one
// index named by class and field, or, when both are empty and the pattern is not, every index whose
// name the pattern matches as a whole.

#include <string>

#include "catalogue/option.h"
#include "protocol/CmdSessionBase.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/field_name.h"

namespace trel {

class CmdModifyFieldIndex : public CmdSessionBase {
public:
    static cls<CmdModifyFieldIndex> kmv_class; // "trel::CmdModifyFieldIndex"
    static void kmv_class_init(cls<CmdModifyFieldIndex>& c);

    CmdModifyFieldIndex();
    // One index: the class and the field.
    CmdModifyFieldIndex(const ref<DBSession>& session, const cls_id& type, const field_name& field, const option_set& options);
    // Every index whose name matches the pattern.
    CmdModifyFieldIndex(const ref<DBSession>& session, const std::string& pattern, const option_set& options);
    ~CmdModifyFieldIndex() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const std::string& pattern() const;
    const cls_id& class_id() const;
    const field_name& field() const;
    const option_set& options() const;

private:
    // Reflected, in the order in which they travel.
    std::string _pattern;
    cls_id _cls_id;
    field_name _field_name;
    option_set _options;
};

} // namespace trel
