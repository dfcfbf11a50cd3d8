// The evaluator against a plain filter: random objects, random comparisons,
// and the ids each selects compared with those a loop over the objects
// finds, by the orders the shell's help states. The objects hold what the
// keys do not keep exactly: negative numbers, 8-bit numbers above 127, NaN
// and -0, the empty text, texts longer than a key with shared prefixes,
// bytes of 0x80 and above and NULs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "query/Constant.h"
#include "query/Field.h"
#include "query/FieldComparison.h"
#include "query/Select.h"
#include "database/tests/query_test_support.h"

namespace query_property_test {

using namespace qetest;

enum class op { eq, neq, lt, gt, lte, gte, match };
const char* const op_names[] = {"eq", "neq", "lt", "gt", "lte", "gte", "match"};

bool holds(int order, op o)
{
    switch (o) {
    case op::eq:
        return order == 0;
    case op::neq:
        return order != 0;
    case op::lt:
        return order < 0;
    case op::gt:
        return order > 0;
    case op::lte:
        return order <= 0;
    case op::gte:
        return order >= 0;
    default:
        return false;
    }
}

// The orders as help select states them, negative, 0 or positive. Numbers:
// NaN after every number and equal to NaN, -0 equal to 0.
int order(long double a, long double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) - std::isnan(b);
    return (a > b) - (a < b);
}

// Texts: byte by byte, each byte a signed number; a shorter text before a
// longer one it begins.
int order(const std::string& a, const std::string& b)
{
    std::vector<int> x, y;
    for (const char c : a)
        x.push_back(static_cast<signed char>(c));
    for (const char c : b)
        y.push_back(static_cast<signed char>(c));
    return (x > y) - (x < y);
}

// One random comparison: the tree's value and what the filter compares.
struct comparison {
    std::string field;
    op o = op::eq;
    trel::ValueExpression* value = nullptr;
    long double number = 0;
    std::string text;
    std::string shown;
};

class generator {
public:
    explicit generator(std::uint32_t seed) : _r(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_r); }

    int small_int()
    {
        static const int edges[] = {0, -1, 1, 127, 128, -128, 255, 256, -40000, 40000};
        return pick(4) == 0 ? edges[pick(10)] : pick(81) - 40;
    }
    double real()
    {
        static const double edges[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300,
                                       std::numeric_limits<double>::infinity(), 0.1, 2.5};
        return pick(3) == 0 ? edges[pick(8)] : (pick(41) - 20) / 4.0;
    }
    std::string text()
    {
        static const char letters[] = {'a', 'b', ' ', '\x80', '\xff', 'Z', '\0', '\xc3'};
        static const std::string prefixes[] = {"", "shared prefix of", "shared prefix of sixteen", "a"};
        std::string t = prefixes[pick(4)];
        const int n = pick(3) == 0 ? 0 : pick(24);
        for (int i = 0; i < n; ++i)
            t += letters[pick(8)];
        return t;
    }

    Person person()
    {
        Person p;
        p.age = small_int();
        p.grade = static_cast<unsigned char>(pick(256));
        p.score = real();
        p.name = text();
        for (int i = pick(4); i > 0; --i)
            p.marks.push_back(pick(9) - 4);
        return p;
    }

    comparison query(const std::vector<Person>& objects)
    {
        comparison c;
        const Person& near = objects[std::size_t(pick(int(objects.size())))];
        switch (pick(5)) {
        case 0:
        case 1: {
            c.field = pick(2) ? "age" : "marks";
            c.o = op(pick(6));
            // A value of a stored object or around it, as text or as a number.
            long double v = c.field == "age" ? near.age : pick(9) - 4;
            if (pick(3) == 0)
                v += pick(2) ? 0.5L : -0.25L;
            if (pick(8) == 0)
                v = pick(2) ? 1e12L : -1e12L;
            c.number = v;
            if (pick(2)) {
                c.shown = fmt::format("{}", static_cast<double>(v));
                c.value = new trel::Constant<std::string>(c.shown);
            } else {
                c.shown = fmt::format("double {}", static_cast<double>(v));
                c.value = new trel::Constant<double>(static_cast<double>(v));
            }
            break;
        }
        case 2: {
            c.field = "grade";
            c.o = op(pick(6));
            const int v = pick(4) == 0 ? small_int() : near.grade + pick(3) - 1;
            c.number = v;
            c.shown = fmt::format("int {}", v);
            c.value = new trel::Constant<int>(v);
            break;
        }
        case 3: {
            c.field = "score";
            c.o = op(pick(6));
            const double v = pick(2) ? near.score : real();
            c.number = v;
            c.shown = fmt::format("{}", v);
            c.value = new trel::Constant<std::string>(c.shown);
            break;
        }
        default: {
            c.field = "name";
            c.o = op(pick(7));
            if (c.o == op::match) {
                static const char* const patterns[] = {"shared prefix of.*", ".*\xff", "a.*b", "[ab ]*",
                                                       "shared prefix of sixteen.*Z.*", ".{20,}"};
                c.text = patterns[pick(6)];
            } else {
                c.text = pick(3) ? near.name : text();
                // A beginning of it, so that stored texts continue the
                // value, or cut or extended around the 16 bytes of a key.
                if (pick(3) == 0)
                    c.text.resize(std::size_t(pick(int(c.text.size()) + 1)));
                else if (pick(3) == 0 && c.text.size() > 16)
                    c.text.resize(16 + std::size_t(pick(2)));
            }
            c.shown = c.text;
            c.value = new trel::Constant<std::string>(c.text);
            break;
        }
        }
        return c;
    }

private:
    std::mt19937 _r;
};

// What the loop finds: an object with any value for which the comparison holds.
bool selects(const Person& p, const comparison& c)
{
    if (c.field == "age")
        return holds(order(p.age, c.number), c.o);
    if (c.field == "marks") {
        for (int m : p.marks)
            if (holds(order(m, c.number), c.o))
                return true;
        return false;
    }
    if (c.field == "grade")
        return holds(order(p.grade, c.number), c.o);
    if (c.field == "score")
        return holds(order(p.score, static_cast<double>(c.number)), c.o);
    if (c.o == op::match)
        return std::regex_match(p.name, std::regex(c.text));
    return holds(order(p.name, c.text), c.o);
}

trel::FieldComparison* tree_of(const comparison& c)
{
    auto* field = new trel::Field(trel::field_name(c.field));
    switch (c.o) {
    case op::eq:
        return new trel::Equals(field, c.value);
    case op::neq:
        return new trel::NotEquals(field, c.value);
    case op::lt:
        return new trel::LowerThan(field, c.value);
    case op::gt:
        return new trel::GreaterThan(field, c.value);
    case op::lte:
        return new trel::LowerThanEquals(field, c.value);
    case op::gte:
        return new trel::GreaterThanEquals(field, c.value);
    default:
        return new trel::Match(field, c.value);
    }
}

TEST(QueryProperty, EveryComparisonSelectsWhatAPlainFilterSelects)
{
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        generator g(seed);
        query_db db;
        std::vector<Person> objects;
        std::map<std::uint64_t, Person> batch;
        for (std::uint64_t id = 1; id <= 400; ++id) {
            objects.push_back(g.person());
            batch[id] = objects.back();
            if (batch.size() == 100) {
                db.store_all(batch);
                batch.clear();
            }
        }
        for (int q = 0; q < 300; ++q) {
            const comparison c = g.query(objects);
            SCOPED_TRACE(fmt::format("{}({}, {})", op_names[int(c.o)], c.field, c.shown));
            std::vector<obj_id> expected;
            for (std::size_t i = 0; i < objects.size(); ++i)
                if (selects(objects[i], c))
                    expected.emplace_back(i + 1);
            trel::Select select(trel::cls_id("qetest::Person"), tree_of(c), trel::SelectAll::no_limit, 0);
            ASSERT_EQ(db.run(select).ids, expected);
        }
    }
}

} // namespace query_property_test
