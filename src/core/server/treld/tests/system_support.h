#pragma once
// What the system end-to-end test and the system benchmark share: a server
// directory made ready for clients of a database of their own.

#include <string>
#include <vector>

namespace treld_test {

// Makes the databases, open to the group root, in the server directory of a
// stopped treld (made by "treld create <base>"): the server's own code, in a
// child process that ends without the exit handlers (the catalogue reading
// leaks one small record, a known fault of the server). Over the wire,
// creating a database is not served yet. True when every one was made.
bool lay_down_databases(const std::string& base, const std::vector<std::string>& names);

} // namespace treld_test
