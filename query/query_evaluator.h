#pragma once
// Where the tree meets its evaluation. The tree classes live here, below the
// server, so that the shell and the client library can build and send trees
// without linking the server; the server evaluates them. Each evaluating
// operation of a node (execute, and the two-argument execute of the
// comparisons) hands the node to the evaluator installed in the process, one
// operation per evaluating class. With none installed they do nothing: the
// shell and clients only build trees.
//
// The server installs its evaluator once at start-up, before any connection
// is served; it must outlive every evaluation.
//
// An evaluator reads a node's operands and parameters through its accessors
// and fills the node's result through SetExpression's inserter, reserve,
// tidy_results and keep_minimum_count, or a count through found_count(n).

namespace trel {

class DBConnectionIf;
class TypeIndex;

class SelectAll;
class Select;
class CountAll;
class Count;
class FieldComparison;
class Equals;
class NotEquals;
class LowerThan;
class GreaterThan;
class LowerThanEquals;
class GreaterThanEquals;
class Match;
class In;
class NotIn;
class AnyItemsIn;
class AllItemsIn;
class NoItemsIn;
class InSequence;
class SetComparison;
class SetUnion;
class SetISect;
class SetDiff;

class query_evaluator {
public:
    virtual ~query_evaluator();

    // Roots and nested queries, for the session of the connection. An
    // EraseAll comes as the SelectAll it is, an Erase as its Select.
    virtual void execute(SelectAll& node, const DBConnectionIf& connection) = 0;
    virtual void execute(Select& node, const DBConnectionIf& connection) = 0;
    virtual void execute(CountAll& node, const DBConnectionIf& connection) = 0;
    virtual void execute(Count& node, const DBConnectionIf& connection) = 0;

    // Comparisons, within the type index of the query that holds them. The
    // first form of each group is that of a comparison class without an
    // operator of its own (its operands only).
    virtual void execute(FieldComparison& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(Equals& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(NotEquals& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(LowerThan& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(GreaterThan& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(LowerThanEquals& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(GreaterThanEquals& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(Match& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(In& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(NotIn& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(AnyItemsIn& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(AllItemsIn& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(NoItemsIn& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(InSequence& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;

    virtual void execute(SetComparison& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(SetUnion& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(SetISect& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;
    virtual void execute(SetDiff& node, const DBConnectionIf& connection, TypeIndex& type_index) = 0;

    // The evaluator of this process, or null. install(null) removes it.
    static query_evaluator* installed();
    static void install(query_evaluator* evaluator);
};

} // namespace trel
