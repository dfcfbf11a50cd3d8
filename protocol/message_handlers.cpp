/*
 * Keeps two process-wide tables, one for requests and one for replies, that map a class object to
 * its handler. The server fills them through install, and message operations look their handler up
 * by class. The virtual defaults do nothing, so a handler overrides just the operations it has
 * work for.
 */
#include "protocol/message_handlers.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace trel {

request_handler::~request_handler() = default;
// False means nothing was taken, so a handler that keeps this default gets no exit call.
bool request_handler::enter(Cmd&, std::istream&) { return false; }
void request_handler::post_recv(Cmd&, object_model&, std::istream&) {}
void request_handler::post_recv_local(Cmd&, object_model&, std::istream&) {}
void request_handler::execute(Cmd&, const DBConnectionIf&) {}
void request_handler::exit(Cmd&) {}

response_handler::~response_handler() = default;
void response_handler::post_send(const Response&, object_model&, std::ostream&) {}

namespace {

template <class H>
class handler_table {
public:
    void install(const cls_class_base* owner, H* handler)
    {
        std::unique_lock lock(_mutex);
        // Assignment replaces an earlier handler, where emplace would keep the old one.
        if (handler)
            _handlers[owner] = handler;
        else
            _handlers.erase(owner);
    }
    H* find(const cls_class_base* owner) const
    {
        // Look-ups can run side by side and wait only for an install. The lock ends with the
        // return and does not cover the caller's use of the handler.
        std::shared_lock lock(_mutex);
        auto it = _handlers.find(owner);
        return it == _handlers.end() ? nullptr : it->second;
    }

private:
    mutable std::shared_mutex _mutex;
    // Keyed by the address of the class object, so a look-up does not search base classes.
    std::unordered_map<const cls_class_base*, H*> _handlers;
};

// Made on first use: registrations run from static initialisers of other
// units, in no fixed order.
handler_table<request_handler>& requests()
{
    static handler_table<request_handler> table;
    return table;
}

handler_table<response_handler>& responses()
{
    static handler_table<response_handler> table;
    return table;
}

} // namespace

namespace message_handlers {

void install(const cls_class_base& owner, request_handler* handler) { requests().install(&owner, handler); }
void install(const cls_class_base& owner, response_handler* handler) { responses().install(&owner, handler); }
request_handler* for_request(const cls_class_base& owner) { return requests().find(&owner); }
response_handler* for_response(const cls_class_base& owner) { return responses().find(&owner); }

} // namespace message_handlers

} // namespace trel
