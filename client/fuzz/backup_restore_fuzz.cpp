// Backup files are outside input when they are restored: any bytes, in
// either form, must restore or raise an exception, never crash, hang, leak
// or reserve memory the file cannot fill; a restore commits all its objects
// at once or nothing; whatever is committed is only objects of classes the
// file's header described, and a restore told to keep the database's
// classes defines none.
//
// Input: one byte of restore options (bit 0: the record form; bit 2: do not
// define the classes), then the file (backup_restore_input.h).
//
// The seeds are named for what they must do: "<what>.restores" restores,
// "<what>.refused" is refused; the replay checks each. Inputs a fuzzer
// found and kept go by the names it gives them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <string>
#include <string_view>

#include "client/fuzz/backup_restore_input.h"
#include "testing/fuzz_replay.h"
#include "trel/rfx.h"

namespace backup_restore_fuzz {

[[noreturn]] void broken(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "broken: %s%s\n", what, detail.c_str());
    std::abort();
}

// What a kept input's name says it must do: a seed's suffix, or nothing for
// what a fuzzer kept (a hash, or the kind of failure and a hash).
void check_named_outcome(std::string_view name, const backup_restore_input::outcome& got)
{
    if (name.empty())
        return;
    if (name.ends_with(".restores")) {
        if (got.refused)
            broken("a seed that must restore was refused: ", got.failure);
        return;
    }
    if (name.ends_with(".refused")) {
        if (!got.refused)
            broken("a seed that must be refused restored");
        return;
    }
    const std::string_view hash = name.substr(name.find_last_of('-') + 1);
    if (hash.size() != 40 || hash.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        broken("a seed whose name does not end in .restores or .refused: ", std::string(name));
}

} // namespace backup_restore_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace backup_restore_fuzz;
    // The program's classes, among them the backup's header and trailer.
    static const bool ready = (trel::init(), true);
    (void)ready;
    const backup_restore_input::outcome got = backup_restore_input::restore(data, size);
    check_named_outcome(trel::testkit::replaying_input, got);
    // All or nothing: a refused restore commits nothing, and none commits
    // twice.
    if (got.refused && !got.commits.empty())
        broken("a refused restore committed objects");
    if (got.commits.size() > 1)
        broken("a restore committed twice");
    if (size > 0 && (data[0] & 4u)) {
        if (got.defines != 0)
            broken("a restore that keeps the classes defined one");
        return 0;
    }
    // The classes it defined are those of its header, which every object
    // committed must be of.
    for (const trel::cls_id& cls : got.committed)
        if (!got.defined.contains(cls))
            broken("an object committed of a class the backup did not describe");
    return 0;
}
