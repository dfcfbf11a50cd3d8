/*
 * Gives the parser's error hints their text, from the stored path or id.
 */
#include "query/Field.h"

namespace trel {

Field::~Field() = default;

std::string Field::as_string() const { return _field_name.text(); }

TypeName::~TypeName() = default;

std::string TypeName::as_string() const { return _clsid.text(); }

} // namespace trel
