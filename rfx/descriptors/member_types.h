#pragma once
// The compile-time check of a declared member's type (cls<T>::member): a
// type that has no descriptor family would otherwise compile, pass
// trel::init and fail at the first write with "Unknown type ...". Each
// refusal names the type family and what to declare instead; the compiler
// names the member's full type and class in the lines that follow it.
// Containers, arrays and pointers are checked down to their elements.

#include <array>
#include <deque>
#include <forward_list>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace trel::member_types {

template <class T, template <class...> class Template>
inline constexpr bool is_a = false;
template <template <class...> class Template, class... A>
inline constexpr bool is_a<Template<A...>, Template> = true;

template <class T>
inline constexpr bool is_std_array = false;
template <class T, std::size_t N>
inline constexpr bool is_std_array<std::array<T, N>> = true;

template <class T>
inline constexpr bool is_char_type =
    std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

// True, or a compile error saying what is wrong with M.
template <class M>
constexpr bool check()
{
    using T = std::remove_cv_t<M>;
    static_assert(!is_a<T, std::optional>,
                  "a std::optional member cannot be stored: declare a std::unique_ptr<T> (null when absent)");
    static_assert(!is_std_array<T>, "a std::array member cannot be stored: declare a C array T[N] or a std::vector<T>");
    static_assert(!is_a<T, std::deque>, "a std::deque member cannot be stored: declare a std::vector<T> or std::list<T>");
    static_assert(!is_a<T, std::forward_list>,
                  "a std::forward_list member cannot be stored: declare a std::vector<T> or std::list<T>");
    static_assert(!is_a<T, std::shared_ptr> && !is_a<T, std::weak_ptr>,
                  "a std::shared_ptr or std::weak_ptr member cannot be stored: declare a std::unique_ptr<T>, a "
                  "pointer T* to a reflected class, or a trel::ref<T>");
    static_assert(!is_a<T, std::unordered_set> && !is_a<T, std::multiset>,
                  "a std::unordered_set or std::multiset member cannot be stored: declare a std::set<T> or "
                  "std::vector<T>");
    static_assert(!is_a<T, std::multimap> && !is_a<T, std::unordered_multimap>,
                  "a std::multimap member cannot be stored: declare a std::map<K, std::vector<V>>");
    static_assert(!std::is_enum_v<T>,
                  "an enum member cannot be stored: declare its underlying integer type "
                  "(std::underlying_type_t<E>) and convert in the accessors");
    static_assert(!is_char_type<T>,
                  "a char8_t, char16_t or char32_t member cannot be stored: declare char, wchar_t or an integer "
                  "type (std::uint16_t, std::uint32_t)");
    if constexpr (is_a<T, std::basic_string>) {
        static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, std::wstring>,
                      "only std::string and std::wstring members can be stored: declare std::string (UTF-8) or "
                      "std::wstring");
        return true;
    } else if constexpr (std::is_array_v<T>) {
        return check<std::remove_extent_t<T>>();
    } else if constexpr (std::is_pointer_v<T>) {
        static_assert(std::is_class_v<std::remove_pointer_t<T>>,
                      "a pointer member points to a reflected class: declare the value itself, or a "
                      "std::unique_ptr<T> for one that may be absent");
        return true;
    } else if constexpr (is_a<T, std::vector> || is_a<T, std::list> || is_a<T, std::set>) {
        return check<typename T::value_type>();
    } else if constexpr (is_a<T, std::map> || is_a<T, std::unordered_map>) {
        return check<typename T::key_type>() && check<typename T::mapped_type>();
    } else if constexpr (is_a<T, std::unique_ptr>) {
        return check<typename T::element_type>();
    } else {
        return true;
    }
}

} // namespace trel::member_types
