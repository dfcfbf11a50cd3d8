#pragma once
// A small object graph that clients commit to a real server and read back,
// shared by the tests of the database server and of the treld program.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/name_types.h"
#include "client/odb.h"
#include "rfx/cls.h"
#include "rfx/obj_ref.h"

namespace cataloguetest {

// A chain of parts, each pointing at the next.
struct chain_part {
    std::string name;
    std::int32_t value = 0;
    chain_part* next = nullptr;

    static void kmv_class_init(trel::cls<chain_part>& c)
    {
        c.member(&chain_part::name, "name");
        c.member(&chain_part::value, "value");
        c.member(&chain_part::next, "next");
    }
    static inline trel::cls<chain_part> kmv_class{"cataloguetest::chain_part"};
};

// A client whose model's objects go with it.
struct odb_freeing {
    void operator()(trel::odb* db) const
    {
        db->free_all();
        delete db;
    }
};
using client = std::unique_ptr<trel::odb, odb_freeing>;

using chain_values = std::vector<std::pair<std::string, std::int32_t>>;

inline const chain_values& sample_chain()
{
    static const chain_values values{{"head", 7}, {"middle", -12}, {"tail \xc3\xa9", 2147483647}};
    return values;
}

// Commits the chain of the values, its head named `name`, in one commit.
// The parts then belong to the odb's model.
inline void commit_chain(trel::odb& db, const std::string& name, const chain_values& values)
{
    chain_part* head = nullptr;
    chain_part** link = &head;
    for (const auto& [text, value] : values) {
        *link = new chain_part{text, value, nullptr};
        link = &(*link)->next;
    }
    db.commit(trel::obj_ref(chain_part::kmv_class, head), trel::object_name(name));
}

// The chain named `name`, read from the server (a chain of at most 100
// parts, so that a damaged loop cannot hold the test).
inline chain_values read_chain(trel::odb& db, const std::string& name)
{
    trel::obj_ref target(&chain_part::kmv_class, nullptr);
    const trel::obj_ref found = db.request(target, trel::object_name(name));
    chain_values out;
    for (auto* p = static_cast<chain_part*>(found.ptr()); p && out.size() < 100; p = p->next)
        out.emplace_back(p->name, p->value);
    return out;
}

} // namespace cataloguetest
