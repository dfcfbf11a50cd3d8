#pragma once
// The JSON reader of text backups. For now only its failures; the reader
// itself is added to this class.

#include <exception>

#include "srl/exception_kmv_srl_base.h"

namespace trel {

class parser_json {
public:
    // Text that is not JSON where the reader needs it. No text of its own:
    // what() is the standard one.
    class exception_parse_error : public std::exception {
    public:
        exception_parse_error() = default;
        ~exception_parse_error() override;
    };
};

// A key other than "trel::key" and "trel::value" inside a map entry.
class exception_expected_key_or_value : public exception_kmv_srl_base {
public:
    exception_expected_key_or_value();
    ~exception_expected_key_or_value() override;
    const char* what() const noexcept override { return _text; }

private:
    const char* _text;
};

} // namespace trel
