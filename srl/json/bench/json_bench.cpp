// Writing and reading a text backup's objects: 10^5 run-time objects as one
// JSON array, in objects per second and bytes per second. Two classes: a
// small flat one (an id, a name, a few numbers) and a rich one with bases,
// an embedded class, sequences and maps.

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/memstream.h"
#include "srl/json/tests/json_test_support.h"

namespace json_bench {

struct account {
    std::string name;
    int logins = 0;
    double balance = 0;
    bool active = false;
    long long created = 0;
    static void kmv_class_init(trel::cls<account>& c)
    {
        c.member(&account::name, "name");
        c.member(&account::logins, "logins");
        c.member(&account::balance, "balance");
        c.member(&account::active, "active");
        c.member(&account::created, "created");
    }
    static inline trel::cls<account> kmv_class{"json_bench::account"};
};

constexpr int object_count = 100000;

// Run-time objects of one class, filled from compiled ones.
class population {
public:
    // Describes the class first and then looks its layout up by class id. The fill method builds
    // its instances on that layout, so the class must be described before any object is made.
    explicit population(const trel::cls_class_base& cls)
    {
        _layouts.describe(cls);
        _layout = _layouts.get_ext_node(cls.clsid());
    }

    // Calls make with 0 up to object_count - 1. T has to be the class the constructor was given,
    // because an instance takes its layout from there and its values from T.
    template <class T, class Fill>
    void fill(Fill make)
    {
        _objects.reserve(object_count);
        for (int n = 0; n < object_count; ++n) {
            T value = make(n);
            // Ids count up from 0x1000, so no two objects share one; object 0 is written as
            // "0000000000001000".
            auto instance = std::make_unique<trel::internalized_instance>(_layout, trel::obj_id(0x1000 + n),
                                                                          trel::obj_version(0));
            (**instance).extract_from(trel::obj_ref(T::kmv_class, &value));
            _objects.push_back(std::move(instance));
        }
    }

    // The array of a text backup.
    void write(std::ostream& os) const
    {
        // The writer puts no separator between whole objects, so the brackets and commas of the
        // array are written here.
        trel::format_json writer(os);
        os << "[\n";
        for (std::size_t n = 0; n < _objects.size(); ++n) {
            if (n > 0)
                os << ",\n";
            _objects[n]->output(writer);
        }
        os << "\n]\n";
    }

    json_test::layouts_double& layouts() { return _layouts; }

private:
    // Members are destroyed in reverse order, so the instances below go before the layouts they
    // were built on.
    json_test::layouts_double _layouts;
    const trel::ext_node_object* _layout = nullptr;
    std::vector<std::unique_ptr<trel::internalized_instance>> _objects;
};

population& accounts()
{
    static population p = [] {
        population made(account::kmv_class);
        // Values depend on n alone, so each run writes the same text: object 7 is "user7" with 7
        // logins, a balance of 1.75 and active false, since 7 % 3 is 1.
        made.fill<account>([](int n) {
            account a;
            a.name = "user" + std::to_string(n);
            a.logins = n % 1000;
            a.balance = n * 0.25;
            a.active = n % 3 == 0;
            a.created = 1700000000000000000LL + n;
            return a;
        });
        return made;
    }();
    return p;
}

population& records()
{
    static population p = [] {
        population made(json_test::record::kmv_class);
        // Every record is the same full one except for i, which keeps the objects distinct.
        made.fill<json_test::record>([](int n) {
            json_test::record r = json_test::full_record();
            r.i = n;
            return r;
        });
        return made;
    }();
    return p;
}

// The text is written into and read from memory that is made once, so that
// neither the stream's growth nor copies of the text are measured.
void write_objects(benchmark::State& state, population& p)
{
    // An untimed write finds the exact length of the text. The timed writes must produce that same
    // length, since the buffer has no room to spare.
    std::ostringstream sizing;
    p.write(sizing);
    std::string buffer(sizing.str().size(), '\0');
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new stream in each iteration starts at the front of the buffer again and overwrites
        // the previous text.
        streamtools::omemstream os(buffer.data(), buffer.size());
        p.write(os);
        bytes = static_cast<std::size_t>(os.tellp());
        // Both tests are needed: a text that is too short leaves the stream good, and only its
        // length gives it away.
        if (!os || bytes != buffer.size())
            state.SkipWithError("the text differs in length between writes");
    }
    state.SetItemsProcessed(state.iterations() * object_count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void read_objects(benchmark::State& state, population& p)
{
    std::ostringstream os;
    p.write(os);
    const std::string text = os.str();
    // Made outside the loop, so setting up the parser is not timed. It uses the layouts the
    // objects were built on, which describe the class named in the text.
    trel::parser_json parser(p.layouts());
    for (auto _ : state) {
        streamtools::imemstream is(text.data(), text.size());
        char c = 0;
        is >> c; // "["
        int read = 0;
        for (;;) {
            // Each object is read into a fresh instance, so making and destroying it counts
            // towards the time.
            trel::internalized_instance instance;
            if (parser.parse(is, instance))
                ++read;
            // The next character that is not white space decides: a comma means another object
            // follows, while "]" or the end of the text stops the loop.
            if (!(is >> c) || c != ',')
                break;
        }
        if (read != object_count)
            state.SkipWithError("not every object was read back");
    }
    // One iteration handles the whole array, so the item count is iterations times 100000.
    state.SetItemsProcessed(state.iterations() * object_count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_json_write_small(benchmark::State& state) { write_objects(state, accounts()); }
void BM_json_read_small(benchmark::State& state) { read_objects(state, accounts()); }
void BM_json_write_rich(benchmark::State& state) { write_objects(state, records()); }
void BM_json_read_rich(benchmark::State& state) { read_objects(state, records()); }

BENCHMARK(BM_json_write_small)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_json_read_small)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_json_write_rich)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_json_read_rich)->Unit(benchmark::kMillisecond);

} // namespace json_bench

int main(int argc, char** argv)
{
    trel::init();
    // The objects are made before any benchmark runs.
    json_bench::accounts();
    json_bench::records();
    benchmark::Initialize(&argc, argv);
    // An unknown flag ends the program with 1 before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
