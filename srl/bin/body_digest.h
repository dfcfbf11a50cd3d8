#pragma once
// The digest of an object record's body (rfx/objects/record_digest.h), the
// same whether the body is taken from a record read or from one written:
// the bytes between the referred ids and the footer, and nothing of the
// header, whose id, version and time change without the members changing.

#include <cstddef>
#include <string_view>

#include "rfx/objects/record_digest.h"

namespace trel {

// The digest of the body bytes.
record_digest digest_of_body(const char* body, std::size_t size);
// The digest of the body of a whole record as a writer laid it out; unknown
// when the bytes are not such a record.
record_digest digest_of_record(std::string_view record);

} // namespace trel
