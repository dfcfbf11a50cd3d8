#include "catalogue/DBGroup.h"

#include "rfx/object_list.h"

namespace trel {

cls<DBGroup> DBGroup::kmv_class{"trel::DBGroup"};

void DBGroup::kmv_class_init(cls<DBGroup>& c)
{
    c.base<DBItemBase>();
    c.member(&DBGroup::_groupid, "_groupid");
    c.member(&DBGroup::_description, "_description");
}

DBGroup::~DBGroup()
{
    // A group put into a group set before it had an id got one from the
    // process-wide list; that record must not outlive the group.
    const obj_ref self(kmv_class, this);
    object_list& list = object_list::instance();
    if (list.has_object_info(self))
        list.remove(self);
}

} // namespace trel
