// The code "print class" writes compiles and reads every stored object
// back, whatever route the classes reached the database by. For each seed,
// trel_route_writer stores the route classes (route_classes.h: every member
// kind, two levels of bases, a class embedded by several) into a database
// of each route: defined first, committed without define(), reached only
// through a pointer, a std::unique_ptr, a vector of them or a trel::ref, or
// known only as a base; it prints every field of every object it stored.
// Then, for each database:
//   - "list classes" holds each class once under its own name, the classes
//     it embeds and its bases included, and nothing else;
//   - "print class ^<id>$ -l=c++ -i" of each class is the same text in every
//     database (so whatever route stored it, a header compiled once fits
//     all), compiles alone with the headers it includes, and a program
//     built on all of them reads every object of every database back field
//     by field as the writer had it (route_dump.h prints both);
//   - "print class ^<id>$ -l=js -i" of each class loads in node, requiring
//     the modules of the classes it uses, and each object's JSON from
//     "select" fits the description the modules give: every member of the
//     class and its bases is there with a value of its described kind, and
//     no other.
//
// The seeds run are printed; TREL_PRINTED_SEEDS=n (TREL_PRINTED_FIRST_SEED
// to start elsewhere) runs others. The classes are the same for every seed:
// the values differ.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/tests/live_treld.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace printed_code_test {
namespace {

livetreld::live_treld* server = nullptr;

struct route {
    const char* name;
    // The classes the database must list: the stored classes, the classes
    // they embed (alone, in containers, in fixed-size arrays) and their bases.
    std::set<std::string> classes;
};

const std::set<std::string> item_classes{"rp::item", "rp::mid_base", "rp::root_base", "rp::spot", "rp::tag"};

std::set<std::string> with(std::set<std::string> more)
{
    more.insert(item_classes.begin(), item_classes.end());
    return more;
}

const route routes[] = {
    {"define", item_classes},
    {"commit", item_classes},
    {"pointer", with({"rp::by_pointer"})},
    {"owner", with({"rp::by_owner"})},
    {"owners", with({"rp::by_owners"})},
    {"ref", with({"rp::by_ref"})},
    {"base", with({"rp::derived"})},
};

std::uint64_t from_environment(const char* name, std::uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::stoull(text) : otherwise;
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

void write_file(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// "rp::item" as a path: "rp/item".
std::string path_of(const std::string& class_id)
{
    std::string path = class_id;
    for (auto at = path.find("::"); at != std::string::npos; at = path.find("::", at))
        path.replace(at, 2, "/");
    return path;
}

// trel connected to the database as root, given the lines.
treld_test::finished shell(const std::string& database, const std::string& dir, const std::string& lines)
{
    const std::vector<std::string> args{TREL_PROGRAM, database, "-u=root", "-h=127.0.0.1",
                                        "-P=" + std::to_string(server->port()), "-p"};
    return treld_test::run(args, dir, dir, livetreld::live_treld::root_password + "\n" + lines);
}

// The compiler on a source against the headers in `include` and the
// project's, as an application of this build: syntax only without an
// output, else linked against the client library.
std::vector<std::string> compiler(const std::string& include, const std::string& source, const std::string& output)
{
    const std::string top = trel::testkit::source_dir();
    std::vector<std::string> args{TREL_CXX, "-std=c++20", "-Wall", "-Werror", "-I" + include, "-I" + top + "/include",
                                  "-I" + top};
    for (const std::string& flag : words(TREL_APP_FLAGS))
        args.push_back(flag);
    args.push_back(source);
    if (output.empty()) {
        args.push_back("-fsyntax-only");
        return args;
    }
    args.insert(args.end(), {"-o", output, "-Wl,--whole-archive"});
    for (const std::string& lib : words(TREL_ODB_LIBRARIES)) {
        args.push_back(lib);
        args.push_back("-Wl,-rpath," + std::filesystem::path(lib).parent_path().string());
    }
    args.insert(args.end(), {"-Wl,--no-whole-archive", TREL_FMT_LIBRARY, "-lpthread"});
    return args;
}

// The jobs run a few at a time; the outputs of those that failed.
std::string run_jobs(const std::string& dir, const std::vector<std::vector<std::string>>& jobs)
{
    std::string failed;
    for (std::size_t first = 0; first < jobs.size(); first += 3) {
        std::vector<std::unique_ptr<treld_test::child>> running;
        for (std::size_t i = first; i < std::min(jobs.size(), first + 3); ++i)
            running.push_back(std::make_unique<treld_test::child>(jobs[i], dir, dir));
        for (std::size_t i = 0; i < running.size(); ++i)
            if (running[i]->wait_exit(std::chrono::minutes(5)) != 0)
                failed += jobs[first + i].back() + ":\n" + running[i]->output() + "\n";
    }
    return failed;
}

// What the reader program does with the headers: each object of the
// route's classes, read through the odb, printed as the writer printed it.
const char* reader_main = R"cpp(
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "client/tests/roundtrip/route_dump.h"

using lines = route_dump::route_lines<rp::item, rp::by_pointer, rp::by_owner, rp::by_owners, rp::by_ref, rp::derived>;

// The model frees every object it holds, those an owning pointer of
// another holds too: they are let go before, so each is freed once.
void let_go(rp::by_owner& h) { (void)h.target.release(); }
void let_go(rp::by_owners& h)
{
    for (auto& t : h.targets)
        (void)t.release();
}
template <class T>
void let_go(T&)
{
}

template <class T, class Line>
std::vector<T*> read_all(trel::odb& db, const char* cls, std::map<trel::obj_id, std::string>& out, Line line)
{
    std::vector<T*> found;
    db.query(trel::obj_ref(&trel::cls_reg::get_cls_base<std::vector<T*>>(), &found),
             std::string("select<") + cls + ">()", trel::fetch_options());
    for (T* o : found)
        out[db.objectid(trel::obj_ref(&trel::cls_reg::get_cls_base<T>(), o))] = line(*o);
    return found;
}

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    trel::init();
    std::string pw;
    std::ifstream(argv[3]) >> pw;
    const std::string route = argv[4];
    try {
        trel::odb db("127.0.0.1", std::atoi(argv[1]), trel::database_name(argv[2]), trel::user_id("root"),
                     trel::password(pw));
        route_dump::connection() = &db;
        std::map<trel::obj_id, std::string> dump;
        std::vector<std::function<void()>> held;
        if (route == "base") {
            read_all<rp::derived>(db, "rp::derived", dump, lines::of_derived);
        } else {
            if (route == "pointer")
                read_all<rp::by_pointer>(db, "rp::by_pointer", dump, lines::of_holder);
            if (route == "owner")
                for (rp::by_owner* h : read_all<rp::by_owner>(db, "rp::by_owner", dump, lines::of_owner))
                    held.push_back([h] { let_go(*h); });
            if (route == "owners")
                for (rp::by_owners* h : read_all<rp::by_owners>(db, "rp::by_owners", dump, lines::of_owners))
                    held.push_back([h] { let_go(*h); });
            if (route == "ref")
                read_all<rp::by_ref>(db, "rp::by_ref", dump, lines::of_ref);
            read_all<rp::item>(db, "rp::item", dump, lines::of_item);
        }
        for (const auto& [id, text] : dump)
            std::cout << text;
        for (const auto& go : held)
            go();
        db.free_all();
    } catch (const std::exception& e) {
        std::cout << "reading failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
)cpp";

// The stand-in for the module "trel" that the printed modules require: it
// keeps each description it is given, by the class (or class id text) it
// describes, and gives back the member types as what they are.
const char* trel_module = R"js("use strict";
const classes = new Map();
const kinds = {};
for (const k of ["bool", "char", "int8", "wchar", "int16", "uint16", "int32", "uint32", "int64_t", "uint64_t",
                 "float", "double", "ldouble", "string", "time_point"])
  kinds[k] = { kind: k };
module.exports = Object.assign({
  classes,
  class(id, bases, members) {
    if (members === undefined) { members = bases; bases = []; }
    classes.set(id, { bases, members });
  },
  array: t => ({ kind: "array", of: t }),
  map: (k, v) => ({ kind: "map", key: k, value: v }),
  ref: t => ({ kind: "ref", to: t }),
}, kinds);
)js";

// Loads the module of each class and checks each object's JSON against the
// descriptions: argv after the script: the classes' ids, then "--", then
// files of "select" output named by the class id they were selected by.
// Prints one line per problem, then "checked N objects".
const char* checker = R"js("use strict";
const trel = require("trel");
const fs = require("fs");
const args = process.argv.slice(2);
const cut = args.indexOf("--");
const ids = args.slice(0, cut);
const files = args.slice(cut + 1);
const problems = [];
// Class id text to its class object, through the module of each class.
const byId = new Map();
for (const id of ids) {
  const mod = require(id.split("::").join("/"));
  const exported = Object.values(mod);
  if (exported.length !== 1 || typeof exported[0] !== "function") {
    problems.push(id + ": the module exports " + Object.keys(mod).join(", ") + ", not one class: " +
                  fs.readFileSync(require.resolve(id.split("::").join("/")), "utf8"));
    continue;
  }
  byId.set(id, exported[0]);
  new exported[0]();
}
const idOf = new Map([...byId].map(([id, c]) => [c, id]));
// A module names a class by its class object or by its id text.
const describedOf = c => trel.classes.get(c) || (typeof c === "string" ? trel.classes.get(byId.get(c))
                                                                        : trel.classes.get(idOf.get(c)));
// Every member of a class as [key, type]: its own by name, those of a base
// under the base's id and "::" (of the base's bases, under both ids).
function membersOf(c, prefix, where) {
  const d = describedOf(c);
  if (!d) {
    const id = typeof c === "string" ? c : idOf.get(c);
    const module = id === undefined ? "" : fs.readFileSync(require.resolve(id.split("::").join("/")), "utf8");
    problems.push(where + ": no description of " + String(c && c.name || c) + " in its module:\n" + module);
    return [];
  }
  let all = [];
  for (const b of d.bases) {
    const id = typeof b === "string" ? b : idOf.get(b);
    if (id === undefined) { problems.push(where + ": a base that no module describes"); continue; }
    all = all.concat(membersOf(b, prefix + id + "::", where));
  }
  for (const m of d.members) {
    const [name, type] = Object.entries(m)[0];
    all.push([prefix + name, type]);
  }
  return all;
}
const isId = v => typeof v === "string" && /^[0-9a-f]{16}$/.test(v);
const number = v => typeof v === "number" || (typeof v === "string" && /^(-?inf|-?nan(:[0-9a-f]+)?)$/.test(v));
function check(type, v, where) {
  const fail = what => problems.push(where + ": " + what + ": " + JSON.stringify(v));
  if (typeof type === "function" || (typeof type === "string" && byId.has(type))) return object(type, v, where);
  if (typeof type === "string") {
    // A pointer or an owning pointer: the target's id, or null.
    if (/\*$/.test(type) || /^std::unique_ptr</.test(type)) return v === null || isId(v) || fail("not an id");
    return fail("an unknown type " + type);
  }
  switch (type.kind) {
    case "array":
      if (!Array.isArray(v)) return fail("not an array");
      return v.forEach((x, i) => check(type.of, x, where + "[" + i + "]"));
    case "map":
      if (!Array.isArray(v)) return fail("not a list of entries");
      return v.forEach((e, i) => {
        if (typeof e !== "object" || e === null || !("trel::key" in e) || !("trel::value" in e) ||
            Object.keys(e).length !== 2)
          return fail("entry " + i + " is no key and value");
        check(type.key, e["trel::key"], where + "{" + i + "}.key");
        check(type.value, e["trel::value"], where + "{" + i + "}.value");
      });
    case "ref": return v === null || isId(v) || fail("not an id");
    case "bool": return typeof v === "boolean" || fail("not a bool");
    case "string": return typeof v === "string" || fail("not a text");
    default: return number(v) || fail("not a number (" + type.kind + ")");
  }
}
function object(c, v, where) {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return problems.push(where + ": not an object");
  const members = membersOf(c, "", where);
  const keys = Object.keys(v).filter(k => !k.startsWith("trel::"));
  const names = members.map(([n]) => n);
  for (const k of keys)
    if (!names.includes(k)) problems.push(where + ": " + k + " is no member of the description");
  for (const [n, t] of members) {
    if (!(n in v)) { problems.push(where + ": member " + n + " is missing"); continue; }
    check(t, v[n], where + "." + n);
  }
}
const seen = new Set();
for (const file of files) {
  const id = require("path").basename(file, ".json");
  for (const line of fs.readFileSync(file, "utf8").split("\n")) {
    if (!line.trim()) continue;
    let parsed;
    try { parsed = JSON.parse(line); } catch (e) { problems.push(file + ": not JSON: " + line); continue; }
    // A line is the object's id, its class id and its members. A selection
    // of a base takes in the objects of classes derived from it: each
    // object is counted once.
    const cls = parsed["trel::class"];
    if (!byId.has(cls)) { problems.push(file + ": an object of an unknown class " + cls + ": " + line); continue; }
    object(byId.get(cls), parsed, cls + " " + parsed["trel::objectid"]);
    seen.add(parsed["trel::objectid"]);
  }
}
for (const p of problems) console.log(p);
console.log("checked " + seen.size + " objects");
)js";

class PrintedCode : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new livetreld::live_treld;
        ASSERT_EQ(server->start({}), "");
    }
    static void TearDownTestSuite()
    {
        server->stop();
        delete server;
        server = nullptr;
    }
};

// One database of one route and seed, with what its writer stored.
struct stored {
    std::string database;
    const route* way;
    std::string dump;
};

TEST_F(PrintedCode, EveryRouteGivesCodeThatReadsEveryObjectBack)
{
    const std::uint64_t first = from_environment("TREL_PRINTED_FIRST_SEED", 1);
    const std::uint64_t seeds = from_environment("TREL_PRINTED_SEEDS", 2);
    std::cout << "[ seeds    ] " << first << " to " << first + seeds - 1 << " (TREL_PRINTED_FIRST_SEED=" << first
              << " TREL_PRINTED_SEEDS=" << seeds << " replays them)" << std::endl;
    const trel::testkit::temp_dir dir;
    const std::string all = dir / "include";
    std::ofstream(dir / "root.password") << livetreld::live_treld::root_password << "\n";
    auto root = server->login("trel::server");
    std::vector<stored> databases;
    // The header of each class, as the first database printed it.
    std::map<std::string, std::string> headers;
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        for (const route& r : routes) {
            const std::string label = fmt::format("route {}, seed {}", r.name, seed);
            SCOPED_TRACE(label);
            const std::string database = fmt::format("pc_{}{}", r.name, seed);
            root->create_database(trel::database_name(database), trel::group_id("root"));
            const treld_test::finished written =
                treld_test::run({TREL_ROUTE_WRITER, std::to_string(server->port()), database, std::to_string(seed), r.name},
                                dir.path(), dir.path(), livetreld::live_treld::root_password + "\n");
            ASSERT_EQ(written.status, 0) << written.output;
            ASSERT_FALSE(written.output.empty());
            databases.push_back({database, &r, written.output});

            const treld_test::finished listed = shell(database, dir.path(), "list classes\n");
            ASSERT_EQ(listed.status, 0) << listed.output;
            // The shell lists its own classes too.
            std::vector<std::string> ids = lines_of(listed.output);
            std::erase_if(ids, [](const std::string& id) { return !id.starts_with("rp::"); });
            EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), r.classes) << listed.output;
            EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << listed.output;

            const std::string here = dir / database;
            std::string lines;
            for (const std::string& id : ids) {
                std::filesystem::create_directories(std::filesystem::path(here + "/cpp/" + path_of(id)).parent_path());
                std::filesystem::create_directories(
                    std::filesystem::path(here + "/js/node_modules/" + path_of(id)).parent_path());
                std::filesystem::create_directories(here + "/json");
                lines += fmt::format("print class ^{}$ -l=c++ -i > {}/cpp/{}.h\n", id, here, path_of(id));
                lines += fmt::format("print class ^{}$ -l=js -i > {}/js/node_modules/{}.js\n", id, here, path_of(id));
                lines += fmt::format("select<{}>() > {}/json/{}.json\n", id, here, id);
            }
            const treld_test::finished printed = shell(database, dir.path(), lines);
            ASSERT_EQ(printed.status, 0) << printed.output;
            for (const std::string& id : ids) {
                const std::string text = treld_test::read_file(here + "/cpp/" + path_of(id) + ".h");
                const auto [at, fresh] = headers.emplace(id, text);
                EXPECT_EQ(at->second, text) << id << " is printed otherwise than in an earlier database";
                if (fresh)
                    write_file(all + "/" + path_of(id) + ".h", text);
            }

            // The modules load and describe every object's JSON.
            write_file(here + "/js/node_modules/trel.js", trel_module);
            write_file(here + "/js/check.js", checker);
            std::vector<std::string> args{"/usr/bin/node", here + "/js/check.js"};
            args.insert(args.end(), ids.begin(), ids.end());
            args.push_back("--");
            for (const std::string& id : ids)
                args.push_back(here + "/json/" + id + ".json");
            const treld_test::finished checked = treld_test::run(args, here + "/js", here + "/js");
            EXPECT_EQ(checked.status, 0) << checked.output;
            const std::size_t objects = lines_of(written.output).size();
            EXPECT_EQ(checked.output, fmt::format("checked {} objects\n", objects));
        }
    }
    ASSERT_FALSE(HasFailure());

    // Each header compiles alone with the headers it includes.
    std::vector<std::vector<std::string>> jobs;
    for (const auto& [id, text] : headers) {
        const std::string source = dir / ("alone" + std::to_string(jobs.size()) + ".cpp");
        write_file(source, "#include <" + path_of(id) + ".h>\nint main() { trel::init(); }\n");
        jobs.push_back(compiler(all, source, ""));
    }
    std::string reader = "#include <trel/rfx.h>\n";
    for (const auto& [id, text] : headers)
        reader += "#include <" + path_of(id) + ".h>\n";
    write_file(dir / "reader.cpp", reader + reader_main);
    jobs.push_back(compiler(all, dir / "reader.cpp", dir / "reader"));
    const std::string failed = run_jobs(dir.path(), jobs);
    ASSERT_EQ(failed, "");

    for (const stored& s : databases) {
        SCOPED_TRACE(s.database);
        const treld_test::finished read =
            treld_test::run({dir / "reader", std::to_string(server->port()), s.database, dir / "root.password", s.way->name},
                            dir.path(), dir.path());
        EXPECT_EQ(read.status, 0) << read.output;
        EXPECT_EQ(read.output, s.dump);
    }
}

} // namespace
} // namespace printed_code_test
