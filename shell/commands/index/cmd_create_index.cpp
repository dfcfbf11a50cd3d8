/*
 * Turns the words of a "create index" line into a name, a kind and a set of options, and sends
 * them as one create_index() request. The constructor registers the arguments; run() reads them
 * back, finds the class through the connection and reports a refusal as an ERROR line. Without a
 * connection no request is sent.
 */
#include "shell/commands/index/cmd_create_index.h"

#include <ostream>

#include "catalogue/index_options.h"
#include "client/odb.h"
#include "server/types/index_desc.h"
#include "shell/commands/index/index_names.h"
#include "shell/failure_text.h"
#include "shell/property_options.h"
#include "shell/shell.h"

namespace orvane_admin {

// The base is built before the members, so it gets only the addresses of the arguments here and
// must not read through them until they are built.
cmd_create_index::cmd_create_index(shell& env)
    : cmd(env, "create index", "Creates a type or field index.",
          {&index_name_, &index_type_, &update_order_, &update_buffer_, &cache_size_, &property_}, connected_any),
      index_name_(0, {"index_name"}, "name of type or member field", argument_base::any, argument_base::emptystr{},
                  argument_base::class_member_completion),
      index_type_(1, {"--index_type", "-t"}, "the type of index, btree or hashmap", argument_base::any,
                  argument_base::emptystr{}),
      update_order_(2, {"--update_order", "-u"}, "order of updates", argument_base::any, argument_base::emptystr{}),
      update_buffer_(3, {"--update_buffer", "-f"}, "size of buffer before on disk structure is updated",
                     argument_base::any, argument_base::emptystr{}),
      cache_size_(4, {"--cache_size", "-cs"}, "size of cache", argument_base::any, argument_base::emptystr{}),
      property_(5, {"--property", "-p"}, "set any property (key:value)", argument_base::any, argument_base::emptystr{})
{
    index_type_.closed_values({index_type_btree, index_type_hashmap});
    update_order_.closed_values({update_order_within_commit, update_order_after_commit});
    update_buffer_.values({"<value>", update_buffer_default});
}

bool cmd_create_index::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    trel::field_name name;
    if (index_name_.defined(args))
        name = trel::field_name(*index_name_(args));
    // Stays btree unless the line says hashmap.
    trel::index_type kind = trel::index_type::btree;
    trel::option_set options = trel::index_options::default_field_index_options();

    if (index_type_.defined(args)) {
        const std::string word = *index_type_(args);
        if (word == index_type_btree)
            kind = trel::index_type::btree;
        else if (word == index_type_hashmap)
            kind = trel::index_type::hashmap;
    }
    // "--cache_size" is left out of this test on purpose of the rule: given alone, it is laid over
    // the default options, while together with "--update_order" it goes into an empty set.
    if (update_order_.defined(args) || update_buffer_.defined(args))
        options = trel::option_set();
    add_option_words(options, update_order_.defined(args) ? update_order_(args) : std::nullopt,
                     update_buffer_.defined(args) ? update_buffer_(args) : std::nullopt,
                     cache_size_.defined(args) ? cache_size_(args) : std::nullopt);
    if (property_.defined(args))
        add_options(options, parse_options(property_, args, shell_out));

    shell_state& state = env().state();
    if (trel::odb* db = state.db()) {
        // Declared outside the try because the catch needs it: when index_class() itself throws,
        // the failure text is made with a default-built id.
        trel::cls_id cls;
        try {
            cls = index_class(*db, name);
            db->create_index(cls, name, kind, options);
        } catch (const std::exception& failure) {
            env().error_line(index_failure_text(cls, name, failure));
        }
    }
    // Reached after a success, after a caught failure and without a connection alike.
    state.clear_server_objects();
    return true;
}

} // namespace orvane_admin
