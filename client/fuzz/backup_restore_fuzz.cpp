// Backup files are outside input when they are restored: any bytes, in
// either form, must restore or raise an exception, never crash, hang, leak
// or reserve memory the file cannot fill; a restore commits all its objects
// at once or nothing; and whatever is committed is only objects of classes
// the file's header described.
//
// Input: one byte of restore options (bit 0: the record form; bit 2: do not
// define the classes), then the file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "client/odb.h"
#include "client/tests/backup/memory_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned bits = data[0] & 5u;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

    trel::odb db(clienttest::memory_database::factory(), trel::ClientObjectModel::conflict_default);
    clienttest::memory_database& server = clienttest::memory_database::of(db.objectmodel());
    bool refused = false;
    try {
        db.restore_database(in, trel::odb::restore_options{bits});
    } catch (const std::exception&) {
        refused = true;
    }
    // All or nothing: a refused restore commits nothing, and none commits
    // twice.
    if ((refused && !server.instance_commits.empty()) || server.instance_commits.size() > 1) {
        std::fprintf(stderr, "broken: %zu commits of a restore that %s\n", server.instance_commits.size(),
                     refused ? "was refused" : "went through");
        std::abort();
    }
    for (const auto& [id, cls] : server.class_of)
        if (!server.classes.contains(cls)) {
            std::fprintf(stderr, "broken: object %s committed of the undescribed class %s\n",
                         static_cast<std::string>(id).c_str(), cls.text().c_str());
            std::abort();
        }
    db.free_all();
    return 0;
}
