// Query trees arrive from peers inside select and delete requests. Any bytes
// given to the tree reader must give a checked tree or an exception: no
// crash, no leak, no double free, no unbounded recursion. A tree that is
// accepted is owned once throughout: it writes and reads back as the same
// tree, and deleting it frees each node once.
//
// Input: the bytes of a library of records.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "query/query_classes.h"
#include "query/query_tree.h"
#include "query/tests/tree_printer.h"
#include "trel/rfx.h"

namespace query_tree_fuzz {

bool tree_fuzz_ready()
{
    trel::init();
    // The reading program knows the serializer of every query class.
    trel::create_query_serializers();
    return true;
}

} // namespace query_tree_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace query_tree_fuzz;
    static const bool ready = tree_fuzz_ready();
    (void)ready;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<trel::Expression> tree;
    try {
        tree = trel::read_query_tree(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    if (!tree) {
        std::fprintf(stderr, "broken: a read gave no tree\n");
        std::abort();
    }
    const std::string printed = querytest::print_tree(tree.get());
    std::ostringstream again;
    trel::write_query_tree(again, *tree);
    if (querytest::print_tree(trel::read_query_tree(again.str()).get()) != printed) {
        std::fprintf(stderr, "broken: an accepted tree reads back otherwise\n");
        std::abort();
    }
    return 0;
}
