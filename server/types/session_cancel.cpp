// The interrupt check of a session, which the long loops of the indices and
// of query evaluation call: defined here, in a library below theirs.

#include "error/server_exceptions.h"
#include "server/types/DBSession.h"

namespace trel {

void DBSession::check_cancel_flag() const
{
    if (check_cancel_flag_no_throw())
        throw exception_operation_cancelled();
}

} // namespace trel
