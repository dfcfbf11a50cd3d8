// Reading and writing start tags, and UTF-8 decoding of long texts. The
// allocation counter shows that reading a tag allocates nothing once the
// value strings have grown to size.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <new>
#include <sstream>
#include <string>

#include "srl/xml/chr_cvt_utf8.h"
#include "srl/xml/xml_node.h"

namespace {
// Counts every call of the replaced operator new below, in the whole program. Relaxed order is
// enough, since the number guards no other data.
std::atomic<long> allocations{0};
}

// Not inlined, so that the compiler never pairs this malloc with a delete it sees.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, but operator new must give a valid pointer even for size 0, so
    // one byte is requested.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Both forms of delete are replaced because memory from malloc has to go back through free.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The position of a name is the index of its value in the node: value(2) belongs to "id".
const char* const object_attributes[] = {"type", "version", "id", "object.version", "atime",
                                         "auser", "mtime", "muser", "ctime", "cuser"};

constexpr int tags_per_pass = 1000;

std::string object_tags()
{
    std::string text;
    for (int i = 0; i < tags_per_pass; ++i)
        text += R"(<object type="std::map&lt;trel::DBUser, int &gt;" version="2" id="00000000deadbeef" )"
                R"(object.version="7">)";
    return text;
}

void BM_read_start_tag(benchmark::State& state)
{
    std::istringstream is(object_tags());
    trel::xml_node<10> node("object", object_attributes);
    long before = 0;
    long tags = 0;
    for (auto _ : state) {
        // Comes before the seek, which would fail on a stream still marked as failed.
        is.clear();
        is.seekg(0);
        // True only as the second pass starts. After three passes, 3000 tags are read and the
        // allocations are divided by the last 2000.
        if (tags == tags_per_pass) // the first pass grows the value strings
            before = allocations.load();
        for (int i = 0; i < tags_per_pass; ++i)
            benchmark::DoNotOptimize(node.read_begin(is));
        tags += tags_per_pass;
    }
    // Taken before the str() call below, whose copy of the text would otherwise be counted.
    const long after = allocations.load();
    state.SetItemsProcessed(tags);
    state.SetBytesProcessed(static_cast<long>(is.str().size()) * state.iterations());
    if (tags > tags_per_pass)
        state.counters["allocs_per_tag"] = double(after - before) / double(tags - tags_per_pass);
}
BENCHMARK(BM_read_start_tag);

void BM_write_start_tag(benchmark::State& state)
{
    trel::xml_node<10> node("object", object_attributes);
    const std::string values[] = {"std::map<trel::DBUser, int >", "2", "00000000deadbeef", "7"};
    for (std::size_t i = 0; i < std::size(values); ++i)
        node.value(i) = values[i];
    std::ostringstream os;
    for (auto _ : state) {
        // Overwrites the previous tag, so the stream's buffer does not grow with the number of
        // iterations.
        os.seekp(0);
        node.write_begin(os);
        node.write_end(os);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_write_start_tag);

void BM_utf8_to_wcs(benchmark::State& state)
{
    std::wstring text;
    // Cycles through characters of one, two, three and four UTF-8 bytes. With a 32-bit wchar_t,
    // 65536 characters become 16384 * 10 = 163840 bytes.
    for (int i = 0; text.size() < 65536; ++i)
        text += (i % 4 == 0) ? L'a' : (i % 4 == 1) ? L'\u00e9' : (i % 4 == 2) ? L'\u20ac' : L'\U0001F600';
    const trel::chr_cvt_utf8 utf8;
    std::ostringstream os;
    utf8.to_mbs(text, os);
    const std::string bytes = os.str();
    for (auto _ : state) {
        // A new stream and string per iteration, so their set-up and growth are part of the
        // measured time.
        std::istringstream is(bytes);
        std::wstring s;
        benchmark::DoNotOptimize(utf8.to_wcs(is, s));
    }
    state.SetBytesProcessed(static_cast<long>(bytes.size()) * state.iterations());
}
BENCHMARK(BM_utf8_to_wcs);

} // namespace

BENCHMARK_MAIN();
