/*
 * Holds the descriptors, constants and texts behind index_type and index_status. message() picks
 * its words by code and adds format_progress() for the codes of a running job.
 */
#include "src/core/server/types/index_desc.h"

#include <fmt/format.h>

namespace trel {

cls<index_type> index_type::kmv_class{"trel::index_type"};
cls<index_status> index_status::_class{"trel::index_status", &index_status::trel_class_init};

void index_type::kmv_class_init(cls<index_type>& c) { c.member(&index_type::_type, "_type"); }

const index_type index_type::undefined{0};
const index_type index_type::hashmap{1};
const index_type index_type::btree{2};
// Indexed by the kind's value, so the order must follow the constants above.
const char* const index_type::name[3] = {"undefined", "hashmap", "btree"};

// The cast is needed: streaming t itself would pick this operator again and recurse without end.
std::ostream& operator<<(std::ostream& os, const index_type& t) { return os << static_cast<const char*>(t); }

void index_status::trel_class_init(cls<index_status>& c)
{
    c.member(&index_status::_code, "_code");
    c.member(&index_status::_total_process_count, "_total_process_count");
    c.member(&index_status::_progress_done, "_progress_done");
}

std::string index_status::message() const
{
    switch (_code) {
    case uninitialized:
        return "uninitialized";
    case good:
        return "good";
    case failed:
        return "failed";
    case rebuilding_preprocess:
        return "rebuilding preprocess " + format_progress();
    case rebuilding:
        return "rebuilding " + format_progress();
    case updating:
        return "updating " + format_progress();
    // The code is a plain 16-bit number, so values outside code_t, such as 6, can arrive here.
    default:
        return "unknown index status";
    }
}

// The done count is not capped: 7 of 5 would show 140.00%.
std::string index_status::format_progress() const
{
    // Single precision, as the figure has always been computed.
    const float percent =
        _total_process_count == 0 ? 0.0f : 100.0f * float(_progress_done) / float(_total_process_count);
    return fmt::format("({} of {} done {:.2f}%)", _progress_done, _total_process_count, percent);
}

} // namespace trel
