/*
 * Creates databases in a stopped server's directory by running the server's own code in a forked
 * child. The child reports back through its exit status alone, 0 when each creation succeeded, and
 * the parent turns that status into the returned bool.
 */
#include "src/core/server/treld/tests/system_support.h"

#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/ServerDefinition.h"
#include "catalogue/name_types.h"
#include "platform/directory.h"
#include "src/core/server/DatabaseServer.h"
#include "src/core/server/treld/tests/process_harness.h"

namespace treld_test {

bool lay_down_databases(const std::string& base, const std::vector<std::string>& names)
{
    const int port = free_port();
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        bool made = true;
        try {
            trel::DatabaseServer server("127.0.0.1", port, trel::directory(base + "/server"),
                                        trel::directory(base + "/databases"), {});
            for (const std::string& name : names) {
                auto def = std::make_unique<trel::ServerDefinition::DatabaseDefinition>(
                    trel::database_name(name), "", server.get_serverdef()->server_cache_management.get());
                def->add_group(server.get_group(trel::group_id("root")));
                // made stands first in the &&, so after one refusal create_odb is not called for
                // the later names.
                made = made && server.create_odb(def);
            }
            server.shut_down();
            server.tidy();
        } catch (...) {
            made = false;
        }
        ::_exit(made ? 0 : 1);
    }
    int status = 0;
    // A child killed by a signal fails WIFEXITED, so a crash counts as failure too.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace treld_test
