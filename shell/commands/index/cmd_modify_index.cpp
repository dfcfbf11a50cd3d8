/*
 * Changes options of one named index or of the indices a pattern matches. run() gathers the
 * options from the line, then takes the same course as cmd_index_base::act_on_field_indices():
 * find the class, list and ask through the base's helpers, send, report. Here the requests also
 * carry the options, and the question covers type indices as well as field indices.
 */
#include "shell/commands/index/cmd_modify_index.h"

#include <ostream>

#include "client/odb.h"
#include "shell/commands/index/index_names.h"
#include "shell/failure_text.h"
#include "shell/property_options.h"
#include "shell/shell.h"

namespace orvane_admin {

cmd_modify_index::cmd_modify_index(shell& env)
    : cmd_index_base(env, "modify index", "Modify a type or field index.",
                     {&index_name_, &pattern_, &update_order_, &update_buffer_, &cache_size_, &property_, &force_},
                     connected_any),
      index_name_(0, {"index_name"}, "name of type or member field", argument_base::any, argument_base::emptystr{},
                  argument_base::index_completion),
      pattern_(1, {"pattern"}, "regex of index name", argument_base::any, argument_base::emptystr{}),
      update_order_(2, {"--update_order", "-uo"}, "order of updates", argument_base::any, argument_base::emptystr{}),
      update_buffer_(3, {"--update_buffer", "-ub"}, "size of buffer before on disk structure is updated",
                     argument_base::any, argument_base::emptystr{}),
      cache_size_(4, {"--cache_size", "-cs"}, "size of cache", argument_base::any, argument_base::emptystr{}),
      property_(5, {"--property", "-p"}, "set any property (key:value)", argument_base::any, argument_base::emptystr{}),
      force_(6, {"--force", "-f"}, "forces delete, without interaction", argument_base::any, argument_base::emptystr{})
{
    update_order_.closed_values({update_order_within_commit, update_order_after_commit});
    update_buffer_.values({"<value>", update_buffer_default});
}

bool cmd_modify_index::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    trel::field_name name;
    if (index_name_.defined(args))
        name = trel::field_name(*index_name_(args));
    // Starts empty, not from the defaults that "create index" uses: sending those would also set
    // options the line does not mention.
    trel::option_set options;
    add_option_words(options, update_order_.defined(args) ? update_order_(args) : std::nullopt,
                     update_buffer_.defined(args) ? update_buffer_(args) : std::nullopt,
                     cache_size_.defined(args) ? cache_size_(args) : std::nullopt);
    if (property_.defined(args))
        add_options(options, parse_options(property_, args, shell_out));

    shell_state& state = env().state();
    trel::odb* db = state.db();
    if (!db) {
        state.clear_server_objects();
        return true;
    }
    const bool forced = force_.defined(args);
    trel::cls_id cls;
    try {
        // The pattern decides when the line gives both: the name is then neither looked up nor
        // sent.
        if (!pattern_.defined(args)) {
            cls = index_class(*db, name);
            // With field_index_kind in place of all kinds, a type index would appear in the
            // question as not listed by the server.
            if (!forced && !confirm("modify", list_named_index(cls, name, all_index_kinds))) {
                declined();
                return true;
            }
            db->modify_index(cls, name, options);
            // Said once the server has done it.
            shell_out << "Modifying indices.\n" << std::flush;
        } else {
            const std::string pattern = *pattern_(args);
            // list_indices() is what compiles the pattern, so an invalid one fails before the
            // question. With "--force" that step is skipped and the pattern goes straight into the
            // request.
            if (!forced && !confirm("modify", list_indices(pattern, all_index_kinds))) {
                declined();
                return true;
            }
            db->modify_index(pattern, options);
        }
    } catch (const std::exception& failure) {
        env().error_line(index_failure_text(cls, name, failure));
    }
    // Runs after a success and after a caught failure; the declined paths have returned above with
    // no change requested.
    state.clear_server_objects();
    return true;
}

} // namespace orvane_admin
