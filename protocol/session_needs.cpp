/*
 * Turns each session requirement into fixed text, with a question mark for a value outside the
 * enumeration.
 */
#include "protocol/session_needs.h"

namespace trel {

const char* to_string(session_needs needs)
{
    switch (needs) {
    case session_needs::nothing:
        return "nothing";
    case session_needs::login:
        return "login";
    case session_needs::database:
        return "database";
    case session_needs::admin:
        return "admin";
    }
    return "?";
}

} // namespace trel
