#pragma once
// PostgreSQL as the system benchmark's client-server baseline: a cluster of
// its own in a temporary directory, served over loopback TCP with fsync and
// synchronous_commit on, driven through libpq with prepared statements. Its
// one login has a password made for the run.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Debian keeps libpq's headers in a folder of their own.
#include <postgresql/libpq-fe.h>

namespace trel::testkit {
class temp_dir;
}

namespace systembench {

// One libpq connection; raises std::runtime_error on a failed statement.
class pg_connection {
public:
    explicit pg_connection(const std::string& conninfo) : _c(PQconnectdb(conninfo.c_str()))
    {
        if (PQstatus(_c) != CONNECTION_OK) {
            const std::string why = PQerrorMessage(_c);
            PQfinish(_c);
            throw std::runtime_error("PostgreSQL: connect: " + why);
        }
    }
    ~pg_connection() { PQfinish(_c); }
    pg_connection(const pg_connection&) = delete;
    pg_connection& operator=(const pg_connection&) = delete;

    void exec(const std::string& sql) { check(PQexec(_c, sql.c_str()), sql); }
    void prepare(const char* name, const std::string& sql)
    {
        check(PQprepare(_c, name, sql.c_str(), 0, nullptr), sql);
    }
    // The result of the prepared statement with text parameters; the caller clears it.
    PGresult* run(const char* name, std::initializer_list<const char*> params)
    {
        const std::vector<const char*> values(params);
        return check(PQexecPrepared(_c, name, int(values.size()), values.data(), nullptr, nullptr, 0), name, false);
    }

private:
    PGresult* check(PGresult* r, const std::string& what, bool clear = true)
    {
        const ExecStatusType s = PQresultStatus(r);
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
            const std::string why = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error("PostgreSQL: " + what + ": " + why);
        }
        if (clear) {
            PQclear(r);
            return nullptr;
        }
        return r;
    }

    PGconn* _c;
};

// Why PostgreSQL could not be had (no programs, no unprivileged user to run
// them as, initdb or the start failed); the benchmark says so and goes on.
struct pg_unavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class pg_cluster {
public:
    // Makes the cluster (initdb, a password login on loopback, a free port) and starts
    // it; pg_unavailable when it cannot. As root, the server runs as the
    // user "nobody": PostgreSQL refuses to run as root.
    pg_cluster();
    // Stops the server and removes the directory.
    ~pg_cluster();
    pg_cluster(const pg_cluster&) = delete;
    pg_cluster& operator=(const pg_cluster&) = delete;

    // "host=127.0.0.1 port=... user=... password=... dbname=postgres": not
    // to be printed.
    const std::string& conninfo() const { return _conninfo; }
    // "127.0.0.1:port"
    const std::string& address() const { return _address; }
    const std::string& version() const { return _version; }
    // The resident memory of the server's processes, proportional set sizes
    // summed (their shared buffers counted once), in bytes.
    std::uint64_t resident_bytes() const;
    // Stops the server in order and starts it again.
    void restart();

    // Tables as the trel side has its classes: "items" (id, name, price)
    // with `items` rows, "rows" with `rows` and "bulk_rows" (filled by
    // fill_bulk).
    void fill(int items, int rows);
    void fill_bulk(int rows);

    // The work, each for `seconds`: durable commits of one new row per
    // transaction by `clients` connections (per second); point fetches of
    // one of the `items` rows by id (per second); reads of every row of the
    // table into objects (rows per second; at least one read).
    double commits(int clients, double seconds) const;
    double fetches(int items, double seconds) const;
    // The processor time the client threads of the last commits or fetches
    // used per operation, in seconds.
    double client_cpu_per_op() const { return _client_cpu_per_op; }
    // The processor time all server processes used during the last commits
    // or fetches, per operation, in seconds.
    double server_cpu_per_op() const { return _server_cpu_per_op; }
    // Reads every row of the table into objects, in a process of its own,
    // once untimed and then for `seconds` (at least once): rows per second.
    // Also sets the processor times per row and the process's peak
    // resident memory.
    double select(const std::string& table, int expected, double seconds) const;
    // The peak resident memory of the last select's process, in bytes.
    std::uint64_t select_peak_bytes() const { return _select_peak_bytes; }

private:
    mutable double _client_cpu_per_op = 0;
    mutable double _server_cpu_per_op = 0;
    mutable std::uint64_t _select_peak_bytes = 0;
    std::unique_ptr<trel::testkit::temp_dir> _home;
    std::string _bin;
    std::string _data;
    std::string _conninfo;
    std::string _address;
    std::string _version;
    int _run_as_uid = -1;
    int _run_as_gid = -1;
    bool _started = false;

    std::string run(const std::string& program, const std::string& args) const;
    // Runs pg_select_client; its line of figures.
    std::string select_process(const std::string& table, int expected, double seconds) const;
    // The postmaster and its children, by pid.
    std::vector<int> server_processes() const;
    // Processor seconds of all of them so far.
    double server_cpu_seconds() const;
    void stop() noexcept;
};

// The client of select: the benchmark program started again with
//   --pg-select <table> <expected> <seconds>
// and the connection string in the environment variable conninfo_variable
// reads the table once, then again for the seconds, and prints "<rows>
// <seconds> <peak resident bytes> <processor seconds>" of the timed reads.
inline constexpr const char* conninfo_variable = "TREL_BENCH_PG_CONNINFO";
int pg_select_client(const std::string& table, int expected, double seconds);

} // namespace systembench
