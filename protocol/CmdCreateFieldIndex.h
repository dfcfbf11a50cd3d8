#pragma once
// Creates a field index on a field of a class, with its options.

#include "catalogue/option.h"
#include "protocol/CmdSessionBase.h"
#include "rfx/cls_id.h"
#include "rfx/field_name.h"

namespace trel {

class CmdCreateFieldIndex : public CmdSessionBase {
public:
    static cls<CmdCreateFieldIndex> kmv_class; // "trel::CmdCreateFieldIndex"
    static void kmv_class_init(cls<CmdCreateFieldIndex>& c);

    CmdCreateFieldIndex();
    CmdCreateFieldIndex(const ref<DBSession>& session, const cls_id& type, const field_name& field, const option_set& options);
    ~CmdCreateFieldIndex() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const cls_id& class_id() const;
    const field_name& field() const;
    const option_set& options() const;

private:
    // Reflected, in the order in which they travel.
    cls_id _cls_id;
    field_name _field_name;
    option_set _options;
};

} // namespace trel
