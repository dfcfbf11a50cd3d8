#pragma once
// The lookups of query comparisons in one field index, with results that are
// exact although the keys are not always the field's values:
//
// - Text keys hold the first 16 bytes. Entries whose key differs from the
//   query text's key lie wholly on one side of it; those whose key equals it
//   are checked against the whole stored text.
// - "trel::uint8" values are kept as signed 8-bit keys, so 128 to 255 sort
//   before 0. They are compared as the unsigned numbers they are: a range of
//   values becomes up to two ranges of keys.
// - Integer fields are compared with the query's number as it is: 2.5 lies
//   between 2 and 3, and a number beyond the field's range equals none of
//   its values. Floating fields are compared with the number converted to
//   their own type. NaN sorts after every number and equals NaN.
//
// Texts compare character by character as signed bytes, the shorter one
// continued with NULs, and then by length: the order of the text keys, so
// that a whole text and its key agree. A text that is not a
// number, compared with a numeric field, raises
// exception_select_incompatible_type; so does any value the field's kind
// cannot be compared with (see the table of the conversions in FIxKeyCast.h).
//
// Every lookup runs under an index_read_lock of the field index's type
// index, held by the caller: the session then reads at the snapshot the
// index answers for, which is the snapshot the stored values are read at.
// Ids are appended to out in no particular order, an object possibly more
// than once.

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "index/FIxSetBase.h"

namespace trel {

class DBSession;
class FieldIndex;
class IndexHost;
class SequenceTypePriv;

enum class query_cmp : unsigned char { eq, neq, lt, gt, lte, gte };

// Where stored values of candidates come from.
struct query_lookup_context {
    IndexHost& host;
    DBSession& session;
    const FieldIndex& index;
};

// Texts beyond this length are never matched by a pattern: the regular
// expression engine recurses per character.
inline constexpr std::size_t query_match_text_limit = 4096;

// The objects with an entry e such that (e op value) holds.
void query_compare(const query_lookup_context& c, const obj_ref& value, query_cmp op, FIxSetBase::id_output out);
// The objects with a text entry that the pattern matches as a whole; none
// for a field whose values are not narrow text.
void query_match(const query_lookup_context& c, const std::regex& pattern, FIxSetBase::id_output out);
// Per distinct id of [first, last) that some entries hold as their key, the
// objects of those entries, each once per id: an object appears as many
// times as it refers to distinct listed ids. Nothing for a field whose
// values are not object ids.
void query_distinct_in(const query_lookup_context& c, FIxSetBase::id_iterator first, FIxSetBase::id_iterator last,
                       FIxSetBase::id_output out);
// The objects with an entry equal to one of the literal values, each value
// compared as query_compare compares it (a text on a reference field is read
// as an object id in hexadecimal). All values are converted first.
void query_in_sequence(const query_lookup_context& c, const SequenceTypePriv& values, FIxSetBase::id_output out);

// The order of texts described above: negative, 0 or positive.
int query_text_compare(const std::string& a, const std::string& b);

} // namespace trel
