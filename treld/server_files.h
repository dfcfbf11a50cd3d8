#pragma once
// Finding the settings a run uses, and laying down the files of a new
// server: settings file, databases, log and settings directories.

#include <cstddef>
#include <memory>
#include <string>

#include "treld/command_line.h"
#include "treld/server_settings.h"

namespace trel::treld {

inline constexpr const char* settings_file_name = "trel.config";
// The largest settings file read.
inline constexpr std::size_t settings_file_limit = std::size_t(1) << 20;
inline constexpr const char* home_base_name = ".trel";

// The settings of a run, or an error line (then no settings): settings
// that cannot be used (unusable_setting) are refused here, before anything
// is made or started. A server path that does not exist raises
// filepath::exception_file_path_error.
struct run_settings {
    std::unique_ptr<server_settings> settings;
    std::string error;
};
run_settings resolve_run_settings(const command_line& cl, const std::string& home);

// The settings and settings file a create form names. The base-directory
// form makes that directory (not its parents) and raises std::runtime_error
// when it exists already or its parent does not.
struct create_plan {
    server_settings settings;
    std::string config_file;
};
create_plan plan_create(const command_line& cl, const std::string& home);

// Prints what it creates, refuses (printing why) when the databases
// directory, the server directory or the settings file exists, then makes
// the databases, log and settings directories and writes the settings file.
// False when nothing or not everything could be made.
bool create_server_files(const create_plan& plan);

// The settings with every relative directory made absolute against the
// working directory, so that they keep their meaning once the databases
// directory becomes the working directory.
server_settings with_absolute_directories(server_settings settings);

} // namespace trel::treld
