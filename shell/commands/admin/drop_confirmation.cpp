/*
 * Holds the two conditions a drop has to meet: a server definition that exists, and a completed
 * answer of exactly "yes".
 */
#include "shell/commands/admin/drop_confirmation.h"

#include <stdexcept>

#include "catalogue/ServerDefinition.h"
#include "shell/shell.h"

namespace orvane_admin {

trel::ServerDefinition& fresh_definition(shell_state& state)
{
    trel::ServerDefinition* definition = state.server_definition();
    if (!definition)
        throw std::runtime_error("the server holds no server definition");
    return *definition;
}

bool confirmed(shell& sh)
{
    const answer reply = sh.get_answer("Are you sure you want to continue [yes/No]?", false, "");
    // An answer cut short refuses even when its text already reads "yes".
    return reply.complete() && reply.text.view() == "yes";
}

} // namespace orvane_admin
