#pragma once
// "connect": logs in to a server and makes that connection the shell's.
// The database is the first positional token (else the server's own
// database "trel::server"); user, host and port have defaults (the
// process's login name, "localhost", 8822). A bare "--password"/"-p" asks
// for the password without echo, or reads it as the next piped line;
// "--password_file" reads it from the first line of a file (the one a
// server's creation writes for root), so that it never stands on a
// command line. A bare "connect" after a login goes back to the server,
// database and user of that login and asks for the password.
//
// Nothing is sent with an unusable value: an empty user id (or no account
// for the process's user), an empty host, a port that is not a number in
// 1-65535, an empty database name each print one ERROR line. A refused
// login prints one ERROR line saying why, and the shell keeps the
// connection state it had. Run while connected, a login that succeeds
// replaces the connection (another database, or the same one again after
// it was dropped); one that fails leaves it as it was.

#include <cstdint>
#include <optional>
#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"
#include "shell/terminal/password.h"

namespace orvane_admin {

class cmd_connect : public cmd {
public:
    // Bits of the argument status: the value is usable.
    enum status_bit : std::uint16_t { user_bit = 0, password_bit = 1, host_bit = 2, port_bit = 3, database_bit = 4 };
    static constexpr std::uint16_t all_usable = 31;

    explicit cmd_connect(shell& env);
    ~cmd_connect() override;

    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

    // Records the argument status; with every value usable, connects and
    // hands the connection to the shell state (and, for the server's own
    // database, reads its server definition). Failures are ERROR lines.
    void login(std::ostream& out, const std::string& user, const password& secret, const std::string& host,
               int port, const std::string& database);

    std::uint16_t args_status() const { return status_; }
    bool args_status(status_bit bit) const { return (status_ >> bit) & 1U; }

    // The port a text names: decimal digits only, 1-65535.
    static std::optional<int> read_port(const std::string& text);

private:
    // The first unusable value's message, or none.
    std::optional<std::string> unusable(const std::string& user, bool user_given, const std::string& host,
                                        int port, const std::string& database) const;

    optional_argument<std::string, mandatory_value> user_;
    optional_argument<std::string, optional_value> password_;
    optional_argument<std::string, mandatory_value> host_;
    optional_argument<std::string, mandatory_value> port_;
    required_argument<std::string, mandatory_value> database_;
    optional_argument<std::string, mandatory_value> password_file_;
    std::uint16_t status_ = 0;
    // Where the last login went: a bare "connect" goes back there (asking
    // for the password, which is not kept).
    struct server_used {
        std::string user;
        std::string host;
        int port = 0;
        std::string database;
    };
    std::optional<server_used> last_;
};

} // namespace orvane_admin
