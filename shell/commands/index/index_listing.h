#pragma once
// The text "list indices" writes for a list of index descriptions: per
// type index whose class id matches the filter in full its line and the
// blocks that the settings ask for, then its field indices; the field
// indices of a class that does not match come without heading or indent.

#include <iosfwd>
#include <regex>

namespace trel {
class indices;
}

namespace orvane_admin {

struct index_listing_settings {
    bool file_path = false;
    bool base_classes = false;
    bool sub_classes = false;
    bool cache = false;
    bool blocks = false;
    bool properties = false;
};

void write_index_listing(std::ostream& out, const trel::indices& list, const std::regex& filter,
                         const index_listing_settings& settings);

} // namespace orvane_admin
