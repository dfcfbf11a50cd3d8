#pragma once
// Creating, starting and stopping a treld server process on this machine,
// the work behind odb::init_server, odb::start_server and
// odb::stop_server(pid). The program runs from an argument vector, never
// through a shell: paths and host names reach it as they are, whatever
// characters they hold.

#include <string>
#include <vector>

namespace trel {

class server_launcher {
public:
    // "<program> create <config> <server> <databases> <logs> <host> <port>":
    // lays down the server's files. Its exit status.
    static int init_server(const std::string& program, const std::string& config_file,
                           const std::string& server_path, const std::string& database_path,
                           const std::string& logs_path, const std::string& host, int port);

    // "<program> -d -f <config>" or "<program> -f <config>", waited for: with
    // the daemon option until the first process exits (the server runs on
    // detached), without it until the server stops. A status other than 0 is
    // also reported as a line on standard output. The exit status: 0 on
    // success, 128 plus the signal for a process ended by a signal, 127 when
    // the program cannot be executed, -1 when no process could be started.
    static int start_server(const std::string& program, const std::string& config_file, bool daemon);

    // Asks the server process to stop in order (SIGINT); does not wait. A
    // pid of 0 or less is ignored.
    static void stop_server(int pid);

    // Runs the program with the arguments (argv[0] is the program) and waits
    // for it; the status as start_server gives it.
    static int run(const std::string& program, const std::vector<std::string>& arguments);
};

} // namespace trel
