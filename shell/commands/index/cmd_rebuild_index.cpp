/*
 * Rebuilds one named field index or the field indices a pattern matches. run() only describes the
 * work, and act_on_field_indices() carries it out; each request goes through
 * rebuild_reporting_interrupt(), so an interrupt ends as an ERROR line that says what stands.
 */
#include "shell/commands/index/cmd_rebuild_index.h"

#include "client/odb.h"
#include "shell/shell.h"

namespace orvane_admin {

cmd_rebuild_index::cmd_rebuild_index(shell& env)
    : cmd_index_base(env, "rebuild index", "Rebuilds a type or field index.", {&index_name_, &pattern_, &force_},
                     connected_any),
      index_name_(0, {"index_name"}, "name of type or member field", argument_base::any, argument_base::emptystr{},
                  argument_base::field_index_completion),
      pattern_(1, {"pattern"}, "regex of index name", argument_base::any, argument_base::emptystr{}),
      force_(2, {"--force", "-f"}, "forces delete, without interaction", argument_base::any, argument_base::emptystr{})
{
}

bool cmd_rebuild_index::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    // Each index is rebuilt whole or kept: an interrupt leaves the ones
    // already rebuilt new and the others as they were.
    const field_index_action rebuild{
        "rebuild", "Rebuilding indices.\n", "Rebuilding indices done.\n",
        [this](trel::odb& db, const trel::cls_id& cls, const trel::field_name& name) {
            // Capturing by reference is enough: the request is called before this call returns and
            // is not kept.
            rebuild_reporting_interrupt(
                env(), [&] { db.rebuild_index(cls, name); }, "the old index is kept",
                "the index was rebuilt whole");
        },
        [this](trel::odb& db, const std::string& pattern) {
            rebuild_reporting_interrupt(
                env(), [&] { db.rebuild_index(pattern); },
                "each index is either rebuilt whole or kept as it was", "every index was rebuilt whole");
        }};
    // Both messages are set, so the name form prints one on each side of the request; the pattern
    // form prints neither.
    act_on_field_indices(rebuild, shell_out, args, index_name_, pattern_, force_);
    return true;
}

} // namespace orvane_admin
