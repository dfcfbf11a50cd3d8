// Queries of the programming interface: counts, query texts, and the forms
// that write every result through a format.

#include <memory>
#include <sstream>

#include "client/odb.h"
#include "query/Count.h"
#include "query/FieldComparison.h"
#include "query/QueryParser.h"
#include "query/Select.h"
#include "query/SelectAll.h"
#include "query/SetComparison.h"
#include "rfx/runtime/internalized_instance.h"

namespace trel {

// The expression goes on as a raw pointer and is not freed here. The same holds for erase and for
// the expressions that count and the format forms build.
std::uint64_t odb::select(const obj_ref& target, SetExpression* expression, fetch_options options)
{
    return _model->select(target, expression, options);
}

std::uint64_t odb::fetch(const obj_ref& target, fetch_options options) { return _model->fetch(target, options); }

std::uint64_t odb::erase(SetExpression* expression) { return _model->erase(expression); }

// No target is needed, because the number comes back as the return value of execute.
std::uint64_t odb::count(const std::string& cls, FieldComparison* comparison)
{
    return _model->execute(new Count(cls_id(cls), comparison));
}

std::uint64_t odb::count(const std::string& cls, SetComparison* comparison)
{
    return _model->execute(new Count(cls_id(cls), comparison));
}

std::uint64_t odb::count(const std::string& cls) { return _model->execute(new CountAll(cls_id(cls))); }

std::string odb::escape_string(const std::string& text) { return QueryParser::escape_string(text); }

// The parsed text decides the request: an erase, a selection into target, or a value that execute
// answers. Only the selection uses target, so the other two work with an empty one.
std::uint64_t odb::query(const obj_ref& target, const std::string& text, fetch_options options)
{
    std::istringstream in(text);
    QueryParser parser(in);
    std::unique_ptr<Expression> expression(parser.parse());
    if (!expression)
        return 0;
    // The expression passes to the request that carries it.
    if (dynamic_cast<Erase*>(expression.get()) || dynamic_cast<EraseAll*>(expression.get()))
        return _model->erase(static_cast<SetExpression*>(expression.release()));
    // Tested after the erase kinds, which are also handed on as SetExpression and must not be run
    // as a selection.
    if (auto* set = dynamic_cast<SetExpression*>(expression.get())) {
        // Checked before release, so that the expression is still owned here and freed on this
        // return.
        if (!target.ptr())
            return 0;
        expression.release();
        return _model->select(target, set, options);
    }
    if (auto* value = dynamic_cast<ValueExpression*>(expression.get())) {
        expression.release();
        return _model->execute(value);
    }
    return 0;
}

// Calls run once, with a reference to a local vector that receives the instances. Output starts
// after run has returned, so a request that raises writes nothing, and the whole result is in
// memory at once.
std::uint64_t odb::print(format& out, const std::function<std::uint64_t(const obj_ref&)>& run)
{
    std::vector<internalized_instance> found;
    const std::uint64_t n = run(obj_ref(&cls_reg::get_cls_base<std::vector<internalized_instance>>(), &found));
    // The instances are freed with the vector, also when the output raises.
    for (const internalized_instance& i : found)
        i.output(out);
    // This is the number run reported, not the size of found: a query text that erases or counts
    // leaves found empty, writes nothing and still returns its number.
    return n;
}

std::uint64_t odb::select(const std::string& cls, format& out, FieldComparison* comparison, fetch_options options)
{
    auto* expression = new Select(cls_id(cls), comparison, SelectAll::no_limit, 0);
    // The lambda hands over the same expression whenever it is called, so it relies on print
    // calling it just once.
    return print(out, [&](const obj_ref& target) { return _model->select(target, expression, options); });
}

std::uint64_t odb::select(const std::string& cls, format& out, SetComparison* comparison, fetch_options options)
{
    auto* expression = new Select(cls_id(cls), comparison, SelectAll::no_limit, 0);
    return print(out, [&](const obj_ref& target) { return _model->select(target, expression, options); });
}

std::uint64_t odb::select(const std::string& cls, format& out, fetch_options options)
{
    auto* expression = new SelectAll(cls_id(cls), SelectAll::no_limit, 0);
    return print(out, [&](const obj_ref& target) { return _model->select(target, expression, options); });
}

std::uint64_t odb::query(format& out, const std::string& text, fetch_options options)
{
    // The target print passes is never null, so a selecting text always reaches the model here.
    return print(out, [&](const obj_ref& target) { return query(target, text, options); });
}

std::uint64_t odb::fetch(format& out, fetch_options options)
{
    return print(out, [&](const obj_ref& target) { return _model->fetch(target, options); });
}

} // namespace trel
