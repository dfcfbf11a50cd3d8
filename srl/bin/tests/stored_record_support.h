#pragma once
// Object records built byte by byte, and a reader and a writer that record
// every call, for the tests, fuzz target and benchmark of stored records.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "srl/bin/srl_bin_stored.h"

namespace trel::testkit {

// The parts of one record; stored_record_bytes lays them out as writers do.
struct stored_record_parts {
    std::uint64_t id = 0x1122334455667788ULL;
    std::int32_t version = 3;
    std::vector<std::uint64_t> ids;
    std::size_t body = 12;
    unsigned char srl_byte = 0xAB;
};

inline void stored_put(std::string& bytes, std::size_t at, std::uint64_t v, int width = 8)
{
    for (int i = 0; i < width; ++i)
        bytes[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

inline std::string stored_record_bytes(const stored_record_parts& r)
{
    const std::size_t n = r.ids.size();
    const std::size_t ix_object = 96 + 8 * n;
    const std::size_t total = ix_object + r.body + 4;
    std::string b(total, '\0');
    b.replace(0, 3, "KMV");
    stored_put(b, 4, 68);
    stored_put(b, 12, total);
    stored_put(b, 20, 88);
    stored_put(b, 28, ix_object);
    stored_put(b, 36, ix_object + r.body);
    for (std::size_t i = 0; i < 32; ++i)
        b[44 + i] = char(r.srl_byte + i);
    stored_put(b, 76, r.id);
    stored_put(b, 84, std::uint32_t(r.version), 4);
    stored_put(b, 88, n);
    for (std::size_t i = 0; i < n; ++i)
        stored_put(b, 96 + 8 * i, r.ids[i]);
    for (std::size_t i = 0; i < r.body; ++i)
        b[ix_object + i] = char(i * 7 + 1);
    stored_put(b, ix_object + r.body, 0xFFFFFFFF, 4);
    return b;
}

// A source of bytes placed at base; each call is recorded as (position,
// length). A scripted call answers its own result (with errno set) instead.
class stored_recording_reader {
public:
    struct fault {
        std::size_t call;
        long result;
        int error = 0;
    };

    stored_recording_reader(std::string bytes, std::uint64_t base, std::vector<fault> faults = {})
        : _bytes(std::move(bytes)), _base(base), _faults(std::move(faults))
    {
    }

    long operator()(char* buffer, unsigned long length, unsigned long position)
    {
        const std::size_t call = calls.size();
        calls.emplace_back(position, length);
        for (const fault& f : _faults)
            if (f.call == call) {
                errno = f.error;
                return f.result;
            }
        if (position < _base || position - _base >= _bytes.size())
            return 0;
        const std::uint64_t at = position - _base;
        const std::uint64_t n = std::min<std::uint64_t>(length, _bytes.size() - at);
        std::memcpy(buffer, _bytes.data() + at, n);
        return long(n);
    }

    srl_bin_stored::reader as_function()
    {
        return [this](char* b, unsigned long l, unsigned long p) { return (*this)(b, l, p); };
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;

private:
    std::string _bytes;
    std::uint64_t _base;
    std::vector<fault> _faults;
};

// A destination that keeps what it is given by position and records each
// call; a scripted call answers its own result without keeping anything.
class stored_recording_writer {
public:
    struct fault {
        std::size_t call;
        long result;
    };

    explicit stored_recording_writer(std::vector<fault> faults = {}) : _faults(std::move(faults)) {}

    long operator()(const char* buffer, unsigned long length, unsigned long position)
    {
        const std::size_t call = calls.size();
        calls.emplace_back(position, length);
        for (const fault& f : _faults)
            if (f.call == call)
                return f.result;
        written[position] = std::string(buffer, length);
        return long(length);
    }

    srl_bin_stored::writer as_function()
    {
        return [this](const char* b, unsigned long l, unsigned long p) { return (*this)(b, l, p); };
    }

    // The pieces kept from position on, joined as long as each starts
    // where the one before ended.
    std::string from(std::uint64_t position) const
    {
        std::string out;
        for (auto it = written.find(position); it != written.end() && it->first == position + out.size(); ++it)
            out += it->second;
        return out;
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    // Each piece kept under the position it was written at.
    std::map<std::uint64_t, std::string> written;

private:
    std::vector<fault> _faults;
};

} // namespace trel::testkit
