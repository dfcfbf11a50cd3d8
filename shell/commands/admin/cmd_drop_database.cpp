#include "shell/commands/admin/cmd_drop_database.h"

#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "catalogue/ServerDefinition.h"
#include "client/odb.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace {

using definition_ref = trel::ref<trel::ServerDefinition::DatabaseDefinition>;

trel::ServerDefinition& definition_of(shell_state& state)
{
    trel::ServerDefinition* definition = state.server_definition();
    if (!definition)
        throw std::runtime_error("the server holds no server definition");
    return *definition;
}

// The definition taken out of the map is no longer the server definition's
// to free: it is freed here, while the server definition it was read with
// still lives (it may point at that one's cache records).
void free_detached(definition_ref& detached, const trel::ServerDefinition* owner)
{
    if (auto* dropped = static_cast<trel::ServerDefinition::DatabaseDefinition*>(detached.ptr_n())) {
        if (owner) {
            dropped->disown_active(owner->server_cache_management.get());
            dropped->disown_active(owner->default_cache_management);
        }
        detached.free();
    }
    detached = definition_ref();
}

} // namespace

cmd_drop_database::cmd_drop_database(shell& env)
    : cmd(env, "drop database", "Deletes a database.", {&database_, &force_}, connected_server),
      database_(0, {"database_name"}, "database name", argument_base::identifier, argument_base::emptystr{},
                argument_base::database_completion),
      force_(1, {"--force", "-f"}, "answer yes to confirmation question", argument_base::any,
             argument_base::emptystr{})
{
}

bool cmd_drop_database::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    const std::string name = *database_(args);
    shell_state& state = env().state();
    trel::odb* db = state.db();
    definition_ref detached;
    trel::ServerDefinition* owner = nullptr;
    deletion_stage stage = deletion_stage::not_deleted;
    try {
        trel::ServerDefinition& definition = definition_of(state);
        owner = &definition;
        const auto entry = definition.models.find(trel::database_name(name));
        if (entry == definition.models.end())
            throw std::runtime_error("Database '" + printable_name(name) + "' not found.");
        // Before the question; with --force once the server has accepted.
        const bool forced = force_.defined(args);
        const std::string plan = fmt::format("Deleting database '{}'...\n", printable_name(name));
        // Said with the question, where the question goes (the terminal,
        // also when standard output was sent elsewhere).
        if (!forced)
            env().screen() << plan << std::flush;
        detached = entry->second;
        // Resolved now: a reference left unresolved cannot be freed.
        detached.ptr_t();
        definition.models.erase(entry);
        db->updated(&definition);
        if (!forced) {
            const answer reply = env().get_answer("Are you sure you want to continue [yes/No]?", false, "");
            if (!reply.complete() || reply.text.view() != "yes") {
                free_detached(detached, owner);
                owner = nullptr;
                trel::ServerDefinition* reread = state.revert_server_objects();
                env().screen() << "Cancelled.\n"
                               << fmt::format("Database '{}' was NOT deleted.\n", printable_name(name)) << std::flush;
                env().line_failed();
                if (!reread || !reread->models.contains(trel::database_name(name)))
                    throw std::runtime_error(fmt::format("Cannot find database '{}'", printable_name(name)));
                return true;
            }
        }
        stage = deletion_stage::sent;
        db->commit_all();
        stage = deletion_stage::acknowledged;
        free_detached(detached, owner);
        owner = nullptr;
        // Read afresh: the server's own record of the catalogue.
        if (definition_of(state).models.contains(trel::database_name(name))) {
            stage = deletion_stage::not_deleted;
            throw std::runtime_error("Database still exist");
        }
        if (forced)
            shell_out << plan;
        shell_out << fmt::format("Database '{}' was deleted.\n", printable_name(name)) << std::flush;
    } catch (const std::exception& failure) {
        free_detached(detached, owner);
        state.clear_server_objects();
        env().error_line(
            deletion_failure_text(fmt::format("Database '{}'", printable_name(name)), stage, failure));
    }
    return true;
}

} // namespace orvane_admin
