/*
 * Writes a query tree as a graph of binary records and reads it back, refusing a tree whose
 * ownership is broken before the caller gets it. Both directions go through srl_bin, which asks a
 * small object model for ids on writing and for first visits on reading. Reading runs in a fixed
 * order: the record count in the header is bounded, the graph is rebuilt, then the tree is
 * checked. The check and the disposal of a refused tree learn the owning pointers from one shared
 * access struct and walk with their own lists instead of recursing.
 */
#include "query/query_tree.h"

#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "query/Count.h"
#include "query/FieldComparison.h"
#include "query/Select.h"
#include "query/SequenceExpression.h"
#include "query/SequenceType.h"
#include "query/SetComparison.h"
#include "rfx/objects/object_model.h"
#include "srl/bin/srl_bin.h"
#include "srl/object_meta.h"
#include "srl/srl_exceptions.h"

namespace trel {

// The owning pointers of the tree's classes.
struct query_tree_access {
    // The expressions and the literal set that e owns, null ones included.
    static void owned(Expression& e, std::vector<Expression*>& nodes, SequenceTypePriv*& sequence)
    {
        // Reset first, so a kind without a literal set reports null. A kind matched by no branch
        // adds nothing and counts as a leaf, so a class that owns further expressions needs a
        // branch here and in detach.
        sequence = nullptr;
        if (auto* s = dynamic_cast<Select*>(&e)) {
            nodes.push_back(s->_field_comparison);
        } else if (auto* c = dynamic_cast<Count*>(&e)) {
            nodes.push_back(c->_expression);
        } else if (auto* f = dynamic_cast<FieldComparison*>(&e)) {
            nodes.push_back(f->_left);
            nodes.push_back(f->_right);
        } else if (auto* sc = dynamic_cast<SetComparison*>(&e)) {
            nodes.push_back(sc->_left);
            nodes.push_back(sc->_right);
        } else if (auto* q = dynamic_cast<SequenceExpression*>(&e)) {
            sequence = q->_sequence;
        }
    }

    // e owns nothing any more; what it held is not freed.
    static void detach(Expression& e)
    {
        // Must clear exactly the pointers that owned reports: one left set would be freed by the
        // destructor and again by dispose.
        if (auto* s = dynamic_cast<Select*>(&e)) {
            s->_field_comparison = nullptr;
        } else if (auto* c = dynamic_cast<Count*>(&e)) {
            c->_expression = nullptr;
        } else if (auto* f = dynamic_cast<FieldComparison*>(&e)) {
            f->_left = nullptr;
            f->_right = nullptr;
        } else if (auto* sc = dynamic_cast<SetComparison*>(&e)) {
            sc->_left = nullptr;
            sc->_right = nullptr;
        } else if (auto* q = dynamic_cast<SequenceExpression*>(&e)) {
            q->_sequence = nullptr;
        }
    }
};

namespace {

// Ids by address, in the order the writer asks for them.
class tree_write_model final : public object_model {
public:
    const object_meta* do_externalize(const obj_ref& r) override
    {
        // One member serves every call, so the result holds its content only until the next call
        // overwrites it.
        _meta = object_meta(objectid(r), obj_version());
        return &_meta;
    }
    obj_id objectid(const obj_ref& r) override
    {
        if (!r.ptr())
            return obj_id::null();
        // The size is taken before the insertion, so the first address gets id 1 and the second id
        // 2. A known address keeps its id, and the new one is dropped.
        const auto [it, added] = _ids.try_emplace(r.ptr(), obj_id(_ids.size() + 1));
        return it->second;
    }
    bool post_intl(void*) override { return true; }

private:
    object_meta _meta;
    std::unordered_map<const void*, obj_id> _ids;
};

// Knows no object besides those read; visits each once after reading.
class tree_read_model final : public object_model {
public:
    bool post_intl(void* object) override { return _walked.insert(object).second; }
    // Addresses can be reused by later objects, so the visits of one graph must not carry over to
    // the next.
    void internalize_complete() override { _walked.clear(); }

private:
    std::unordered_set<void*> _walked;
};

// Frees every object reachable from root once, whatever points where.
void dispose(Expression* root)
{
    // Root is seen from the start, so a pointer back to it does not queue it again.
    std::unordered_set<const void*> seen{root};
    std::vector<Expression*> nodes{root};
    std::vector<SequenceTypePriv*> sequences;
    std::vector<Expression*> owned;
    // Goes by index because the body appends to nodes, which would invalidate iterators.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        owned.clear();
        SequenceTypePriv* sequence = nullptr;
        query_tree_access::owned(*nodes[i], owned, sequence);
        for (Expression* child : owned)
            if (child && seen.insert(child).second)
                nodes.push_back(child);
        if (sequence && seen.insert(sequence).second)
            sequences.push_back(sequence);
    }
    // All nodes are detached before the first is deleted; otherwise a destructor would free
    // children that are still in the list.
    for (Expression* e : nodes)
        query_tree_access::detach(*e);
    for (Expression* e : nodes)
        delete e;
    for (SequenceTypePriv* s : sequences)
        delete s;
}

} // namespace

void write_query_tree(std::ostream& os, const Expression& root)
{
    tree_write_model model;
    srl_bin s(model);
    s.externalize_graph(os, Expression::kmv_class, &root);
}

std::unique_ptr<Expression> read_query_tree(std::string_view bytes)
{
    tree_read_model model;
    std::istringstream is{std::string(bytes)};
    {
        // A library that claims more records than a query holds is refused
        // before anything is made.
        srl_bin header_reader(model);
        object_size count;
        object_size total;
        // Exactly 65536 records pass and 65537 are refused. A header that cannot be read is not
        // judged here but left to the full read below.
        if (header_reader.read_header(is, count, total) &&
            (count.value() < 0 || static_cast<std::uint64_t>(count.value()) > max_query_tree_nodes))
            throw exception_read_failed("query tree of more than " + std::to_string(max_query_tree_nodes) +
                                        " nodes");
        // The header read may have left the stream failed, and seekg does nothing on a failed
        // stream, so the state is cleared first.
        is.clear();
        is.seekg(0);
    }
    srl_bin s(model);
    void* out = nullptr;
    s.internalize_graph(is, Expression::kmv_class, &out);
    Expression* root = static_cast<Expression*>(out);
    // Ownership passes to the unique_ptr only after the check, since a failed check has already
    // freed the tree.
    check_query_tree(root);
    return std::unique_ptr<Expression>(root);
}

void check_query_tree(Expression*& root)
{
    if (!root)
        return;
    std::unordered_set<const void*> seen;
    // Root is level 1, so a node on level 256 passes and one on level 257 fails.
    std::vector<std::pair<Expression*, std::size_t>> todo{{root, 1}};
    std::vector<Expression*> owned;
    const char* fault = nullptr;
    while (!todo.empty() && !fault) {
        const auto [e, depth] = todo.back();
        todo.pop_back();
        // A cycle ends here or at the next test: a Count that owns itself is met again on level 2
        // and is found in seen.
        if (depth > max_query_tree_depth) {
            fault = "query tree nested too deeply";
        } else if (!seen.insert(e).second) {
            fault = "query tree node owned twice";
        } else {
            owned.clear();
            SequenceTypePriv* sequence = nullptr;
            query_tree_access::owned(*e, owned, sequence);
            for (Expression* child : owned)
                if (child)
                    todo.emplace_back(child, depth + 1);
            if (sequence && !seen.insert(sequence).second)
                fault = "query literal set owned twice";
        }
    }
    if (!fault)
        return;
    // Deleting root directly would follow the broken pointers, so dispose collects each object
    // once instead.
    dispose(root);
    root = nullptr;
    throw exception_read_failed(fault);
}

} // namespace trel
