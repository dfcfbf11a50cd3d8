#include "srl/parser_json.h"

namespace trel {

parser_json::exception_parse_error::~exception_parse_error() = default;

exception_expected_key_or_value::exception_expected_key_or_value() : _text("expected key or value") {}
exception_expected_key_or_value::~exception_expected_key_or_value() = default;

} // namespace trel
