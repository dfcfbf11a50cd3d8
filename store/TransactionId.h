#pragma once
// The number of a transaction of one database: unsigned 64-bit, counted
// upward from 1; 0 is the default. Written as 8 raw little-endian bytes.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace trel {

class TransactionId {
public:
    TransactionId() = default;
    TransactionId(std::uint64_t value) : _value(value) {}

    bool operator<(const TransactionId& o) const { return _value < o._value; }
    bool operator>(const TransactionId& o) const { return _value > o._value; }
    bool operator==(const TransactionId& o) const { return _value == o._value; }
    bool operator!=(const TransactionId& o) const { return _value != o._value; }
    bool operator<(std::uint64_t v) const { return _value < v; }
    bool operator>(std::uint64_t v) const { return _value > v; }
    bool operator==(std::uint64_t v) const { return _value == v; }
    bool operator<=(std::uint64_t v) const { return _value <= v; }

    operator std::uint64_t() const { return _value; }

    // Adds one and answers the incremented number. The 32-bit number format
    // this type once had is kept here: 2^32 - 1 comes round to 0.
    TransactionId operator++(int);
    TransactionId operator--(int);

    void write(std::ostream& os) const;
    void read(std::istream& is);
    static constexpr std::size_t storage_size() { return 8; }

    // The number in decimal.
    explicit operator std::string() const { return std::to_string(_value); }

private:
    std::uint64_t _value = 0;
};

} // namespace trel
