#pragma once
// What the query commands' runs share: the guard that turns a failure
// into the ERROR line, and the timed query with its statistics line.

#include <functional>
#include <iosfwd>
#include <string>

#include "catalogue/fetch_options.h"

namespace trel {
class odb;
class obj_ref;
class type_desc_class;
} // namespace trel

namespace orvane_admin {

class argv;
class cmd_query;

// Runs the command's query (its command text as the query language reads
// it) into the target and, when --verbose is given, prints "<verb> {} objects
// in {}s {}ms." on standard output; then `own_output`. Without a connection
// or query text nothing happens. A failure anywhere prints the ERROR line
// on `shell_out`; so does an interrupt (^C, SIGTERM), after which nothing
// more of the answer is printed. Always true.
bool run_query_command(cmd_query& command, std::ostream& shell_out, const argv& args, const trel::obj_ref& target,
                       trel::fetch_options options, const char* verb, bool load_types,
                       const std::function<void(trel::odb&)>& own_output);

// The description of a class of the connected database as its loaded
// descriptions hold it (the caller loads them), or null.
const trel::type_desc_class* described_class(trel::odb& db, const std::string& cls);

} // namespace orvane_admin
