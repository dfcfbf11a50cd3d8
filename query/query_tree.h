#pragma once
// Query trees as bytes: writing one as a library of records, reading one
// back, and the check that every tree from outside passes before it is used
// or destroyed.
//
// The binary reader already refuses records of a class other than the one a
// pointer expects. What it cannot see is that a tree's nodes own their
// children: a node named by two pointers, or one that reaches itself, would
// be freed twice or never, and a chain of nested nodes as long as the input
// allows would exhaust the stack of every recursive walk over it (deleting
// it, evaluating it).

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string_view>

#include "query/Expression.h"

namespace trel {

// The deepest tree accepted from outside: comfortably more than the parser
// builds from its deepest query.
constexpr std::size_t max_query_tree_depth = 256;
// The most records read_query_tree reads: far more than any query holds.
constexpr std::size_t max_query_tree_nodes = 65536;

// Writes root and every node it owns.
void write_query_tree(std::ostream& os, const Expression& root);

// Reads a tree written by write_query_tree and checks it (check_query_tree).
// Raises the binary reader's failures, and exception_read_failed for a
// library of more than max_query_tree_nodes records.
std::unique_ptr<Expression> read_query_tree(std::string_view bytes);

// Checks a tree read from outside: every node and literal set owned once,
// none reaching itself, at most max_query_tree_depth levels. A tree that
// fails is freed, every object once, root becomes null, and
// exception_read_failed says why. A null root passes.
void check_query_tree(Expression*& root);

} // namespace trel
