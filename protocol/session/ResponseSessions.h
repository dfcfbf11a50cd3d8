#pragma once
// A reply named for a list of sessions; no request produces it. It carries no data.

#include "protocol/ResponseSuccess.h"

namespace trel {

class ResponseSessions : public ResponseSuccess {
public:
    static cls<ResponseSessions> kmv_class; // "trel::ResponseSessions"
    static void kmv_class_init(cls<ResponseSessions>& c);

    // Every member empty; the reader fills them.
    ResponseSessions();
    explicit ResponseSessions(const ref<DBSession>& session);
    ~ResponseSessions() override;
};

} // namespace trel
