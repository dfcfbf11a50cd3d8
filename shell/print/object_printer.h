#pragma once
// The shell's printer of query results: object ids, objects of described
// classes (through a text format chosen by name) and metadata records, one
// result per line on the command's output. When the shell talks to a
// person it stops after every page and asks whether to go on.
//
// The caller prints the batch the query brought, and while print answers
// true and the client library reports more results, fetches the next
// batch into the same vector and prints it. The printer holds no result
// itself: only the text of the one it is writing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "rfx/objects/obj_id.h"
#include "srl/json/format_ostream.h"

namespace trel {
class odb;
class internalized_instance;
class object_meta_data;
} // namespace trel

namespace orvane_admin {

class argv;
class cmd_query;

class object_printer {
public:
    // A format owned by its holder and destroyed as what it was made
    // (formats have no virtual destructor).
    using formatter = std::unique_ptr<trel::format_ostream, void (*)(trel::format_ostream*)>;

    // Reads the format, the page size and whether to page from the line's
    // options (errors of their values pass through): pages when `out` is
    // the shell's output at a terminal, or when --interactive is given;
    // never when its value is "no". --max_objects is the page size when it
    // pages, else the most selected results printed.
    object_printer(trel::odb& db, cmd_query& query, const argv& args, std::ostream& term_out, std::ostream& out);
    object_printer(const object_printer&) = delete;
    object_printer& operator=(const object_printer&) = delete;

    // A new format writing to `os` (which must outlive it): "list",
    // "simple", "xml", and "json" for "json", any other name or none.
    static formatter get_formatter(std::ostream& os, const std::optional<std::string>& name);

    // Prints one batch; true when the next batch is wanted. An empty batch,
    // "q" or ^C at a question, an interrupt or the shell quitting end the
    // run: false, then and on every later call.
    template <class T>
    bool print(std::istream& term_in, std::ostream& term_out, std::ostream& out, const std::vector<T>& batch);

    // Which results count as selected ones (the page and the question count
    // only those); by default all. With referenced objects fetched along,
    // the batch also holds objects the selected ones refer to.
    void selected_when(std::function<bool(const trel::internalized_instance&)> test) { selected_ = std::move(test); }

    std::uint64_t printed() const { return printed_; }

private:
    void write(trel::obj_id id);
    void write(const trel::internalized_instance& object);
    void write(const trel::object_meta_data& record);
    bool counts(trel::obj_id) const { return true; }
    bool counts(const trel::object_meta_data&) const { return true; }
    bool counts(const trel::internalized_instance& object) const { return !selected_ || selected_(object); }
    bool stop() const;
    void ask();

    trel::odb& db_;
    cmd_query& query_;
    std::ostringstream buffer_;
    formatter formatter_;
    std::uint64_t printed_ = 0;
    std::uint64_t page_count_ = 0;
    std::int32_t page_size_ = 20;
    bool proceed_ = true;
    bool paging_ = false;
    // The most selected results printed (--max_objects without pages).
    std::optional<std::uint64_t> limit_;
    std::function<bool(const trel::internalized_instance&)> selected_;
};

// Writes the metadata line of the record (no line feed): a JSON object of
// its class, id, version, last transaction, deleted flag, times in local
// time and referenced ids. The store keeps no access, change, creation or
// deletion times; a time at the epoch is such a time and is written null.
void write_meta_data(std::ostream& os, const trel::object_meta_data& record);

} // namespace orvane_admin
