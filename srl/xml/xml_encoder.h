#pragma once
// Escaping and entity decoding of XML text over an escape table (char_traits).
//
// Writing: every character of the table is written as '&' and its entity
// name; every other byte, NUL included, as it is.
// Reading: '&' starts an entity whose characters are matched against every
// entity name at once; a completed name gives its character. An entity that
// never completes (an unknown name, a numeric reference, a lone '&') swallows
// every character up to the end of the text.

#include <array>
#include <cstddef>
#include <istream>
#include <ostream>
#include <string_view>

#include "srl/xml/char_traits.h"

namespace trel {

template <class Traits = char_traits<char>>
class xml_encoder {
public:
    static constexpr std::size_t entity_count = []() {
        std::size_t n = 0;
        while (Traits::escape_sequences[n][0] != '\0')
            ++n;
        return n;
    }();

    xml_encoder() { reset(); }

    void escape(std::ostream& os, std::string_view text) const
    {
        for (const char c : text) {
            const char* entity = entity_of(c);
            if (entity) {
                os.put('&');
                for (const char* p = entity; *p; ++p)
                    os.put(*p);
            } else {
                os.put(c);
            }
        }
    }

    // Starts a new text: outside any entity, every matcher at the start of its name.
    void reset()
    {
        _in_entity = false;
        for (std::size_t i = 0; i < entity_count; ++i)
            _matchers[i] = matcher{Traits::escape_sequences[i] + 1, 0, true};
    }

    // Takes the next character of escaped text; true, with the text character
    // in `out`, when it yields one.
    bool decode_char(char c, char& out)
    {
        if (!_in_entity) {
            if (c == '&') {
                _in_entity = true;
                return false;
            }
            out = c;
            return true;
        }
        for (std::size_t i = 0; i < entity_count; ++i) {
            matcher& m = _matchers[i];
            if (!m.matching)
                continue;
            if (m.name[m.pos] != c) {
                m.matching = false;
                continue;
            }
            if (m.name[++m.pos] == '\0') {
                out = Traits::escape_sequences[i][0];
                reset();
                return true;
            }
        }
        return false;
    }

    // Decodes the text of `in` into `out` up to `terminator`, which is left in
    // `in`, or up to the end of the input.
    void decode(std::ostream& out, std::istream& in, char terminator)
    {
        reset();
        for (;;) {
            const auto c = in.get();
            if (c == std::istream::traits_type::eof())
                return;
            const char ch = std::istream::traits_type::to_char_type(c);
            if (ch == terminator) {
                in.unget();
                return;
            }
            char text = 0;
            if (decode_char(ch, text))
                out.put(text);
        }
    }

private:
    struct matcher {
        const char* name;
        std::size_t pos;
        bool matching;
    };

    static const char* entity_of(char c)
    {
        for (std::size_t i = 0; i < entity_count; ++i)
            if (Traits::escape_sequences[i][0] == c)
                return Traits::escape_sequences[i] + 1;
        return nullptr;
    }

    bool _in_entity = false;
    std::array<matcher, entity_count> _matchers{};
};

} // namespace trel
