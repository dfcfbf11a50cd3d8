#pragma once
// The analysers of treelens: a read-only B-tree over an index file for a key
// type and a value type named on the command line, and the figures of its
// header.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/unbuffered_file.h"

namespace treelens {

inline constexpr std::size_t block_size = 4096;
inline constexpr std::uint64_t cache_blocks = 1000;

class analyser_base {
public:
    virtual ~analyser_base() = default;
    // Prints the figures of the header, one line each.
    virtual void info(std::FILE* out) = 0;
};

// Whether the command line accepts the name as a key type (as_key) or as a
// value type.
bool known_type(std::string_view name, bool as_key);

// Prints the analyser line to out, then opens a read-only tree over the file
// for the two type names; null when either name is not known. An error while
// opening the tree passes on.
std::unique_ptr<analyser_base> construct_analyser(trel::unbuffered_file& file, std::uint64_t cache_size,
                                                  std::string_view key_name, std::string_view value_name,
                                                  std::FILE* out);

} // namespace treelens
