// The settings a server starts with come from a file its user edits and
// from its command line: whatever they hold, treld either refuses them in
// words (never a C++ class name) before anything is made or started, or
// takes settings a server can run with: a port from 1 to 65535, a host and
// its three directories named, and its limits and times 0 or more.
//
// Input: one byte that picks the source, then its bytes.
//   even: the settings file given with -f
//   odd: the arguments of the command line, separated by zero bytes

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "treld/command_line.h"
#include "treld/server_files.h"
#include "trel/rfx.h"

namespace treld_settings_fuzz {

using namespace trel::treld;

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

const std::string& file()
{
    static const std::string path = [] {
        std::string made = (std::filesystem::temp_directory_path() / "trel-settings-XXXXXX").string();
        char* dir = made.data();
        if (!::mkdtemp(dir))
            broken("no temporary directory");
        static const std::string kept_dir = dir;
        std::atexit([] {
            ::unlink((kept_dir + "/trel.config").c_str());
            ::rmdir(kept_dir.c_str());
        });
        return std::string(dir) + "/trel.config";
    }();
    return path;
}

bool in_words(const std::string& text)
{
    return text.rfind("ERROR", 0) == 0 && text.find("trel::") == std::string::npos &&
           text.find("std::") == std::string::npos && text.find("exception") == std::string::npos;
}

bool usable_port(int port) { return port >= 1 && port <= 65535; }

void check_file(const std::string& bytes)
{
    {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    command_line cl;
    cl.config_file = file();
    const run_settings got = resolve_run_settings(cl, "/nonexistent-home");
    if (!got.settings) {
        if (!in_words(got.error))
            broken("settings refused without words, or with a class name");
        return;
    }
    const server_settings& s = *got.settings;
    if (!usable_port(s.port) || s.host.empty() || s.server_directory.empty() || s.database_directory.empty() ||
        s.log_directory.empty() || s.max_connections < 0 || s.login_seconds < 0 || s.max_unfetched < 0 ||
        s.debug_delay_start < 0)
        broken("settings a server cannot run with were taken");
}

void check_command_line(const std::string& bytes)
{
    std::vector<std::string> args{"treld"};
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find('\0', start);
        args.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    const command_line cl = parse_command_line(args);
    for (std::string line : cl.messages) {
        // A refusal may quote what was given: only its own words count.
        for (std::size_t i = 1; i < args.size(); ++i)
            if (!args[i].empty())
                for (std::size_t at = line.find(args[i]); at != std::string::npos; at = line.find(args[i], at))
                    line.erase(at, args[i].size());
        if (line.find("trel::") != std::string::npos || line.find("std::") != std::string::npos)
            broken("a command line refused with a class name");
    }
    if (cl.refused)
        return;
    if (cl.port && !usable_port(*cl.port))
        broken("a run's port outside 1 to 65535 was taken");
    if (cl.command == command_word::create && cl.create.port && !usable_port(*cl.create.port))
        broken("a new server's port outside 1 to 65535 was taken");
}

} // namespace treld_settings_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace treld_settings_fuzz;
    static const bool ready = (trel::init(), true);
    (void)ready;
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        check_file(bytes);
    else
        check_command_line(bytes);
    return 0;
}
