// Derived files damaged from a printed seed: every type-index file and the
// field-index file of every member of a class with a member of every type
// queries compare (so of every key type a field index is made for), changed
// at random bytes, cut short or lengthened, swapped with or overwritten by a
// file of the same shape (another field, another class, another database),
// replaced by a stale copy taken before later commits, removed, or joined by
// leftovers of a bulk load or a type-index write. After each damage the
// database opens, and every query of a fixed set (each member compared with
// a value its objects hold, each over its whole range, every object of each
// class, counts) gives the ids the client's own filter gives over the
// objects it stored (client/tests/query_model.h, which shares nothing with
// the server's evaluation). A damage of what the file's checks cover names
// the file in one log line; what was rebuilt is trusted at the next open.
//
// TREL_DAMAGE_SEED=S repeats a run; TREL_DAMAGE_ROUNDS=N runs N damages (16
// by default).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "catalogue/option.h"
#include "client/tests/query_generator.h"
#include "database/tests/object_db_test_support.h"
#include "database/tests/query_test_support.h"
#include "index/FIxSetBase.h"
#include "index/FieldIndex.h"
#include "index/TypeIndex.h"
#include "rfx/descriptors/cls_reg.h"

namespace damagegen {

// A class of the same members as querymodel::kinds under another class id:
// its files have the same shapes. Its classes are not defined, so neither
// type index takes in the other's objects.
struct twin_kinds : querymodel::kinds {
    static void kmv_class_init(trel::cls<twin_kinds>& c) { c.base<querymodel::kinds>(); }
    static inline trel::cls<twin_kinds> kmv_class{"damagegen::twin_kinds"};
};

} // namespace damagegen

namespace trel {
namespace index_damage_generated_test {

namespace fs = std::filesystem;
using damagegen::twin_kinds;
using odbtest::client;
using odbtest::log_all;
using odbtest::user_db;
using querymodel::generator;
using querymodel::kinds;
using querymodel::literal;
using querymodel::member;
using querymodel::objects;
using querymodel::set_query;

const std::string kinds_class = querymodel::class_name;
const std::string twin_class = "damagegen::twin_kinds";

std::uint64_t from_environment(const char* name, std::uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

using odbtest::read_bytes;
using odbtest::write_bytes;

std::uint64_t word(const std::string& b, std::size_t at)
{
    std::uint64_t w = 0;
    if (at + 8 <= b.size())
        std::memcpy(&w, b.data() + at, 8);
    return w;
}

// One derived file of a database: what it indexes, and the files of the
// same shape (the same kind of index and key type).
struct derived_file {
    std::string label; // "kinds tix", "twin_kinds fix s32", ...
    std::string name;  // in the database's directory
    bool type_index = false;
    std::string shape; // "tix", or the set's class
};

// The objects of both classes a database holds, by id, and its files.
struct contents {
    objects held;
    objects twins;
    std::vector<derived_file> files;

    const derived_file& file(const std::string& label) const
    {
        for (const derived_file& f : files)
            if (f.label == label)
                return f;
        throw std::logic_error("no file " + label);
    }
};

template <class T>
obj_ref ref_to(T* object)
{
    return obj_ref(&cls_reg::get_cls<T>(), object);
}

// Stores count new objects of T planned by the generator, their ids then
// referring to each other as planned; adds them to held.
template <class T>
void store(client& c, generator& g, int count, objects& held)
{
    std::vector<querymodel::planned> plan;
    std::vector<T*> made;
    std::vector<obj_ref> refs;
    for (int i = 0; i < count; ++i) {
        plan.push_back(g.object(count));
        auto* o = new T();
        static_cast<kinds&>(*o) = plan.back().values;
        made.push_back(o);
        refs.push_back(ref_to(o));
    }
    // As a remote client's commits: the serializers of the class come
    // with them, and its type index is made.
    c.remote_commit_objects(refs);
    std::vector<obj_id> ids;
    for (T* o : made)
        ids.push_back(c.odb().objectid(ref_to(o)));
    for (std::size_t i = 0; i < made.size(); ++i) {
        kinds& k = *made[i];
        if (plan[i].refers >= 0)
            k.oid = ids[std::size_t(plan[i].refers)];
        for (int r : plan[i].refers_all)
            k.oids.push_back(ids[std::size_t(r)]);
        c.odb().updated(refs[i]);
        held[ids[i]] = k;
    }
    c.remote_commit_objects(refs);
}

// Gives some of the objects new values and erases some others.
template <class T>
void change_and_erase(client& c, ObjectDB& db, generator& g, objects& held)
{
    std::vector<obj_id> erased;
    std::vector<obj_ref> changed;
    for (auto& [id, values] : held) {
        const int what = g.pick(10);
        if (what == 0) {
            erased.push_back(id);
        } else if (what == 1) {
            obj_ref target(&cls_reg::get_cls<T>(), nullptr);
            c.odb().request(target, id);
            kinds& k = *static_cast<T*>(target.ptr());
            const obj_id keep = k.oid;
            const std::vector<obj_id> keep_all = k.oids;
            k = g.object(0).values;
            k.oid = keep;
            k.oids = keep_all;
            c.odb().updated(target);
            changed.push_back(target.get_concrete_ref());
            values = k;
        }
    }
    if (!changed.empty())
        c.remote_commit_objects(changed);
    if (!erased.empty())
        c.erase(db, erased);
    for (const obj_id& id : erased)
        held.erase(id);
}

std::string set_class_of(const FIxSetBase& set) { return cls_reg::get_cls(typeid(set)).clsid().text(); }

// The derived files of the open database.
std::vector<derived_file> files_of(ObjectDB& db, bool twins)
{
    std::vector<derived_file> out;
    for (const auto& [cls, prefix] : {std::pair{kinds_class, std::string("kinds")}, std::pair{twin_class, std::string("twin")}}) {
        if (cls == twin_class && !twins)
            continue;
        TypeIndex* t = db.type_index(cls_id(cls));
        if (!t)
            throw std::logic_error("no type index of " + cls);
        out.push_back({prefix + " tix", t->filename(), true, "tix"});
        for (const auto& [path, fi] : t->field_indices()) {
            const std::string member = path.text().substr(path.text().rfind(':') + 1);
            out.push_back({prefix + " fix " + member, fi->filename(), false, set_class_of(*fi->set())});
        }
    }
    return out;
}

// The members of twin_kinds that get a field index: one of each key type
// that no other member of querymodel::kinds has, so that every field-index
// file has another of its shape in the database.
const std::set<std::string> twin_members{"b", "sc", "wc", "u16", "s32", "u32", "s64", "u64", "f32", "f80", "text"};

// A database of querymodel::kinds with a field index on every member (and,
// with twins, of twin_kinds with one on each of twin_members), made in
// steps: objects and indices, closed (copied as the stale state when
// asked), then more objects, changes and erases, closed.
void make_database(user_db& shop, std::uint64_t seed, int count, bool twins, contents& out,
                   const std::string& stale_copy)
{
    generator g(seed);
    {
        ObjectDB& db = shop.open();
        client c(db);
        store<kinds>(c, g, count, out.held);
        if (twins)
            store<twin_kinds>(c, g, count, out.twins);
        for (const std::string& cls : {kinds_class, twin_class}) {
            if (cls == twin_class && !twins)
                continue;
            TypeIndex* t = db.type_index(cls_id(cls));
            ASSERT_NE(t, nullptr) << cls;
            for (const member& m : querymodel::members()) {
                if (cls == kinds_class || twin_members.contains(m.name)) {
                    ASSERT_NE(t->create_field_index(c.session(), field_name(m.name), option_set()), nullptr)
                        << m.name;
                }
            }
        }
        out.files = files_of(db, twins);
    }
    shop.close();
    if (!stale_copy.empty())
        fs::copy(shop.path(), stale_copy, fs::copy_options::recursive);
    {
        ObjectDB& db = shop.open();
        client c(db);
        change_and_erase<kinds>(c, db, g, out.held);
        store<kinds>(c, g, count / 5, out.held);
        if (twins) {
            change_and_erase<twin_kinds>(c, db, g, out.twins);
            store<twin_kinds>(c, g, count / 5, out.twins);
        }
    }
    shop.close();
}

// ---- the queries and their answers ----

struct query_case {
    std::string cls;
    set_query q;
};

std::optional<std::set<obj_id>> expected_of(const query_case& c, const contents& s)
{
    try {
        return querymodel::evaluate(c.q, c.cls == kinds_class ? s.held : s.twins);
    } catch (const querymodel::refused&) {
        return std::nullopt;
    }
}

// A comparison of member m with a literal from the generator, never a count
// (which would count the other class).
set_query comparison(generator& g, const member& m, const objects& held)
{
    set_query q;
    q.kind = set_query::compare;
    q.field = m.name;
    q.op = querymodel::cmp(g.pick(6));
    literal l;
    do {
        q.operands.clear();
        l = g.for_member(m, held, q.operands, 9);
    } while (l.form == literal::count);
    q.values.push_back(l);
    q.text = fmt::format("{}({}, {})", querymodel::cmp_words[int(q.op)], q.field, l.written);
    return q;
}

// Member m over its whole range: every object with a value of it.
set_query whole_range(generator& g, const member& m)
{
    set_query q;
    q.kind = set_query::compare;
    q.field = m.name;
    q.op = querymodel::cmp::gte;
    literal l;
    switch (m.kind) {
    case querymodel::member_kind::integer:
        l = g.number(m.lo, false);
        break;
    case querymodel::member_kind::floating:
        l = g.special(literal::minus_infinity);
        break;
    case querymodel::member_kind::text:
        l = g.word("");
        break;
    case querymodel::member_kind::id:
        l = g.word("0");
        break;
    }
    q.values.push_back(l);
    q.text = fmt::format("gte({}, {})", q.field, l.written);
    return q;
}

// The fixed set of a round: for each class every object, and each member
// compared with a value and over its whole range; for querymodel::kinds a
// few queries of any shape besides.
std::vector<query_case> queries_of(generator& g, const contents& s)
{
    std::vector<query_case> out;
    for (const std::string& cls : {kinds_class, twin_class}) {
        const objects& held = cls == kinds_class ? s.held : s.twins;
        set_query all;
        all.kind = set_query::all;
        out.push_back({cls, all});
        for (const member& m : querymodel::members()) {
            if (cls == twin_class && !twin_members.contains(m.name))
                continue;
            out.push_back({cls, comparison(g, m, held)});
            out.push_back({cls, whole_range(g, m)});
        }
    }
    for (int i = 0; i < 4; ++i)
        out.push_back({kinds_class, g.set(s.held, 0, false)});
    return out;
}

std::string select_text(const query_case& c)
{
    return "select<" + c.cls + ">(" + (c.q.kind == set_query::all ? std::string() : c.q.text) + ")";
}

std::uint64_t counted(DBSession& session, const std::string& text)
{
    std::istringstream in(text);
    QueryParser parser(in);
    std::unique_ptr<Expression> root(parser.parse());
    qetest::test_connection connection(&session);
    root->execute(connection);
    if (auto* n = dynamic_cast<CountAll*>(root.get()))
        return n->found_count();
    return dynamic_cast<Count&>(*root).found_count();
}

using qetest::difference;

// Asks every query of the set; the number of wrong answers.
int wrong_answers(client& c, const std::vector<query_case>& queries, const contents& s)
{
    int wrong = 0;
    for (const query_case& q : queries) {
        const std::string text = select_text(q);
        SCOPED_TRACE(text);
        const std::optional<std::set<obj_id>> expected = expected_of(q, s);
        std::optional<std::set<obj_id>> got;
        std::string refusal;
        try {
            got = qetest::selected_ids(c.session(), text);
        } catch (const std::exception& e) {
            refusal = e.what();
        }
        if (!expected) {
            EXPECT_FALSE(got) << "answered a query the member's type refuses";
        } else if (!got) {
            ADD_FAILURE() << "refused: " << refusal;
        } else {
            const std::string d = difference(*got, *expected);
            EXPECT_EQ(d, "");
            wrong += !d.empty();
        }
    }
    for (const std::string& cls : {kinds_class, twin_class}) {
        const std::size_t n = (cls == kinds_class ? s.held : s.twins).size();
        EXPECT_EQ(counted(c.session(), "count<" + cls + ">()"), n) << cls;
    }
    return wrong;
}

// ---- the damages ----

enum class damage {
    bytes,
    truncate,
    lengthen,
    swap_same_shape,
    copy_same_shape,
    copy_other_database,
    stale_copy,
    remove,
    leftovers,
};
constexpr int damage_kinds = 9;

const char* name_of(damage d)
{
    switch (d) {
    case damage::bytes:
        return "bytes changed";
    case damage::truncate:
        return "cut short";
    case damage::lengthen:
        return "bytes added at its end";
    case damage::swap_same_shape:
        return "swapped with a file of the same shape";
    case damage::copy_same_shape:
        return "overwritten by a file of the same shape";
    case damage::copy_other_database:
        return "overwritten by its counterpart of another database";
    case damage::stale_copy:
        return "replaced by a copy taken before later commits";
    case damage::remove:
        return "removed";
    case damage::leftovers:
        return "joined by leftovers of a bulk load and a type-index write";
    }
    return "?";
}

// Byte offsets of the file that its checks cover: for a field-index file its
// header (the two words, the figures and the checks) and the record bytes of
// each block below the count (the B-tree file format: block n at (n + 1) x
// 4096, a record of two words, N pairs and N + 1 children, pairs of 16, 24
// or 32 bytes as N is 168, 126 or 100); all of a type-index file.
std::vector<std::pair<std::size_t, std::size_t>> checked_ranges(const derived_file& f, const std::string& bytes)
{
    if (f.type_index)
        return {{0, bytes.size()}};
    std::vector<std::pair<std::size_t, std::size_t>> out{{0, std::min<std::size_t>(96, bytes.size())}};
    const std::uint64_t n = word(bytes, 56);
    const std::size_t pair = n == 168 ? 16 : n == 126 ? 24 : 32;
    const std::size_t record = 16 + std::size_t(n) * pair + (std::size_t(n) + 1) * 8;
    const std::uint64_t blocks = word(bytes, 32);
    for (std::uint64_t b = 0; b < blocks; ++b) {
        const std::size_t at = std::size_t(b + 1) * 4096;
        if (at + record <= bytes.size())
            out.emplace_back(at, at + record);
    }
    return out;
}

// One damage done to a database's directory; says what, and whether the
// file's checks must find it out.
struct done_damage {
    std::string what;
    std::vector<std::string> found_out; // file names that must be logged as not used
    std::vector<std::string> leftovers; // file names that must be gone after the open
};

class damager {
public:
    damager(std::mt19937_64& random, const contents& a, const contents& other, std::string dir, std::string other_dir,
            std::string stale_dir)
        : _r(random), _a(a), _other(other), _dir(std::move(dir)), _other_dir(std::move(other_dir)),
          _stale_dir(std::move(stale_dir))
    {
    }

    done_damage apply(const derived_file& f, damage d)
    {
        done_damage out;
        out.what = f.label + " (" + f.name + ") " + name_of(d);
        const std::string path = _dir + "/" + f.name;
        if (!fs::is_regular_file(path)) {
            // Removed by a damage before, in the same round.
            out.what += " (gone already)";
            return out;
        }
        const std::string before = read_bytes(path);
        if (before.empty()) {
            out.what += " (empty already)";
            return out;
        }
        std::string after = before;
        switch (d) {
        case damage::bytes: {
            // Bytes its checks cover, so that it must be found out.
            const auto ranges = checked_ranges(f, before);
            const int n = 1 + int(_r() % 6);
            for (int i = 0; i < n; ++i) {
                const auto& [lo, hi] = ranges[_r() % ranges.size()];
                const std::size_t at = lo + _r() % (hi - lo);
                after[at] = char(after[at] ^ char(1 + _r() % 255));
            }
            break;
        }
        case damage::truncate:
            after.resize(_r() % before.size());
            break;
        case damage::lengthen:
            after += std::string(1 + _r() % 9000, char(_r()));
            break;
        case damage::swap_same_shape:
        case damage::copy_same_shape: {
            const derived_file& partner = same_shape(f, _a);
            const std::string partner_path = _dir + "/" + partner.name;
            after = read_bytes(partner_path);
            out.what += " (" + partner.label + ")";
            if (d == damage::swap_same_shape) {
                write_bytes(partner_path, before);
                if (after != before)
                    out.found_out.push_back(partner.name);
            }
            break;
        }
        case damage::copy_other_database: {
            // The other database holds querymodel::kinds alone; a file of
            // the twin class takes one of the same shape from there.
            const derived_file& from = f.label.rfind("kinds", 0) == 0 ? _other.file(f.label) : same_shape(f, _other);
            after = read_bytes(_other_dir + "/" + from.name);
            out.what += " (" + from.label + ")";
            break;
        }
        case damage::stale_copy:
            after = read_bytes(_stale_dir + "/" + f.name);
            break;
        case damage::remove:
            fs::remove(path);
            out.found_out.push_back(f.name);
            return out;
        case damage::leftovers: {
            // What a bulk load cut off leaves, and a type-index write.
            out.leftovers.push_back(f.name.substr(0, f.name.find('.')) + ".sort_area");
            if (f.type_index)
                out.leftovers.push_back(f.name + "_temp");
            for (const std::string& name : out.leftovers)
                write_bytes(_dir + "/" + name, std::string(1 + _r() % 5000, char(_r())));
            return out;
        }
        }
        write_bytes(path, after);
        // Added bytes after a field-index file's last block are not read.
        const bool unread = d == damage::lengthen && !f.type_index;
        if (after != before && !unread)
            out.found_out.push_back(f.name);
        return out;
    }

private:
    const derived_file& same_shape(const derived_file& f, const contents& in)
    {
        std::vector<const derived_file*> same;
        for (const derived_file& other : in.files)
            if (other.shape == f.shape && other.name != f.name)
                same.push_back(&other);
        if (same.empty())
            throw std::logic_error("no file of the shape of " + f.label);
        return *same[_r() % same.size()];
    }

    std::mt19937_64& _r;
    const contents& _a;
    const contents& _other;
    std::string _dir, _other_dir, _stale_dir;
};

std::size_t lines_naming(const log_all& log, const std::string& name)
{
    std::size_t n = 0;
    for (const char* prefix : {"Type index file ", "Field index file "})
        for (const std::string& m : log.with_prefix(prefix))
            n += m.find(name) != std::string::npos && m.find(" is not used: ") != std::string::npos;
    return n;
}

TEST(GeneratedIndexDamage, EveryDerivedFileOfEveryKeyTypeDamagedAnyWayOpensWithBruteForceAnswers)
{
    const std::uint64_t seed = from_environment(
        "TREL_DAMAGE_SEED", std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) % 1000000 + 1);
    const std::uint64_t rounds = from_environment("TREL_DAMAGE_ROUNDS", 16);
    std::cout << "damage seed " << seed << ", " << rounds << " rounds (TREL_DAMAGE_SEED=" << seed
              << " TREL_DAMAGE_ROUNDS=" << rounds << " repeats it)\n";
    std::mt19937_64 random(seed);

    user_db shop, elsewhere;
    contents a, b;
    const std::string stale = shop.tmp / "stale";
    const std::string pristine = shop.tmp / "pristine";
    make_database(shop, seed, 200, true, a, stale);
    make_database(elsewhere, seed + 1, 150, false, b, std::string());
    ASSERT_FALSE(HasFailure());
    fs::copy(shop.path(), pristine, fs::copy_options::recursive);
    // Every key type a member's field index is made for has a file here.
    std::set<std::string> shapes;
    for (const derived_file& f : a.files)
        shapes.insert(f.shape);
    EXPECT_EQ(shapes.size(), 16u) << "the type-index file and 15 key types";

    damager d(random, a, b, shop.path(), elsewhere.path(), stale);
    generator g(seed + 2);
    for (std::uint64_t round = 1; round <= rounds; ++round) {
        fs::remove_all(shop.path());
        fs::copy(pristine, shop.path(), fs::copy_options::recursive);
        // One file, now and then two.
        std::vector<done_damage> done;
        for (int k = random() % 4 == 0 ? 2 : 1; k > 0; --k) {
            const derived_file& f = a.files[random() % a.files.size()];
            done.push_back(d.apply(f, damage(random() % damage_kinds)));
        }
        std::string what;
        for (const done_damage& x : done)
            what += (what.empty() ? "" : "; ") + x.what;
        SCOPED_TRACE(fmt::format("round {}: {} (seed {})", round, what, seed));
        {
            log_all log;
            ObjectDB& db = shop.open();
            client c(db);
            const int wrong = wrong_answers(c, queries_of(g, a), a);
            EXPECT_EQ(wrong, 0);
            for (const done_damage& x : done) {
                for (const std::string& name : x.found_out)
                    EXPECT_GE(lines_naming(log, name), 1u) << name << " was used without a line saying it was not";
                for (const std::string& name : x.leftovers)
                    EXPECT_FALSE(fs::exists(shop.path() + "/" + name)) << name << " was left";
            }
        }
        shop.close();
        if (round % 4 == 0) {
            // What was rebuilt was stored at the stop, and is trusted.
            log_all log;
            ObjectDB& db = shop.open();
            {
                client c(db);
                for (const derived_file& f : a.files)
                    EXPECT_EQ(lines_naming(log, f.name), 0u) << f.label << " rebuilt and not trusted";
                EXPECT_EQ(counted(c.session(), "count<" + kinds_class + ">()"), a.held.size());
            }
            shop.close();
        }
        if (HasFailure())
            break;
    }
}

} // namespace index_damage_generated_test
} // namespace trel
