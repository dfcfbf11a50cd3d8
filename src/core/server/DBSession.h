#pragma once
// A client session of the server.
//
// Libraries below the server name sessions too (the log's session entries
// refer to one), so the class and its descriptor are defined in this header
// alone, with nothing to link: keep kmv_class and kmv_class_init inline here
// when the session grows, so that those libraries never link the server.

#include "rfx/cls.h"

namespace trel {

class DBSession {
public:
    static inline cls<DBSession> kmv_class{"trel::DBSession"};
    static void kmv_class_init(cls<DBSession>&) {}
};

} // namespace trel
