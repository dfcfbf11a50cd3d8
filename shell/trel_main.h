#pragma once
// The program trel: turns its arguments into command lines, runs them and
// then, when it should, the lines of standard input (typed at a terminal,
// or piped in). Returns the exit status: 1 when a scripted run failed.

#include <functional>

namespace orvane_admin {

class shell;

// `add_commands` puts further commands into the shell before it runs
// (tests use it).
int trel_main(int argc, char** argv, const std::function<void(shell&)>& add_commands = {});

} // namespace orvane_admin
