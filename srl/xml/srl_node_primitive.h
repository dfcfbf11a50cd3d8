#pragma once
// Handlers of the values without inner structure: booleans, characters,
// integers, floating-point numbers, time points, strings and wide strings.
// Each writes the value as the text of the enclosing element and reads it
// back from there.
//
// Writing: bool "1"/"0"; integers in decimal; a time point as its
// nanoseconds since the epoch, unsigned; floating types in the general
// notation with 24, 53 or 64 significant digits (so they read back exactly),
// "inf", "-inf", "nan"; char and wchar_t as one UTF-8 character (a char is
// the code point 0 to 255); a string as its bytes; a wide string in UTF-8.
//
// Reading is lenient, as a stream extraction reads: leading blanks are
// skipped, the number ends where the text stops being one, a text that is no
// number gives 0, a number out of range the type's nearest limit, and an
// empty text leaves the value as it was. A string is replaced by the text; a
// wide string gets the text appended.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_reg.h"
#include "srl/xml/srl_node.h"

namespace trel {

namespace xml_text {

// One formatted extraction from the text into value; a text without any
// character but blanks leaves value unchanged.
template <class T>
void extract(const std::string& text, T& value)
{
    std::istringstream is(text);
    is.imbue(std::locale::classic());
    is >> value;
}

template <class T>
std::string decimal(T value)
{
    return std::to_string(value);
}

} // namespace xml_text

// The value tests shared by the handlers of one primitive type T: the value
// is a primitive of T's class id; a stored value must be a primitive too.
template <class T>
class srl_node_primitive_base : public srl_node {
public:
    explicit srl_node_primitive_base(srl_xml_priv& owner) : srl_node(owner), _own(cls_reg::get_cls<T>()) {}

    bool can_externalize(const cls_base& cls) const override
    {
        return cls.is_primitive() && cls.clsid() == _own.clsid();
    }
    bool can_internalize(const cls_id& stored, const cls_base& cls) const override
    {
        return cls.is_primitive() && cls_reg::get_cls(stored).is_primitive() && cls.clsid() == _own.clsid();
    }

    void externalize(std::ostream& os, const cls_base&, const void* value) override
    {
        write_text(os, to_text(*static_cast<const T*>(value)));
    }
    void internalize(std::istream& is, const external_class_desc&, const cls_base&, void* value) override
    {
        from_text(read_text(is), *static_cast<T*>(value));
    }

protected:
    virtual std::string to_text(const T& value) const = 0;
    virtual void from_text(const std::string& text, T& value) const = 0;

private:
    const cls_base& _own;
};

// bool, wchar_t, the integer types and the time point.
template <class T>
class srl_node_primitive final : public srl_node_primitive_base<T> {
public:
    using srl_node_primitive_base<T>::srl_node_primitive_base;

protected:
    std::string to_text(const T& value) const override
    {
        if constexpr (std::is_same_v<T, bool>) {
            return value ? "1" : "0";
        } else if constexpr (std::is_same_v<T, wchar_t>) {
            std::ostringstream os;
            this->_cvt->to_mb(value, os);
            return os.str();
        } else if constexpr (std::is_same_v<T, time_point>) {
            // A time before the epoch is written as its two's complement.
            return xml_text::decimal(static_cast<std::uint64_t>(value.time_since_epoch().count()));
        } else {
            return xml_text::decimal(value);
        }
    }

    void from_text(const std::string& text, T& value) const override
    {
        if constexpr (std::is_same_v<T, wchar_t>) {
            std::istringstream is(text);
            this->_cvt->to_wc(is, value);
        } else if constexpr (std::is_same_v<T, time_point>) {
            auto ticks = static_cast<std::uint64_t>(value.time_since_epoch().count());
            xml_text::extract(text, ticks);
            value = T(typename T::duration(static_cast<typename T::rep>(ticks)));
        } else {
            // bool in numeric form: 0 false, any other number true, no number false.
            xml_text::extract(text, value);
        }
    }
};

// char (and unsigned char, which shares its class id): one UTF-8 character
// of code point 0 to 255.
template <class T>
class srl_node_char final : public srl_node_primitive_base<T> {
    static_assert(sizeof(T) == 1);

public:
    using srl_node_primitive_base<T>::srl_node_primitive_base;

protected:
    std::string to_text(const T& value) const override
    {
        std::ostringstream os;
        this->_cvt->to_mb(static_cast<char>(value), os);
        return os.str();
    }
    void from_text(const std::string& text, T& value) const override
    {
        std::istringstream is(text);
        char c = static_cast<char>(value);
        if (this->_cvt->to_wc(is, c))
            value = static_cast<T>(c);
    }
};

// signed char (and unsigned char) as a decimal number; reading keeps the low
// 8 bits of an int.
template <class T>
class srl_node_chr_as_number final : public srl_node_primitive_base<T> {
    static_assert(sizeof(T) == 1);

public:
    using srl_node_primitive_base<T>::srl_node_primitive_base;

protected:
    std::string to_text(const T& value) const override { return xml_text::decimal(static_cast<int>(value)); }
    void from_text(const std::string& text, T& value) const override
    {
        int number = value;
        xml_text::extract(text, number);
        value = static_cast<T>(static_cast<unsigned char>(number & 0xFF));
    }
};

// float, double, long double.
template <class T>
class srl_node_floating final : public srl_node_primitive_base<T> {
public:
    // Enough significant digits for any value to read back exactly.
    static constexpr int digits = std::is_same_v<T, float> ? 24 : std::is_same_v<T, double> ? 53 : 64;

    using srl_node_primitive_base<T>::srl_node_primitive_base;

protected:
    std::string to_text(const T& value) const override
    {
        // The general notation of printf's %g, without its locale:
        // "inf", "-inf", "nan", "-nan" and "-0" included.
        char buffer[128];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
        return std::string(buffer, r.ptr);
    }
    void from_text(const std::string& text, T& value) const override
    {
        if (!text.empty() && text[0] == 'i') {
            value = text == "inf" ? std::numeric_limits<T>::infinity() : T(0);
            return;
        }
        if (!text.empty() && text[0] == 'n') {
            value = text == "nan" ? std::numeric_limits<T>::quiet_NaN() : T(0);
            return;
        }
        xml_text::extract(text, value);
    }
};

// std::string: the bytes. Also reads a value stored as any primitive: the
// stored text becomes the string.
class srl_node_string final : public srl_node {
public:
    explicit srl_node_string(srl_xml_priv& owner);

    bool can_externalize(const cls_base& cls) const override;
    bool can_internalize(const cls_id& stored, const cls_base& cls) const override;
    void externalize(std::ostream& os, const cls_base& cls, const void* value) override;
    void internalize(std::istream& is, const external_class_desc& stored, const cls_base& cls, void* value) override;

private:
    const cls_base& _own;
};

// std::wstring in UTF-8; reading appends.
class srl_node_wstring final : public srl_node {
public:
    explicit srl_node_wstring(srl_xml_priv& owner);

    bool can_externalize(const cls_base& cls) const override;
    bool can_internalize(const cls_id& stored, const cls_base& cls) const override;
    void externalize(std::ostream& os, const cls_base& cls, const void* value) override;
    void internalize(std::istream& is, const external_class_desc& stored, const cls_base& cls, void* value) override;

private:
    const cls_base& _own;
};

} // namespace trel
