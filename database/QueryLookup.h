#pragma once
// The lookups of query comparisons in one field index, with results that are
// exact although the keys are not always the field's values:
//
// - Text keys hold the first 16 bytes, and sort as texts do but where one
//   text begins another (below). Entries whose key equals the query text's
//   key, or that of a beginning of it, are checked against the whole
//   stored text; the others lie on a side of it known from the key.
// - "trel::uint8" values are kept as signed 8-bit keys, so 128 to 255 sort
//   before 0. They are compared as the unsigned numbers they are: a range of
//   values becomes up to two ranges of keys.
// - Integer fields (bool and wide characters among them) are compared with
//   the query's number as it is, exactly: 2.5 lies between 2 and 3, a
//   decimal text is read digit by digit, and a number beyond the field's
//   range equals none of its values. An 8-bit field ("trel::uint8", char
//   and unsigned char) compares with a number by its byte's value, with a
//   character (query_value) by its byte. Floating fields are compared with
//   the number converted to their own type (a text read as that type). NaN
//   sorts after every number and equals NaN. Object id fields take ids and
//   texts of up to 16 hexadecimal digits.
//
// Texts compare byte by byte, each byte as a signed number, and a text that
// begins another sorts before it: no text sorts below its own beginning,
// nor below the empty text. The text keys sort otherwise where one text
// begins another (a key ends in a NUL): those entries are found apart or
// checked against the stored text. A text that is not a number,
// compared with a numeric field, raises exception_select_incompatible_type
// saying what the field compares with; so does any value the field's kind
// cannot be compared with (a number with a text field, say).
//
// Every lookup starts under the lock of the field index's type index, held
// through the context's lookup_turns: the session then reads at the
// snapshot the index answers for, which is the snapshot the stored values
// are read at (the caller keeps the session reading for the whole lookup).
// Walks over many entries take the lock in steps (lookup_turns), and what
// needs no index (stored values, patterns) runs after the lock was let go.
// Ids are appended to out in no particular order, an object possibly more
// than once.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "index/FIxPattern.h"
#include "index/FIxSetBase.h"
#include "index/IndexLocks.h"

namespace trel {

class DBSession;
class FieldIndex;
class IndexHost;
class SequenceTypePriv;
class TypeIndex;

enum class query_cmp : unsigned char { eq, neq, lt, gt, lte, gte };

// Thrown by lookup_turns::point when the type index changed while its lock
// was let go: what the walk found belongs to an older state, and its
// positions may be gone. The lookup starts again.
struct lookup_changed {};

// The lock of one type index as a lookup holds it: taken at once; a walk
// calls point() for every entry, which checks the session's interrupt every
// few thousand entries and, once the lock was held for hold_time, lets it go
// for a moment so that other sessions' lookups, selects and commits get a
// turn. A walk's positions stay valid across such a turn only when the
// index did not change meanwhile; otherwise point() throws lookup_changed
// (with the lock held again, so that the walk's positions are dropped under
// it). Made with may_yield false it keeps the lock to the end: a lookup
// started again too often does so.
class lookup_turns {
public:
    // How long the lock is held before others get a turn (tests shorten
    // it), and how long a turn lasts: long enough for a thread woken by the
    // unlock to take the lock first.
    static inline std::chrono::microseconds hold_time{2000};
    static constexpr std::chrono::microseconds turn_time{100};
    static constexpr std::uint32_t check_every = 1024;

    lookup_turns(TypeIndex& index, IndexHost& host, DBSession& session, bool may_yield);
    lookup_turns(const lookup_turns&) = delete;
    lookup_turns& operator=(const lookup_turns&) = delete;

    void point()
    {
        if (++_count >= check_every)
            turn();
    }
    // Lets the lock go for good: what follows reads no index.
    void release() { _lock.reset(); }
    bool held() const { return _lock.has_value(); }
    // How often the lock was let go for others.
    std::uint64_t turns_given() const { return _turns; }

private:
    void turn();

    TypeIndex& _index;
    IndexHost& _host;
    DBSession& _session;
    const bool _may_yield;
    std::optional<index_read_lock> _lock;
    std::uint64_t _changes = 0;
    std::uint32_t _count = 0;
    std::uint64_t _turns = 0;
    std::chrono::steady_clock::time_point _since;
};

// A value a comparison reads: a literal or a count. A character (query
// text's quoted one-character literal, a Constant<char>) comes as a text of
// one character marked as such: an 8-bit member compares with its byte,
// every other member with that text.
struct query_value {
    obj_ref ref;
    bool character = false;
};

// Where stored values of candidates come from, and the lock of the lookup.
struct query_lookup_context {
    IndexHost& host;
    DBSession& session;
    const FieldIndex& index;
    lookup_turns& turns;
};


// The objects with an entry e such that (e op value) holds. Releases the
// lock before it reads stored values.
void query_compare(const query_lookup_context& c, const query_value& value, query_cmp op,
                   FIxSetBase::id_output out);
// The objects with a text entry that the pattern matches as a whole; none
// for a field whose values are not narrow text. The keys are collected
// under the lock and matched after it was released, within the request's
// matching budget (FIxPattern.h).
void query_match(const query_lookup_context& c, const fix_pattern& pattern, FIxSetBase::id_output out);
// in: the objects with an entry that is one of the ids of [first, last);
// nothing for a field whose values are not object ids. not_in (in false):
// the objects with an entry that is none of them; every entry's object for
// a field whose values are not object ids.
void query_membership(const query_lookup_context& c, bool in, FIxSetBase::id_iterator first,
                      FIxSetBase::id_iterator last, FIxSetBase::id_output out);
// Per distinct id of [first, last) that some entries hold as their key, the
// objects of those entries, each once per id: an object appears as many
// times as it refers to distinct listed ids. Nothing for a field whose
// values are not object ids.
void query_distinct_in(const query_lookup_context& c, FIxSetBase::id_iterator first, FIxSetBase::id_iterator last,
                       FIxSetBase::id_output out);
// The objects with an entry equal to one of the literal values, each value
// compared as query_compare compares it; a set of characters holds
// characters. Releases the lock before it reads stored values.
void query_in_sequence(const query_lookup_context& c, const SequenceTypePriv& values, FIxSetBase::id_output out);

// The order of texts described above: negative, 0 or positive.
int query_text_compare(const std::string& a, const std::string& b);

} // namespace trel
