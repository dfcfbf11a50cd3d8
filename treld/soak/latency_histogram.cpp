/*
 * Counts operation times in buckets whose upper bounds grow geometrically, so histograms merge by
 * adding counters and a percentile is a walk over the running sum. text and parse carry the counts
 * as one line, leaving out empty buckets.
 */
#include "treld/soak/latency_histogram.h"

#include <cmath>
#include <sstream>

namespace soak {

namespace {

constexpr double growth = 1.05;
constexpr double first = 1e-6;

std::size_t bucket_of(double seconds)
{
    if (seconds <= first)
        return 0;
    // Rounding up picks the first bucket whose bound is not below the time: 1 ms gives log(1000) /
    // log(1.05) = 141.6, so bucket 142, bound about 1.02 ms. Times past the last bound share the
    // last bucket.
    const double k = std::ceil(std::log(seconds / first) / std::log(growth));
    return k >= double(latency_histogram::buckets - 1) ? latency_histogram::buckets - 1 : std::size_t(k);
}

} // namespace

void latency_histogram::add(double seconds)
{
    ++_n[bucket_of(seconds)];
    ++_count;
}

void latency_histogram::merge(const latency_histogram& o)
{
    for (std::size_t i = 0; i < buckets; ++i)
        _n[i] += o._n[i];
    _count += o._count;
}

double latency_histogram::percentile(double p) const
{
    if (_count == 0)
        return 0;
    const auto want = std::uint64_t(std::ceil(p * double(_count)));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < buckets; ++i) {
        seen += _n[i];
        if (seen >= want)
            return first * std::pow(growth, double(i));
    }
    // Reached when the buckets sum to less than the count, as after parse skipped a pair.
    return first * std::pow(growth, double(buckets - 1));
}

std::string latency_histogram::text() const
{
    std::ostringstream out;
    out << _count;
    for (std::size_t i = 0; i < buckets; ++i)
        if (_n[i])
            out << ' ' << i << ':' << _n[i];
    return out.str();
}

latency_histogram latency_histogram::parse(const std::string& text)
{
    latency_histogram h;
    std::istringstream in(text);
    in >> h._count;
    std::string pair;
    while (in >> pair) {
        const std::size_t colon = pair.find(':');
        if (colon == std::string::npos)
            continue;
        const std::size_t i = std::stoul(pair.substr(0, colon));
        if (i < buckets)
            h._n[i] = std::stoull(pair.substr(colon + 1));
    }
    return h;
}

} // namespace soak
