// treld, the trel database server.
#include <string>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "treld/served_server.h"
#include "treld/treld_main.h"
#include "trel/rfx.h"

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // Fixed thresholds in place of glibc's moving ones. Once a large block
    // was freed, glibc serves blocks up to its size from the arenas and
    // keeps up to twice that free at the top of each: with a thread per
    // connection, every arena a session's selection passed through stayed
    // that large after the session went. Large blocks are mapped of their
    // own and go back to the system when freed.
    ::mallopt(M_MMAP_THRESHOLD, 512 << 10);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 20);
#endif
    std::vector<std::string> args(argv, argv + argc);
    trel::init();
    return trel::treld::treld_main(args, trel::treld::database_server_backend());
}
