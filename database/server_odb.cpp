// The programming interface over an in-process session: what the server's
// catalogue code reads and writes its own database with.

#include "client/odb.h"
#include "database/DBClientIfLocal.h"

namespace trel {

odb::odb(DBSession& session)
    : odb(
          [&session](ClientObjectModel& model) -> std::unique_ptr<ClientIf> {
              return std::make_unique<DBClientIfLocal>(model, session);
          },
          ClientObjectModel::conflict_revert)
{
}

} // namespace trel
