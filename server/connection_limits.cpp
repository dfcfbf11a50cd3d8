/*
 * Halves the process's soft descriptor limit: 1024 gives 512, 20 gives 16, and an unlimited or
 * unreadable one 4096.
 */
#include "server/connection_limits.h"

#include <sys/resource.h>

#include <algorithm>

namespace trel {

std::size_t connection_limits::default_max_connections()
{
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY)
        return 4096;
    return std::max<std::size_t>(16, std::size_t(r.rlim_cur) / 2);
}

} // namespace trel
