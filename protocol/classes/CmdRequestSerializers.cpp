/*
 * Defines a request that carries a list of serializer ids and requires a database; execute passes
 * it to execute_with under its own descriptor.
 */
#include "protocol/classes/CmdRequestSerializers.h"

#include <utility>

namespace trel {

cls<CmdRequestSerializers> CmdRequestSerializers::kmv_class{"trel::CmdRequestSerializers"};

void CmdRequestSerializers::kmv_class_init(cls<CmdRequestSerializers>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdRequestSerializers::_srl_ids, "_srl_ids");
}

CmdRequestSerializers::CmdRequestSerializers() = default;
// Takes over the caller's vector without copying the ids, so their order is kept and the caller
// should not rely on its contents afterwards.
CmdRequestSerializers::CmdRequestSerializers(const ref<DBSession>& session, std::vector<srl_id>&& ids)
    : CmdSessionBase(session), _srl_ids(std::move(ids))
{
}
CmdRequestSerializers::~CmdRequestSerializers() = default;

void CmdRequestSerializers::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdRequestSerializers::needs() const { return session_needs::database; }

const std::vector<srl_id>& CmdRequestSerializers::serializer_ids() const { return _srl_ids; }

} // namespace trel
