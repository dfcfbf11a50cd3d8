/*
 * Runs one query for a command and turns its failures into error lines. The query text is made
 * from the line, sent and timed, and the command's callback then handles the answer within the
 * same try block, so an exception from a later fetch is reported like one from the query itself.
 * The class lookup at the end searches the connected database's types for a loaded description.
 */
#include "shell/commands/query/query_run.h"

#include <chrono>
#include <ostream>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "client/odb.h"
#include "query/exception_query_error.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"
#include "shell/argv.h"
#include "shell/commands/query/cmd_query.h"
#include "shell/failure_text.h"
#include "shell/shell.h"
#include "srl/bin/srl_bin_reg.h"

namespace orvane_admin {

bool run_query_command(cmd_query& command, std::ostream& shell_out, const argv& args, const trel::obj_ref& target,
                       trel::fetch_options options, const char* verb, bool load_types,
                       const std::function<void(trel::odb&)>& own_output)
{
    const std::string text = args.command_text();
    trel::odb* db = command.env().state().db();
    if (!db || text.empty())
        return true;
    try {
        // Loaded before the clock starts, so the time reported is the query's alone; a failure
        // here is still caught below.
        if (load_types)
            command.env().state().load_types();
        const auto start = std::chrono::system_clock::now();
        db->query(target, command.query_text(text), options);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - start).count();
        // An answer that came in although the user interrupted it is not
        // shown: the user cannot tell it from one cut short.
        if (!command.env().command_interrupted()) {
            // The nanoseconds are split by integer division: 2345678901 gives 2 seconds and 345
            // milliseconds, the rest being dropped.
            if (command.verbose.defined(args))
                shell_out << fmt::format("{} {} objects in {} {}.\n", verb, db->last_query_count(),
                                         std::chrono::seconds(elapsed / 1000000000),
                                         std::chrono::milliseconds(elapsed % 1000000000 / 1000000));
            own_output(*db);
        }
        // Asked again after the output, since an interrupt may also arrive while the callback
        // prints or fetches.
        if (command.env().command_interrupted())
            command.env().error_line("Interrupted.");
    } catch (const trel::exception_query_error& failure) {
        // Columns of the line as typed, not of the query text made of it.
        command.env().error_line(failure.summary(command.query_shift(text)));
    } catch (const std::exception& failure) {
        command.env().error_line(failure_text(failure));
    }
    return true;
}

const trel::type_desc_class* described_class(trel::odb& db, const std::string& cls)
{
    const trel::srl_bin_reg& registry = db.serializers();
    for (const auto& [srl, id] : db.db_types()) {
        if (id.text() != cls)
            continue;
        // An id may be listed under several serializers. One without a type set, or whose set
        // lacks the class, is passed over, and the first description found is returned.
        const trel::type_desc_set* types = registry.get_type_desc_set_for_srl(srl);
        if (const trel::type_desc_class* described = types ? types->find_class(id) : nullptr)
            return described;
    }
    return nullptr;
}

} // namespace orvane_admin
