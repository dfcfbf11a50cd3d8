/*
 * Runs a treld server as a child process and examines it from outside. The constructor creates the
 * server directory once, on a free port; start then runs on that same directory after each stop or
 * kill, so it opens whatever the previous run left on disk. The child handle is the state these
 * methods share: set by start, emptied by stop and kill. error_lines and index_faults read only
 * files and need no running server.
 */
#include "treld/soak/served_treld.h"

#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "catalogue/password.h"
#include "store/tx_record.h"

namespace soak {

namespace fs = std::filesystem;

served_treld::served_treld(std::string program, std::string base)
    : _program(std::move(program)), _base(std::move(base)), _port(treld_test::free_port())
{
    const treld_test::finished made =
        treld_test::run({_program, "create", _base + "/srv", std::to_string(_port), "--set-root-password", "--"},
                        _base, _base, std::string(password) + "\n");
    if (made.status != 0)
        throw std::runtime_error("treld create failed: " + made.output);
}

served_treld::~served_treld()
{
    if (_server)
        stop();
}

void served_treld::start()
{
    _server = std::make_unique<treld_test::child>(
        std::vector<std::string>{_program, "-f", _base + "/srv/trel.config"}, _base, _base);
    // On a timeout the handle stays set, so the output can still be read here and the destructor
    // still stops the child.
    if (!_server->wait_for("Server started from", std::chrono::seconds(120)))
        throw std::runtime_error("treld did not start: " + _server->output());
}

bool served_treld::stop()
{
    if (!_server)
        return true;
    ::kill(_server->pid(), SIGTERM);
    // Waiting before the handle is dropped yields the exit status; a server that ends with
    // anything but 0 makes stop return false.
    const int status = _server->wait_exit(std::chrono::seconds(120));
    _server.reset();
    return status == 0;
}

void served_treld::kill()
{
    if (!_server)
        return;
    ::kill(_server->pid(), SIGKILL);
    _server->wait_exit(std::chrono::seconds(60));
    _server.reset();
}

// Test for -1 before signalling: to ::kill that value means every process the caller may signal.
int served_treld::pid() const { return _server ? _server->pid() : -1; }

process_figures served_treld::figures() const
{
    process_figures f;
    if (!_server)
        return f;
    const std::string proc = "/proc/" + std::to_string(_server->pid());
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "RssAnon:")
            in >> f.rss_anon_kb;
        else if (key == "Threads:")
            in >> f.threads;
    }
    std::error_code ec;
    // The process may exit during the walk, so both opening and stepping report through ec; the
    // descriptors counted so far are kept.
    for (auto it = fs::directory_iterator(proc + "/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        ++f.descriptors;
    return f;
}

std::unique_ptr<trel::odb> served_treld::login(const trel::database_name& db) const
{
    return std::make_unique<trel::odb>("127.0.0.1", _port, db, trel::user_id("root"), trel::password(password));
}

std::vector<std::string> served_treld::error_lines() const
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(_base + "/srv/log", ec)) {
        std::ifstream in(f.path());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("error|", 0) == 0)
                found.push_back(line);
    }
    return found;
}

// Walks each index file record by record. The place of the next record follows from the sizes of
// the current one, so the first fault ends the walk of that file and a file adds at most one
// entry. An empty file has none.
std::vector<std::string> served_treld::index_faults() const
{
    std::vector<std::string> faults;
    constexpr std::uint64_t item = trel::tx_record::item_size;
    for (const auto& f : fs::recursive_directory_iterator(_base + "/srv/databases")) {
        if (f.path().filename() != "index.indx")
            continue;
        const std::string bytes = treld_test::read_file(f.path().string());
        const auto fault = [&](const std::string& what, std::uint64_t at) {
            faults.push_back(fmt::format("{}: {} at {}", f.path().string(), what, at));
        };
        for (std::uint64_t off = 0; off < bytes.size();) {
            if (bytes.size() - off < item) {
                fault("a piece of an item", off);
                break;
            }
            trel::index_item head;
            std::memcpy(&head, bytes.data() + off, item);
            if (bytes.compare(off, item, std::string(item, '\0')) == 0) {
                // Zeros to the end are room written ahead of the records.
                if (bytes.find_first_not_of('\0', off) != std::string::npos)
                    fault("a zero item", off);
                break;
            }
            const std::uint64_t n = head.id;
            // The count comes from disk, so it is bounded before bytes_of turns it into a size,
            // and before anything is allocated or copied by it.
            if (n > trel::tx_record::max_objects || trel::tx_record::bytes_of(n) > bytes.size() - off) {
                fault("a record cut short", off);
                break;
            }
            std::vector<trel::index_item> items(n + 2);
            std::memcpy(items.data(), bytes.data() + off, trel::tx_record::bytes_of(n));
            if (trel::tx_record::check(items.data(), n) == trel::tx_record::verdict::bad_checksum) {
                fault("a record failing its checksum", off);
                break;
            }
            const std::uint64_t copy = trel::tx_record::copy_bytes(items.data(), n);
            // The subtraction cannot wrap, because the record itself was found to fit above. With
            // 100 bytes left and a record of 64, a copy of up to 36 passes.
            if (copy > bytes.size() - off - trel::tx_record::bytes_of(n)) {
                fault("a data copy cut short", off);
                break;
            }
            off += trel::tx_record::bytes_of(n) + copy;
        }
    }
    return faults;
}

} // namespace soak
