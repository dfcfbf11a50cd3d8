#pragma once
// The program treld: reads its command line, finds or creates its settings,
// sets up the rolling log, lays down a new server's files, detaches as a
// daemon when asked, takes the lock file and runs the server until a stop.
// Status 0 on success, 1 on every failure.

#include <optional>
#include <string>
#include <vector>

#include "treld/served_server.h"
#include "treld/server_settings.h"

namespace trel::treld {

class stop_signals;

// The whole program; args[0] is the program as invoked.
int treld_main(const std::vector<std::string>& args, const server_backend& backend);

// Runs one server: makes the databases directory the working directory,
// takes its lock, makes the server and either serves until a stop (the
// signals, when given, stop it) or sets the root password, then tidies up
// and unlocks. The settings' directories must be absolute. 1 when the lock
// is held by another process; exceptions of the server pass on.
int run_server(const server_settings& settings, const startup_flags& flags,
               const std::optional<std::string>& root_password, const server_backend& backend,
               stop_signals* signals);

// Forks; the parent's part ends with status 0 (true in `parent`), the child
// starts a new session with descriptors 0 to 2 on /dev/null. False when the
// fork, setsid or /dev/null fails.
bool detach_as_daemon(bool& parent);

} // namespace trel::treld
