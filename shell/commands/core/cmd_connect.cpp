#include "shell/commands/core/cmd_connect.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>

#include <unistd.h>

#include <fmt/format.h>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/client_errors.h"
#include "client/odb.h"
#include "error/exception_odb_base.h"
#include "error/server_exceptions.h"
#include "platform/first_line.h"
#include "shell/failure_text.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace {

std::string default_port() { return std::to_string(argument_base::defaultport()()); }

} // namespace

cmd_connect::cmd_connect(shell& env)
    : cmd(env, "connect", "Connects to the specified database.",
          {&user_, &password_, &host_, &port_, &database_, &password_file_}, always),
      user_(1, {"--user", "-u"}, "user id", argument_base::identifier, argument_base::currentuser{}),
      password_(2, {"--password", "-p"}, "password", argument_base::pwd, argument_base::emptypwd{}),
      host_(3, {"--host", "-h"}, "host name/ip address", argument_base::hostname, argument_base::localhost{}),
      port_(4, {"--port", "-P"}, "port number", argument_base::integer, default_port),
      database_(0, {"database"}, "database name", argument_base::identifier, argument_base::orvane{}),
      password_file_(5, {"--password_file"}, "file whose first line is the password", argument_base::filepath,
                     argument_base::emptystr{}, argument_base::path_completion)
{
}

cmd_connect::~cmd_connect() = default;

std::optional<int> cmd_connect::read_port(const std::string& text)
{
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return std::nullopt;
    const int port = std::stoi(text);
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

std::optional<std::string> cmd_connect::unusable(const std::string& user, bool user_given, const std::string& host,
                                                 int port, const std::string& database) const
{
    if (user.empty())
        return user_given ? std::string("the user id is empty")
                          : fmt::format("no account for uid {}; give --user=<user id>", ::geteuid());
    if (host.empty())
        return std::string("the host is empty");
    if (port < 1 || port > 65535)
        return fmt::format("invalid port '{}'", port);
    if (database.empty())
        return std::string("the database name is empty");
    return std::nullopt;
}

bool cmd_connect::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    // Nothing given after a login: back to where that login went (after a
    // lost connection), not to the defaults.
    const bool again = last_ && !database_.defined(args) && !port_.defined(args) && !host_.defined(args) &&
                       !user_.defined(args) && !password_.defined(args) && !password_file_.defined(args);
    const std::string database = again ? last_->database : *database_(args);
    const std::string port_text = again ? std::to_string(last_->port) : *port_(args);
    const std::string host = again ? last_->host : *host_(args);
    const std::string user = again ? last_->user : *user_(args);
    const std::optional<int> port = read_port(port_text);
    if (!port) {
        env().error_line(fmt::format("invalid port '{}'", port_text));
        return true;
    }
    if (const auto problem = unusable(user, user_.defined(args), host, *port, database)) {
        env().error_line(*problem);
        return true;
    }
    password secret;
    const std::optional<std::string> given = password_(args);
    if (password_file_.defined(args)) {
        if (password_.defined(args)) {
            env().error_line("give --password or --password_file, not both");
            return true;
        }
        const std::string path = *password_file_(args);
        trel::first_line_read read = trel::first_line_of_file(path, trel::password_line_limit);
        if (!read.line || read.empty) {
            env().error_line("cannot read the password file '" + path + "': " + (read.empty ? "it is empty" : read.why));
            return true;
        }
        secret.assign(*read.line);
        std::fill(read.line->begin(), read.line->end(), '\0');
    } else if (given && !again) {
        secret.assign(*given);
    } else {
        // Said with the question, where the question goes (the terminal,
        // also when standard output was sent elsewhere).
        env().screen() << fmt::format("Logging in as {} to {} on {}:{}.\n", user, database, host, *port) << std::flush;
        answer typed = env().hidden(password_.description() + ":", true, false, "");
        if (!typed.complete()) {
            // ^C, the end of the input or the shell ending: never an empty
            // password.
            env().error_line("no password was entered; not connected");
            return true;
        }
        secret = std::move(typed.text);
    }
    login(shell_out, user, secret, host, *port, database);
    return true;
}

void cmd_connect::login(std::ostream& out, const std::string& user, const password& secret, const std::string& host,
                        int port, const std::string& database)
{
    status_ = static_cast<std::uint16_t>((user.empty() ? 0 : 1U << user_bit) | (1U << password_bit) |
                                         (host.empty() ? 0 : 1U << host_bit) |
                                         (port > 0 && port <= 65535 ? 1U << port_bit : 0) |
                                         (database.empty() ? 0 : 1U << database_bit));
    if (status_ != all_usable) {
        if (const auto problem = unusable(user, true, host, port, database))
            env().error_line(*problem);
        return;
    }
    auto connection = std::make_unique<trel::odb>();
    // Looked up without making an entry, so a connect never adds an empty
    // "log_object_ids" line to what config shows or writes.
    if (const config::value* logging = env().settings().find(config::log_object_ids); logging && logging->is_set())
        connection->log_object_ids(logging->text() == "true");
    if (connection->log_object_ids())
        out << "log_object_ids: true\n";
    // A server that does not answer, or a port where something else
    // listens, must not hold the shell: ^C, SIGTERM and SIGQUIT end the
    // waits, and so does the time limit. Ended before the connection goes.
    struct waits_guarded {
        shell& sh;
        ~waits_guarded() { sh.unguard_waits(); }
    } guarded{env()};
    env().guard_waits(*connection, std::chrono::milliseconds(shell::connect_limit));
    try {
        std::string clear(secret.view());
        const trel::password hashed(clear);
        std::fill(clear.begin(), clear.end(), '\0');
        connection->connect(host, port, trel::database_name(database), trel::user_id(user), hashed);
        if (!connection->is_connected())
            return;
        // Logged in: from here on a wait is a request like any other.
        env().guard_waits(*connection, std::nullopt);
        last_ = server_used{user, host, port, database};
        shell_state& state = env().state();
        state.db(std::move(connection));
        if (state.connected_to_root())
            state.server_definition();
    } catch (const std::exception& failure) {
        // After the hand-over the login stands; the definition is read
        // again by the next command that needs it. A failure below the
        // server's answers (no server there, a name that does not resolve)
        // does not know where it tried.
        if (connection && (env().waits_timed_out() || dynamic_cast<const trel::exception_connect_timed_out*>(&failure)))
            env().error_line(fmt::format("The server at {}:{} did not answer within {} seconds; not connected.", host,
                                         port, shell::connect_limit.count()));
        else if (connection && (env().command_interrupted() || env().quitting()))
            env().error_line(fmt::format("Interrupted; not connected to {}:{}.", host, port));
        else if (dynamic_cast<const trel::exception_not_trel_server*>(&failure) ||
                 dynamic_cast<const trel::exception_handshake_closed*>(&failure) ||
                 dynamic_cast<const trel::exception_server_full*>(&failure) ||
                 dynamic_cast<const trel::exception_library_not_initialised*>(&failure))
            // Said in words by the library, with the address.
            env().error_line(failure.what());
        else if (dynamic_cast<const trel::exception_odb_base*>(&failure))
            env().error_line(failure_text(failure));
        else
            env().error_line(fmt::format("Cannot connect to {}:{}: {}.", host, port, failure_text(failure)));
    }
}

} // namespace orvane_admin
