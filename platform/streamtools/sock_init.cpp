#include "platform/streamtools/sock_init.h"

namespace streamtools {

namespace {
// Created before main and destroyed at exit.
const sock_init_static process_socket_layer;
} // namespace

sock_init_static::sock_init_static() { init(); }

sock_init_static::~sock_init_static() = default;

void sock_init_static::init() {}

sock_init::sock_init() { sock_init_static::init(); }

} // namespace streamtools
