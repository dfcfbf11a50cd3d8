// A small application of the client library: it connects to a running
// treld as root, stores a list of linked notes under a name, reads the list
// back through a second connection, changes two notes there (retrying when
// another client's change came first), and hands one note to the other
// connection through a queue.
//
//     notes_example HOST PORT PASSWORD_FILE
//
// PASSWORD_FILE holds root's password on its first line; `make run` writes
// it to build/run-server/server/root.password. The password is read from a
// file rather than the command line, where other users of the machine could
// see it.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include <fmt/core.h>

#include "catalogue/Queue.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "client/queue.h"
#include "error/server_exceptions.h"
#include "trel/rfx.h"

namespace example {

// One note of a list: its text, how urgent it is, and the note after it.
struct note {
    std::string text;
    std::int32_t priority = 0;
    note* next = nullptr;

    static void kmv_class_init(trel::cls<note>& c)
    {
        c.member(&note::text, "text");
        c.member(&note::priority, "priority");
        c.member(&note::next, "next");
    }
    static inline trel::cls<note> kmv_class{"example::note"};
};

trel::obj_ref ref_of(note* n) { return trel::obj_ref(note::kmv_class, n); }

// A connection whose cached objects go with it.
struct connection {
    connection(const std::string& host, int port, const std::string& pw)
        : db(host, port, trel::database_name::server, trel::user_id("root"), trel::password(pw))
    {
    }
    ~connection() { db.free_all(); }
    trel::odb db;
};

} // namespace example

int main(int argc, char** argv)
{
    if (argc != 4) {
        fmt::print(stderr, "usage: {} HOST PORT PASSWORD_FILE\n", argv[0]);
        return 2;
    }
    trel::init();
    const std::string host = argv[1];
    const int port = std::atoi(argv[2]);
    std::string pw;
    {
        std::ifstream in(argv[3]);
        if (!std::getline(in, pw)) {
            fmt::print(stderr, "ERROR cannot read the password from {}\n", argv[3]);
            return 1;
        }
    }

    try {
        using example::note;
        example::connection writer(host, port, pw);
        writer.db.define(note::kmv_class);
        // Committing the first note takes the notes it refers to along.
        auto* first = new note{"buy milk", 2, new note{"call Ann", 1, new note{"water the plants", 3}}};
        writer.db.commit(example::ref_of(first), trel::object_name("example.notes"));
        fmt::print("stored {} notes as example.notes\n", writer.db.last_commit_count());

        // Another connection reads the list from the server.
        example::connection reader(host, port, pw);
        trel::obj_ref target;
        const trel::obj_ref found = reader.db.request(target, trel::object_name("example.notes"));
        int i = 0;
        for (const note* n = static_cast<const note*>(found.ptr()); n; n = n->next)
            fmt::print("note {}: {} (priority {})\n", ++i, n->text, n->priority);

        // The reader changes the first note and the one after it. A commit
        // stores the note it is given as it is now; a note only reached from
        // it goes along when it is new or marked with updated().
        auto* head = static_cast<note*>(found.ptr());
        const auto change = [&] {
            head->priority = 4;
            head->next->text = "call Ann and Bob";
            reader.db.updated(example::ref_of(head->next));
        };
        change();
        for (;;) {
            try {
                reader.db.commit(example::ref_of(head));
                break;
            } catch (const trel::exception_concurrent_update&) {
                // Another client changed them first: nothing was stored.
                // Read the server's copies and make the change again.
                reader.db.update(example::ref_of(head));
                reader.db.update(example::ref_of(head->next));
                change();
            }
        }
        fmt::print("changed {} notes\n", reader.db.last_commit_count());
        example::connection checker(host, port, pw);
        trel::obj_ref again;
        const auto* stored = static_cast<const note*>(checker.db.request(again, trel::object_name("example.notes")).ptr());
        fmt::print("now: {} (priority {}), then {}\n", stored->text, stored->priority, stored->next->text);

        // A queue between the two connections.
        writer.db.queue(trel::queue_id("example.inbox")).push(example::ref_of(new note{"read the manual", 5}));
        trel::obj_ref popped;
        reader.db.queue(trel::queue_id("example.inbox")).pop(popped);
        if (const auto* n = static_cast<const note*>(popped.ptr()))
            fmt::print("from the queue: {} (priority {})\n", n->text, n->priority);
    } catch (const std::exception& e) {
        fmt::print(stderr, "ERROR {}\n", e.what());
        return 1;
    }
    return 0;
}
