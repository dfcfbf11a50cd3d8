// A driver for profiling a select on the client: starts treld, stores N
// objects, then (the part to count) reads them all page by page into objects
// of the client. Run under callgrind with --toggle-collect=*select_rows_once*.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

int main(int argc, char** argv)
{
    trel::init();
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const char* pw = "profile-secret";
    treld_test::started_treld server(TRELD_PROGRAM, pw);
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
    const std::uint64_t n = select_rows_once(db);
    std::printf("read %llu\n", (unsigned long long)n);
    return n == std::uint64_t(count) ? 0 : 1;
}
