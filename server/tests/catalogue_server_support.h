#pragma once
// A small object graph that clients commit to a real server and read back,
// shared by the tests of the database server and of the treld program.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/ServerDefinition.h"
#include "catalogue/name_types.h"
#include "client/odb.h"
#include "rfx/descriptors/cls.h"
#include "rfx/objects/obj_ref.h"

namespace cataloguetest {

// One value of a chain.
struct chain_part {
    std::string name;
    std::int32_t value = 0;

    static void kmv_class_init(trel::cls<chain_part>& c)
    {
        c.member(&chain_part::name, "name");
        c.member(&chain_part::value, "value");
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

// Commits each part of the values, named `name` and its place ("chain.0",
// "chain.1", ...). The objects then belong to the odb's model.
inline void commit_chain(trel::odb& db, const std::string& name, const chain_values& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        db.commit(trel::obj_ref(chain_part::kmv_class, new chain_part{values[i].first, values[i].second}),
                  trel::object_name(name + "." + std::to_string(i)));
}

// The parts named `name`.0, `name`.1, ... read from the server, up to the
// first name that is missing.
inline chain_values read_chain(trel::odb& db, const std::string& name)
{
    chain_values out;
    for (std::size_t i = 0; i < 100; ++i) {
        trel::obj_ref target(&chain_part::kmv_class, nullptr);
        try {
            const trel::obj_ref found = db.request(target, trel::object_name(name + "." + std::to_string(i)));
            const auto* p = static_cast<const chain_part*>(found.ptr());
            if (!p)
                break;
            out.emplace_back(p->name, p->value);
        } catch (const std::exception&) {
            break;
        }
    }
    return out;
}

// Reads the catalogue through root, edits it and commits, as the shell's
// catalogue commands do; false, with nothing done, when it cannot be read.
inline bool edit_catalogue(trel::odb& root,
                           const std::function<void(trel::ServerDefinition&, trel::odb&)>& edit)
{
    trel::obj_ref target(&trel::ServerDefinition::kmv_class, nullptr);
    auto* def = static_cast<trel::ServerDefinition*>(
        root.request(target, trel::ServerDefinition::instance_name).ptr());
    if (!def)
        return false;
    struct freed {
        trel::odb& db;
        trel::obj_ref& target;
        trel::ServerDefinition* def;
        ~freed()
        {
            db.rmobj_r(target, trel::odb::pointer_type::all);
            delete def;
        }
    } release{root, target, def};
    edit(*def, root);
    root.commit_all();
    return true;
}

} // namespace cataloguetest
