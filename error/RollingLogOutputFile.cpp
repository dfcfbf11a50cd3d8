/*
 * Writes log lines to a succession of files, moving to a new one when a line count or an age is
 * exceeded. Both limits are checked only when an entry arrives, so an idle output keeps its file
 * past the deadline. Construction, output() and roll() take the mutex first and then share
 * roll_locked(), which relies on it being held.
 */
#include "error/RollingLogOutputFile.h"

#include <utility>

#include <fmt/format.h>

#include "error/LogEntry.h"
#include "platform/filepath.h"

namespace trel {

cls<RollingLogOutputFile> RollingLogOutputFile::kmv_class{"trel::RollingLogOutputFile"};

namespace {

// How many taken names one new file tries before it gives up.
constexpr unsigned max_names_tried = 10000;

// The local time of t as "%Y%m%d-%H%M%S".
std::string time_text(std::time_t t)
{
    std::tm local{};
    char text[64] = "";
    // If the conversion fails the text stays empty, and names consist of prefix, number and
    // suffix.
    if (localtime_r(&t, &local))
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

} // namespace

RollingLogOutputFile::clocks RollingLogOutputFile::clocks::system()
{
    // Calendar time only names files; the deadline uses the steady clock, so setting the system
    // time does not move it.
    return {[] { return std::time(nullptr); }, [] { return std::chrono::steady_clock::now(); }};
}

RollingLogOutputFile::RollingLogOutputFile() : _clocks(clocks::system()) {}

// A negative limit is stored as -1, which switches that check off.
RollingLogOutputFile::RollingLogOutputFile(const directory& dir, const std::string& prefix, int max_lines, int max_ms,
                                           const std::string& suffix, clocks time)
    : _dir(dir), _prefix(prefix), _max_lines(max_lines < 0 ? -1 : max_lines), _max_ms(max_ms < 0 ? -1 : max_ms),
      _suffix(suffix), _clocks(std::move(time))
{
    const std::lock_guard lock(_mutex);
    roll_locked();
}

RollingLogOutputFile::~RollingLogOutputFile()
{
    const std::lock_guard lock(_mutex);
    _file.close();
}

void RollingLogOutputFile::output(const LogEntry& entry)
{
    const std::string line = entry.to_string() + '\n';
    const std::lock_guard lock(_mutex);
    bool rolled = false;
    if (_max_lines >= 0 && _lines++ > _max_lines) {
        roll_locked();
        rolled = true;
    }
    // A roll made for the line count has just renewed the deadline, so age is not tested again.
    if (!rolled && _max_ms >= 0 && _clocks.elapsed() > _deadline)
        roll_locked();
    _file.write(line);
}

void RollingLogOutputFile::roll()
{
    const std::lock_guard lock(_mutex);
    roll_locked();
}

void RollingLogOutputFile::roll_locked()
{
    _file.close();
    const std::string stamp = time_text(_clocks.calendar());
    // Within one second numbering resumes after the last name used: if ".1" was created, the next
    // roll starts at ".2". A new stamp starts without a number.
    unsigned count = stamp == _last_stamp ? _last_count : 0;
    for (unsigned tried = 0; tried < max_names_tried; ++tried, ++count) {
        std::string name = _prefix + stamp;
        if (count)
            name += fmt::format(".{}", count);
        name += _suffix;
        const log_file::opened result = _file.create(filepath(_dir, name).str());
        if (result == log_file::opened::yes) {
            _last_stamp = stamp;
            _last_count = count + 1;
            break;
        }
        // Only a taken name is worth another number; after a failure the limits below still
        // restart, so the next try waits for the next roll.
        if (result == log_file::opened::failed)
            break;
    }
    _lines = 0;
    if (_max_ms >= 0)
        _deadline = _clocks.elapsed() + std::chrono::milliseconds(_max_ms);
}

} // namespace trel
