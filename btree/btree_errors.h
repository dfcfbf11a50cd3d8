#pragma once
// Errors of the paged B-tree file. Header-only and independent of the tree's
// template parameters, so that one handler catches them for every key type.

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "error/exception.h"

namespace trel {

// A block read returned fewer bytes than a block record: the file is shorter
// than a block it refers to. The message is empty.
class exception_btree_invalid_read_position : public exception {
public:
    exception_btree_invalid_read_position() = default;

protected:
    explicit exception_btree_invalid_read_position(std::string text) : exception(std::move(text)) {}
};

// The header's block size is not the tree's. The message is empty.
class exception_btree_block_size_mismatch : public exception {};

// The header's pairs per block differ from the tree's: a file written for
// another key type.
class exception_btree_block_index_size_mismatch : public exception {
public:
    exception_btree_block_index_size_mismatch(std::uint64_t expected, std::uint64_t actual)
        : exception(fmt::format("exception_btree_block_index_size_mismatch, expected {}, actual is {}",
                                expected, actual)) {}
};

// A block or header whose contents cannot belong to a valid tree: a count
// beyond the block, a block number beyond the file, a parent chain that
// loops. Derives from the read error, so that every handler of unreadable
// files also handles damaged ones.
class exception_btree_damaged : public exception_btree_invalid_read_position {
public:
    exception_btree_damaged(const std::string& path, const std::string& what)
        : exception_btree_invalid_read_position(
              fmt::format("damaged index file '{}': {}", path, what)) {}
};

// A write or a force to the device failed; the tree's file does not read as
// consistent afterwards.
class exception_btree_write_failed : public exception {
public:
    explicit exception_btree_write_failed(std::string text) : exception(std::move(text)) {}
};

// Every cached block is in use by the running operation or by a live
// iterator, so no block can be read.
class exception_btree_cache_exhausted : public exception {
public:
    explicit exception_btree_cache_exhausted(std::uint64_t capacity)
        : exception(fmt::format(
              "block cache of {} blocks is exhausted: every block is pinned or held by an iterator",
              capacity)) {}
};

// A change was asked of a tree opened read-only.
class exception_btree_read_only : public exception {
public:
    explicit exception_btree_read_only(const std::string& path)
        : exception(fmt::format("index file '{}' is open read-only", path)) {}
};

} // namespace trel
