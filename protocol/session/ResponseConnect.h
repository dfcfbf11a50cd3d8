#pragma once
// The reply to a successful CmdConnect.

#include "protocol/ResponseSuccess.h"

namespace trel {

class ResponseConnect : public ResponseSuccess {
public:
    static cls<ResponseConnect> kmv_class; // "trel::ResponseConnect"
    static void kmv_class_init(cls<ResponseConnect>& c);

    // Every member empty; the reader fills them.
    ResponseConnect();
    explicit ResponseConnect(const ref<DBSession>& session);
    ~ResponseConnect() override;
};

} // namespace trel
