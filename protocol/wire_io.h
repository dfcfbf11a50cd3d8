#pragma once
// The reading and answering steps that the server's command loop, the
// in-process client and the tests share: a request read from bytes and
// checked, a reply read from bytes, and the one reply of a turn.

#include <exception>
#include <iosfwd>
#include <memory>

#include "rfx/objects/ref.h"
#include "server/types/DBSession.h"

namespace trel {

class Cmd;
class Response;
class ResponseSessionBase;
class srl_bin;

// Reads one request through the descriptor of Cmd, then checks what a peer
// cannot be trusted with: a query tree the request carries (a tree that
// fails is freed, and exception_read_failed says why). Raises the binary
// reader's failures; nothing read is left behind on a failure.
std::unique_ptr<Cmd> read_request(srl_bin& reader, std::istream& in);

// Reads one reply through the descriptor of ResponseSessionBase.
std::unique_ptr<ResponseSessionBase> read_reply(srl_bin& reader, std::istream& in);

// The reply of a turn in which a step raised: a ResponseFailedException
// carrying a copy of a wire exception, or, for any other standard exception
// (and a wire exception that does not travel), an exception_unknown with its
// type name and text.
std::unique_ptr<Response> failure_reply(const ref<DBSession>& session, const std::exception& error);

// The reply of a turn whose steps ran: the one execute stored, taken from
// the request. A request that stored none is answered ResponseFailed, so
// that the peer, which reads one reply per request, is never left waiting.
std::unique_ptr<Response> turn_reply(Cmd& request, const ref<DBSession>& session);

} // namespace trel
