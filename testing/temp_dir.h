#pragma once
// Helpers for tests: a temporary directory removed with everything in it,
// and a count of this process's open descriptors.

#include <string>

namespace trel::testkit {

class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Number of entries in /proc/self/fd (the directory stream's own descriptor excluded).
int open_descriptor_count();

// Directory of the source tree, for data files: fixed when the build is
// configured, so that a test finds its data from any working directory.
std::string source_dir();

} // namespace trel::testkit
