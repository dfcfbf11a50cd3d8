// Replays every kept input of a fuzz target's corpus, and an empty input,
// through the target's own entry point, so that what a fuzzer once found
// stays fixed in ordinary test runs. Each input is named before it runs: a
// crash, a sanitizer's report or a hang leaves the target and the input as
// the last line of the output.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fuzz_replay.h"

namespace {

namespace fs = std::filesystem;

const trel::testkit::FuzzTarget* find_target(std::string_view name)
{
    for (const auto& target : trel::testkit::fuzz_targets())
        if (target.name == name)
            return &target;
    return nullptr;
}

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s TARGET CORPUS-DIR...\ntargets:", program);
    for (const auto& target : trel::testkit::fuzz_targets())
        std::fprintf(stderr, " %.*s", static_cast<int>(target.name.size()), target.name.data());
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage(argv[0]);
    const auto* target = find_target(argv[1]);
    if (target == nullptr) {
        std::fprintf(stderr, "no fuzz target %s in this program\n", argv[1]);
        return usage(argv[0]);
    }
    const std::string name(target->name);
    // The inputs in a fixed order, so that a run can be repeated as it was.
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        const fs::path dir(argv[i]);
        if (!fs::is_directory(dir)) {
            std::fprintf(stderr, "%s: no corpus directory %s\n", name.c_str(), argv[i]);
            return 1;
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& path : inputs) {
        std::printf("%s: %s\n", name.c_str(), path.c_str());
        std::fflush(stdout);
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes;
        if (in.is_open())
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.is_open() || in.bad()) {
            std::fprintf(stderr, "%s: cannot read %s\n", name.c_str(), path.c_str());
            return 1;
        }
        const std::string file = path.filename().string();
        trel::testkit::replaying_input = file;
        target->entry(bytes.data(), bytes.size());
        trel::testkit::replaying_input = {};
    }
    std::printf("%s: the empty input\n", name.c_str());
    std::fflush(stdout);
    target->entry(nullptr, 0);
    std::printf("%s: replayed %zu inputs and the empty one\n", name.c_str(), inputs.size());
    return 0;
}
