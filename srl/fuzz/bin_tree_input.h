#pragma once
// The input form of the serializer-tree fuzz target, shared with the code
// that makes its seeds: a count of node records, the records (a node class
// chosen by one byte, the body length in two bytes, the body), then the body
// of an object of the tree's class. Record i has object id i + 1.

#include <cstdint>
#include <string>
#include <vector>

namespace trel::fuzz {

// The classes a record may name; the last is no node at all.
inline const char* const record_classes[] = {
    "trel::srl_bin_node",          "trel::srl_bin_node_class",
    "trel::srl_bin_node_primitive", "trel::srl_bin_node_string<std::string>",
    "trel::srl_bin_node_string<std::wstring>", "trel::srl_bin_node_sequence",
    "trel::srl_bin_node_map",      "trel::srl_bin_node_ptr",
    "trel::srl_bin_node_ref",      "trel::class_id",
};

struct record {
    std::uint8_t cls;
    std::string body;
};

inline std::string encode(const std::vector<record>& records, const std::string& body)
{
    std::string in(1, char(1)); // tree mode
    in += char(records.size());
    for (const record& r : records) {
        in += char(r.cls);
        in += char(r.body.size() & 0xff);
        in += char(r.body.size() >> 8);
        in += r.body;
    }
    return in + body;
}

} // namespace trel::fuzz
