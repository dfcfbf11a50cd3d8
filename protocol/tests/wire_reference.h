#pragma once
// The per-class part of docs/protocol.md, generated from the registered
// classes: for each request and reply its class id, base, serializer id,
// what its session needs, whether data follows it, and its fields in wire
// order with their type ids.

#include <string>

namespace prototest {

// The generated text, without the markers around it.
std::string wire_reference();

// The markers around the generated part in docs/protocol.md.
inline const char* const reference_begin = "<!-- generated from the registered classes: begin -->";
inline const char* const reference_end = "<!-- generated from the registered classes: end -->";

} // namespace prototest
