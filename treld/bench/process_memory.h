#pragma once
// Resident memory of processes, as /proc tells it, in bytes (0 when it
// cannot be read); the processor time of the calling thread.

#include <time.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace systembench {

// A "Key:   N kB" line of a /proc file, in bytes.
inline std::uint64_t proc_kb_field(const std::string& path, const std::string& key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

// What the process has resident now.
inline std::uint64_t resident_bytes(int pid)
{
    return proc_kb_field("/proc/" + std::to_string(pid) + "/status", "VmRSS");
}

// The most this process had resident at any time.
inline std::uint64_t own_peak_resident_bytes() { return proc_kb_field("/proc/self/status", "VmHWM"); }

// Its share of resident pages: shared ones divided among the processes that
// map them.
inline std::uint64_t proportional_bytes(int pid)
{
    return proc_kb_field("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss");
}

// Processor time (user and system) the calling thread used so far, in seconds.
inline double thread_cpu_seconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace systembench
