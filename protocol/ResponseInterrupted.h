#pragma once
// The reply to a successful CmdInterruptCommand.

#include "protocol/ResponseSuccess.h"

namespace trel {

class ResponseInterrupted : public ResponseSuccess {
public:
    static cls<ResponseInterrupted> kmv_class; // "trel::ResponseInterrupted"
    static void kmv_class_init(cls<ResponseInterrupted>& c);

    // Every member empty; the reader fills them.
    ResponseInterrupted();
    explicit ResponseInterrupted(const ref<DBSession>& session);
    ~ResponseInterrupted() override;
};

} // namespace trel
