/*
 * Runs a program as a child process and turns the way it ended into one integer. init_server and
 * start_server build argument lists and hand them to run, which forks, executes and waits, so both
 * block until the child has ended. stop_server stands apart: it works on a pid its caller
 * supplies.
 */
#include "client/server_launcher.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/process.h"

namespace trel {

int server_launcher::run(const std::string& program, const std::vector<std::string>& arguments)
{
    // Everything the child needs is made before the fork: a child of a
    // threaded process may only call async-signal-safe functions.
    std::vector<std::string> args;
    args.reserve(arguments.size() + 1);
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not grow or change from here until
    // execv has used them.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Writes out buffered output first, so that what this process printed earlier comes before
    // what the child prints.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Only standard input, output and error reach the program.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal handler can interrupt the wait with EINTR; waiting again keeps the child from being
    // left unreaped.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137; a program that itself exits with 137 looks the same
    // to the caller.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int server_launcher::init_server(const std::string& program, const std::string& config_file,
                                 const std::string& server_path, const std::string& database_path,
                                 const std::string& logs_path, const std::string& host, int port)
{
    return run(program, {"create", config_file, server_path, database_path, logs_path, host, std::to_string(port)});
}

int server_launcher::start_server(const std::string& program, const std::string& config_file, bool daemon)
{
    std::vector<std::string> arguments;
    if (daemon)
        arguments.push_back("-d");
    arguments.push_back("-f");
    arguments.push_back(config_file);
    const int status = run(program, arguments);
    if (status != 0) {
        std::fputs(fmt::format("Error starting server ::system(...) returns {}\n", status).c_str(), stdout);
        std::fflush(stdout);
    }
    return status;
}

void server_launcher::stop_server(int pid) { process::kill(pid); }

} // namespace trel
