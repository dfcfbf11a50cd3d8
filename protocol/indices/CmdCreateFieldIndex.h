#pragma once
// Creates a field index on a field of a class, with its options. The kind
// of index asked for is kept with the request but never sent: the server
// makes every field index a B-tree.

#include "catalogue/option.h"
#include "protocol/CmdSessionBase.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/field_name.h"
#include "server/types/index_desc.h"

namespace trel {

class CmdCreateFieldIndex : public CmdSessionBase {
public:
    static cls<CmdCreateFieldIndex> kmv_class; // "trel::CmdCreateFieldIndex"
    static void kmv_class_init(cls<CmdCreateFieldIndex>& c);

    CmdCreateFieldIndex();
    CmdCreateFieldIndex(const ref<DBSession>& session, const cls_id& type, const field_name& field, const option_set& options);
    CmdCreateFieldIndex(const ref<DBSession>& session, const cls_id& type, const field_name& field, index_type kind,
                        const option_set& options);
    ~CmdCreateFieldIndex() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const cls_id& class_id() const;
    const field_name& field() const;
    const option_set& options() const;
    // Not sent: undefined in a request that was read.
    index_type kind() const { return _index_type; }

private:
    // Reflected, in the order in which they travel.
    cls_id _cls_id;
    field_name _field_name;
    // Not reflected.
    index_type _index_type;
    option_set _options;
};

} // namespace trel
