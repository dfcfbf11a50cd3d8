// Erasing k of 10^6 stored objects right after the database was opened
// again (its type and field indices read back from their files, their caches
// cold), as an erase by query does it: transactions of 4,096 objects, each
// with its index upkeep. k is 10^3 and 10^5. The objects have an int and a
// string member; "indexed" has a field index on each, "plain" (the baseline,
// the same objects, run in the same process) only the class's type index.
// The ratio printed at the end, indexed / plain, is what keeping the two
// field indices adds to an erase; with upkeep that finds each entry by its
// key it stays small and does not grow with k.
//
// The 10^6 objects are made once per run, in a fixture directory; every
// iteration erases from a fresh copy of it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "catalogue/ServerDefinition.h"
#include "catalogue/index_options.h"
#include "database/ObjectDB.h"
#include "database/ObjectDB_DOMInterface.h"
#include "database/tests/object_db_test_support.h"
#include "index/FieldIndex.h"
#include "index/TypeIndex.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

namespace erasebench {

using odbtest::client;
using odbtest::item;

constexpr std::size_t object_count = 1'000'000;
constexpr std::size_t per_commit = 10'000;
constexpr std::size_t erase_batch = 4096;

const trel::cls_id item_cls("odbtest::item");

// The definition of every database here: the copies of one database are
// opened under the definition that made it, which names its configuration.
trel::ServerDefinition::DatabaseDefinition& definition()
{
    static trel::ServerDefinition::DatabaseDefinition def(trel::database_name("erase"), "", "erase bench", nullptr);
    return def;
}

// A database opened on a directory and closed cleanly at the end.
class opened {
public:
    explicit opened(const std::string& path)
    {
        const trel::directory dir(path);
        if (!dir.exists())
            trel::ObjectDB::create(dir);
        _db = std::make_unique<trel::ObjectDB>(&definition(), dir);
        _db->load(_db->dom_interface().session());
        _db->start_mgr_threads();
    }
    ~opened()
    {
        _db->shut_down();
        _db->tidy();
    }
    opened(const opened&) = delete;
    opened& operator=(const opened&) = delete;

    trel::ObjectDB& db() { return *_db; }

private:
    std::unique_ptr<trel::ObjectDB> _db;
};

// The two fixture databases and the ids of the objects, by value.
struct fixture {
    trel::testkit::temp_dir dir;
    std::string indexed = dir / "indexed";
    std::string plain = dir / "plain";
    std::vector<trel::obj_id> ids;

    fixture()
    {
        {
            opened o(plain);
            client c(o.db());
            ids.reserve(object_count);
            for (std::size_t first = 0; first < object_count; first += per_commit) {
                std::vector<item*> batch;
                for (std::size_t i = first; i < first + per_commit; ++i)
                    batch.push_back(new item(int(i), fmt::format("label{:07}", i)));
                c.remote_commit(batch);
                for (item* each : batch)
                    ids.push_back(c.odb().objectid(odbtest::ref_of(each).get_concrete_ref()));
                c.odb().objectmodel().free_all();
            }
        }
        // Closed cleanly, so that a copy opens with nothing to catch up.
        std::filesystem::copy(plain, indexed, std::filesystem::copy_options::recursive);
        opened o(indexed);
        client c(o.db());
        trel::TypeIndex* t = o.db().type_index(item_cls);
        for (const char* field : {"value", "text"})
            t->create_field_index(c.session(), trel::field_name(field), trel::option_set());
    }
};

std::unique_ptr<fixture> made;
// (k, indexed) -> seconds
std::map<std::pair<std::size_t, bool>, double> results;

fixture& fixture_of()
{
    if (!made)
        made = std::make_unique<fixture>();
    return *made;
}

void run(benchmark::State& state, std::size_t k, bool indexed)
{
    fixture& f = fixture_of();
    trel::testkit::temp_dir work;
    int round = 0;
    for (auto _ : state) {
        const std::string copy = work / std::to_string(round++);
        std::filesystem::copy(indexed ? f.indexed : f.plain, copy, std::filesystem::copy_options::recursive);
        double seconds = 0;
        {
            opened o(copy);
            client c(o.db());
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t from = 0; from < k; from += erase_batch) {
                const std::size_t to = std::min(k, from + erase_batch);
                c.erase(o.db(), std::vector<trel::obj_id>(f.ids.begin() + std::ptrdiff_t(from),
                                                          f.ids.begin() + std::ptrdiff_t(to)));
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            trel::TypeIndex* t = o.db().type_index(item_cls);
            state.counters["left"] = double(t ? t->ids().size() : 0);
            state.counters["field_indices"] = double(t ? t->field_indices().size() : 0);
            // The field indices lost the erased objects too.
            trel::FieldIndex* value = t ? t->field_index(trel::field_name("value")) : nullptr;
            state.counters["left_by_value"] = double(value ? value->size() : 0);
        }
        std::filesystem::remove_all(copy);
        state.SetIterationTime(seconds);
        state.counters["per_object_us"] = seconds * 1e6 / double(k);
        results[{k, indexed}] = seconds;
    }
}

void print_ratios()
{
    std::printf("\n%-9s %12s %12s %14s %8s\n", "erased", "indexed ms", "plain ms", "indexed us/obj", "ratio");
    for (std::size_t k : {std::size_t(1'000), std::size_t(100'000)}) {
        const double a = results[{k, true}];
        const double b = results[{k, false}];
        std::printf("%-9zu %12.1f %12.1f %14.2f %8.2f\n", k, a * 1e3, b * 1e3, a * 1e6 / double(k),
                    b > 0 ? a / b : 0.0);
    }
    std::printf("\nratio: the erase's time with field indices on an int and a string member / without them,\n"
                "of %zu objects, the database opened again just before.\n",
                object_count);
}

} // namespace erasebench

int main(int argc, char** argv)
{
    using namespace erasebench;
    trel::init();
    trel::ObjectDB::static_init();
    for (std::size_t k : {std::size_t(1'000), std::size_t(100'000)})
        for (bool indexed : {true, false})
            benchmark::RegisterBenchmark(fmt::format("erase/{}/{}", k, indexed ? "indexed" : "plain").c_str(), run,
                                         k, indexed)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratios();
    made.reset();
    return 0;
}
