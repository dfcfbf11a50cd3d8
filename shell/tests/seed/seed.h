#pragma once
// Runs trel_seed against a test program's live_server as root: the test
// program defines TREL_SEED as the program's path (and depends on its
// target). What a seeded database holds is described at the top of
// seed_main.cpp; the classes are those of seed_classes.h.
//
//     const seed_result seeded = seed_database(shared_server(), "people");
//     ASSERT_EQ(seeded.status, 0) << seeded.output;

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/tests/live_server.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace shell_server_test {

using seed_result = treld_test::finished;

// Runs the seeding program on `database` with its last argument; the
// status and the output (standard output and error) of the run.
inline seed_result seed_run(const live_server& server, const std::string& database, const std::string& what)
{
    // The password reaches the program in a file only its owner reads.
    const trel::testkit::temp_dir dir;
    const std::string password_file = dir / "root.password";
    const std::string line = server.root_password() + "\n";
    const int fd = ::open(password_file.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0)
        ::close(fd);
    if (!written)
        return {-1, "cannot write the password file " + password_file};
    return treld_test::run({TREL_SEED, "127.0.0.1", std::to_string(server.port()), "root", password_file, database, what},
                           dir.path(), dir.path());
}

// Seeds `database` (created when missing) with `points` Point objects.
inline seed_result seed_database(const live_server& server, const std::string& database, std::uint64_t points = 25)
{
    return seed_run(server, database, std::to_string(points));
}

// Seeds `database` (created when missing) with the notes of text_samples.h.
inline seed_result seed_texts(const live_server& server, const std::string& database)
{
    return seed_run(server, database, "texts");
}

// Seeds `database` (created when missing) with the classes of the namespace
// shapes in seed_classes.h.
inline seed_result seed_shapes(const live_server& server, const std::string& database)
{
    return seed_run(server, database, "shapes");
}

} // namespace shell_server_test
