/*
 * Runs a selection and prints its answer batch by batch. The options of the line pick what is
 * fetched: metadata, ids or the objects themselves, each through its own instantiation of one
 * template. That template gives run_query_command a vector to fill and a callback, which prints
 * the first batch and then fetches and prints in turn through the same vector. When referenced
 * objects come along, a predicate over the class descriptions tells the printer which objects are
 * of the selected class.
 */
#include "shell/commands/query/cmd_select.h"

#include <map>
#include <vector>

#include "client/odb.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/type_desc_class.h"
#include "server/types/object_meta_data.h"
#include "shell/commands/query/query_run.h"
#include "shell/print/formats_help.h"
#include "shell/print/object_printer.h"

namespace orvane_admin {

namespace {

// Whether objects of a class are objects of the selected class: the class
// itself or one derived from it, through the loaded descriptions.
class selected_class {
public:
    selected_class(trel::odb& db, std::string cls) : db_(db), cls_(std::move(cls)) {}

    bool operator()(const trel::internalized_instance& object)
    {
        // An object without a node or type cannot be matched and counts as not selected.
        const trel::type_desc* type = object.node() ? object.node()->type() : nullptr;
        return type && is_a(type->id().text(), 0);
    }

private:
    // With "Shape" selected, a "Circle" based on it misses the map, its base matches by name at
    // depth 1, and true is stored for "Circle"; the next one skips the walk. A class without a
    // description gets false.
    bool is_a(const std::string& cls, int depth)
    {
        if (cls == cls_)
            return true;
        const auto known = answers_.find(cls);
        if (known != answers_.end())
            return known->second;
        bool derived = false;
        // Descriptions come from the server: a cycle of bases ends here.
        if (depth < 64)
            if (const trel::type_desc_class* described = described_class(db_, cls))
                for (auto it = described->base_begin(); it != described->base_end() && !derived; ++it)
                    derived = *it && is_a((*it)->type().text(), depth + 1);
        // Stored only after the bases are walked, so within a cycle it is the depth limit, not
        // this map, that ends the recursion.
        answers_.emplace(cls, derived);
        return derived;
    }

    trel::odb& db_;
    std::string cls_;
    std::map<std::string, bool> answers_;
};

} // namespace

cmd_select::cmd_select(shell& env)
    : cmd_query(env, "select", "select",
                "Prints the objects of <class> (its subclasses' included) that <expression> "
                "selects; all without it.",
                format_option | max_objects_option | verbose_option | interactive_option | referenced_option |
                    meta_data_option | object_ids_option)
{
}

std::string cmd_select::details() const { return cmd_query::details() + formats_help(); }

bool cmd_select::run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
                     const argv& args)
{
    // Tested first, so metadata wins when object ids are asked for as well.
    if (on(meta_data, args))
        return run_query<trel::object_meta_data>(shell_in, shell_out, in, out, args);
    if (on(object_ids, args))
        return run_query<trel::obj_id>(shell_in, shell_out, in, out, args);
    return run_query<trel::internalized_instance>(shell_in, shell_out, in, out, args);
}

template <class T>
bool cmd_select::run_query(std::istream& shell_in, std::ostream& shell_out, std::istream&, std::ostream& out,
                           const argv& args)
{
    const bool referenced = on(fetch_referenced_objects, args);
    const trel::fetch_options options(referenced ? trel::fetch_options::with_references : 0u);
    // One vector for every batch: at most one batch is held at a time.
    std::vector<T> batch;
    const trel::obj_ref target(&trel::cls_reg::get_cls_base<std::vector<T>>(), &batch);
    return run_query_command(*this, shell_out, args, target, options, "Found", true, [&](trel::odb& db) {
        object_printer printer(db, *this, args, shell_out, out);
        if constexpr (std::is_same_v<T, trel::internalized_instance>)
            if (referenced)
                printer.selected_when(selected_class(db, query_class(args.command_text())));
        // Printing comes first because the query has already filled the batch: three batches mean
        // three prints and two fetches. A false from print ends the loop without another fetch.
        while (printer.print(shell_in, shell_out, out, batch) && db.last_query_has_more()) {
            batch.clear();
            db.fetch(target, options);
        }
    });
}

// The template's body is in this source file, so these instantiations are what other files can
// link against.
template bool cmd_select::run_query<trel::object_meta_data>(std::istream&, std::ostream&, std::istream&,
                                                            std::ostream&, const argv&);
template bool cmd_select::run_query<trel::obj_id>(std::istream&, std::ostream&, std::istream&, std::ostream&,
                                                  const argv&);
template bool cmd_select::run_query<trel::internalized_instance>(std::istream&, std::ostream&, std::istream&,
                                                                 std::ostream&, const argv&);

} // namespace orvane_admin
