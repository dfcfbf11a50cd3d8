#include "database/QueryEvaluator.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <typeinfo>

#include <fmt/format.h>

#include "catalogue/index_options.h"
#include "error/Log.h"
#include "error/exception_text.h"
#include "error/LogEntry.h"
#include "error/LogEntrySession.h"
#include "error/server_exceptions.h"
#include "query/Constant.h"
#include "query/Count.h"
#include "query/Field.h"
#include "query/FieldComparison.h"
#include "query/Select.h"
#include "query/SelectAll.h"
#include "query/SequenceExpression.h"
#include "query/SetComparison.h"
#include "database/DBConnectionIf.h"
#include "index/FIxPattern.h"
#include "index/FieldIndex.h"
#include "index/IndexLocks.h"
#include "database/ObjectDB.h"
#include "database/QueryLookup.h"
#include "index/TypeIndex.h"
#include "database/session_log.h"
#include "server/types/DBSession.h"
#include "srl/srl_exceptions.h"

namespace trel {

namespace {

// Installed before main, so before any connection is served.
const bool evaluator_installed = (query_evaluator::install(&server_query_evaluator::instance()), true);

DBSession& session_of(const DBConnectionIf& connection)
{
    DBSession* session = connection.session();
    if (!session || !session->database())
        throw exception_objectmodel_not_found();
    return *session;
}

TypeIndex& type_index_of(const DBConnectionIf& connection, const cls_id& cls)
{
    TypeIndex* index = session_of(connection).database()->type_index(cls);
    if (!index || !index->host())
        throw exception_typeindex_not_found(cls);
    // An index a restart's catch-up has not finished answers nobody yet;
    // one whose catch-up or upkeep failed is rebuilt before it answers.
    wait_caught_up(*index, session_of(connection), true);
    return *index;
}

std::string class_name(const Expression& node) { return type_text(typeid(node)); }

[[noreturn]] void malformed(const Expression& node, const char* fault)
{
    throw exception_read_failed(fmt::format("query tree: {} {}", class_name(node), fault));
}

void trace(const std::type_info& who, const DBConnectionIf& connection, const std::string& text)
{
    if (Log::trace.active())
        Log::trace(LogEntrySession(who, logged_session(*connection.session()), text));
}

void trace(const std::string& text)
{
    if (Log::trace.active())
        Log::trace(LogEntry(text));
}

void trace_found(std::uint64_t n, const char* what = " items") { trace("Found " + std::to_string(n) + what); }

// Comparisons nested in a comparison work on the same class; anything
// else evaluates itself for its own class.
void evaluate_operand(Expression& operand, const DBConnectionIf& connection, TypeIndex& type_index)
{
    if (auto* f = dynamic_cast<FieldComparison*>(&operand))
        f->execute(connection, type_index);
    else if (auto* s = dynamic_cast<SetComparison*>(&operand))
        s->execute(connection, type_index);
    else
        operand.execute(connection);
}

void evaluate_operands(FieldComparison& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    if (!node.left() || !node.right())
        malformed(node, "lacks an operand");
    evaluate_operand(*node.right(), connection, type_index);
    evaluate_operand(*node.left(), connection, type_index);
}

void evaluate_operands(SetComparison& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    if (!node.left() || !node.right())
        malformed(node, "lacks an operand");
    evaluate_operand(*node.right(), connection, type_index);
    evaluate_operand(*node.left(), connection, type_index);
}

template <class Operand>
Operand& right_as(FieldComparison& node, const char* fault)
{
    auto* right = dynamic_cast<Operand*>(node.right());
    if (!node.left() || !right)
        malformed(node, fault);
    return *right;
}

// The field index of the comparison's field, made when missing; null when
// there is none and the class has no objects (nothing can match).
FieldIndex* field_index_of(FieldComparison& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    const field_name& name = node.left()->fieldname();
    FieldIndex* index = nullptr;
    bool empty = false;
    {
        std::shared_lock l(type_index.lock());
        index = type_index.field_index(name);
        empty = type_index.ids().empty();
    }
    // Without an index of the member itself, the member is resolved as
    // creating its index does, which refuses one that holds an object of a
    // class as it refuses any member no index holds.
    if (!index && empty)
        return nullptr;
    if (!index)
        index = type_index.create_field_index(session_of(connection), name,
                                              index_options::default_field_index_options());
    trace(typeid(node), connection, "Selecting on " + name.text());
    return index;
}

// Keeps the session reading at one snapshot for the whole of a lookup,
// also while its type index's lock is let go: stored values are read at it
// after the lock. A session that reads already (a select) keeps its read.
class session_reading {
public:
    session_reading(IndexHost& host, DBSession& session) : _host(host), _session(session)
    {
        if (!_session.reading.load()) {
            _host.reader_entry(_session);
            _started = true;
        }
    }
    ~session_reading()
    {
        if (_started)
            _host.reader_exit(_session);
    }
    session_reading(const session_reading&) = delete;
    session_reading& operator=(const session_reading&) = delete;

private:
    IndexHost& _host;
    DBSession& _session;
    bool _started = false;
};

// A lookup that found its type index changed after letting its lock go
// starts again; after this many times it keeps the lock to its end.
constexpr int lookup_restarts = 3;

// Runs f(context, out) for the field index of the comparison's field (made
// when missing; nothing when there is none), under the type index's lock
// taken in turns (lookup_turns), and appends what f found to the node's
// result. A lookup whose index changed while the lock was let go starts
// again from nothing.
template <class F>
void with_lookup(FieldComparison& node, const DBConnectionIf& connection, TypeIndex& type_index, F&& f)
{
    DBSession& session = session_of(connection);
    IndexHost& host = *type_index.host();
    const session_reading reading(host, session);
    for (int attempt = 0;; ++attempt) {
        if (!field_index_of(node, connection, type_index))
            return;
        std::vector<obj_id> found;
        try {
            lookup_turns turns(type_index, host, session, attempt < lookup_restarts);
            // Found again under the lock: another session may have dropped
            // or rebuilt it meanwhile.
            FieldIndex* index = type_index.field_index(node.left()->fieldname());
            if (!index) {
                if (attempt < lookup_restarts)
                    continue;
                return;
            }
            f(query_lookup_context{host, session, *index, turns}, std::back_inserter(found));
        } catch (const lookup_changed&) {
            continue;
        }
        node.reserve(node.count() + found.size());
        std::copy(found.begin(), found.end(), node.inserter());
        return;
    }
}

// Every this many ids a copy or merge of results checks for an interrupt.
constexpr std::size_t ids_per_check = 4096;

// Copies [first, last) to out, checking the session's interrupt on the way.
template <class In, class Out>
void copy_checked(In first, In last, Out out, const DBSession& session)
{
    while (last - first > std::ptrdiff_t(ids_per_check)) {
        session.check_cancel_flag();
        out = std::copy(first, first + std::ptrdiff_t(ids_per_check), out);
        first += std::ptrdiff_t(ids_per_check);
    }
    std::copy(first, last, out);
}

// The ordered merges of the set operators, checking the session's
// interrupt every few thousand ids.
enum class merge_kind { set_union, set_intersection, set_difference };

template <class In, class Out>
void merge_checked(merge_kind kind, In r, In r_end, In l, In l_end, Out out, const DBSession& session)
{
    std::size_t steps = 0;
    auto step = [&] {
        if (++steps % ids_per_check == 0)
            session.check_cancel_flag();
    };
    while (r != r_end && l != l_end) {
        step();
        if (*r < *l) {
            if (kind != merge_kind::set_intersection)
                *out++ = *r;
            ++r;
        } else if (*l < *r) {
            if (kind == merge_kind::set_union)
                *out++ = *l;
            ++l;
        } else {
            if (kind != merge_kind::set_difference)
                *out++ = *r;
            ++r;
            ++l;
        }
    }
    if (kind != merge_kind::set_intersection)
        copy_checked(r, r_end, out, session);
    if (kind == merge_kind::set_union)
        copy_checked(l, l_end, out, session);
}

// Runs the lookup; a value the field cannot be compared with is reported
// with the class and the field as the query names them.
template <class F>
void naming_the_field(FieldComparison& node, TypeIndex& type_index, F&& lookup)
{
    try {
        lookup();
    } catch (const exception_select_incompatible_type& failure) {
        throw exception_select_incompatible_type(type_index.clsid(), node.left()->fieldname(), failure.value(),
                                                 failure.field_type());
    }
}

void compare(FieldComparison& node, query_cmp op, const DBConnectionIf& connection, TypeIndex& type_index)
{
    trace(typeid(node), connection, "execute()");
    ValueExpression& right = right_as<ValueExpression>(node, "compares with something that is no value");
    right.execute(connection);
    node.left()->execute(connection);
    // A character literal compares as a text of one character (an 8-bit
    // member takes its byte).
    std::string character;
    query_value value{right.value(), false};
    if (auto* c = dynamic_cast<Constant<char>*>(&right)) {
        character.assign(1, c->literal());
        value = {obj_ref(cls_reg::get_cls<std::string>(), &character), true};
    }
    naming_the_field(node, type_index, [&] {
        with_lookup(node, connection, type_index,
                    [&](const query_lookup_context& c, auto out) { query_compare(c, value, op, out); });
    });
    node.tidy_results();
    trace_found(node.count());
}

// "in" and "any_in" (any true), "not_in" and "noitemsin" (any false).
void membership(FieldComparison& node, bool in, const DBConnectionIf& connection, TypeIndex& type_index)
{
    trace(typeid(node), connection, "execute()");
    evaluate_operands(node, connection, type_index);
    SetExpression& listed = right_as<SetExpression>(node, "tests against something that is no set");
    const bool plain_in = typeid(node) == typeid(In);
    with_lookup(node, connection, type_index, [&](const query_lookup_context& c, auto out) {
        if (plain_in)
            trace("Field index has " + std::to_string(c.index.size()) + " items");
        query_membership(c, in, listed.lower_bound(), listed.upper_bound(), out);
    });
    node.tidy_results();
    trace_found(node.count(), plain_in ? " matching items" : " items");
}

template <class Merge>
void merge(SetComparison& node, const DBConnectionIf& connection, TypeIndex& type_index, Merge&& m)
{
    trace(typeid(node), connection, "execute()");
    evaluate_operands(node, connection, type_index);
    const SetExpression& l = *node.left();
    const SetExpression& r = *node.right();
    m(r.lower_bound(), r.upper_bound(), l.lower_bound(), l.upper_bound(), node.inserter(), session_of(connection));
    node.tidy_results();
    trace_found(node.count());
}

} // namespace

server_query_evaluator& server_query_evaluator::instance()
{
    static server_query_evaluator evaluator;
    return evaluator;
}

// ---- roots ----

void server_query_evaluator::execute(SelectAll& node, const DBConnectionIf& connection)
{
    // The patterns of one query share one budget; a query nested in this
    // one shares it too.
    const fix_match_budget budget;
    session_of(connection).check_cancel_flag();
    const ObjectDB::index_readers readers(*session_of(connection).database());
    TypeIndex& index = type_index_of(connection, node.clsid());
    std::ostringstream address;
    address << static_cast<const void*>(&index);
    trace(typeid(SelectAll), connection, "execute tpix = " + address.str());
    // The index's ids come ascending and each once: into an empty result
    // they need no sort.
    const bool already_tidy = node.count() == 0;
    {
        std::shared_lock l(index.lock());
        trace(typeid(SelectAll), connection, "execute tpix.size() = " + std::to_string(index.ids().size()));
        const std::vector<obj_id>& ids = index.sorted_ids();
        node.reserve(node.count() + ids.size());
        copy_checked(ids.begin(), ids.end(), node.inserter(), session_of(connection));
    }
    if (!already_tidy)
        node.tidy_results();
    trace(typeid(SelectAll), connection, "execute _set.size() = " + std::to_string(node.count()));
}

void server_query_evaluator::execute(Select& node, const DBConnectionIf& connection)
{
    // The patterns of one query share one budget; a query nested in this
    // one shares it too.
    const fix_match_budget budget;
    session_of(connection).check_cancel_flag();
    const ObjectDB::index_readers readers(*session_of(connection).database());
    SetExpression* filter = node.filter();
    if (!filter)
        malformed(node, "has no filter");
    trace(typeid(Select), connection, "Executing expression " + class_name(*filter));
    TypeIndex& index = type_index_of(connection, node.clsid());
    // A nested select as the filter is not evaluated: its range is empty.
    if (auto* f = dynamic_cast<FieldComparison*>(filter))
        f->execute(connection, index);
    else if (auto* s = dynamic_cast<SetComparison*>(filter))
        s->execute(connection, index);
}

void server_query_evaluator::execute(CountAll& node, const DBConnectionIf& connection)
{
    // The patterns of one query share one budget; a query nested in this
    // one shares it too.
    const fix_match_budget budget;
    session_of(connection).check_cancel_flag();
    const ObjectDB::index_readers readers(*session_of(connection).database());
    TypeIndex& index = type_index_of(connection, node.clsid());
    std::ostringstream address;
    address << static_cast<const void*>(&index);
    trace(typeid(CountAll), connection, "execute tpix = " + address.str());
    // The id set holds each id once: its size is the count.
    std::shared_lock l(index.lock());
    trace(typeid(CountAll), connection, "execute tpix.size() = " + std::to_string(index.ids().size()));
    node.found_count(index.ids().size());
}

void server_query_evaluator::execute(Count& node, const DBConnectionIf& connection)
{
    // The patterns of one query share one budget; a query nested in this
    // one shares it too.
    const fix_match_budget budget;
    session_of(connection).check_cancel_flag();
    const ObjectDB::index_readers readers(*session_of(connection).database());
    SetExpression* expression = node.expression();
    if (!expression)
        malformed(node, "has nothing to count");
    trace(typeid(Count), connection, "Executing expression " + class_name(*expression));
    TypeIndex& index = type_index_of(connection, node.clsid());
    if (auto* f = dynamic_cast<FieldComparison*>(expression)) {
        f->execute(connection, index);
        node.found_count(f->count());
    } else if (auto* s = dynamic_cast<SetComparison*>(expression)) {
        s->execute(connection, index);
        node.found_count(s->count());
    }
}

// ---- field comparisons ----

void server_query_evaluator::execute(FieldComparison& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    evaluate_operands(node, connection, type_index);
}

void server_query_evaluator::execute(Equals& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    compare(node, query_cmp::eq, connection, type_index);
}

void server_query_evaluator::execute(NotEquals& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    compare(node, query_cmp::neq, connection, type_index);
}

void server_query_evaluator::execute(LowerThan& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    compare(node, query_cmp::lt, connection, type_index);
}

void server_query_evaluator::execute(GreaterThan& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    compare(node, query_cmp::gt, connection, type_index);
}

void server_query_evaluator::execute(LowerThanEquals& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    compare(node, query_cmp::lte, connection, type_index);
}

void server_query_evaluator::execute(GreaterThanEquals& node, const DBConnectionIf& connection,
                                     TypeIndex& type_index)
{
    compare(node, query_cmp::gte, connection, type_index);
}

void server_query_evaluator::execute(Match& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    trace(typeid(node), connection, "execute()");
    evaluate_operands(node, connection, type_index);
    ValueExpression& right = right_as<ValueExpression>(node, "matches with something that is no value");
    const obj_ref value = right.value();
    // Compiled before any lock is taken; a pattern that is no narrow text
    // matches nothing.
    std::optional<fix_pattern> pattern;
    if (value.cls() && value.ptr() && value.cls()->clsid().text() == "trel::string")
        pattern.emplace(*static_cast<const std::string*>(value.ptr()));
    else if (auto* c = dynamic_cast<Constant<char>*>(&right))
        pattern.emplace(std::string(1, c->literal()));
    if (pattern)
        with_lookup(node, connection, type_index,
                    [&](const query_lookup_context& c, auto out) { query_match(c, *pattern, out); });
    else
        field_index_of(node, connection, type_index);
    node.tidy_results();
    trace_found(node.count());
}

void server_query_evaluator::execute(In& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    membership(node, true, connection, type_index);
}

void server_query_evaluator::execute(NotIn& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    membership(node, false, connection, type_index);
}

void server_query_evaluator::execute(AnyItemsIn& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    membership(node, true, connection, type_index);
}

void server_query_evaluator::execute(NoItemsIn& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    membership(node, false, connection, type_index);
}

void server_query_evaluator::execute(AllItemsIn& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    trace(typeid(node), connection, "execute()");
    evaluate_operands(node, connection, type_index);
    SetExpression& listed = right_as<SetExpression>(node, "tests against something that is no set");
    std::vector<obj_id> wanted(listed.lower_bound(), listed.upper_bound());
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // An object is listed once per distinct id it refers to, so one that
    // refers to the same id twice does not count it twice.
    with_lookup(node, connection, type_index, [&](const query_lookup_context& c, auto out) {
        query_distinct_in(c, wanted.begin(), wanted.end(), out);
    });
    node.keep_minimum_count(wanted.size());
    trace_found(node.count());
}

void server_query_evaluator::execute(InSequence& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    trace(typeid(node), connection, "execute()");
    auto& right = right_as<SequenceExpression>(node, "tests against something that is no literal set");
    if (!right.sequence())
        malformed(node, "tests against a literal set without values");
    right.execute(connection);
    node.left()->execute(connection);
    naming_the_field(node, type_index, [&] {
        with_lookup(node, connection, type_index, [&](const query_lookup_context& c, auto out) {
            query_in_sequence(c, *right.sequence(), out);
        });
    });
    node.tidy_results();
    trace_found(node.count());
}

// ---- set operators ----

void server_query_evaluator::execute(SetComparison& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    evaluate_operands(node, connection, type_index);
}

void server_query_evaluator::execute(SetUnion& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    merge(node, connection, type_index,
          [](auto r0, auto r1, auto l0, auto l1, auto out, const DBSession& session) {
              merge_checked(merge_kind::set_union, r0, r1, l0, l1, out, session);
          });
}

void server_query_evaluator::execute(SetISect& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    merge(node, connection, type_index,
          [](auto r0, auto r1, auto l0, auto l1, auto out, const DBSession& session) {
              merge_checked(merge_kind::set_intersection, r0, r1, l0, l1, out, session);
          });
}

void server_query_evaluator::execute(SetDiff& node, const DBConnectionIf& connection, TypeIndex& type_index)
{
    // set_diff(a, b): the ids of b that are not in a.
    merge(node, connection, type_index,
          [](auto r0, auto r1, auto l0, auto l1, auto out, const DBSession& session) {
              merge_checked(merge_kind::set_difference, r0, r1, l0, l1, out, session);
          });
}

} // namespace trel
