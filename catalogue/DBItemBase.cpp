/*
 * Fills the options two ways: merging into the present set, or swapping in a finished copy.
 */
#include "catalogue/DBItemBase.h"

namespace trel {

DBItemBase::~DBItemBase() = default;

void DBItemBase::add_options(const option_set& set)
{
    for (const auto& [key, opt] : set)
        _options.add(opt);
}

void DBItemBase::assign_options(const option_set& set)
{
    option_set copy(set);
    _options.swap(copy);
}

} // namespace trel
