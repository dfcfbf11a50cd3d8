#pragma once
// Files one version of a class in the database's class catalogue: its serializer id, its class id
// and the descriptions of the class and every type it uses.

#include "protocol/CmdSessionBase.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/types/type_desc_set.h"
#include "srl/srl_id.h"

namespace trel {

class CmdDefineClass : public CmdSessionBase {
public:
    static cls<CmdDefineClass> kmv_class; // "trel::CmdDefineClass"
    static void kmv_class_init(cls<CmdDefineClass>& c);

    CmdDefineClass();
    // A compiled class: the descriptions of the class and of every type it uses.
    CmdDefineClass(const ref<DBSession>& session, const srl_bin_node_class* serializer, const cls_class_base& type);
    // A class known by its description: a copy of the set.
    CmdDefineClass(const ref<DBSession>& session, const srl_bin_node_class* serializer, const type_desc_set& set);
    ~CmdDefineClass() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const srl_id& serializer_id() const;
    const cls_id& class_id() const;
    const type_desc_set& descriptions() const;

private:
    // Reflected, in the order in which they travel.
    srl_id _srl_id;
    cls_id _cls_id;
    type_desc_set _cls_desc;
};

} // namespace trel
