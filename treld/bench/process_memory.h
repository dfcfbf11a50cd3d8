#pragma once
// Resident memory of processes, as /proc tells it, in bytes (0 when it
// cannot be read); the processor time of the calling thread and of whole
// processes.

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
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

// What the process has resident of its own memory: no file it maps, nor
// memory shared with others.
inline std::uint64_t anonymous_bytes(int pid)
{
    return proc_kb_field("/proc/" + std::to_string(pid) + "/status", "RssAnon");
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

// What /proc/<pid>/stat tells of a process: its parent, and its processor
// time (user and system) so far in seconds, its threads that ended and the
// children it waited for included. Empty when it cannot be read.
struct process_stat {
    int parent = 0;
    double cpu_seconds = 0;
};
inline std::optional<process_stat> read_process_stat(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // pid (comm) state ppid ...: the name may hold spaces and parentheses.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    process_stat s;
    rest >> field >> s.parent;
    // Fields 5 to 13 lie between the parent and the times.
    for (int i = 0; i < 9; ++i)
        rest >> field;
    unsigned long long user = 0, system = 0, children_user = 0, children_system = 0;
    if (!(rest >> user >> system >> children_user >> children_system))
        return std::nullopt;
    s.cpu_seconds = double(user + system + children_user + children_system) / double(::sysconf(_SC_CLK_TCK));
    return s;
}

} // namespace systembench
