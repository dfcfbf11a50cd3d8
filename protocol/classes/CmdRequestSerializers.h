#pragma once
// Asks for the serializers of the database under the given ids, in that order; sent on a short
// second connection while the session's own may be busy.

#include <vector>

#include "protocol/CmdSessionBase.h"
#include "srl/srl_id.h"

namespace trel {

class CmdRequestSerializers final : public CmdSessionBase {
public:
    static cls<CmdRequestSerializers> kmv_class; // "trel::CmdRequestSerializers"
    static void kmv_class_init(cls<CmdRequestSerializers>& c);

    CmdRequestSerializers();
    CmdRequestSerializers(const ref<DBSession>& session, std::vector<srl_id>&& ids);
    ~CmdRequestSerializers() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const std::vector<srl_id>& serializer_ids() const;

private:
    // Reflected, in the order in which they travel.
    std::vector<srl_id> _srl_ids;
};

} // namespace trel
