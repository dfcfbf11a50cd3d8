#pragma once
// One client process of a soak or crash run. It connects, prints "ready",
// waits for the end of its standard input, then works until its time is up
// (soak) or until the server goes away (crash), and prints what it did and
// what it holds, one fact a line:
//   ops <kind> <histogram>          operations done, with their latencies
//   inc <counter> <n>               increments acknowledged
//   incflight <counter> <n>         increments whose answer never came
//   live <id> <batch> <value>       an item it made that is stored now
//   flight <id> <batch> <value>     an item of a commit whose answer never came
//   error <text>                    a failure nothing explains
//   mismatch <text>                 an answer that differs from what it knows
//   end

#include <cstdint>
#include <string>
#include <vector>

#include "rfx/objects/obj_id.h"

namespace soak {

inline const char* const database = "soak";
constexpr int counters = 10;

struct client_args {
    bool crash = false;       // work until the server goes, commits and increments only
    int port = 0;
    int number = 0;           // 1, 2, ...: the owner of its items
    double seconds = 0;       // soak: how long to work
    int pause_ms = 0;         // soak: idle time between operations
    std::vector<trel::obj_id> counter_ids;
};

int client_main(const client_args& args);

} // namespace soak
