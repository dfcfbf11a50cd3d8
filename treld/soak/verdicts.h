#pragma once
// The checks of a soak or crash run: each passes or fails, a failed one is
// printed at once, and the last line says how many of each there were.

#include <cstdint>
#include <cstdio>
#include <string>

namespace soak {

class verdicts {
public:
    void check(bool ok, const std::string& what)
    {
        (ok ? _passed : _failed) += 1;
        if (!ok)
            std::printf("FAILED: %s\n", what.c_str());
    }
    bool ok() const { return _failed == 0; }
    std::uint64_t failed() const { return _failed; }
    // "N passed, M failed"; the exit status.
    int finish() const
    {
        std::printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(_passed),
                    static_cast<unsigned long long>(_failed));
        return _failed == 0 ? 0 : 1;
    }

private:
    std::uint64_t _passed = 0;
    std::uint64_t _failed = 0;
};

} // namespace soak
