// The error line of a deletion that failed says what is known of its
// outcome: not deleted, perhaps deleted, or deleted.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/client_errors.h"
#include "shell/failure_text.h"

namespace failure_text_cases {

using orvane_admin::deletion_stage;

TEST(DeletionFailure, NotDeletedOnlyWhereThatIsKnown)
{
    const trel::exception_connection_lost lost("127.0.0.1", 4000, "reset by peer");
    const trel::exception_request_interrupted interrupted("127.0.0.1", 4000);
    const trel::exception_connection_closed closed("The connection is closed.");
    const std::runtime_error refused("Database still exist");
    struct row {
        deletion_stage stage;
        const std::exception* failure;
        std::string start;
    };
    const std::vector<row> rows{
        // Nothing went out, or the server still lists it.
        {deletion_stage::not_deleted, &lost, "Database 'sales' was NOT deleted: "},
        {deletion_stage::not_deleted, &refused, "Database 'sales' was NOT deleted: Database still exist"},
        // The commit went out and its answer never came.
        {deletion_stage::sent, &lost, "Database 'sales' may have been deleted: the connection ended before"},
        {deletion_stage::sent, &interrupted, "Database 'sales' may have been deleted: "},
        // Refused before any byte went out, or refused in words: not deleted.
        {deletion_stage::sent, &closed, "Database 'sales' was NOT deleted: The connection is closed."},
        {deletion_stage::sent, &refused, "Database 'sales' was NOT deleted: "},
        // Committed; only the reading after it failed.
        {deletion_stage::acknowledged, &lost, "Database 'sales' was deleted; "},
    };
    for (const row& r : rows) {
        const std::string line = orvane_admin::deletion_failure_text("Database 'sales'", r.stage, *r.failure);
        EXPECT_EQ(line.rfind(r.start, 0), 0U) << line;
        // The cause is always told.
        EXPECT_NE(line.find(r.failure->what()), std::string::npos) << line;
    }
}

} // namespace failure_text_cases
