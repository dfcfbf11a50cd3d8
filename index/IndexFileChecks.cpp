#include "index/IndexFileChecks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/murmurhash3.h"
#include "platform/splitmix64.h"

namespace trel {

namespace {

std::uint64_t mix(std::uint64_t x) { return splitmix64_finish(x); }

void append_word(std::string& out, std::uint64_t w)
{
    char b[8];
    std::memcpy(b, &w, sizeof(b));
    out.append(b, sizeof(b));
}

} // namespace

std::uint64_t index_file_digest(const void* bytes, std::size_t n, std::uint64_t seed)
{
    // The hash takes an int length: long inputs go in pieces, each
    // digest folded into the next so that their order counts.
    constexpr std::size_t piece = std::size_t(1) << 30;
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::uint64_t h = mix(seed + 0x9e3779b97f4a7c15ULL + n);
    std::size_t done = 0;
    do {
        const std::size_t k = std::min(piece, n - done);
        std::uint64_t out[2] = {0, 0};
        MurmurHash3_x64_128(p + done, static_cast<int>(k), 0, out);
        h = mix(h ^ out[0]) + out[1];
        done += k;
    } while (done < n);
    return h;
}

std::uint64_t index_file_binding(std::uint64_t database, const obj_id& file_id,
                                 std::initializer_list<std::string_view> names)
{
    std::string key;
    append_word(key, database);
    append_word(key, file_id.value());
    // Each name with its length, so that no two lists of names run together.
    for (std::string_view name : names) {
        append_word(key, name.size());
        key.append(name);
    }
    return index_file_digest(key.data(), key.size(), 0x62696e64ULL);
}

} // namespace trel
