/*
 * Makes a uniquely named directory for each object and deletes its tree on destruction, counts
 * descriptors through /proc, and answers the source path set at build time.
 */
#include "testing/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace trel::testkit {

temp_dir::temp_dir()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/trel-test-XXXXXX";
    // mkdtemp writes the final name over the X's in tmpl, so path_ is set only afterwards.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed for " + tmpl);
    path_ = tmpl;
}

temp_dir::~temp_dir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

int open_descriptor_count()
{
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n - 1;
}

std::string source_dir() { return TREL_SOURCE_DIR; }

} // namespace trel::testkit
