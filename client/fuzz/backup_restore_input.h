#pragma once
// One input of the backup-restore fuzz target, restored into a database held
// in memory: what the target checks, and what the test of its kept seeds
// compares with each seed's name.
//
// Input: one byte of restore options (bit 0: the record form; bit 2: do not
// define the classes), then the file.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <sstream>
#include <string>

#include "client/odb.h"
#include "client/tests/backup/memory_database.h"
#include "error/exception_text.h"

namespace backup_restore_input {

struct outcome {
    // Refused, and why.
    bool refused = false;
    std::string failure;
    // The ids of each commit of run-time objects the restore sent.
    std::vector<std::vector<trel::obj_id>> commits;
    // The classes defined, and the classes of the objects committed.
    int defines = 0;
    std::set<trel::cls_id> defined;
    std::set<trel::cls_id> committed;
};

inline outcome restore(const std::uint8_t* data, std::size_t size)
{
    outcome result;
    if (size == 0)
        return result;
    const unsigned bits = data[0] & 5u;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    trel::odb db(clienttest::memory_database::factory(), trel::ClientObjectModel::conflict_default);
    clienttest::memory_database& server = clienttest::memory_database::of(db.objectmodel());
    try {
        db.restore_database(in, trel::odb::restore_options{bits});
    } catch (const std::exception& e) {
        result.refused = true;
        result.failure = trel::exception_text(e);
    }
    result.commits = server.instance_commits;
    result.defines = server.defines;
    for (const auto& [cls, versions] : server.classes)
        result.defined.insert(cls);
    for (const auto& [id, cls] : server.class_of)
        result.committed.insert(cls);
    db.free_all();
    return result;
}

} // namespace backup_restore_input
