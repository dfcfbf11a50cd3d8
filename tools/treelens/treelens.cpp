// treelens: opens one field-index B-tree file and prints the figures of its
// header.
//
//   treelens <index file> <key type> <value type> <command>
//
// The file is opened read-only and the tree over it is read-only too, so the
// tool can never change or create an index file: a wrong path is an error.
// The tree reads the header and the chain of blocks from the stored root up
// to the real root, and refuses a damaged chain (a loop, a count beyond its
// block, a block beyond the file) with an error instead of climbing forever.
//
// Every line, error lines included, goes to standard output. The exit status
// tells scripts what happened: 0 done, 1 the file cannot be read as an index
// of the types given, 2 wrong arguments (the usage is printed).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include <cxxabi.h>
#include <fmt/format.h>

#include "platform/filepath.h"
#include "platform/unbuffered_file.h"
#include "btree/btree_errors.h"
#include "tools/treelens/analyser.h"

namespace treelens {
namespace {

enum exit_status { exit_done = 0, exit_failure = 1, exit_usage = 2 };

void print_usage() {
    fmt::print(
        "Usage: treelens <index file> <key type> <value type> <command>\n"
        "\n"
        "Prints the header figures of a field-index B-tree file. The file is only read.\n"
        "\n"
        "Types: uint8_t, uint16_t, uint32_t, uint64_t, int8_t, int16_t, int32_t, int64_t,\n"
        "  float (read as int32_t), double (read as int64_t).\n"
        "Key types only, for the index files of text and long double fields:\n"
        "  string (the 16-character keys of text fields), \"long double\".\n"
        "The server's index files hold uint64_t values (object ids).\n"
        "\n"
        "Commands:\n"
        "  info            print the figures of the header\n"
        "  block, mapping  open the tree and print only the analyser line\n"
        "\n"
        "Exit status: 0 done, 1 the file cannot be read as an index file of the\n"
        "types given, 2 wrong arguments.\n");
}

std::string demangled(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// The text of an error while opening the tree. Some of the tree's errors
// carry no message; they are named and explained instead.
std::string describe(const std::exception& e, const trel::unbuffered_file& file) {
    if (dynamic_cast<const trel::exception_btree_block_size_mismatch*>(&e)) {
        // The header word as stored, little-endian like the whole file.
        std::uint64_t stored = 0;
        file.pread(reinterpret_cast<char*>(&stored), sizeof(stored), 48);
        return fmt::format("exception_btree_block_size_mismatch, expected {}, actual is {}", block_size,
                           stored);
    }
    if (*e.what() != '\0')
        return e.what();
    if (dynamic_cast<const trel::exception_btree_invalid_read_position*>(&e))
        return "exception_btree_invalid_read_position: a block of the tree lies beyond the end of the "
               "file or cannot be read";
    return demangled(typeid(e));
}

int run(int argc, char** argv) {
    if (argc < 5) {
        print_usage();
        return exit_usage;
    }
    const std::string_view key_name = argv[2];
    const std::string_view value_name = argv[3];
    const std::string_view command = argv[4];
    // Every argument is checked before the file is touched.
    if (!known_type(key_name, true) || !known_type(value_name, false)) {
        fmt::print("Cannot create btree<{},{}>, check data types.\n", key_name, value_name);
        print_usage();
        return exit_usage;
    }
    if (command != "info" && command != "block" && command != "mapping") {
        fmt::print("Unknown command '{}'.\n", command);
        print_usage();
        return exit_usage;
    }

    const trel::filepath path(argv[1]);
    std::unique_ptr<trel::unbuffered_file> file;
    try {
        file = std::make_unique<trel::unbuffered_file>(path, trel::unbuffered_file::read_only);
    } catch (const std::exception& e) {
        fmt::print("Exception cannot open '{}': {}\n", path.str(), e.what());
        return exit_failure;
    }
    try {
        std::unique_ptr<analyser_base> analyser =
            construct_analyser(*file, cache_blocks, key_name, value_name, stdout);
        if (command == "info")
            analyser->info(stdout);
    } catch (const std::exception& e) {
        fmt::print("Exception {}\n", describe(e, *file));
        return exit_failure;
    }
    return exit_done;
}

} // namespace
} // namespace treelens

int main(int argc, char** argv) {
    int status;
    try {
        status = treelens::run(argc, argv);
    } catch (const std::exception& e) {
        fmt::print("Exception {}\n", e.what());
        status = treelens::exit_failure;
    }
    std::fflush(stdout);
    return std::ferror(stdout) ? treelens::exit_failure : status;
}
