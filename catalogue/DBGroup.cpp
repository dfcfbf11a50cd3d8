/*
 * Lists DBGroup's base and its two fields for its class descriptor, and defines the destructor.
 */
#include "catalogue/DBGroup.h"

namespace trel {

cls<DBGroup> DBGroup::kmv_class{"trel::DBGroup"};

void DBGroup::kmv_class_init(cls<DBGroup>& c)
{
    c.base<DBItemBase>();
    c.member(&DBGroup::_groupid, "_groupid");
    c.member(&DBGroup::_description, "_description");
}

DBGroup::~DBGroup() = default;

} // namespace trel
