/*
 * Runs a private PostgreSQL cluster in a temporary directory and measures commits, point fetches
 * and whole-table selects against it through libpq. The constructor finds the server programs,
 * runs initdb, writes the configuration, starts the server and tries one login; what fails in
 * those steps is mostly reported as pg_unavailable, so that a caller can skip the baseline. The
 * tables must be filled before anything is measured. Each measurement returns a rate and
 * overwrites the processor times per operation kept from the one before. Selects run in a second
 * process of the same program, which prints its figures for the parent to parse.
 */
#include "treld/bench/pg_baseline.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <libpq-fe.h>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "testing/temp_dir.h"
#include "treld/bench/process_memory.h"
#include "treld/bench/system_bench_classes.h"
#include "treld/tests/process_harness.h"

namespace systembench {

namespace {

using clock_type = std::chrono::steady_clock;
double since(clock_type::time_point t0) { return std::chrono::duration<double>(clock_type::now() - t0).count(); }

// The newest server installed as Debian lays it out.
std::string find_bin()
{
    namespace fs = std::filesystem;
    // The version is compared as a number before the path: 15 ranks above 9, where text order
    // would put "9" last. A directory named "9.6" counts as 9.
    std::vector<std::pair<int, std::string>> found;
    // With an error code a missing directory gives an empty range instead of a filesystem
    // exception, so the caller gets pg_unavailable below.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && fs::exists(bin / "postgres"))
            found.emplace_back(std::atoi(entry.path().filename().c_str()), bin.string());
    }
    if (found.empty())
        throw pg_unavailable("no PostgreSQL server programs under /usr/lib/postgresql (package postgresql)");
    return std::max_element(found.begin(), found.end())->second;
}

// Runs the program with its arguments, as the given user when one is set,
// and returns what it printed; pg_unavailable when it fails.
std::string run_program(const std::vector<std::string>& args, int uid, int gid, const std::string& home,
                        const std::vector<std::string>& extra_env = {})
{
    // Both ends close on exec; only the copies that dup2 puts on descriptors 1 and 2 stay open in
    // the program.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw pg_unavailable("pipe");
    // The child gets these variables and extra_env only, so PGDATA, PGPORT and the like in the
    // caller's environment cannot reach the PostgreSQL programs.
    std::vector<std::string> env_text{"HOME=" + home, "PATH=/usr/bin:/bin", "LC_ALL=C"};
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    // execve wants pointers to writable text. The pointers refer into copy and env_text, so
    // neither vector may change after they are taken. All of it is built before the fork, which
    // leaves the child little but system calls to make.
    std::vector<std::string> copy = args;
    std::vector<char*> argv, envp;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw pg_unavailable("fork");
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. A uid of -1 skips the switch. Status 126 means the child could not be set up,
        // 127 that execve failed.
        if (uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(gid)) != 0 || ::setuid(uid_t(uid)) != 0))
            ::_exit(126);
        if (::chdir(home.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // The output is read to its end before waitpid, because a child that fills the pipe would
    // block and never exit. The end comes only when every write end is closed, the parent's own
    // included.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The message shows the raw wait status, not the exit code: a program that exits with 1 is
    // reported as status 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        throw pg_unavailable(fmt::format("{}failed (status {}): {}", line, status, text));
    }
    return text;
}

// One libpq connection with its prepared statements.
using connection = pg_connection;

std::string name_of(std::uint64_t n) { return fmt::format("item number {:08}", n); }

// Every row of the table into objects, as a client keeps them.
std::size_t read_all(connection& c, int expected)
{
    // The connection must already have a statement prepared under the name "all", with the name in
    // column 1 and the price in column 2.
    PGresult* r = c.run("all", {});
    const int n = PQntuples(r);
    std::vector<std::unique_ptr<row>> read;
    read.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        read.push_back(std::make_unique<row>(PQgetvalue(r, i, 1), std::atoi(PQgetvalue(r, i, 2))));
    PQclear(r);
    // The result is cleared before this check, so the throw does not leak it.
    if (read.size() != std::size_t(expected))
        throw std::runtime_error(fmt::format("PostgreSQL: the select read {} rows", read.size()));
    return read.size();
}

} // namespace

pg_cluster::pg_cluster()
{
    _bin = find_bin();
    _home = std::make_unique<trel::testkit::temp_dir>();
    _data = *_home / "data";
    // PostgreSQL refuses a data directory that is open to other users, hence mode 0700.
    if (::mkdir(_data.c_str(), 0700) != 0)
        throw pg_unavailable("mkdir " + _data);
    // PostgreSQL will not run as root, so root hands the data directory to "nobody" and run() then
    // starts the programs as that user. For other users both ids keep their initial values.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
            throw pg_unavailable("running as root and no user \"nobody\" to run PostgreSQL as");
        _run_as_uid = int(nobody->pw_uid);
        _run_as_gid = int(nobody->pw_gid);
        // The user reaches its directory through ours and owns nothing else.
        if (::chmod(_home->path().c_str(), 0711) != 0 ||
            ::chown(_data.c_str(), uid_t(_run_as_uid), gid_t(_run_as_gid)) != 0)
            throw pg_unavailable("cannot hand " + _data + " to \"nobody\"");
    }
    const int port = treld_test::free_port();
    const std::string user = "trel_bench";
    // Logins are checked even on loopback: a password made for this run, in
    // a file only the server's user reads, removed after initdb.
    std::random_device entropy;
    // Four 32-bit values give 32 hexadecimal digits, which need no quoting in the connection
    // string.
    const std::string secret = fmt::format("{:08x}{:08x}{:08x}{:08x}", entropy(), entropy(), entropy(), entropy());
    const std::string pwfile = *_home / "pw";
    {
        // O_EXCL makes the open fail if the file already exists, and mode 0600 applies from its
        // creation, before the password is written.
        const int fd = ::open(pwfile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw pg_unavailable("cannot make " + pwfile);
        const std::string line = secret + "\n";
        bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
        if (_run_as_uid >= 0)
            written = written && ::fchown(fd, uid_t(_run_as_uid), gid_t(_run_as_gid)) == 0;
        ::close(fd);
        if (!written) {
            std::remove(pwfile.c_str());
            throw pg_unavailable("cannot write " + pwfile + " for the server's user");
        }
    }
    try {
        run(_bin + "/initdb", "-D|" + _data + "|-U|" + user + "|--pwfile=" + pwfile +
                                  "|--auth=scram-sha-256|-E|UTF8|--locale=C|--no-sync|--no-instructions");
    } catch (...) {
        // The password file must go on this path too, before the exception leaves the constructor.
        std::remove(pwfile.c_str());
        throw;
    }
    std::remove(pwfile.c_str());
    {
        // Loopback only, no socket file, every commit forced to the device.
        std::ofstream conf(_data + "/postgresql.conf", std::ios::app);
        // These lines are appended because PostgreSQL uses the last value when a setting appears
        // more than once.
        conf << fmt::format("\nlisten_addresses = '127.0.0.1'\nport = {}\nunix_socket_directories = ''\n"
                            "fsync = on\nsynchronous_commit = on\nmax_connections = 40\n",
                            port);
        if (!conf)
            throw pg_unavailable("cannot write " + _data + "/postgresql.conf");
    }
    // The -l option sends the server's output to a log file. Without it the server would keep the
    // pipe of run_program open, and the read there would not end while the server ran. The -w
    // option waits up to 60 seconds for the start.
    run(_bin + "/pg_ctl", "-D|" + _data + "|-l|" + _data + "/server.log|-w|-t|60|start");
    _started = true;
    _address = fmt::format("127.0.0.1:{}", port);
    _conninfo = fmt::format("host=127.0.0.1 port={} user={} password={} dbname=postgres", port, user, secret);
    try {
        connection c(_conninfo);
        c.prepare("version", "SELECT current_setting('server_version')");
        PGresult* r = c.run("version", {});
        _version = PQgetvalue(r, 0, 0);
        PQclear(r);
    } catch (const std::exception& e) {
        // No destructor runs for an object that was not made: the server
        // stops here.
        stop();
        throw pg_unavailable(e.what());
    }
}

// Does nothing unless the server was started. The flag is cleared first, so a second call, such as
// the destructor's, does not try again. A failure is only printed, since nothing may be thrown
// from here.
void pg_cluster::stop() noexcept
{
    if (!_started)
        return;
    _started = false;
    try {
        run(_bin + "/pg_ctl", "-D|" + _data + "|-m|fast|-w|-t|60|stop");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PostgreSQL did not stop: %s\n", e.what());
    }
}

pg_cluster::~pg_cluster() { stop(); }

// The port and password stay the same, so _conninfo remains valid, but a fast restart ends the
// connections that are open.
void pg_cluster::restart()
{
    run(_bin + "/pg_ctl", "-D|" + _data + "|-l|" + _data + "/server.log|-m|fast|-w|-t|60|restart");
}

// Arguments are split at '|', so "-t|60|stop" becomes three and a path with spaces stays whole. No
// argument may itself contain '|'.
std::string pg_cluster::run(const std::string& program, const std::string& args) const
{
    std::vector<std::string> argv{program};
    std::istringstream split(args);
    for (std::string a; std::getline(split, a, '|');)
        argv.push_back(a);
    return run_program(argv, _run_as_uid, _run_as_gid, _data);
}

// The first line of postmaster.pid is the postmaster's process id. If it cannot be read, the list
// is empty and the sums made from it are 0.
std::vector<int> pg_cluster::server_processes() const
{
    std::ifstream pidfile(_data + "/postmaster.pid");
    int postmaster = 0;
    if (!(pidfile >> postmaster))
        return {};
    std::vector<int> pids{postmaster};
    // Its children: the backends and the helper processes.
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent* e = ::readdir(proc)) {
        // Names in /proc that are not process ids, such as "self", give 0 and are passed over.
        const int pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        if (const auto s = read_process_stat(pid); s && s->parent == postmaster)
            pids.push_back(pid);
    }
    ::closedir(proc);
    return pids;
}

std::uint64_t pg_cluster::resident_bytes() const
{
    std::uint64_t total = 0;
    for (const int pid : server_processes())
        total += proportional_bytes(pid);
    return total;
}

// The measurements use the difference of two readings, so time spent before they began does not
// count.
double pg_cluster::server_cpu_seconds() const
{
    // Backends that ended count with the postmaster, which waited for them.
    double total = 0;
    for (const int pid : server_processes())
        if (const auto s = read_process_stat(pid))
            total += s->cpu_seconds;
    return total;
}

// Creates the tables, so it can run only once per cluster. The ids start at 1 and the prices at 0:
// with 1000 items the ids are 1 to 1000, the range fetches() draws from. A count of 0 makes the
// series run from 0 to -1, which inserts nothing.
void pg_cluster::fill(int items, int rows)
{
    connection c(_conninfo);
    c.exec("CREATE TABLE items(id bigserial PRIMARY KEY, name text NOT NULL, price integer NOT NULL)");
    c.exec("CREATE TABLE rows(id bigserial PRIMARY KEY, name text NOT NULL, price integer NOT NULL)");
    c.exec("CREATE TABLE bulk_rows(id bigserial PRIMARY KEY, name text NOT NULL, price integer NOT NULL)");
    const std::string named = "format('item number %s', lpad(i::text, 8, '0'))";
    c.exec(fmt::format("INSERT INTO items(name, price) SELECT {}, i FROM generate_series(0, {}) i", named, items - 1));
    c.exec(fmt::format("INSERT INTO rows(name, price) SELECT {}, i FROM generate_series(0, {}) i", named, rows - 1));
    c.exec("VACUUM ANALYZE");
}

// Needs the table that fill() creates; a second call adds further rows.
void pg_cluster::fill_bulk(int rows)
{
    connection c(_conninfo);
    c.exec(fmt::format("INSERT INTO bulk_rows(name, price) SELECT format('item number %s', lpad(i::text, 8, '0')), i "
                       "FROM generate_series(0, {}) i",
                       rows - 1));
    c.exec("VACUUM ANALYZE bulk_rows");
}

double pg_cluster::commits(int clients, double seconds) const
{
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> failed{false};
    std::mutex cpu_lock;
    double cpu = 0;
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<connection>> connections;
    // Connecting and preparing happen here, before the clock and the server's processor time are
    // first read, so neither is measured.
    for (int t = 0; t < clients; ++t) {
        connections.push_back(std::make_unique<connection>(_conninfo));
        connections.back()->prepare("insert", "INSERT INTO items(name, price) VALUES($1, $2)");
    }
    const double server0 = server_cpu_seconds();
    const auto t0 = clock_type::now();
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            try {
                const double cpu0 = thread_cpu_seconds();
                std::uint64_t n = 0;
                while (since(t0) < seconds) {
                    // The client's number sits above bit 40, which keeps the names of different
                    // clients apart. Client 1 starts at 1099511627776, whose price is 27776.
                    const std::uint64_t k = std::uint64_t(t) << 40 | n++;
                    const std::string name = name_of(k);
                    const std::string price = std::to_string(k % 100000);
                    // Each statement is a transaction of its own, reported
                    // done once its record is on the device.
                    PQclear(connections[std::size_t(t)]->run("insert", {name.c_str(), price.c_str()}));
                }
                total += n;
                const std::lock_guard l(cpu_lock);
                cpu += thread_cpu_seconds() - cpu0;
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the whole process, so it is
                // printed and passed on through the flag, which is checked after the joins.
                std::fprintf(stderr, "%s\n", e.what());
                failed = true;
            }
        });
    for (auto& t : threads)
        t.join();
    if (failed)
        throw std::runtime_error("PostgreSQL: a commit failed");
    // Read after the joins, so it also covers commits that were still running when the time was
    // up.
    const double elapsed = since(t0);
    _client_cpu_per_op = total > 0 ? cpu / double(total) : 0;
    _server_cpu_per_op = total > 0 ? (server_cpu_seconds() - server0) / double(total) : 0;
    return double(total) / elapsed;
}

double pg_cluster::fetches(int items, double seconds) const
{
    connection c(_conninfo);
    c.prepare("get", "SELECT name, price FROM items WHERE id = $1");
    // The fixed seed makes each run ask for the same sequence of ids.
    std::mt19937_64 random(1);
    std::uint64_t n = 0;
    std::uint64_t checksum = 0;
    const double server0 = server_cpu_seconds();
    const double cpu0 = thread_cpu_seconds();
    const auto t0 = clock_type::now();
    while (since(t0) < seconds) {
        const std::string id = std::to_string(1 + random() % std::uint64_t(items));
        PGresult* r = c.run("get", {id.c_str()});
        if (PQntuples(r) != 1) {
            PQclear(r);
            throw std::runtime_error("PostgreSQL: row not found");
        }
        const auto found = std::make_unique<item>(PQgetvalue(r, 0, 0), std::atoi(PQgetvalue(r, 0, 1)));
        checksum += found->name.size() + std::uint64_t(found->price);
        PQclear(r);
        ++n;
    }
    // Also catches a time so short that no fetch ran, before n is used as a divisor.
    if (checksum == 0)
        throw std::runtime_error("PostgreSQL: nothing fetched");
    const double elapsed = since(t0);
    _client_cpu_per_op = (thread_cpu_seconds() - cpu0) / double(n);
    _server_cpu_per_op = (server_cpu_seconds() - server0) / double(n);
    return double(n) / elapsed;
}

double pg_cluster::select(const std::string& table, int expected, double seconds) const
{
    // In a process of its own, as the trel side's clients are: a fresh
    // heap, one read before the timed ones.
    const double server0 = server_cpu_seconds();
    // The fields are read in the order in which pg_select_client prints them: rows, seconds, peak
    // bytes, processor seconds.
    std::istringstream figures(select_process(table, expected, seconds));
    std::uint64_t n = 0;
    double took = 0;
    std::uint64_t peak = 0;
    double cpu = 0;
    if (!(figures >> n >> took >> peak >> cpu) || n == 0 || took <= 0)
        throw std::runtime_error("PostgreSQL: the select's process gave no figures");
    // n counts rows, not selects. With 1000 rows expected and five timed reads, the client's time
    // is divided by 5000 and the server's by 6000.
    _client_cpu_per_op = cpu / double(n);
    // The server's time includes the untimed first read.
    _server_cpu_per_op = (server_cpu_seconds() - server0) / double(n + std::uint64_t(expected));
    _select_peak_bytes = peak;
    return double(n) / took;
}

// Starts this same program again, so its main must hand --pg-select and the three values after it
// to pg_select_client. The ids of -1 keep the current user.
std::string pg_cluster::select_process(const std::string& table, int expected, double seconds) const
{
    // The connection string holds the password: it goes in the environment,
    // which other users cannot read, not on the command line.
    return run_program({"/proc/self/exe", "--pg-select", table, std::to_string(expected), fmt::format("{}", seconds)},
                       -1, -1, _home->path(), {std::string(conninfo_variable) + "=" + _conninfo});
}

int pg_select_client(const std::string& table, int expected, double seconds)
{
    try {
        const char* conninfo = std::getenv(conninfo_variable);
        if (!conninfo)
            throw std::runtime_error(std::string("no ") + conninfo_variable);
        connection c(conninfo);
        c.prepare("all", "SELECT id, name, price FROM " + table);
        // This untimed read warms the heap and checks the row count before the clock starts.
        read_all(c, expected);
        std::uint64_t n = 0;
        const double cpu0 = thread_cpu_seconds();
        const auto t0 = clock_type::now();
        do
            n += read_all(c, expected);
        while (since(t0) < seconds);
        const double took = since(t0);
        std::printf("%llu %f %llu %f\n", static_cast<unsigned long long>(n), took,
                    static_cast<unsigned long long>(own_peak_resident_bytes()), thread_cpu_seconds() - cpu0);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        // A nonzero exit makes run_program in the parent throw pg_unavailable, with the text
        // printed here in its message.
        return 1;
    }
}

} // namespace systembench
