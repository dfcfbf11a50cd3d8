// Building the layout and the serializer of a class known only from its
// description, for fixed-size arrays of growing length (an array of three
// ints, as a restore's check of a backup header builds them): the cost
// follows the values the array holds, up to the bound past which the
// description is refused from its length alone, at no cost.

#include <cstdint>
#include <memory>
#include <string>
#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "rfx/descriptors/class_member.h"
#include "rfx/exceptions.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "rfx/types/type_desc_set.h"
#include "srl/bin/srl_bin_reg.h"

namespace {

trel::type_desc_set described_array_class(std::uint64_t length)
{
    trel::type_desc_set set;
    const std::string row = "trel::array<trel::sint32, 3>";
    const std::string cells = fmt::format("trel::array<{}, {}>", row, length);
    set.add(std::make_unique<trel::type_desc_array>(trel::cls_id(row), trel::cls_id("trel::sint32"), 3));
    set.add(std::make_unique<trel::type_desc_array>(trel::cls_id(cells), trel::cls_id(row), length));
    auto c = std::make_unique<trel::type_desc_class>(trel::cls_id("bench::cells"), trel::cls_version(0));
    c->add_member(std::make_unique<trel::class_member>(trel::cls_id(cells), trel::mbr_id("cells")));
    set.add(std::move(c));
    return set;
}

long max_resident_kib()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void described_array_serializer(benchmark::State& state)
{
    const std::uint64_t length = std::uint64_t(state.range(0));
    const trel::type_desc_set set = described_array_class(length);
    const trel::type_desc_class* desc = set.find_class(trel::cls_id("bench::cells"));
    bool refused = false;
    for (auto _ : state) {
        trel::srl_bin_reg scratch;
        try {
            benchmark::DoNotOptimize(scratch.get_srl(desc, set));
        } catch (const trel::exception_layout_failed&) {
            refused = true;
        }
    }
    state.counters["values"] = double(3 * length);
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["max_rss_MiB"] = double(max_resident_kib()) / 1024;
}
BENCHMARK(described_array_serializer)
    ->Arg(1000)
    ->Arg(16384)
    ->Arg(65536)
    ->Arg(196864)
    ->Arg(1000000)
    ->Arg(std::int64_t(1) << 40)
    ->Unit(benchmark::kMillisecond);

} // namespace
