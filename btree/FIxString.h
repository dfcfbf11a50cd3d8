#pragma once
// The key of a string field: a fixed array of L characters. A shorter string
// is followed by a NUL; a longer one is cut to its first L characters.

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace trel {

template <class S, std::size_t L, class C = typename S::value_type>
class FIxString {
public:
    FIxString() = default;
    explicit FIxString(const S& text) {
        std::size_t n = std::min(text.size(), L);
        std::copy_n(text.data(), n, _chars);
        if (n < L)
            _chars[n] = C();
    }

    // The characters up to the first NUL, at most L of them.
    S str() const { return S(_chars, std::find(_chars, _chars + L, C()) - _chars); }

    const C* data() const { return _chars; }

    // Character by character as signed values; a NUL in the same place in
    // both ends the comparison as equal.
    static int compare(const FIxString& a, const FIxString& b) {
        using signed_char = std::make_signed_t<C>;
        for (std::size_t i = 0; i < L; ++i) {
            auto x = static_cast<signed_char>(a._chars[i]);
            auto y = static_cast<signed_char>(b._chars[i]);
            if (x != y)
                return x < y ? -1 : 1;
            if (x == 0)
                return 0;
        }
        return 0;
    }

    friend bool operator<(const FIxString& a, const FIxString& b) { return compare(a, b) < 0; }
    friend bool operator==(const FIxString& a, const FIxString& b) { return compare(a, b) == 0; }

private:
    C _chars[L]{};
};

} // namespace trel
