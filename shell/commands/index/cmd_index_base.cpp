/*
 * Carries the shared course of commands that act on existing indices: find the names concerned,
 * ask, send the request, report. act_on_field_indices() drives it, with the requests and messages
 * taken from the caller's action. The listed names serve the question alone; the request carries
 * the class and name, or the pattern, again, so the list does not bind what the server acts on.
 */
#include "shell/commands/index/cmd_index_base.h"

#include <ostream>
#include <regex>
#include <stdexcept>

#include <fmt/format.h>

#include "client/odb.h"
#include "error/server_exceptions.h"
#include "shell/argument.h"
#include "shell/commands/index/index_names.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

std::set<std::string> cmd_index_base::list_indices(const std::string& pattern, int kinds) const
{
    std::regex expression;
    try {
        expression.assign(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error& failure) {
        // Said as the server says it of a pattern it cannot use.
        throw trel::exception_invalid_regex(pattern, failure.what());
    }
    shell_state& state = env().state();
    if (!state.connected() || !state.db())
        return {};
    // indices() is told the pattern but not the kinds, so the reply is narrowed here by kind as
    // well as by the compiled expression.
    return matching_index_names(state.db()->indices(pattern), expression, kinds);
}

std::set<std::string> cmd_index_base::list_named_index(const trel::cls_id& cls, const trel::field_name& name,
                                                       int kinds) const
{
    const std::string listed = listed_index_name(cls, name);
    // Made literal so that the name matches only itself: a plain dot in a regex matches any
    // character and could bring another index into the question.
    std::set<std::string> names = list_indices(regex_literal(listed), kinds);
    if (names.empty())
        names.insert(listed + " (not listed by the server)");
    return names;
}

bool cmd_index_base::confirm(const std::string& action, const std::set<std::string>& names) const
{
    std::ostream& out = env().screen();
    // A pattern that matches nothing gives an empty set, and the question is then still asked,
    // under this heading alone.
    out << fmt::format("{} the following indices:\n", action);
    for (const std::string& name : names)
        out << fmt::format("  {}\n", printable_name(name));
    out << std::flush;
    const answer reply = env().get_answer("Are you sure you want to continue [yes/No]?", false, "");
    // The comparison is exact: "y", "Yes", an empty reply and an incomplete one all count as a
    // refusal.
    return reply.complete() && reply.text.view() == "yes";
}

// An interrupt shows in one of two ways: request() throws the cancellation, or it returns normally
// with command_interrupted() set. Both end in a throw, so a caller's closing message is skipped
// even when the rebuild itself was completed.
void rebuild_reporting_interrupt(const shell& env, const std::function<void()>& request, const std::string& kept,
                                 const std::string& completed)
{
    try {
        request();
    } catch (const trel::exception_operation_cancelled&) {
        throw std::runtime_error("Interrupted: " + kept + ".");
    }
    // The reply came after the interrupt: the server had gone too far to
    // stop, and its answer is what stands.
    if (env.command_interrupted())
        throw std::runtime_error("Interrupted too late: " + completed + ".");
}

void cmd_index_base::declined() const
{
    env().screen() << "Cancel.\n" << std::flush;
    // Nothing was done: a script sees the line fail.
    env().line_failed();
}

void cmd_index_base::act_on_field_indices(const field_index_action& action, std::ostream& shell_out, const argv& args,
                                          const required_argument<std::string, mandatory_value>& index_name,
                                          const optional_argument<std::string, mandatory_value>& pattern,
                                          const argument_base& force)
{
    trel::field_name name;
    if (index_name.defined(args))
        name = trel::field_name(*index_name(args));
    shell_state& state = env().state();
    trel::odb* db = state.db();
    if (!db) {
        state.clear_server_objects();
        return;
    }
    const bool forced = force.defined(args);
    // Keeps its default value in the pattern form, and when index_class() throws; the catch below
    // passes it on as it is.
    trel::cls_id cls;
    try {
        if (!pattern.defined(args)) {
            cls = index_class(*db, name);
            // "--force" ends this test early, so the names are not even fetched.
            if (!forced && !confirm(action.word, list_named_index(cls, name, field_index_kind))) {
                declined();
                return;
            }
            // A line without a closing one is said once the server has
            // done it.
            if (!action.after.empty())
                shell_out << action.before << std::flush;
            action.by_name(*db, cls, name);
            // With an `after`, as for a rebuild, `before` is already out and `after` follows;
            // without one, as for a drop, `before` is printed now.
            shell_out << (action.after.empty() ? action.before : action.after) << std::flush;
        } else {
            const std::string expression = *pattern(args);
            if (!forced && !confirm(action.word, list_field_indices(expression))) {
                declined();
                return;
            }
            action.by_pattern(*db, expression);
        }
    } catch (const std::exception& failure) {
        env().error_line(index_failure_text(cls, name, failure));
    }
    // Also run after a failure, since a pattern request may have changed some indices before it
    // failed. A declined question returns earlier and does not come here.
    state.clear_server_objects();
}

} // namespace orvane_admin
