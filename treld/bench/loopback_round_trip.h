#pragma once
// The ceiling of any request that crosses a loopback socket: bare round
// trips of a fixed request and reply between two threads, with no work on
// either side. The system benchmark reports it beside the point fetches.

namespace systembench {

// Round trips per second over loopback TCP for about `seconds`: `request`
// bytes out, `reply` bytes back, one blocking thread on each side.
double loopback_round_trips(double seconds, int request = 64, int reply = 200);

} // namespace systembench
