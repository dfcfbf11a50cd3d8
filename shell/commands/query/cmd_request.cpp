#include "shell/commands/query/cmd_request.h"

#include <vector>

#include "client/odb.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/runtime/internalized_instance.h"
#include "shell/commands/query/query_run.h"
#include "shell/shell.h"

namespace orvane_admin {

// The text after "request" is read as a selection. It prints nothing, so
// it takes no option of the output (format, most objects printed).
cmd_request::cmd_request(shell& env)
    : cmd_query(env, "request", "select",
                "Reads the objects of <class> that <expression> selects, as select does, "
                "without printing them.",
                verbose_option)
{
}

bool cmd_request::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    std::vector<trel::internalized_instance> batch;
    const trel::obj_ref target(&trel::cls_reg::get_cls_base<std::vector<trel::internalized_instance>>(), &batch);
    return run_query_command(*this, shell_out, args, target, 0u, "Found", true, [&](trel::odb& db) {
        // Every batch is brought in, one at a time; ^C stops between them.
        while (!batch.empty() && db.last_query_has_more() && !env().interrupted()) {
            batch.clear();
            db.fetch(target, 0u);
        }
    });
}

} // namespace orvane_admin
