#pragma once
// What the drop commands share: the catalogue read afresh, the question
// that lets a drop go on, and the freeing of a record taken out of the
// definition's maps.

#include <string>

#include "rfx/objects/ref.h"

namespace trel {
class ServerDefinition;
} // namespace trel

namespace orvane_admin {

class shell;
class shell_state;

// The server definition read afresh; none is an error.
trel::ServerDefinition& fresh_definition(shell_state& state);

// Whether the drop goes on: "yes" typed and entered. Anything else, the end
// of the input and an interrupt refuse.
bool confirmed(shell& sh);

// A record taken out of one of the definition's maps is no longer the
// definition's to free: it is freed here, through the connection's cache,
// which also clears every other reference to it. The reference is left
// empty.
template <class T>
void free_detached(trel::ref<T>& detached)
{
    if (detached.ptr_n())
        detached.free();
    detached = trel::ref<T>();
}

} // namespace orvane_admin
