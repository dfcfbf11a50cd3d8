#pragma once
// The base of the commands that act on indices that exist ("modify index",
// "rebuild index", "drop index"): the names of the indices a pattern
// matches, and the question that lists the indices before they are acted
// on.

#include <functional>
#include <iosfwd>
#include <set>
#include <string>

#include "rfx/descriptors/cls_id.h"
#include "rfx/field_name.h"
#include "shell/argument.h"
#include "shell/cmd.h"
#include "shell/commands/index/index_names.h"

namespace trel {
class odb;
}

namespace orvane_admin {

class shell;

// Sends a rebuild request and tells what an interrupt (^C, SIGTERM) left:
// std::runtime_error naming the indices that stand, `kept` when the server
// stopped the rebuild, `completed` when it had put the new ones in place
// and ended it anyway. Other failures pass through.
void rebuild_reporting_interrupt(const shell& env, const std::function<void()>& request, const std::string& kept,
                                 const std::string& completed);

class cmd_index_base : public cmd {
public:
    using cmd::cmd;

    // The names of the indices of the kinds (index_kinds bits) that the
    // server reports and that match the pattern (ECMAScript) in full. The
    // pattern is compiled first, also without a connection: an invalid one
    // raises trel::exception_invalid_regex. Not connected: none, and nothing
    // is sent.
    std::set<std::string> list_indices(const std::string& pattern, int kinds) const;
    std::set<std::string> list_field_indices(const std::string& pattern) const
    {
        return list_indices(pattern, field_index_kind);
    }
    std::set<std::string> list_type_indices(const std::string& pattern) const
    {
        return list_indices(pattern, type_index_kind);
    }

    // What a name form acts on, for its question: the index the server
    // lists under the class and name, or that name marked as not listed.
    std::set<std::string> list_named_index(const trel::cls_id& cls, const trel::field_name& name, int kinds) const;

    // "<action> the following indices:", the names (a control character
    // shown as '?'), and the yes/No question, where questions go; true only
    // for the answer "yes".
    bool confirm(const std::string& action, const std::set<std::string>& names) const;

protected:
    // What "rebuild index" and "drop index" do to field indices: the word
    // of the question, the messages around the name form's request (empty:
    // none) and the two requests.
    struct field_index_action {
        std::string word;
        std::string before;
        std::string after;
        std::function<void(trel::odb&, const trel::cls_id&, const trel::field_name&)> by_name;
        std::function<void(trel::odb&, const std::string&)> by_pattern;
    };
    // "Cancel." after a question not answered "yes", with the question; the
    // line fails.
    void declined() const;
    // Runs the action on the index the line names, or on the field indices
    // that its "pattern" matches; asks first unless "--force" is given.
    void act_on_field_indices(const field_index_action& action, std::ostream& shell_out, const argv& args,
                              const required_argument<std::string, mandatory_value>& index_name,
                              const optional_argument<std::string, mandatory_value>& pattern,
                              const argument_base& force);
};

} // namespace orvane_admin
