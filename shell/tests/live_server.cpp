/*
 * Runs a treld server as a child process for tests, and the trel program against it. The
 * constructor creates a server directory and keeps its port, root password and config path;
 * start() launches the child on that config. The other process controls act on this one child and
 * do nothing while process_ is null, as it is before start() and after stop() or kill_hard().
 * Clients and trel command lines take port and password from the same object, so they reach the
 * server that was created.
 */
#include "shell/tests/live_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalogue/name_types.h"
#include "catalogue/password.h"

namespace shell_server_test {

live_server::live_server(std::vector<std::string> start_args) : start_args_(std::move(start_args))
{
    // A port taken between the choice and the start: the next one.
    for (int attempt = 0; attempt < 5 && root_password_.empty(); ++attempt) {
        port_ = treld_test::free_port();
        const std::string base = dir_ / ("srv" + std::to_string(attempt));
        const treld_test::finished made =
            treld_test::run({TRELD_PROGRAM, "create", base, std::to_string(port_)}, dir_.path(), dir_.path());
        // A failed create leaves root_password_ empty, so the loop goes on with a new port and a
        // fresh directory, srv0 up to srv4.
        if (made.status != 0)
            continue;
        std::string generated = treld_test::read_file(base + "/server/root.password");
        if (!generated.empty() && generated.back() == '\n')
            generated.pop_back();
        root_password_ = generated;
        base_ = base;
        config_ = base + "/trel.config";
    }
}

live_server::~live_server()
{
    if (process_)
        stop();
}

bool live_server::start()
{
    // Still empty if no attempt of the constructor succeeded.
    if (config_.empty())
        return false;
    std::vector<std::string> args{TRELD_PROGRAM, "-f", config_};
    args.insert(args.end(), start_args_.begin(), start_args_.end());
    process_ = std::make_unique<treld_test::child>(args, dir_.path(), dir_.path());
    return process_->wait_for("Server started from");
}

void live_server::kill_hard()
{
    if (!process_)
        return;
    ::kill(process_->pid(), SIGKILL);
    process_->wait_exit();
    // The directory and config_ stay, so start() can run again on the same data.
    process_.reset();
}

void live_server::pause()
{
    if (!process_)
        return;
    ::kill(process_->pid(), SIGSTOP);
    // The signal only asks: a thread that is woken for it may still take
    // bytes that come meanwhile. Stopped once every thread says so.
    const std::string tasks = "/proc/" + std::to_string(process_->pid()) + "/task";
    treld_test::eventually([&] {
        std::error_code failed;
        for (const auto& task : std::filesystem::directory_iterator(tasks, failed)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The thread's name stands in parentheses and may itself hold ')', so the last one
            // counts: in "42 (a) b) T" it is at 8 and the state at 10.
            const std::size_t close = line.rfind(')');
            // A thread that ended after the listing gives an empty line; that counts as not
            // stopped and the check is repeated.
            if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T')
                return false;
        }
        // An unreadable directory gives no entries and would otherwise pass as stopped.
        return !failed;
    });
}

void live_server::resume()
{
    if (process_)
        ::kill(process_->pid(), SIGCONT);
}

void live_server::stop()
{
    // A paused process would not act on SIGTERM until continued, and the wait below would hang.
    if (process_)
        ::kill(process_->pid(), SIGCONT);
    if (!process_)
        return;
    ::kill(process_->pid(), SIGTERM);
    process_->wait_exit();
    process_.reset();
}

std::unique_ptr<trel::odb> live_server::root_client(const std::string& database) const
{
    return std::make_unique<trel::odb>("127.0.0.1", port_, trel::database_name(database), trel::user_id("root"),
                                       trel::password(root_password_));
}

live_server& shared_server()
{
    static live_server server;
    // Started once, on the first call; after a failure every later call throws too.
    static const bool started = server.start();
    if (!started)
        throw std::runtime_error("the test server did not start");
    return server;
}

treld_test::finished trel_runner::run(const std::vector<std::string>& args, const std::string& input) const
{
    std::vector<std::string> all{TREL_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    return treld_test::run(all, home.path(), cwd.path(), input);
}

std::vector<std::string> trel_runner::login_args(const live_server& server, const std::string& database)
{
    std::vector<std::string> args;
    if (!database.empty())
        args.push_back(database);
    // "-p" carries no value: the password goes in as the first line of input.
    for (const std::string& a : {std::string("-u=root"), std::string("-h=127.0.0.1"),
                                 "-P=" + std::to_string(server.port()), std::string("-p")})
        args.push_back(a);
    return args;
}

std::string trel_runner::logging_in(const live_server& server, const std::string& database)
{
    return "Logging in as root to " + database + " on 127.0.0.1:" + std::to_string(server.port()) + ".\n";
}

std::vector<std::string> lines_beginning(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

} // namespace shell_server_test
