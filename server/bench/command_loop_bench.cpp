// Requests per second and latency of a minimal request (CmdCreateSession in
// a bound session) through the command loop at 1, 16 and 128 connections,
// next to an echo server on the same socket library that answers a message
// of the same size with a reply of the same size. The ratios are printed at
// the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/streamtools/server.h"
#include "platform/streamtools/socket_exceptions.h"
#include "platform/streamtools/sockstream.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/tests/wire_model.h"
#include "server/DatabaseServer.h"
#include "srl/bin/srl_bin.h"
#include "testing/loopback_socket.h"
#include "trel/rfx.h"

namespace {

using namespace trel;
using testkit::connect_loopback;
using testkit::read_all;
using testkit::write_all;
using clock_type = std::chrono::steady_clock;

// Timed requests only; the first one of each connection comes on top. With 128 connections an
// exchange times 128 * 400 = 51200 requests.
constexpr int requests_per_connection = 400;

// Binding to port 0 (the address is zeroed) makes the kernel pick an unused port, which
// getsockname then reads back. The socket is closed again, so the port is free only at that
// moment: another process may take it before the server binds, which is why listening tries again.
long free_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Whatever arrives until the peer has been silent for a while.
std::string read_until_quiet(int fd)
{
    std::string got;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A timeout (0) and an error (-1) both end the reading with what has come so far. Each
        // call therefore lasts 200 ms longer than the data unless the peer closes, so it belongs
        // outside the timed part.
        if (::poll(&p, 1, 200) <= 0)
            return got;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return got;
        got.append(buffer, std::size_t(n));
    }
}

std::string request_bytes()
{
    const CmdCreateSession request;
    std::ostringstream out;
    prototest::wire_model model;
    srl_bin writer(model);
    // The object graph goes out first and post_send appends to the same stream, so the string
    // holds the request's bytes in sending order and can be sent again and again without being
    // built anew.
    writer.externalize_graph(out, Cmd::kmv_class, &request);
    request.post_send(model, out);
    return out.str();
}

// ---- the database server, with nothing behind its catalogue ----

class bench_server : public DatabaseServer {
public:
    explicit bench_server(long port) : DatabaseServer("127.0.0.1", port, limits()) {}
    // Every client of the run comes from the loopback address and none logs in.
    static connection_limits limits()
    {
        connection_limits l;
        // The widest run opens 128 connections in each of 3 iterations against one server: 384
        // sessions, even if none of the earlier ones had ended.
        l.sessions_without_login = 1024;
        return l;
    }
    ref<DBUser> authenticate(const ref<DBSession>&, const user_id&, const SessionPwd&) const override
    {
        return ref<DBUser>();
    }
    ObjectDB* connect(DBSession&, const database_name&) override { return nullptr; }
    bool administers(const DBSession&) const override { return false; }

protected:
    void shut_down_databases() override {}
    void tidy_databases() override {}
    void refresh_server_objects() override {}
};

// ---- the echo server: reads a fixed-size message, answers a fixed-size reply ----

std::size_t echo_in = 0;
// Both sizes are plain globals that the connection threads read when they start, so they are set
// before the echo server is made and stay unchanged while it runs.
std::size_t echo_out = 0;

class echo_connection : public streamtools::basic_connection<streamtools::isockstream, streamtools::osockstream> {
public:
    void run(streamtools::isockstream& in, streamtools::osockstream& out) const override
    {
        std::vector<char> message(echo_in);
        const std::vector<char> reply(echo_out, 'r');
        // The read blocks until a whole message is there. When the client closes, it comes up
        // short, the stream turns false and the connection ends.
        while (in.read(message.data(), std::streamsize(message.size()))) {
            out.write(reply.data(), std::streamsize(reply.size()));
            // The client sends its next request only after it has the whole reply, so a reply left
            // in the stream's buffer would leave both sides waiting.
            out.flush();
            if (!out)
                return;
        }
    }
};

using echo_server = streamtools::server<echo_connection, streamtools::thread_multi>;

// Makes an S on a free port and runs it on a thread of its own. S needs a constructor that takes
// the port and a run() that blocks. The derived types must stop the server and join the thread in
// their destructors, because destroying a joinable std::thread ends the program.
template <class S>
struct listening {
    long port = 0;
    std::unique_ptr<S> server;
    std::thread accept;

    listening()
    {
        for (int attempt = 0; !server; ++attempt) {
            port = free_port();
            try {
                server = std::make_unique<S>(port);
            } catch (const streamtools::exception_socket_bind&) {
                // Attempts 0 to 20 that lose their port are repeated with a new one; the 22nd
                // failure in a row goes to the caller. Other exceptions pass at once.
                if (attempt > 20)
                    throw;
            }
        }
        // The thread keeps this pointer, so the object must stay where it is until the thread is
        // joined.
        accept = std::thread([this] { server->run(); });
    }
};

struct stopping_database_server : listening<bench_server> {
    ~stopping_database_server()
    {
        // The join waits for run() to return, so the server is told to stop first. Tidying comes
        // last, when the accept thread is gone.
        server->shut_down();
        accept.join();
        server->tidy();
    }
};

// Fixes the address, giving the one-argument constructor that listening calls.
struct echo_server_port : streamtools::server<echo_connection, streamtools::thread_multi> {
    explicit echo_server_port(long port) : server("127.0.0.1", port) {}
};

struct stopping_echo_server : listening<echo_server_port> {
    ~stopping_echo_server()
    {
        server->close();
        accept.join();
    }
};

// ---- the measured exchange ----

struct run_result {
    double seconds = 0;
    std::vector<double> latencies; // microseconds
    bool failed = false;
};

// `connections` clients, each sending the request once untimed (on the
// database server that makes its session) and taking the size of that reply,
// then sending it and reading a reply of that size `requests_per_connection`
// times.
run_result exchange(long port, int connections, const std::string& request)
{
    std::vector<int> fds;
    // All connections are opened before a client thread starts, which keeps connecting out of the
    // measured time.
    for (int i = 0; i < connections; ++i)
        fds.push_back(connect_loopback(port));
    run_result result;
    // One vector for each client, so the threads record without a lock; they are merged once all
    // are joined.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(connections));
    std::atomic<bool> failed{false};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < connections; ++i) {
        clients.emplace_back([&, i] {
            const int fd = fds[std::size_t(i)];
            write_all(fd, request.data(), request.size());
            // Only the length of this first reply is used. Later replies must have the same
            // length, since read_all waits for exactly that many bytes.
            std::vector<char> reply(read_until_quiet(fd).size());
            if (reply.empty()) {
                failed = true;
                // A client that failed counts as ready too, otherwise the wait for all connections
                // below would never end.
                ++ready;
                return;
            }
            auto& mine = latencies[std::size_t(i)];
            mine.reserve(requests_per_connection);
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            for (int r = 0; r < requests_per_connection; ++r) {
                // Each connection has one request under way at a time, so the latency spans
                // sending it and reading the last byte of its reply.
                const auto began = clock_type::now();
                if (!write_all(fd, request.data(), request.size()) || !read_all(fd, reply.data(), reply.size())) {
                    failed = true;
                    return;
                }
                mine.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - began).count());
            }
        });
    }
    while (ready.load() != connections)
        std::this_thread::yield();
    // The clock is read before the clients are released, so no request can start ahead of it. The
    // time runs until the slowest client is done.
    const auto began = clock_type::now();
    go = true;
    for (std::thread& t : clients)
        t.join();
    result.seconds = std::chrono::duration<double>(clock_type::now() - began).count();
    for (int fd : fds)
        ::close(fd);
    result.failed = failed.load();
    for (auto& l : latencies)
        result.latencies.insert(result.latencies.end(), l.begin(), l.end());
    // percentile needs ascending order.
    std::sort(result.latencies.begin(), result.latencies.end());
    return result;
}

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    // Takes the element at rank p * size, without interpolation: of 400 values, p = 0.50 gives
    // index 200. The min keeps p = 1 on the last index, 399.
    return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))];
}

struct figures {
    double rps = 0, p50 = 0, p99 = 0;
};
// Keyed by server kind and connection count, such as "loop/16"; filled by report and read by main
// after the benchmarks have run.
std::map<std::string, figures> results;

void report(benchmark::State& state, const std::string& name, const run_result& r)
{
    const double requests = double(r.latencies.size());
    // Throughput over all connections together: 16 connections make 6400 requests, which in 0.5 s
    // is 12800 per second.
    const figures f{requests / r.seconds, percentile(r.latencies, 0.50), percentile(r.latencies, 0.99)};
    state.counters["req_per_s"] = f.rps;
    state.counters["p50_us"] = f.p50;
    state.counters["p99_us"] = f.p99;
    results[name + "/" + std::to_string(state.range(0))] = f;
}

// The reply of the database server to the minimal request, as many bytes as
// it writes; the echo server answers as many.
std::size_t database_reply_size(long port, const std::string& request)
{
    const int fd = connect_loopback(port);
    write_all(fd, request.data(), request.size()); // makes the session
    const std::string first = read_until_quiet(fd);
    write_all(fd, request.data(), request.size()); // runs in it
    const std::string second = read_until_quiet(fd);
    ::close(fd);
    // The reply carries ids the server makes, which may differ from one
    // request to the next; the echo server needs only its length.
    if (second.empty() || second.size() != first.size())
        throw std::runtime_error("the minimal request's reply is not the same size each time");
    return second.size();
}

void BM_CommandLoop(benchmark::State& state)
{
    stopping_database_server s;
    const std::string request = request_bytes();
    run_result last;
    for (auto _ : state) {
        // Each iteration overwrites the last one, so the reported figures are those of the final
        // iteration, not an average.
        last = exchange(s.port, int(state.range(0)), request);
        if (last.failed) {
            // Returning before report leaves no entry in the results, and main then prints no row
            // for this connection count.
            state.SkipWithError("exchange failed");
            return;
        }
        // Manual time hands over only the gated part of the exchange, without the connecting and
        // the 200 ms waits of the first replies.
        state.SetIterationTime(last.seconds);
    }
    report(state, "loop", last);
}

void BM_EchoServer(benchmark::State& state)
{
    const std::string request = request_bytes();
    std::size_t reply_size = 0;
    {
        // The inner block ends the database server before the echo server starts, so the two never
        // compete for the processor during the measurement.
        stopping_database_server s;
        reply_size = database_reply_size(s.port, request);
    }
    echo_in = request.size();
    echo_out = reply_size;
    stopping_echo_server s;
    run_result last;
    for (auto _ : state) {
        last = exchange(s.port, int(state.range(0)), request);
        if (last.failed) {
            state.SkipWithError("exchange failed");
            return;
        }
        state.SetIterationTime(last.seconds);
    }
    report(state, "echo", last);
}

// The connection counts here must match the list in main, which looks the results up by them.
BENCHMARK(BM_CommandLoop)->Arg(1)->Arg(16)->Arg(128)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoServer)->Arg(1)->Arg(16)->Arg(128)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    trel::init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\ncommand loop / echo server (requests per second: share of the echo rate; latency: times the "
                "echo latency):\n");
    std::printf("  %-12s %10s %10s %10s\n", "connections", "req/s", "p50", "p99");
    for (const int n : {1, 16, 128}) {
        const auto loop = results.find("loop/" + std::to_string(n));
        const auto echo = results.find("echo/" + std::to_string(n));
        // A side that was filtered out on the command line or failed has no entry, and a zero
        // figure cannot be divided by; such a row is left out.
        if (loop == results.end() || echo == results.end() || echo->second.rps <= 0 || echo->second.p50 <= 0 ||
            echo->second.p99 <= 0)
            continue;
        // For example, 5000 requests per second against the echo's 10000 prints 0.50, and a median
        // of 40 us against 20 us prints 2.00: higher is better in the first column, lower in the
        // other two.
        std::printf("  %-12d %10.2f %10.2f %10.2f\n", n, loop->second.rps / echo->second.rps,
                    loop->second.p50 / echo->second.p50, loop->second.p99 / echo->second.p99);
    }
    return 0;
}
