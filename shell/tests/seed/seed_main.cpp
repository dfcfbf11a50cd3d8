// trel_seed: stores the objects the shell's data tests read, over the wire,
// as an application does.
//
//     trel_seed HOST PORT USER PASSWORD_FILE DATABASE [COUNT | texts | shapes | kinds]
//
// It logs in as USER with the password on the first line of PASSWORD_FILE
// (never on the command line, where other users of the machine could read
// it), creates DATABASE through the server's own database when it cannot
// log in to it, defines the classes of seed_classes.h and commits: four
// app::Person objects (one of them named by a text holding " \ / < > & '
// and a line feed), two app::Employee objects (derived from app::Person)
// and COUNT Point objects (25 when not given; any count, committed 10000 at
// a time, so that 10^6 fit in little memory). Every value is computed from
// the object's number: two runs store the same values (only the object ids
// differ). A run into a database that already holds the persons stores
// nothing: it succeeds when the database holds COUNT points as well and
// fails otherwise. With "texts" in place of COUNT it stores only the
// app::Note objects of text_samples.h, committing note 1 a second time with
// its wide text changed; with "shapes" only the classes of the namespace
// shapes (an object holding an object id and parts, and a box); with
// "kinds" only the classes of kinds_classes.h, named "kinds.every",
// "kinds.left" and "kinds.right", and then prints every field of what it
// stored (kinds_dump.h). Exit status 0 when seeded (or seeded before), 1 on
// a failure, 2 on wrong arguments; messages go to standard error.

#include <chrono>
#include <cstdint>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "shell/tests/seed/kinds_classes.h"
#include "shell/tests/seed/kinds_dump.h"
#include "shell/tests/seed/seed_classes.h"
#include "shell/tests/seed/text_samples.h"

namespace {

constexpr std::uint64_t default_count = 25;
constexpr std::uint64_t batch = 10000;

// 5 March 2024, 07:08:09 UTC, and a day later for every next person.
trel::time_point born(int n)
{
    return trel::time_point(std::chrono::seconds(1709622489 + 86400LL * n));
}

app::Person* fill(app::Person* p, int n, const std::string& name, const std::wstring& nickname)
{
    p->name = name;
    p->nickname = nickname;
    p->age = 20 + 7 * n;
    p->height = 1.5 + 0.125 * n;
    p->born = born(n);
    p->tags = {"tag" + std::to_string(n), "common"};
    p->scores = {{"chess", 100 * n}, {"go", 50 + n}};
    p->address = app::Address{"Street " + std::to_string(n), 10 + n};
    return p;
}

Point* point(std::uint64_t i)
{
    auto* p = new Point;
    p->x = static_cast<std::int32_t>(i);
    p->y = static_cast<std::int32_t>((i * 7) % 101);
    p->label = "p" + std::to_string(i);
    return p;
}

std::uint64_t count_argument(const std::string& text)
{
    std::size_t used = 0;
    const unsigned long long n = std::stoull(text, &used);
    if (used != text.size() || text.front() == '-')
        throw std::invalid_argument(text);
    return n;
}

std::unique_ptr<trel::odb> login(const std::string& host, int port, const trel::database_name& database,
                                 const std::string& user, const std::string& pw)
{
    return std::make_unique<trel::odb>(host, port, database, trel::user_id(user), trel::password(pw));
}

// Logged in to the database, created first when no login to it succeeds.
std::unique_ptr<trel::odb> open_database(const std::string& host, int port, const std::string& database,
                                         const std::string& user, const std::string& pw)
{
    try {
        return login(host, port, trel::database_name(database), user, pw);
    } catch (const std::exception&) {
    }
    auto server = login(host, port, trel::database_name::server, user, pw);
    // Open to the group of the server's administrators, whom the tests log in as.
    server->create_database(trel::database_name(database), trel::group_id("root"));
    server->close();
    return login(host, port, trel::database_name(database), user, pw);
}

int seed(trel::odb& db, const std::string& database, std::uint64_t count)
{
    db.define(Point::kmv_class);
    db.define(app::Person::kmv_class);
    db.define(app::Employee::kmv_class);
    if (db.count(app::Person::kmv_class.clsid().text()) > 0) {
        const std::uint64_t held = db.count(Point::kmv_class.clsid().text());
        if (held != count) {
            fmt::print(stderr, "ERROR {} is seeded already, with {} points, not {}\n", database, held, count);
            return 1;
        }
        fmt::print("{} is seeded already\n", database);
        return 0;
    }

    // The persons and the points they live at go in the first commit: a
    // database with persons holds their homes.
    std::vector<trel::obj_ref> first;
    std::vector<Point*> homes;
    for (std::uint64_t i = 0; i < count && i < 4; ++i) {
        homes.push_back(point(i));
        first.emplace_back(Point::kmv_class, homes.back());
    }
    auto home = [&](std::size_t n) { return n < homes.size() ? trel::ref<Point>(homes[n]) : trel::ref<Point>(); };
    app::Person* ada = fill(new app::Person, 0, "Ada", L"Countess");
    app::Person* bob = fill(new app::Person, 1, "Bob", L"Bobby");
    app::Person* cleo = fill(new app::Person, 2, "Cleo", L"Zo\u00eb \u6771");
    app::Person* odd = fill(new app::Person, 3, "Quote \" backslash \\ slash / less < greater > amp & apostrophe '\n"
                                                "second line",
                            L"Odd");
    auto* eve = static_cast<app::Employee*>(fill(new app::Employee, 4, "Eve", L"Evie"));
    auto* finn = static_cast<app::Employee*>(fill(new app::Employee, 5, "Finn", L""));
    eve->company = "Acme";
    eve->salary = 5250.5;
    finn->company = "Initech";
    finn->salary = 4100.25;
    ada->best_friend = bob;
    bob->best_friend = ada;
    eve->best_friend = cleo;
    ada->home = home(0);
    bob->home = home(1);
    cleo->home = home(2);
    eve->home = home(3);
    for (app::Person* p : {ada, bob, cleo, odd})
        first.emplace_back(app::Person::kmv_class, p);
    for (app::Employee* e : {eve, finn})
        first.emplace_back(app::Employee::kmv_class, e);
    std::uint64_t stored = homes.size();
    for (; stored < count && first.size() < batch; ++stored)
        first.emplace_back(Point::kmv_class, point(stored));
    db.commit(first);
    db.free_all();

    std::vector<trel::obj_ref> next;
    while (stored < count) {
        next.clear();
        for (; stored < count && next.size() < batch; ++stored)
            next.emplace_back(Point::kmv_class, point(stored));
        db.commit(next);
        db.free_all();
    }
    fmt::print("seeded {}: 4 persons, 2 employees, {} points\n", database, count);
    return 0;
}

int seed_texts(trel::odb& db, const std::string& database)
{
    db.define(app::Note::kmv_class);
    if (db.count(app::Note::kmv_class.clsid().text()) > 0) {
        fmt::print("{} is seeded already\n", database);
        return 0;
    }
    std::vector<trel::obj_ref> all;
    std::vector<app::Note*> notes;
    for (const text_samples::note_text& sample : text_samples::notes()) {
        auto* note = new app::Note;
        note->n = sample.n;
        note->text = sample.text;
        note->wide = sample.n == 1 ? text_samples::first_wide() : sample.wide;
        note->lines = sample.lines;
        note->tags = sample.tags;
        notes.push_back(note);
        all.emplace_back(app::Note::kmv_class, note);
    }
    db.commit(all);
    // A second version of note 1, in a transaction of its own.
    notes.at(1)->wide = text_samples::notes().at(1).wide;
    const trel::obj_ref changed(app::Note::kmv_class, notes.at(1));
    db.updated(changed);
    db.commit(changed);
    db.free_all();
    fmt::print("seeded {}: {} notes\n", database, notes.size());
    return 0;
}

int seed_shapes(trel::odb& db, const std::string& database)
{
    db.define(shapes::Holder::kmv_class);
    db.define(shapes::Box::kmv_class);
    if (db.count(shapes::Holder::kmv_class.clsid().text()) > 0) {
        fmt::print("{} is seeded already\n", database);
        return 0;
    }
    auto* holder = new shapes::Holder;
    holder->owner = trel::obj_id(0x1234);
    holder->parts = {{1, "one"}, {2, "two"}};
    holder->by_number = {{3, {3, "three"}}};
    auto* box = new shapes::Box;
    box->odd = 7;
    db.commit(std::vector<trel::obj_ref>{{shapes::Holder::kmv_class, holder}, {shapes::Box::kmv_class, box}});
    db.free_all();
    fmt::print("seeded {}: a holder and a box\n", database);
    return 0;
}

int seed_kinds(trel::odb& db, const std::string& database)
{
    db.define(kinds::Every::kmv_class);
    db.define(kinds::Left::kmv_class);
    db.define(kinds::Right::kmv_class);
    if (db.count(kinds::Every::kmv_class.clsid().text()) > 0) {
        fmt::print(stderr, "{} is seeded already\n", database);
        return 1;
    }
    auto* lone = new kinds::Left;
    lone->name = "lone";
    lone->stamps = {{3, "c"}};
    db.commit(trel::obj_ref(kinds::Left::kmv_class, lone), trel::object_name("kinds.left"));
    auto* right = new kinds::Right;
    right->stamps = {{"k", {4, "d"}}, {"l", {-5, ""}}};
    db.commit(trel::obj_ref(kinds::Right::kmv_class, right), trel::object_name("kinds.right"));

    auto* e = new kinds::Every;
    e->b = true;
    e->c = 'A';
    e->sc = -5;
    e->uc = 255;
    e->wc = L'\u4e2d';
    e->s = -300;
    e->us = 65000;
    e->i = -70000;
    e->ui = 4000000000u;
    e->l = -5000000000L;
    e->ul = 10000000000UL;
    e->ll = -(1LL << 40);
    e->ull = (1ULL << 63) + 5;
    e->f = 1.5f;
    e->d = -2.25e10;
    e->ld = 3.25L;
    e->t = trel::time_point(std::chrono::nanoseconds(1700000000123456789LL));
    e->str = "text \"quoted\" \xc3\xa9";
    e->wstr = L"wide \u00e9 \u4e2d";
    e->v = {1, 2, 3};
    e->li = {"a", "b"};
    e->st = {3, 1, 2};
    e->m = {{"x", 1}, {"y", 2}};
    e->um = {{7, "seven"}, {8, "eight"}};
    e->arr[0] = 10;
    e->arr[1] = 20;
    e->arr[2] = 30;
    e->nested = {{1}, {}, {2, 3}};
    auto* referred = new kinds::Left;
    referred->name = "referred";
    referred->stamps = {{1, "a"}, {2, "b"}};
    e->r = trel::ref<kinds::Left>(referred);
    e->p = lone;
    e->id = trel::obj_id(0xabcdef);
    e->embedded = {42, "me"};
    db.commit(trel::obj_ref(kinds::Every::kmv_class, e), trel::object_name("kinds.every"));
    fmt::print("{}", kinds_dump::dump(*e, *lone, *right));
    db.free_all();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        fmt::print(stderr, "usage: {} HOST PORT USER PASSWORD_FILE DATABASE [COUNT | texts | shapes | kinds]\n",
                   argv[0]);
        return 2;
    }
    int port = 0;
    std::uint64_t count = default_count;
    const bool texts = argc == 7 && std::string(argv[6]) == "texts";
    const bool shapes = argc == 7 && std::string(argv[6]) == "shapes";
    const bool kinds = argc == 7 && std::string(argv[6]) == "kinds";
    try {
        port = static_cast<int>(count_argument(argv[2]));
        if (argc == 7 && !texts && !shapes && !kinds)
            count = count_argument(argv[6]);
        if (port == 0 || port > 65535)
            throw std::out_of_range(argv[2]);
    } catch (const std::exception&) {
        fmt::print(stderr, "ERROR the port and the count are whole numbers\n");
        return 2;
    }
    std::string pw;
    {
        std::ifstream in(argv[4]);
        if (!std::getline(in, pw)) {
            fmt::print(stderr, "ERROR cannot read the password from {}\n", argv[4]);
            return 1;
        }
    }
    trel::init();
    try {
        auto db = open_database(argv[1], port, argv[5], argv[3], pw);
        const int status = texts    ? seed_texts(*db, argv[5])
                           : shapes ? seed_shapes(*db, argv[5])
                           : kinds  ? seed_kinds(*db, argv[5])
                                    : seed(*db, argv[5], count);
        db->free_all();
        return status;
    } catch (const std::exception& e) {
        fmt::print(stderr, "ERROR {}\n", e.what());
        return 1;
    }
}
