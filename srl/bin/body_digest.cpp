#include "srl/bin/body_digest.h"

#include <climits>
#include <cstdint>

#include "platform/murmurhash3.h"
#include "srl/bin/object_record.h"
#include "srl/bin/record_layout.h"

namespace trel {

record_digest digest_of_body(const char* body, std::size_t size)
{
    record_digest d;
    if (size > std::size_t(INT_MAX))
        return d;
    std::uint64_t words[2] = {0, 0};
    MurmurHash3_x64_128(body, int(size), 0x7e1d16e5u, words);
    d.low = words[0];
    d.high = words[1];
    // All zero stands for "not known": a body that hashes to it is told
    // apart by one bit, at no cost to the other bodies.
    if (!d.known())
        d.low = 1;
    return d;
}

record_digest digest_of_record(std::string_view record)
{
    if (record.size() < std::size_t(record_layout::ids_offset))
        return {};
    srl_bin_priv::record_head head;
    head.decode(record.data());
    if (head.layout_fault() || head.total_size() != std::int64_t(record.size()))
        return {};
    return digest_of_body(record.data() + head.ix_object(), std::size_t(head.body_size()));
}

} // namespace trel
