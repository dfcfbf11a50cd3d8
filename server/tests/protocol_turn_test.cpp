// Server turns of the wire requests over memory streams: the requests the
// server does not carry out and the registered bases are answered with
// exception_not_yet_implemented under their own name whatever the session's
// state; every request gets exactly one reply; a request runs only when its
// session has what it needs; exit gives back only what enter took.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/db_property.h"
#include "error/server_exceptions.h"
#include "protocol/admin/CmdDatabaseInfo.h"
#include "protocol/admin/CmdDropGroup.h"
#include "protocol/admin/CmdDropUser.h"
#include "protocol/admin/CmdGetDatabaseProperty.h"
#include "protocol/admin/CmdGetProperty.h"
#include "protocol/session/CmdKillSessions.h"
#include "protocol/session/CmdListSessions.h"
#include "protocol/objects/CmdLockObjects.h"
#include "protocol/session/CmdNewClient.h"
#include "protocol/admin/CmdRenameDatabase.h"
#include "protocol/admin/CmdRenameGroup.h"
#include "protocol/admin/CmdRenameUser.h"
#include "protocol/objects/CmdRequestObject.h"
#include "protocol/admin/CmdServerInfo.h"
#include "protocol/admin/CmdSetProperty.h"
#include "protocol/session/CmdStopServer.h"
#include "protocol/objects/CmdTxBegin.h"
#include "protocol/objects/CmdTxCommit.h"
#include "protocol/objects/CmdTxRevert.h"
#include "protocol/objects/CmdTxRollback.h"
#include "protocol/objects/CmdUnlockObjects.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/message_handlers.h"
#include "turn_driver.h"

namespace servertest {
namespace {

using namespace trel;

// Nearly every request below names this session. Replies are checked against its id too, even when
// the request named another session or none.
const ref<DBSession> session = turn_driver::client_session();

// The name serves twice: as the trace label and as the exact exception text the client must see.
// Each call of make allocates a new request that the caller has to delete.
struct unimplemented {
    const char* name;
    std::function<Cmd*()> make;
};

template <class T>
unimplemented named(const char* name)
{
    return {name, [] { return static_cast<Cmd*>(new T(session)); }};
}

// The first test demands the exception for each entry in each state it tries, so a request that
// gains a server side has to leave this list.
const std::vector<unimplemented> unimplemented_requests{
    named<CmdServerInfo>("CmdServerInfo"),
    named<CmdDatabaseInfo>("CmdDatabaseInfo"),
    named<CmdListSessions>("CmdListSessions"),
    named<CmdKillSessions>("CmdKillSessions"),
    named<CmdDropUser>("CmdDropUser"),
    named<CmdRenameUser>("CmdRenameUser"),
    named<CmdDropGroup>("CmdDropGroup"),
    named<CmdRenameGroup>("CmdRenameGroup"),
    named<CmdRenameDatabase>("CmdRenameDatabase"),
    named<CmdLockObjects>("CmdLockObjects"),
    named<CmdUnlockObjects>("CmdUnlockObjects"),
    named<CmdTxBegin>("CmdTxBegin"),
    named<CmdTxCommit>("CmdTxCommit"),
    named<CmdTxRevert>("CmdTxRevert"),
    named<CmdTxRollback>("CmdTxRollback"),
    {"CmdGetProperty", [] { return static_cast<Cmd*>(new CmdGetProperty(session, db_property_key(1))); }},
    {"CmdSetProperty",
     [] {
         return static_cast<Cmd*>(
             new CmdSetProperty(session, db_property_key(4), std::make_unique<db_property_value<bool>>(true)));
     }},
    // Registered bases that no client sends.
    {"Cmd", [] { return new Cmd(); }},
    {"CmdSessionBase", [] { return static_cast<Cmd*>(new CmdSessionBase(session)); }},
};

// The text of the exception_not_yet_implemented the client raises, or a
// description of what happened instead.
std::string client_outcome(turn_driver& driver, const Cmd& request)
{
    // A matching return value proves both the exception's type and its text, because another
    // std::exception comes back with a prefix and a normal return as a fixed phrase.
    try {
        driver.exchange(request);
        return "no exception";
    } catch (const exception_not_yet_implemented& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + typeid(e).name();
    }
}

// The same request takes two turns on one driver: run shows the reply object itself, then
// client_outcome shows what that reply becomes for a client. The first turn must therefore leave
// the driver fit for another.
TEST(protocol_turn, unimplemented_requests_raise_their_bare_class_name_in_every_session_state)
{
    for (const fixture_state state : {fixture_state::fresh, fixture_state::logged_in, fixture_state::admin}) {
        for (const unimplemented& u : unimplemented_requests) {
            SCOPED_TRACE(u.name);
            const std::unique_ptr<Cmd> request(u.make());
            turn_driver driver(state);
            const auto reply = driver.run(*request);
            ASSERT_NE(dynamic_cast<const ResponseFailedException*>(reply.get()), nullptr);
            EXPECT_EQ(client_outcome(driver, *request), u.name);
        }
    }
}

// Records the server-side operations of CmdRequestObjectBase that ran, and
// restores the handler it replaced.
class recording_handler : public request_handler {
public:
    // The previous handler is looked up in the initialiser list, before the body installs this
    // one; the other way round, the lookup would find this object and the destructor would put
    // back a dangling pointer.
    recording_handler() : _previous(message_handlers::for_request(CmdRequestObjectBase::kmv_class))
    {
        message_handlers::install(CmdRequestObjectBase::kmv_class, this);
    }
    // Handlers alive at the same time must be destroyed in reverse order of construction, or an
    // older one would put back its predecessor too early.
    ~recording_handler() override { message_handlers::install(CmdRequestObjectBase::kmv_class, _previous); }

    bool enter(Cmd&, std::istream&) override
    {
        calls.push_back("enter");
        if (enter_fails)
            throw exception_concurrent_update();
        // True tells the turn that something was taken and exit is owed; after false or a throw,
        // exit must not run.
        return takes_side;
    }
    void exit(Cmd&) override { calls.push_back("exit"); }

    std::vector<std::string> calls;
    bool takes_side = true;
    bool enter_fails = false;

private:
    request_handler* _previous;
};

// The first three cases reach enter and vary how it ends; the last two are stopped earlier, so
// their call list is empty.
TEST(protocol_turn, exit_gives_back_only_what_enter_took)
{
    struct exit_case {
        const char* name;
        fixture_state state;
        ref<DBSession> named;
        bool takes_side;
        bool enter_fails;
        std::vector<std::string> calls;
    };
    // In the case where enter raised, takes_side is true but the throw comes before it is
    // returned, so the expected calls are enter alone: a side counts as taken only on a normal
    // return.
    const exit_case cases[] = {
        {"enter took a side", fixture_state::connected, session, true, false, {"enter", "exit"}},
        {"enter took nothing", fixture_state::connected, session, false, false, {"enter"}},
        {"enter raised", fixture_state::connected, session, true, true, {"enter"}},
        {"the session could not be bound", fixture_state::connected, ref<DBSession>(obj_id(0xBAD)), true, false, {}},
        {"the session is not connected", fixture_state::logged_in, session, true, false, {}},
    };
    for (const exit_case& c : cases) {
        SCOPED_TRACE(c.name);
        recording_handler handler;
        handler.takes_side = c.takes_side;
        handler.enter_fails = c.enter_fails;
        turn_driver driver(c.state);
        const CmdRequestObject request(c.named, obj_id(0x42), fetch_options());
        const auto reply = driver.run(request);
        EXPECT_EQ(handler.calls, c.calls);
        // The reply fails even where enter and exit both ran, so the first case also shows that
        // exit runs when the request itself fails.
        EXPECT_TRUE(reply->failed()) << "CmdRequestObject has no execute on the server yet";
    }
}

TEST(protocol_turn, every_request_gets_exactly_one_reply)
{
    struct reply_case {
        const char* name;
        std::function<Cmd*()> make;
        fixture_state state;
        const char* reply_class;
    };
    // The class tells two kinds of refusal apart: CmdNewClient and a request beyond the session's
    // rights give ResponseFailed, while an unknown session or a bare Cmd gives
    // ResponseFailedException.
    const reply_case cases[] = {
        {"a request whose execute has no server side yet", [] { return new CmdNewClient(session); },
         fixture_state::fresh, "trel::ResponseFailed"},
        {"a request the session may not send", [] { return new CmdStopServer(session); }, fixture_state::logged_in,
         "trel::ResponseFailed"},
        {"a request naming another session",
         [] { return new CmdTxBegin(ref<DBSession>(obj_id(0xBAD))); }, fixture_state::admin,
         "trel::ResponseFailedException"},
        {"a registered base", [] { return new Cmd(); }, fixture_state::fresh, "trel::ResponseFailedException"},
    };
    for (const reply_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Cmd> request(c.make());
        turn_driver driver(c.state);
        const auto reply = driver.run(*request);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(ResponseSessionBase::kmv_class.get_concrete_type(reply.get()).clsid().text(), c.reply_class);
        EXPECT_TRUE(reply->failed());
        // Holds for the 0xBAD request and the bare Cmd as well: the reply carries the known
        // session, not the one the request named.
        EXPECT_EQ(reply->session().object_id(), session.object_id());
    }
}

TEST(protocol_turn, a_commit_refused_before_enter_closes_the_connection)
{
    prototest::wire_model model;
    const PeerDetails server;
    const std::vector<internalized_instance> none;
    // The list of instances is empty, yet a refused commit must still close the connection: the
    // rule does not depend on how many records follow.
    const CmdUpdateObjects commit(model, server, session, none);
    for (const fixture_state state : {fixture_state::fresh, fixture_state::logged_in}) {
        turn_driver driver(state);
        const auto reply = driver.run(commit);
        EXPECT_TRUE(reply->failed());
        EXPECT_TRUE(driver.closed) << "its records are left unread";
    }
    // The counterpart: in the connected state the same commit leaves the connection open, which
    // shows that the closing above comes from the early refusal.
    turn_driver driver(fixture_state::connected);
    driver.run(commit);
    EXPECT_FALSE(driver.closed);
}

} // namespace
} // namespace servertest
