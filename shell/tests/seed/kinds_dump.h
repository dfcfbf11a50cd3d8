#pragma once
// Every field of the "kinds" objects as text, one line per field, through
// the member names alone: the seeding program prints its own objects with
// it, and a program built on the header that "print class" generates prints
// the objects it reads back, so the two texts compare field by field.
// Numbers print as the values a program reads (an 8-bit member promoted to
// int), floating point with every digit, containers item by item in their
// order (unordered maps sorted), wide text as its code points.

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace kinds_dump {

template <class T>
void put(std::ostream& os, const T& value);

template <class T>
concept range = requires(const T& t)
{
    t.begin();
    t.end();
};

template <class T>
concept pair_like = requires(const T& t)
{
    t.first;
    t.second;
};

inline void put_text(std::ostream& os, const std::string& s) { os << std::quoted(s); }

template <class T>
void put(std::ostream& os, const T& value)
{
    if constexpr (std::is_same_v<T, std::string>) {
        put_text(os, value);
    } else if constexpr (std::is_same_v<T, std::wstring>) {
        os << "L[";
        for (const wchar_t c : value)
            os << ' ' << static_cast<std::uint32_t>(c);
        os << " ]";
    } else if constexpr (std::is_same_v<T, bool>) {
        os << (value ? "true" : "false");
    } else if constexpr (std::is_same_v<T, wchar_t>) {
        os << static_cast<std::uint32_t>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        os << std::setprecision(std::numeric_limits<T>::max_digits10) << value;
    } else if constexpr (std::is_integral_v<T>) {
        os << +value;
    } else if constexpr (std::is_array_v<T>) {
        os << '[';
        for (const auto& item : value) {
            os << ' ';
            put(os, item);
        }
        os << " ]";
    } else if constexpr (pair_like<T>) {
        put(os, value.first);
        os << ": ";
        put(os, value.second);
    } else if constexpr (range<T>) {
        std::vector<std::string> items;
        for (const auto& item : value) {
            std::ostringstream one;
            put(one, item);
            items.push_back(one.str());
        }
        // A hashed container has no order of its own.
        if constexpr (requires { typename T::hasher; })
            std::sort(items.begin(), items.end());
        os << '[';
        for (const std::string& item : items)
            os << ' ' << item;
        os << " ]";
    } else if constexpr (requires { value.time_since_epoch(); }) {
        os << value.time_since_epoch().count();
    } else if constexpr (requires {
                             value.at;
                             value.by;
                         }) {
        os << "{at ";
        put(os, value.at);
        os << ", by ";
        put(os, value.by);
        os << '}';
    } else {
        // An object id.
        os << static_cast<std::string>(value);
    }
}

template <class Left>
std::string left(const Left* l)
{
    if (!l)
        return "null";
    std::ostringstream os;
    os << "Left{name ";
    put(os, l->name);
    os << ", stamps ";
    put(os, l->stamps);
    os << '}';
    return os.str();
}

template <class Every, class Left, class Right>
std::string dump(const Every& e, const Left& lone, const Right& right)
{
    std::ostringstream os;
#define KINDS_FIELD(name) \
    os << #name " ";      \
    put(os, e.name);      \
    os << '\n';
    KINDS_FIELD(b)
    KINDS_FIELD(c)
    KINDS_FIELD(sc)
    KINDS_FIELD(uc)
    KINDS_FIELD(wc)
    KINDS_FIELD(s)
    KINDS_FIELD(us)
    KINDS_FIELD(i)
    KINDS_FIELD(ui)
    KINDS_FIELD(l)
    KINDS_FIELD(ul)
    KINDS_FIELD(ll)
    KINDS_FIELD(ull)
    KINDS_FIELD(f)
    KINDS_FIELD(d)
    KINDS_FIELD(ld)
    KINDS_FIELD(t)
    KINDS_FIELD(str)
    KINDS_FIELD(wstr)
    KINDS_FIELD(v)
    KINDS_FIELD(li)
    KINDS_FIELD(st)
    KINDS_FIELD(m)
    KINDS_FIELD(um)
    KINDS_FIELD(arr)
    KINDS_FIELD(nested)
    KINDS_FIELD(id)
    KINDS_FIELD(embedded)
#undef KINDS_FIELD
    os << "r " << left(e.r.ptr_t()) << '\n';
    os << "p " << left(e.p) << '\n';
    os << "lone " << left(&lone) << '\n';
    os << "right ";
    put(os, right.stamps);
    os << '\n';
    return os.str();
}

} // namespace kinds_dump
