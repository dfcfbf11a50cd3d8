/*
 * Deletes one named field index, or the field indices a pattern matches, by handing two delete
 * requests to act_on_field_indices(), which asks, sends and reports.
 */
#include "shell/commands/index/cmd_drop_index.h"

#include "client/odb.h"

namespace orvane_admin {

cmd_drop_index::cmd_drop_index(shell& env)
    : cmd_index_base(env, "drop index", "Deletes a type or field index.", {&index_name_, &pattern_, &force_},
                     connected_any),
      index_name_(0, {"index_name"}, "name of type or member field", argument_base::any, argument_base::emptystr{},
                  argument_base::field_index_completion),
      pattern_(1, {"pattern"}, "regex of index name", argument_base::any, argument_base::emptystr{}),
      force_(2, {"--force", "-f"}, "forces delete, without interaction", argument_base::any, argument_base::emptystr{})
{
}

bool cmd_drop_index::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    // The empty closing message holds "Dropping indices." back until delete_index() has returned,
    // so a failed delete prints its ERROR line without it.
    const field_index_action drop{
        "delete", "Dropping indices.\n", "",
        [](trel::odb& db, const trel::cls_id& cls, const trel::field_name& name) { db.delete_index(cls, name); },
        [](trel::odb& db, const std::string& pattern) { db.delete_index(pattern); }};
    act_on_field_indices(drop, shell_out, args, index_name_, pattern_, force_);
    return true;
}

} // namespace orvane_admin
