#pragma once
// Running the built treelens program as a process, and what the tests need to
// see that it left its files alone: fingerprints of files and directories,
// header words read straight from the bytes, and index files written through
// the B-tree template.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/sha256.h"
#include "btree/FIxString.h"
#include "platform/unbuffered_file.h"
#include "rfx/objects/obj_id.h"
#include "btree/btree.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace trel::treelens_test {

// In a file of 16-byte pairs (N 168) a block's children follow its two words
// and 168 pairs.
constexpr std::size_t children_at = 16 + 168 * 16;

struct run_result {
    std::string out;
    std::string err;
    int status = -1; // the exit status, or 128 + the signal that ended it
};

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs the program with the arguments, standard input empty, and its two
// outputs caught in files of a directory of their own.
inline run_result run_treelens(const std::vector<std::string>& args) {
    testkit::temp_dir capture;
    const std::string out = capture / "stdout", err = capture / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{TREELENS_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, TREELENS_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error(fmt::format("cannot start {}: {}", TREELENS_PROGRAM, std::strerror(rc)));
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    run_result r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = file_bytes(out);
    r.err = file_bytes(err);
    return r;
}

// What must stay the same in a file the program was pointed at.
struct fingerprint {
    std::string sha256;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const fingerprint&) const = default;
};

inline fingerprint fingerprint_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path);
    std::string bytes = file_bytes(path);
    unsigned char digest[sha256::digest_size];
    sha256{}(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return {sha256_hex(digest), static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

inline std::ostream& operator<<(std::ostream& o, const fingerprint& f) {
    return o << f.sha256 << " " << f.size << " bytes, mtime " << f.mtime_ns;
}

// Every entry below the directory with the fingerprint of each regular file.
inline std::map<std::string, std::string> tree_of(const std::string& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        std::string name = e.path().string();
        if (e.is_regular_file()) {
            std::ostringstream s;
            s << fingerprint_of(name);
            entries[name] = s.str();
        } else {
            entries[name] = "entry";
        }
    }
    return entries;
}

// The eight words of the header, read from the bytes without the tree.
struct header_words {
    std::uint64_t tx_begin = 0, tx_end = 0, mark = 0, size = 0, block_count = 0, root_block = 0,
                  block_size = 0, block_entry_count = 0;
};

inline std::uint64_t word_at(const std::string& bytes, std::size_t offset) {
    std::uint64_t w = 0;
    if (bytes.size() < offset + 8)
        throw std::runtime_error(fmt::format("no word at {} in {} bytes", offset, bytes.size()));
    for (int i = 7; i >= 0; --i)
        w = w << 8 | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    return w;
}

inline void put_word(std::string& bytes, std::size_t offset, std::uint64_t w) {
    for (std::size_t i = 0; i < 8; ++i, w >>= 8)
        bytes.at(offset + i) = static_cast<char>(w & 0xff);
}

inline header_words read_header(const std::string& path) {
    std::string b = file_bytes(path);
    return {word_at(b, 0),  word_at(b, 8),  word_at(b, 16), word_at(b, 24),
            word_at(b, 32), word_at(b, 40), word_at(b, 48), word_at(b, 56)};
}

// The lines `info` prints for the header.
inline std::string info_lines(const std::string& analyser_line, const header_words& h) {
    return fmt::format("{}\nTree size (items): {}\nBlock count: {}\nRoot block: {}\nBlock size: {}\n"
                       "Block index size: {}\n",
                       analyser_line, h.size, h.block_count, h.root_block, h.block_size,
                       h.block_entry_count);
}

// An index file as the server writes it: pairs (key, object id) of a
// field-index tree with N pairs per block, written back once.
template <class K, std::size_t N>
using server_tree = btree<K, obj_id, cmpkv<K>, cmpk<K>, 4096, N, type_traits<K>, type_traits<obj_id>>;

template <class K, std::size_t N, class MakeKey>
void write_server_index(const std::string& path, std::uint64_t pairs, MakeKey make_key) {
    unbuffered_file file{filepath(path)};
    server_tree<K, N> tree(file, 1000, {}, {}, [] {});
    for (std::uint64_t i = 0; i < pairs; ++i)
        tree.insert({make_key(i), obj_id(i + 1)});
    tree.swapout_all();
}

using text_key = FIxString<std::string, 16, char>;

template <class K, std::size_t N>
void write_numbers(const std::string& path, std::uint64_t pairs) {
    write_server_index<K, N>(path, pairs, [](std::uint64_t i) { return static_cast<K>(i * 7 % 1000); });
}

inline void write_ids(const std::string& path, std::uint64_t pairs) {
    write_server_index<obj_id, 168>(path, pairs, [](std::uint64_t i) { return obj_id(i * 40503); });
}

// A key type the server makes field indices for, the N it uses for it, and
// how treelens names it. The values are object ids, uint64_t to treelens.
struct server_key {
    const char* field_class;
    const char* key_name;
    const char* printed;
    std::uint64_t entries_per_block;
    std::uint64_t pairs;
    void (*write)(const std::string& path, std::uint64_t pairs);
};

// Runs `info` on the file; the output must show the header words read from
// the bytes, and nothing below the directory may change.
inline void expect_info(const std::string& dir, const std::string& path, const std::string& key,
                        const std::string& value, const std::string& analyser_line) {
    const header_words h = read_header(path);
    const auto before = tree_of(dir);
    const fingerprint file_before = fingerprint_of(path);
    run_result r = run_treelens({path, key, value, "info"});
    EXPECT_EQ(r.out, info_lines(analyser_line, h));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fingerprint_of(path), file_before);
    EXPECT_EQ(tree_of(dir), before);
}

// Writes each server key's file in the directory and runs `info` on it.
inline void expect_info_on_server_files(const std::string& dir, const std::vector<server_key>& rows) {
    for (const server_key& row : rows) {
        SCOPED_TRACE(row.field_class);
        const std::string path = dir + "/" + row.field_class + ".fix";
        row.write(path, row.pairs);
        const header_words h = read_header(path);
        ASSERT_EQ(h.block_entry_count, row.entries_per_block);
        ASSERT_EQ(h.size, row.pairs);
        ASSERT_EQ(h.tx_begin, h.tx_end);
        expect_info(dir, path, row.key_name, "uint64_t", fmt::format("analyzer<{},unsigned long>", row.printed));
    }
}

} // namespace trel::treelens_test
