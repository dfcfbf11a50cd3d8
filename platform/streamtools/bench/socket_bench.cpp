// Loopback cost of the socket streams against plain blocking sockets:
// request/reply round trips of 200 bytes, and 64 MiB moved each way. Each
// pair runs in the same program run and the ratio (streams / raw time) is
// printed at the end.

#include "platform/streamtools/client.h"
#include "platform/streamtools/server.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace streamtools;

constexpr std::size_t message_size = 200;
// 64 << 20 is 67,108,864 bytes, exactly 1,024 blocks of 65,536. It must stay a multiple of
// block_size: the transfer loops subtract whole blocks from an unsigned count, which would wrap
// past zero instead of ending.
constexpr std::size_t transfer_size = std::size_t{64} << 20;
// Also the size of the servers' buffers, which hold the round-trip message, so it may not drop
// below message_size.
constexpr std::size_t block_size = std::size_t{64} << 10;

// Request codes sent by the client before each exchange.
constexpr char ask_round_trip = 'r';
constexpr char ask_upload = 'u';
constexpr char ask_download = 'd';

// ---- plain blocking sockets ----

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
        // error return instead of a SIGPIPE that would end the program.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Returns true only when all `size` bytes arrived. A peer that closes gives 0 from recv and so
// false, which is how serve_raw learns that the client is done.
bool read_all(int fd, char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Serves one connection the same protocol as the stream connection below.
void serve_raw(int fd) {
    std::vector<char> block(block_size, 'x');
    char code;
    while (read_all(fd, &code, 1)) {
        if (code == ask_round_trip) {
            if (!read_all(fd, block.data(), message_size) || !write_all(fd, block.data(), message_size))
                return;
        } else if (code == ask_upload) {
            for (std::size_t left = transfer_size; left > 0; left -= block_size)
                if (!read_all(fd, block.data(), block_size))
                    return;
            // The single byte goes out only after the whole upload was read, so the client's
            // timing covers delivery and not just the copy into socket buffers.
            if (!write_all(fd, "k", 1))
                return;
        } else if (code == ask_download) {
            for (std::size_t left = transfer_size; left > 0; left -= block_size)
                if (!write_all(fd, block.data(), block_size))
                    return;
        }
    }
}

// Accepts exactly one connection. The destructor joins the serving thread, which ends when the
// client closes its socket, so the benchmark must close its descriptor before this object goes out
// of scope.
struct raw_server {
    int listener = -1;
    long port = 0;
    std::thread thread;

    raw_server() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the system picks a free one and getsockname reads it back.
        // Listening starts before the thread does, so a client may connect as soon as the
        // constructor returns, even if accept4 has not been reached.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 16) != 0)
            throw std::runtime_error("raw listener");
        socklen_t length = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                serve_raw(fd);
                ::close(fd);
            }
        });
    }
    ~raw_server() {
        thread.join();
        ::close(listener);
    }
};

int raw_connect(long port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("raw connect");
    return fd;
}

// ---- socket streams ----

std::atomic<int> stream_connections{0};

// Stream counterpart of serve_raw, with the same codes, sizes and order of reads and writes, so
// the ratio compares like with like. Construction and destruction keep stream_connections at the
// number of live connections for ~stream_server to wait on.
class bench_connection : public basic_connection<isockstream, osockstream> {
public:
    bench_connection() { stream_connections.fetch_add(1); }
    ~bench_connection() override { stream_connections.fetch_sub(1); }

    void run(isockstream& in, osockstream& out) const override {
        std::vector<char> block(block_size, 'x');
        char code;
        while (in.read(&code, 1)) {
            if (code == ask_round_trip) {
                if (!in.read(block.data(), message_size))
                    return;
                out.write(block.data(), message_size);
                // The client waits for this reply before it sends again, so bytes left in the
                // stream's buffer would stall both sides.
                out.flush();
            } else if (code == ask_upload) {
                for (std::size_t left = transfer_size; left > 0; left -= block_size)
                    if (!in.read(block.data(), block_size))
                        return;
                out.put('k');
                out.flush();
            } else if (code == ask_download) {
                for (std::size_t left = transfer_size; left > 0; left -= block_size)
                    out.write(block.data(), block_size);
                out.flush();
            }
            // Write errors stay recorded in the stream, so one check after each exchange covers
            // every write in it.
            if (!out)
                return;
        }
    }
};

using bench_server = server<bench_connection, thread_multi>;

// Binds to port 0, notes the port the system chose and releases it. Another process can take that
// port before the caller binds it, so callers need to be ready to try again.
long free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

struct stream_server {
    long port = 0;
    std::unique_ptr<bench_server> server;
    std::thread thread;

    stream_server() {
        // Each try asks for a new port. Failures at attempts 0 to 20 are retried and the one at
        // attempt 21, the 22nd try, is rethrown. Exceptions other than a failed bind leave at
        // once.
        for (int attempt = 0; !server; ++attempt) {
            port = free_port();
            try {
                server = std::make_unique<bench_server>("127.0.0.1", port);
            } catch (const exception_socket_bind&) {
                if (attempt > 20)
                    throw;
            }
        }
        thread = std::thread([this] { server->run(); });
    }
    // The order matters: close() comes first so that run() can return, then the join waits for it.
    // Connections may still be finishing on threads of their own, so the count is polled until it
    // is 0. The client must be closed by then, or a connection would keep waiting for its next
    // request.
    ~stream_server() {
        server->close();
        thread.join();
        while (stream_connections.load() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

using tcp_client = basic_client<isockstream, osockstream>;

// ---- benchmarks ----

void BM_RoundTrip_Raw(benchmark::State& state) {
    raw_server server;
    int fd = raw_connect(server.port);
    // One buffer holds the code byte and the 200-byte body, so each request is passed on as a
    // single 201-byte write, here and in the stream version.
    std::vector<char> message(1 + message_size, 'm');
    message[0] = ask_round_trip;
    std::vector<char> reply(message_size);
    for (auto _ : state) {
        if (!write_all(fd, message.data(), message.size()) || !read_all(fd, reply.data(), reply.size())) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    ::close(fd);
    // One item is one round trip, so the reported item rate is round trips per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_RoundTrip_Streams(benchmark::State& state) {
    stream_server server;
    tcp_client client("127.0.0.1", server.port);
    client.chk();
    std::vector<char> message(1 + message_size, 'm');
    message[0] = ask_round_trip;
    std::vector<char> reply(message_size);
    for (auto _ : state) {
        client.out()->write(message.data(), static_cast<std::streamsize>(message.size()));
        client.out()->flush();
        // read blocks until all 200 bytes have come and tests false on a short reply.
        if (!client.in()->read(reply.data(), static_cast<std::streamsize>(reply.size()))) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    client.close();
    state.SetItemsProcessed(state.iterations());
}

void BM_Upload64MiB_Raw(benchmark::State& state) {
    raw_server server;
    int fd = raw_connect(server.port);
    std::vector<char> block(block_size, 'u');
    char ack;
    for (auto _ : state) {
        bool ok = write_all(fd, &ask_upload, 1);
        // `ok` in the loop condition stops the upload at the first failed block, and the
        // acknowledgement is then not waited for.
        for (std::size_t left = transfer_size; ok && left > 0; left -= block_size)
            ok = write_all(fd, block.data(), block_size);
        if (!ok || !read_all(fd, &ack, 1)) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * transfer_size));
}

void BM_Upload64MiB_Streams(benchmark::State& state) {
    stream_server server;
    tcp_client client("127.0.0.1", server.port);
    client.chk();
    std::vector<char> block(block_size, 'u');
    for (auto _ : state) {
        client.out()->put(ask_upload);
        for (std::size_t left = transfer_size; left > 0; left -= block_size)
            client.out()->write(block.data(), block_size);
        client.out()->flush();
        // The output is tested first: after a failed upload the server may never send its 'k', and
        // get() could wait for it without end.
        if (!*client.out() || client.in()->get() != 'k') {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    client.close();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * transfer_size));
}

void BM_Download64MiB_Raw(benchmark::State& state) {
    raw_server server;
    int fd = raw_connect(server.port);
    std::vector<char> block(block_size);
    for (auto _ : state) {
        bool ok = write_all(fd, &ask_download, 1);
        // No acknowledgement is needed in this direction, since the iteration ends when the last
        // byte has arrived.
        for (std::size_t left = transfer_size; ok && left > 0; left -= block_size)
            ok = read_all(fd, block.data(), block_size);
        if (!ok) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * transfer_size));
}

void BM_Download64MiB_Streams(benchmark::State& state) {
    stream_server server;
    tcp_client client("127.0.0.1", server.port);
    client.chk();
    std::vector<char> block(block_size);
    for (auto _ : state) {
        client.out()->put(ask_download);
        client.out()->flush();
        for (std::size_t left = transfer_size; left > 0; left -= block_size)
            client.in()->read(block.data(), block_size);
        // After a short read the stream stays failed and the remaining reads return at once, so a
        // single test after the loop is enough.
        if (!*client.in()) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    client.close();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * transfer_size));
}

// Much of the work and waiting happens outside the benchmark's own thread, so wall time is what
// counts. UseRealTime also adds "/real_time" to the benchmark names, which main relies on for its
// lookups.
BENCHMARK(BM_RoundTrip_Raw)->UseRealTime();
BENCHMARK(BM_RoundTrip_Streams)->UseRealTime();
BENCHMARK(BM_Upload64MiB_Raw)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload64MiB_Streams)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download64MiB_Raw)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download64MiB_Streams)->UseRealTime()->Unit(benchmark::kMillisecond);

// Console output as usual, and the real time per iteration of every run kept
// for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Failed runs and aggregates such as means are left out, and a later run of the same name
        // replaces the earlier one. The accumulated time covers all iterations: 2 s over 100
        // iterations is stored as 0.02 s, whatever unit the console shows.
        for (const auto& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so whatever is left is a mistake and
    // stops the program.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nsocket streams / plain sockets, time per operation (1.00 = same cost):\n");
    for (const char* name : {"RoundTrip", "Upload64MiB", "Download64MiB"}) {
        std::string prefix = std::string("BM_") + name;
        auto raw = reporter.seconds.find(prefix + "_Raw/real_time");
        auto streams = reporter.seconds.find(prefix + "_Streams/real_time");
        // A pair is printed only when both halves were measured, so a filter that selects one of
        // them yields no ratio. The last test avoids dividing by zero.
        if (raw == reporter.seconds.end() || streams == reporter.seconds.end() || raw->second <= 0)
            continue;
        // With 20 microseconds for the plain socket and 25 for the streams this prints 1.25, a
        // quarter more time per operation.
        std::printf("  %-14s %.2f\n", name, streams->second / raw->second);
    }
    return 0;
}
