#pragma once
// Latencies of one kind of operation in buckets that grow by 5% from one
// microsecond on: percentiles within 5% from a few hundred counters, which
// a client process sends to the parent as one line of text.

#include <array>
#include <cstdint>
#include <string>

namespace soak {

class latency_histogram {
public:
    static constexpr std::size_t buckets = 480; // up to about 4 hours

    void add(double seconds);
    void merge(const latency_histogram& o);
    std::uint64_t count() const { return _count; }
    // The upper bound of the bucket that holds the p-th fraction (0 < p <= 1), in seconds.
    double percentile(double p) const;

    // "<count> <index>:<n> ..." for the buckets in use; read back by parse.
    std::string text() const;
    static latency_histogram parse(const std::string& text);

private:
    std::array<std::uint64_t, buckets> _n{};
    std::uint64_t _count = 0;
};

} // namespace soak
