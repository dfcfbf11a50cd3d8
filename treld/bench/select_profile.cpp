// A driver for profiling a select on the client: starts treld, stores N
// objects, then (the part to count) reads them all page by page into objects
// of the client, R times. Run under callgrind with
// --toggle-collect=*select_rows_once*. Prints per read the wall time and the
// processor time of the client and of treld, and their medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/objects/obj_ref.h"
#include "treld/bench/system_bench_classes.h"
#include "treld/tests/started_treld.h"
#include "trel/rfx.h"

using systembench::row;

__attribute__((noinline)) std::uint64_t select_rows_once(trel::odb& db)
{
    std::vector<row*> batch;
    const trel::obj_ref target(&trel::cls_reg::get_cls_base<std::vector<row*>>(), &batch);
    std::uint64_t n = db.query(target, fmt::format("select<{}>()", row::kmv_class.clsid().text()), trel::fetch_options());
    while (db.last_query_has_more()) {
        batch.clear();
        const std::uint64_t got = db.fetch(target, trel::fetch_options());
        if (got == 0)
            break;
        n += got;
    }
    db.free_all();
    return n;
}

namespace {

// Seconds of processor time the process with that id has used.
double process_seconds(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which ends with the last ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

double own_seconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Page faults of this process so far that needed no disk: each one maps a
// page of memory touched for the first time.
long minor_faults()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    trel::init();
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const char* pw = "profile-secret";
    // $TRELD, when set, is the server to run (to compare two builds of it
    // with the same client); else the one built with this program.
    const char* program = std::getenv("TRELD");
    treld_test::started_treld server(program && *program ? program : TRELD_PROGRAM, pw);
    {
        trel::odb root("127.0.0.1", server.port, trel::database_name::server, trel::user_id("root"), trel::password(pw));
        root.create_database(trel::database_name("bench"), trel::group_id("root"));
        root.free_all();
    }
    trel::odb db("127.0.0.1", server.port, trel::database_name("bench"), trel::user_id("root"), trel::password(pw));
    db.define(row::kmv_class);
    for (int from = 0; from < count; from += 10000) {
        std::vector<trel::obj_ref> rows;
        for (int i = from; i < from + 10000 && i < count; ++i)
            rows.emplace_back(row::kmv_class, new row(fmt::format("item number {:08}", i), i));
        db.commit(rows);
        db.free_all();
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    std::vector<double> walls, clients, servers;
    std::uint64_t n = 0;
    for (int run = 0; run < runs; ++run) {
        const long faults_from = minor_faults();
        const double client_from = own_seconds();
        const double server_from = process_seconds(server.server->pid());
        const auto from = std::chrono::steady_clock::now();
        n = select_rows_once(db);
        walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count());
        clients.push_back(own_seconds() - client_from);
        servers.push_back(process_seconds(server.server->pid()) - server_from);
        std::printf("read %llu: %.3f s wall, client %.3f s, treld %.3f s of processor time; %ld page faults of the "
                    "client\n",
                    (unsigned long long)n, walls.back(), clients.back(), servers.back(), minor_faults() - faults_from);
    }
    std::printf("median of %d: %.3f s wall, client %.3f s, treld %.3f s\n", runs, median(walls), median(clients),
                median(servers));
    return n == std::uint64_t(count) ? 0 : 1;
}
