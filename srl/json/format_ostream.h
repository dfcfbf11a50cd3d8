#pragma once
// A format that writes primitive values as text to a standard output stream:
// the base of the JSON writer and of the shell's text printers.
//
//   bool                          true, false
//   char, signed char             the code as a signed decimal number
//   unsigned char                 the code, 0 to 255
//   wchar_t                       the code as a decimal number
//   signed and unsigned integers  decimal
//   float, double, long double    general notation, 9, 17 and 21 significant
//                                 digits (enough to read the value back)
//   time point                    nanoseconds since the epoch as an unsigned
//                                 64-bit decimal (earlier times wrap)
//   wide string                   its characters in UTF-8, through the
//                                 derived class's value for strings, when
//                                 each is a Unicode scalar value; else
//                                 "[" the codes as decimal numbers,
//                                 separated by ", ", "]"
//
// Integers set the stream's base to decimal, floating values the general
// notation and the precision; the settings stay in place afterwards.
// Strings, object ids and the stream itself are the derived class's.

#include <ostream>

#include "rfx/runtime/format.h"

namespace trel {

class format_ostream : public format {
public:
    // The stream is not owned; it must outlive the formatter.
    explicit format_ostream(std::ostream& os) : _os(os) {}

    virtual std::ostream& out() = 0;
    virtual void begin_smartref() {}
    virtual void end_smartref() {}

    using format::value;
    void value(const std::wstring& v) override;
#define TREL_FORMAT_VALUE(T) void value(T v) override;
    TREL_PRIMITIVE_TYPES(TREL_FORMAT_VALUE)
#undef TREL_FORMAT_VALUE

    // Significant digits of the floating types.
    static constexpr int float_digits = 9;
    static constexpr int double_digits = 17;
    static constexpr int long_double_digits = 21;

protected:
    format_ostream(const format_ostream&) = delete;
    format_ostream& operator=(const format_ostream&) = delete;
    ~format_ostream() = default;

    std::ostream& stream() const { return _os; }

private:
    std::ostream& decimal();
    std::ostream& general(int digits);

    std::ostream& _os;
};

} // namespace trel
