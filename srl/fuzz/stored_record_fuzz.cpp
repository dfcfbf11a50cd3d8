// Stored records come from clients (the records behind a commit) and from
// the data file. Any bytes given to the block-aligned copy, to the reader of
// a stored record's header data or to the raw record reader must end in a
// clean refusal or a result that agrees with the record: no crash, no
// allocation beyond what was delivered, no leak, no write off the blocks.
//
// Input: a flags byte (bit 0: stop after the referrals, bit 1: ask for the
// referred ids, bit 2: a reader that delivers at most 100 bytes a call), two
// bytes of destination position, two bytes of length for the header-data
// read, then the record's bytes.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "srl/bin/srl_bin_stored.h"
#include "srl/srl_exceptions.h"

namespace stored_record_fuzz {

using trel::srl_bin_stored;

void stored_fuzz_check(bool ok)
{
    if (!ok)
        std::abort();
}

std::uint64_t stored_fuzz_u64(const std::string& b, std::size_t at)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return v;
}

} // namespace stored_record_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stored_record_fuzz;
    if (size < 5)
        return 0;
    const unsigned flags = data[0];
    const bool stop = flags & 1;
    const bool with_list = flags & 2;
    const bool trickle = flags & 4;
    const std::uint64_t dst = std::uint64_t(data[1]) | std::uint64_t(data[2]) << 8;
    const std::uint64_t meta_length = std::uint64_t(data[3]) | std::uint64_t(data[4]) << 8;
    const std::string record(reinterpret_cast<const char*>(data + 5), size - 5);
    const std::uint64_t src = 1000;

    auto reader = [&](char* buffer, unsigned long length, unsigned long position) -> long {
        stored_fuzz_check(position >= src);
        const std::uint64_t at = position - src;
        if (at >= record.size())
            return 0;
        std::uint64_t n = std::min<std::uint64_t>(length, record.size() - at);
        if (trickle)
            n = std::min<std::uint64_t>(n, 100);
        std::memcpy(buffer, record.data() + at, n);
        return long(n);
    };

    // Every write after the first starts on a block boundary, pieces follow
    // each other, and what is written is the source.
    std::string copied;
    std::size_t writes = 0;
    auto writer = [&](const char* buffer, unsigned long length, unsigned long position) -> long {
        stored_fuzz_check(position == dst + copied.size());
        stored_fuzz_check(writes == 0 || position % srl_bin_stored::block_size == 0);
        stored_fuzz_check(length <= srl_bin_stored::buffer_size);
        ++writes;
        copied.append(buffer, length);
        return long(length);
    };

    {
        srl_bin_stored::id_list referred;
        trel::object_meta meta;
        try {
            srl_bin_stored::copy_object(src, reader, dst, writer, with_list ? &referred : nullptr, meta, stop);
            stored_fuzz_check(copied.size() <= record.size());
            stored_fuzz_check(record.compare(0, copied.size(), copied) == 0);
            stored_fuzz_check(meta.total_size().value() >= srl_bin_stored::min_record_size);
            if (!stop || !with_list)
                stored_fuzz_check(copied.size() == std::uint64_t(meta.total_size().value()));
            if (with_list) {
                // A block is held only for a record that refers to ids.
                stored_fuzz_check(referred.has_storage() == (meta.ix_object().value() > 96));
                stored_fuzz_check(96 + 8 * referred.size() == std::uint64_t(meta.ix_object().value()));
                for (unsigned long i = 0; i < referred.size(); ++i)
                    stored_fuzz_check(referred[i].value() == stored_fuzz_u64(record, 96 + 8 * i));
            }
        } catch (const trel::exception_read_failed&) {
        }
    }

    {
        srl_bin_stored::id_list referred;
        trel::object_meta meta;
        try {
            srl_bin_stored::read_meta_data(src, meta_length, reader, with_list ? &referred : nullptr, meta);
            stored_fuzz_check(referred.has_storage() == !referred.empty());
        } catch (const trel::exception_read_failed&) {
        }
    }

    {
        std::istringstream in(record);
        trel::srl_obj_ref holder;
        trel::object_meta meta;
        std::vector<trel::obj_id> ids;
        if (srl_bin_stored::read_serialized_object(in, holder, meta, &ids)) {
            stored_fuzz_check(holder.size().value() <= std::int64_t(record.size()));
            stored_fuzz_check(std::memcmp(holder.object(), record.data(), std::size_t(holder.size().value())) == 0);
            stored_fuzz_check(holder.srl_object() != nullptr);
            std::ostringstream out;
            srl_bin_stored::write_serialized_object(out, holder);
            stored_fuzz_check(out.str() == record.substr(0, std::size_t(holder.size().value())));
            holder.destroy();
        } else {
            stored_fuzz_check(!holder && ids.empty());
        }
    }
    return 0;
}
