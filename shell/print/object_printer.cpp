#include "shell/print/object_printer.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "client/odb.h"
#include "rfx/runtime/internalized_instance.h"
#include "server/types/object_meta_data.h"
#include "shell/argv.h"
#include "shell/commands/query/cmd_query.h"
#include "shell/print/format_field_list.h"
#include "shell/print/format_simple.h"
#include "shell/print/format_xml.h"
#include "shell/print/object_id_text.h"
#include "shell/print/wide_text.h"
#include "shell/shell.h"
#include "srl/json/format_json.h"
#include "srl/json/json_text.h"

namespace orvane_admin {

namespace {

// Final, so deleting it as itself is the whole object.
template <class F>
struct printer_owned final : F {
    using F::F;
};

// JSON as the shell prints it: wide strings as text whatever their values
// (wide_text), as the other text formats have them.
struct shell_json : trel::format_json {
    using trel::format_json::format_json;
    using trel::format_json::value;
    void value(const std::wstring& v) override { value(wide_text(v)); }
};

template <class F>
object_printer::formatter printer_make(std::ostream& os)
{
    return object_printer::formatter(new printer_owned<F>(os),
                                     [](trel::format_ostream* f) { delete static_cast<printer_owned<F>*>(f); });
}

// A time as local time, to the second.
std::string local_time(const trel::time_point& when)
{
    const std::time_t seconds =
        static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count() /
                                 1000000000);
    std::tm parts{};
    if (!::localtime_r(&seconds, &parts))
        throw fmt::format_error("time_t value out of range");
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(text, n);
}

// A time of the record: null for the epoch, which stands for a time the
// store does not keep.
std::string time_value(const trel::time_point& when)
{
    return when == trel::time_point{} ? std::string("null") : '"' + local_time(when) + '"';
}

} // namespace

object_printer::formatter object_printer::get_formatter(std::ostream& os, const std::optional<std::string>& name)
{
    if (name == trel::format_simple::format_name)
        return printer_make<trel::format_simple>(os);
    if (name == trel::format_xml::format_name)
        return printer_make<trel::format_xml>(os);
    if (name == trel::format_field_list::format_name)
        return printer_make<trel::format_field_list>(os);
    return printer_make<shell_json>(os);
}

object_printer::object_printer(trel::odb& db, cmd_query& query, const argv& args, std::ostream& term_out,
                               std::ostream& out)
    : db_(db), query_(query), formatter_(get_formatter(buffer_, query.output_format(args)))
{
    if (query.interactive.defined(args))
        paging_ = query_options::on(query.interactive, args);
    else
        paging_ = &out == &term_out && query.env().state().interactive();
    if (query.max_objects.defined(args)) {
        const std::int32_t given = query.max_objects(args).value_or(page_size_);
        // Without pages, the most objects the output holds.
        if (paging_)
            page_size_ = given;
        else
            limit_ = static_cast<std::uint64_t>(std::max<std::int32_t>(given, 0));
    }
}

bool object_printer::stop() const { return query_.env().interrupted() || query_.env().quitting(); }

template <class T>
bool object_printer::print(std::istream&, std::ostream&, std::ostream& out, const std::vector<T>& batch)
{
    // Ends by what the server sends, never by counting: objects erased by
    // another client while the pages are read leave the server with fewer
    // than it counted, and an empty batch then ends the run.
    if (stop() || !proceed_ || batch.empty())
        return false;
    for (const T& element : batch) {
        if (stop() || !proceed_)
            break;
        if (limit_ && printed_ >= *limit_) {
            proceed_ = false;
            break;
        }
        write(element);
        buffer_ << '\n';
        const std::string text = buffer_.str();
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        buffer_.str(std::string());
        buffer_.clear();
        // Output that cannot be written ends the run: the shell says so,
        // and no more pages are fetched only to be lost.
        if (!out) {
            proceed_ = false;
            break;
        }
        if (!counts(element))
            continue;
        ++printed_;
        ++page_count_;
        // A page size below 1 (only --max_objects can set one) asks after
        // every result, as 0 does.
        if (paging_ && static_cast<std::int64_t>(page_count_) >= page_size_ &&
            (printed_ < db_.last_query_count() || db_.last_query_has_more()))
            ask();
    }
    out.flush();
    if (!out)
        proceed_ = false;
    page_count_ = 0;
    return !stop() && proceed_;
}

void object_printer::ask()
{
    for (;;) {
        const std::uint64_t count = db_.last_query_count();
        const double percent = count ? static_cast<double>(printed_) / static_cast<double>(count) * 100 : 100.0;
        const std::string question = fmt::format(
            "{} of {} selected objects ({:.3}%). Continue (c), stop (q or interrupt), all objects (a) or type "
            "number of objects:",
            printed_, count, percent);
        const answer reply = query_.env().get_answer(question, true, "cqa");
        if (query_.env().quitting() || query_.env().interrupted() || !reply.complete()) {
            proceed_ = false;
            return;
        }
        std::string text(reply.text.view());
        if (text.empty())
            text = "c";
        if (text == "q") {
            proceed_ = false;
            return;
        }
        if (text == "c") {
            proceed_ = true;
            return;
        }
        if (text == "a") {
            // No more questions in this run, however many results remain.
            proceed_ = true;
            paging_ = false;
            return;
        }
        if (text.front() >= '0' && text.front() <= '9') {
            std::int64_t n = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
            (void)end;
            page_size_ = error == std::errc() ? static_cast<std::int32_t>(std::min<std::int64_t>(
                                                    n, std::numeric_limits<std::int32_t>::max()))
                                              : std::numeric_limits<std::int32_t>::max();
            proceed_ = true;
            page_count_ = 0;
            return;
        }
    }
}

void object_printer::write(trel::obj_id id) { buffer_ << static_cast<std::string>(id); }

void object_printer::write(const trel::internalized_instance& object)
{
    object_id_text ids(*formatter_);
    object.output(ids);
}

void object_printer::write(const trel::object_meta_data& record) { write_meta_data(buffer_, record); }

void write_meta_data(std::ostream& os, const trel::object_meta_data& record)
{
    std::string referenced;
    for (const trel::obj_id& id : record._referenced_objects) {
        if (!referenced.empty())
            referenced += ", ";
        // Quoted, in 16 hex digits like every id the shell prints: a
        // reader that takes numbers as doubles would lose digits.
        referenced += '"' + static_cast<std::string>(id) + '"';
    }
    // Each time is converted before anything is written: a time the system
    // cannot convert fails the whole line.
    const std::string line = fmt::format(
        "{{\"class\": \"{}\", \"object_id\": \"{}\", \"object_version\": {}, \"transaction_id\": {}, "
        "\"deleted\": {}, \"atime\": {}, \"mtime\": {}, \"ctime\": {}, \"dtime\": {}, "
        "\"referenced_objects\": [{}]}}",
        trel::json_text::escaped(record._cls_id.text()), static_cast<std::string>(record._id), record._version.value(),
        record._mtxid, record._deleted ? "true" : "false", time_value(record._atime), time_value(record._mtime),
        time_value(record._ctime), time_value(record._dtime), referenced);
    os << line;
}

template bool object_printer::print<trel::obj_id>(std::istream&, std::ostream&, std::ostream&,
                                                  const std::vector<trel::obj_id>&);
template bool object_printer::print<trel::internalized_instance>(std::istream&, std::ostream&, std::ostream&,
                                                                 const std::vector<trel::internalized_instance>&);
template bool object_printer::print<trel::object_meta_data>(std::istream&, std::ostream&, std::ostream&,
                                                            const std::vector<trel::object_meta_data>&);

} // namespace orvane_admin
