// Fetch latency and throughput over loopback TCP against a database server
// with its catalogue: one object of 100 bytes, one of 4 KiB, and an object
// that points at 1,000 others (all 1,001 records come back). Each is
// measured
//   - "wire": a raw client sends CmdRequestObject and reads the reply and
//     the records by their sizes, without building objects;
//   - "odb": the client library's request, which also reads the records
//     into its object model;
// next to, in the same run,
//   - "floor": a bare round trip of the same number of bytes each way
//     between two raw sockets over loopback (a thread that reads the
//     request's size and answers the reply's size);
//   - "sqlite": point reads of the same record bytes, as blobs keyed by
//     object id, from an SQLite file in process (for the wide object: the
//     object, then each id its record refers to).
// Besides, "select/10^5/wire": a select of every one of 10^5 stored objects
// of a class, paged at the database's reply limit, by a raw client that
// reads each batch's reply and records without building objects: the
// server's side of a select, with the client's decoding left out.
// Each is run five times; the table at the end takes the median of the mean
// times of one fetch, and divides them by the floor (goal: a small fetch
// within twice the floor) and by SQLite's. The machine may be shared: the
// floor, measured in the same run, shows how loaded it was.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <time.h>
#include <vector>

#include <netinet/tcp.h>

#include "protocol/session/CmdConnect.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/objects/CmdFetchObjects.h"
#include "protocol/objects/CmdRequestObject.h"
#include "protocol/queries/CmdSelectObjects.h"
#include "protocol/queries/ResponseSelect.h"
#include "query/SelectAll.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/tests/wire_model.h"
#include "protocol/wire_io.h"
#include "server/tests/fetch_server_support.h"
#include "srl/bin/srl_bin.h"
#include "testing/loopback_socket.h"

namespace fetchbench {

using namespace trel;
using fetchtest::node;
using testkit::connect_loopback;
using testkit::write_all;
using clock_type = std::chrono::steady_clock;

// Reads from a socket through a buffer, as a client's stream does.
class buffered {
public:
    explicit buffered(int fd) : _fd(fd), _buffer(1 << 16) {}
    bool read(char* out, std::size_t n)
    {
        while (n > 0) {
            if (_at == _end) {
                const ssize_t got = ::recv(_fd, _buffer.data(), _buffer.size(), 0);
                if (got <= 0)
                    return false;
                _at = 0;
                _end = std::size_t(got);
            }
            const std::size_t take = std::min(n, _end - _at);
            std::memcpy(out, _buffer.data() + _at, take);
            _at += take;
            out += take;
            n -= take;
        }
        return true;
    }

private:
    int _fd;
    std::vector<char> _buffer;
    std::size_t _at = 0;
    std::size_t _end = 0;
};

std::string bytes_of(const Cmd& request)
{
    std::ostringstream out;
    prototest::wire_model model;
    srl_bin writer(model);
    writer.externalize_graph(out, cls_reg::get_cls(typeid(request)), &request);
    request.post_send(model, out);
    return out.str();
}

// One library, whole.
std::string read_library(buffered& in)
{
    std::string bytes(std::size_t(record_layout::library_header_size), '\0');
    if (!in.read(bytes.data(), bytes.size()))
        throw std::runtime_error("connection ended");
    const std::uint64_t size = fetchtest::le64(bytes, 12);
    bytes.resize(bytes.size() + size);
    if (!in.read(bytes.data() + record_layout::library_header_size, size))
        throw std::runtime_error("connection ended");
    return bytes;
}

std::unique_ptr<ResponseSessionBase> parse_reply(const std::string& library)
{
    std::istringstream in(library);
    prototest::wire_model model;
    srl_bin reader(model);
    return read_reply(reader, in);
}

// One stored record, whole; appended to out.
void read_record(buffered& in, std::string& out)
{
    const std::size_t at = out.size();
    out.resize(at + std::size_t(record_layout::id_block_size));
    if (!in.read(out.data() + at, std::size_t(record_layout::id_block_size)))
        throw std::runtime_error("connection ended");
    const std::uint64_t total = fetchtest::le64(out, at + 12);
    out.resize(at + total);
    if (!in.read(out.data() + at + record_layout::id_block_size, total - record_layout::id_block_size))
        throw std::runtime_error("connection ended");
}

// A raw connection logged in as root and connected to "shop".
class wire_client {
public:
    explicit wire_client(long port) : _fd(connect_loopback(port)), _in(_fd)
    {
        int on = 1;
        ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const auto made = exchange(CmdCreateSession());
        session = ref<DBSession>(made->session().object_id());
        exchange(CmdLogin(session, user_id("root"), password("toor")));
        exchange(CmdConnect(session, database_name("shop")));
    }
    ~wire_client() { ::close(_fd); }

    // The reply library and the records behind it, as they came.
    std::string fetch(const std::string& request, std::size_t records)
    {
        if (!write_all(_fd, request.data(), request.size()))
            throw std::runtime_error("send");
        std::string got = read_library(_in);
        for (std::size_t i = 0; i < records; ++i)
            read_record(_in, got);
        return got;
    }
    // The same, also returning the records alone and checking the reply.
    std::vector<std::string> fetch_checked(const std::string& request, std::size_t records, std::size_t& total)
    {
        if (!write_all(_fd, request.data(), request.size()))
            throw std::runtime_error("send");
        const std::string library = read_library(_in);
        const auto reply = parse_reply(library);
        const auto* object = dynamic_cast<const ResponseObject*>(reply.get());
        if (!object || object->ids().size() != records)
            throw std::runtime_error("not the object reply expected");
        std::vector<std::string> out;
        total = library.size();
        for (std::size_t i = 0; i < records; ++i) {
            std::string record;
            read_record(_in, record);
            total += record.size();
            out.push_back(std::move(record));
        }
        return out;
    }

    // Every object a select request and the fetches after it hand out,
    // batch by batch; the number of objects selected.
    std::uint64_t select(const std::string& first, const std::string& next)
    {
        std::uint64_t selected = 0;
        std::string records;
        for (const std::string* request = &first;; request = &next) {
            if (!write_all(_fd, request->data(), request->size()))
                throw std::runtime_error("send");
            const auto reply = parse_reply(read_library(_in));
            const auto* batch = dynamic_cast<const ResponseSelect*>(reply.get());
            if (!batch)
                throw std::runtime_error("not the select reply expected");
            records.clear();
            for (std::size_t i = 0; i < batch->ids().size(); ++i)
                read_record(_in, records);
            selected += batch->size();
            if (batch->last_query_unfetched() == 0)
                return selected;
        }
    }

    ref<DBSession> session;

private:
    std::unique_ptr<ResponseSessionBase> exchange(const Cmd& request)
    {
        const std::string bytes = bytes_of(request);
        if (!write_all(_fd, bytes.data(), bytes.size()))
            throw std::runtime_error("send");
        auto reply = parse_reply(read_library(_in));
        if (!dynamic_cast<const ResponseSuccess*>(reply.get()))
            throw std::runtime_error("handshake refused");
        return reply;
    }

    int _fd;
    buffered _in;
};

// Reads `in` bytes and answers `out` bytes, until the peer closes.
class echo_server {
public:
    echo_server(std::size_t in, std::size_t out) : _in(in), _answer(out, 'r')
    {
        _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        ::listen(_listen, 1);
        _thread = std::thread([this] { serve(); });
    }
    ~echo_server()
    {
        _thread.join();
        ::close(_listen);
    }

    long port = 0;

private:
    void serve()
    {
        const int fd = ::accept(_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        buffered in(fd);
        std::string request(_in, '\0');
        while (in.read(request.data(), request.size()))
            if (!write_all(fd, _answer.data(), _answer.size()))
                break;
        ::close(fd);
    }

    std::size_t _in;
    std::string _answer;
    int _listen = -1;
    std::thread _thread;
};

struct fetch_case {
    const char* name;
    obj_id id;
    std::size_t records = 0;
    std::string request;
    std::size_t reply_bytes = 0;
    // The records as stored, by object id, and the ids the first refers to.
    std::map<obj_id, std::string> blobs;
    std::vector<obj_id> referred;
};

class world {
public:
    world()
    {
        auto writer = server.login();
        auto* small = new node(std::string(100, 's'));
        auto* page = new node(std::string(4096, 'p'));
        auto* wide = new node("wide");
        for (int i = 0; i < 1000; ++i)
            wide->children.push_back(new node(std::string(100, 'c')));
        writer->commit(fetchtest::ref_of(small));
        writer->commit(fetchtest::ref_of(page));
        writer->commit(fetchtest::ref_of(wide));
        cases.push_back({"100 B", writer->objectid(fetchtest::ref_of(small)), 1, {}, 0, {}, {}});
        cases.push_back({"4 KiB", writer->objectid(fetchtest::ref_of(page)), 1, {}, 0, {}, {}});
        cases.push_back({"1,000 refs", writer->objectid(fetchtest::ref_of(wide)), 1001, {}, 0, {}, {}});

        client = std::make_unique<wire_client>(server.port);
        for (fetch_case& c : cases) {
            c.request = bytes_of(CmdRequestObject(client->session, c.id, fetch_options()));
            std::size_t total = 0;
            for (std::string& r : client->fetch_checked(c.request, c.records, total))
                c.blobs.emplace(fetchtest::record_object(r), std::move(r));
            c.reply_bytes = total;
            const std::string& first = c.blobs.at(c.id);
            const std::uint64_t n = fetchtest::le64(first, std::size_t(record_layout::head_size));
            for (std::uint64_t i = 0; i < n; ++i)
                c.referred.push_back(
                    obj_id(fetchtest::le64(first, std::size_t(record_layout::ids_offset) + std::size_t(8 * i))));
        }
        reader = server.login();

        for (int from = 0; from < selected_objects; from += 10000) {
            std::vector<obj_ref> tags;
            for (int i = from; i < from + 10000; ++i)
                tags.emplace_back(fetchtest::tag::kmv_class, new fetchtest::tag{std::string(90, 't')});
            writer->commit(tags);
            writer->free_all();
        }
        select_request = bytes_of(CmdSelectObjects(client->session, ReturnType::Object(),
                                                   new SelectAll(fetchtest::tag::kmv_class.clsid(), SelectAll::no_limit, 0),
                                                   fetch_options()));
        fetch_request = bytes_of(CmdFetchObjects(client->session, ReturnType::Object(), fetch_options()));

        const std::string file = server.dir / "blobs.sqlite";
        sqlite3_open(file.c_str(), &sql);
        exec("CREATE TABLE blobs(id INTEGER PRIMARY KEY, data BLOB)");
        exec("BEGIN");
        sqlite3_stmt* put = nullptr;
        sqlite3_prepare_v2(sql, "INSERT OR REPLACE INTO blobs VALUES(?, ?)", -1, &put, nullptr);
        for (const fetch_case& c : cases)
            for (const auto& [id, blob] : c.blobs) {
                sqlite3_bind_int64(put, 1, sqlite3_int64(id.value()));
                sqlite3_bind_blob(put, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
                sqlite3_step(put);
                sqlite3_reset(put);
            }
        sqlite3_finalize(put);
        exec("COMMIT");
        sqlite3_prepare_v2(sql, "SELECT data FROM blobs WHERE id = ?", -1, &get, nullptr);
    }
    ~world()
    {
        sqlite3_finalize(get);
        sqlite3_close(sql);
        client.reset();
        if (reader)
            reader->free_all();
        reader.reset();
    }

    // One point read, copied out as a reader would.
    void sqlite_read(const obj_id& id, std::string& out)
    {
        sqlite3_bind_int64(get, 1, sqlite3_int64(id.value()));
        if (sqlite3_step(get) != SQLITE_ROW)
            throw std::runtime_error("blob missing");
        const auto* data = static_cast<const char*>(sqlite3_column_blob(get, 0));
        out.append(data, std::size_t(sqlite3_column_bytes(get, 0)));
        sqlite3_reset(get);
    }

    static constexpr int selected_objects = 100000;

    fetchtest::shop_server server;
    std::vector<fetch_case> cases;
    std::string select_request;
    std::string fetch_request;
    std::unique_ptr<wire_client> client;
    cataloguetest::client reader;
    sqlite3* sql = nullptr;
    sqlite3_stmt* get = nullptr;

private:
    void exec(const char* text) { sqlite3_exec(sql, text, nullptr, nullptr, nullptr); }
};

world* the_world = nullptr;
// Per run: the iterations and the mean nanoseconds of one fetch, by case
// and way.
std::map<std::string, std::map<std::string, std::vector<std::pair<std::int64_t, double>>>> results;

// The median of the runs with the most iterations (the measured
// repetitions, not the runs that found the iteration count); 0 for none.
double typical(const std::vector<std::pair<std::int64_t, double>>& runs)
{
    std::int64_t most = 0;
    for (const auto& [n, ns] : runs)
        most = std::max(most, n);
    std::vector<double> kept;
    for (const auto& [n, ns] : runs)
        if (n == most)
            kept.push_back(ns);
    if (kept.empty())
        return 0;
    std::sort(kept.begin(), kept.end());
    return kept[kept.size() / 2];
}

template <class F>
void measure(benchmark::State& state, const fetch_case& c, const char* way, F&& once)
{
    std::int64_t n = 0;
    const auto start = clock_type::now();
    for (auto _ : state) {
        once();
        ++n;
    }
    const double ns = std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
    if (n > 0)
        results[c.name][way].emplace_back(n, ns / double(n));
    state.SetBytesProcessed(n * std::int64_t(c.reply_bytes));
    state.SetItemsProcessed(n * std::int64_t(c.records));
}

void wire(benchmark::State& state, std::size_t k)
{
    const fetch_case& c = the_world->cases[k];
    measure(state, c, "wire", [&] { benchmark::DoNotOptimize(the_world->client->fetch(c.request, c.records)); });
}

void through_odb(benchmark::State& state, std::size_t k)
{
    const fetch_case& c = the_world->cases[k];
    measure(state, c, "odb", [&] {
        obj_ref target(&node::kmv_class, nullptr);
        benchmark::DoNotOptimize(the_world->reader->request(target, c.id).ptr());
    });
}

void round_trip_floor(benchmark::State& state, std::size_t k)
{
    const fetch_case& c = the_world->cases[k];
    echo_server echo(c.request.size(), c.reply_bytes);
    const int fd = connect_loopback(echo.port);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    buffered in(fd);
    std::string reply(c.reply_bytes, '\0');
    measure(state, c, "floor", [&] {
        if (!write_all(fd, c.request.data(), c.request.size()) || !in.read(reply.data(), reply.size()))
            throw std::runtime_error("echo");
        benchmark::DoNotOptimize(reply.data());
    });
    ::close(fd);
}

void sqlite(benchmark::State& state, std::size_t k)
{
    const fetch_case& c = the_world->cases[k];
    std::string out;
    out.reserve(c.reply_bytes);
    measure(state, c, "sqlite", [&] {
        out.clear();
        the_world->sqlite_read(c.id, out);
        for (const obj_id& id : c.referred)
            the_world->sqlite_read(id, out);
        benchmark::DoNotOptimize(out.data());
    });
}

// The CPU time of the whole process: the client's thread and the server's.
double process_cpu_seconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void select_wire(benchmark::State& state)
{
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        const std::uint64_t n = the_world->client->select(the_world->select_request, the_world->fetch_request);
        if (n != std::uint64_t(world::selected_objects))
            throw std::runtime_error("the select handed out " + std::to_string(n) + " objects");
    }
    state.SetItemsProcessed(state.iterations() * world::selected_objects);
    // Both sides' CPU per select: less bent by a loaded machine than the
    // time it took.
    state.counters["process_cpu_ms"] = (process_cpu_seconds() - cpu_start) * 1e3 / double(state.iterations());
}

void print_ratios()
{
    std::printf("\nmean time of one fetch (us, median of the repetitions) and ratios\n");
    std::printf("%-11s %9s %9s %9s %9s %11s %11s %12s\n", "object", "floor", "wire", "odb", "sqlite", "wire/floor",
                "odb/floor", "wire/sqlite");
    for (const fetch_case& c : the_world->cases) {
        auto& r = results[c.name];
        const double floor_ns = typical(r["floor"]), wire_ns = typical(r["wire"]), odb_ns = typical(r["odb"]),
                     sqlite_ns = typical(r["sqlite"]);
        if (floor_ns <= 0 || sqlite_ns <= 0)
            continue;
        std::printf("%-11s %9.2f %9.2f %9.2f %9.2f %11.2f %11.2f %12.2f\n", c.name, floor_ns / 1e3, wire_ns / 1e3,
                    odb_ns / 1e3, sqlite_ns / 1e3, wire_ns / floor_ns, odb_ns / floor_ns, wire_ns / sqlite_ns);
    }
    std::printf("\nfloor: raw loopback round trip of the same bytes; goal: a small fetch (wire) within 2x of it.\n");
}

} // namespace fetchbench

int main(int argc, char** argv)
{
    using namespace fetchbench;
    trel::init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    world w;
    the_world = &w;
    for (std::size_t k = 0; k < w.cases.size(); ++k) {
        const std::string name = std::string("fetch/") + w.cases[k].name + "/";
        benchmark::RegisterBenchmark((name + "floor").c_str(), round_trip_floor, k)->UseRealTime()->Repetitions(5);
        benchmark::RegisterBenchmark((name + "wire").c_str(), wire, k)->UseRealTime()->Repetitions(5);
        benchmark::RegisterBenchmark((name + "odb").c_str(), through_odb, k)->UseRealTime()->Repetitions(5);
        benchmark::RegisterBenchmark((name + "sqlite").c_str(), sqlite, k)->UseRealTime()->Repetitions(5);
    }
    benchmark::RegisterBenchmark("select/10^5/wire", select_wire)
        ->UseRealTime()
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratios();
    the_world = nullptr;
    return 0;
}
