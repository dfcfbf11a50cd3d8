#pragma once
// The class the fault tests store, and the ways of their client to it.

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "client/tests/faults/fault_server.h"
#include "trel/rfx.h"

namespace faulttest {

struct entry {
    entry() = default;
    entry(std::int32_t k, std::int32_t v) : key(k), value(v) {}

    std::int32_t key = 0;
    std::int32_t value = 0;

    static void kmv_class_init(trel::cls<entry>& c)
    {
        c.member(&entry::key, "key");
        c.member(&entry::value, "value");
    }
    static inline trel::cls<entry> kmv_class{"faulttest::entry"};
};

inline trel::obj_ref ref_of(entry* e) { return trel::obj_ref(entry::kmv_class, e); }

inline const std::string entry_class = "faulttest::entry";

// The user under test, logged in through the port given (a proxy's, or the
// server's own).
inline client tester(long port, const std::string& password = fault_server::tester_password)
{
    return client(new trel::odb("127.0.0.1", int(port), trel::database_name(fault_server::database),
                                trel::user_id(fault_server::tester), trel::password(password)));
}

// Commits one entry per key and answers their ids, in key order.
inline std::vector<trel::obj_id> commit_entries(trel::odb& db, const std::vector<std::int32_t>& keys)
{
    std::vector<trel::obj_ref> made;
    made.reserve(keys.size());
    for (const std::int32_t k : keys)
        made.push_back(ref_of(new entry(k, 0)));
    db.commit(made);
    std::vector<trel::obj_id> ids;
    ids.reserve(made.size());
    for (const trel::obj_ref& r : made)
        ids.push_back(db.objectid(r));
    return ids;
}

// The text of a selection of the entries whose key is below the bound.
inline std::string keys_below(std::int32_t bound)
{
    return "select<" + entry_class + ">(lt(key, " + std::to_string(bound) + "))";
}

} // namespace faulttest
