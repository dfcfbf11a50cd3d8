/*
 * Steps a transaction number in place and moves it through streams lowest byte first, whatever the
 * machine's byte order.
 */
#include "store/TransactionId.h"

namespace trel {

TransactionId TransactionId::operator++(int)
{
    ++_value;
    if (_value == 0xffffffffULL)
        _value = 0;
    return *this;
}

TransactionId TransactionId::operator--(int)
{
    --_value;
    return *this;
}

void TransactionId::write(std::ostream& os) const
{
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((_value >> (8 * i)) & 0xff);
    os.write(bytes, 8);
}

void TransactionId::read(std::istream& is)
{
    // Zeroed first, so bytes that a short stream does not deliver count as zero.
    unsigned char bytes[8] = {};
    is.read(reinterpret_cast<char*>(bytes), 8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | bytes[i];
    _value = v;
}

} // namespace trel
