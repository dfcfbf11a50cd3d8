#pragma once
// The server's evaluation of query trees: it answers selects, counts and
// erases from the type index of the query's class and the field indices of
// its fields, creating a missing field index with the default options on
// first use. The server library installs one evaluator for the process
// before main (see query/query_evaluator.h), so that a tree read from a
// request evaluates itself in the server and nowhere else.
//
// Locks: each root holds its database's index_readers (a nested query
// takes it once), so no query sees the indices while all are rebuilt; then
// each type index is locked on its own and never two at once. A
// select of all objects and a count of all objects read the ids under the
// shared lock; each comparison finds (or creates) its field index with no
// lock held, then holds an index_read_lock of its type index for its
// lookups. Operands, nested selections of other classes among them, are
// evaluated before that, and patterns are compiled before it.
//
// Trees come from peers. A node without the operands its kind needs, or
// with operands of the wrong kind, raises exception_read_failed naming the
// node; nothing is dereferenced on trust. A session connected to no
// database raises exception_objectmodel_not_found.

#include "query/query_evaluator.h"

namespace trel {

class server_query_evaluator final : public query_evaluator {
public:
    // The evaluator the server library installs.
    static server_query_evaluator& instance();

    void execute(SelectAll& node, const DBConnectionIf& connection) override;
    void execute(Select& node, const DBConnectionIf& connection) override;
    void execute(CountAll& node, const DBConnectionIf& connection) override;
    void execute(Count& node, const DBConnectionIf& connection) override;

    void execute(FieldComparison& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(Equals& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(NotEquals& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(LowerThan& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(GreaterThan& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(LowerThanEquals& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(GreaterThanEquals& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(Match& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(In& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(NotIn& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(AnyItemsIn& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(AllItemsIn& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(NoItemsIn& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(InSequence& node, const DBConnectionIf& connection, TypeIndex& type_index) override;

    void execute(SetComparison& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(SetUnion& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(SetISect& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
    void execute(SetDiff& node, const DBConnectionIf& connection, TypeIndex& type_index) override;
};

} // namespace trel
