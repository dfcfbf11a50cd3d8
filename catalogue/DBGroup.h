#pragma once
// A group of users, stored in the server's own database and reached through
// the server definition's "groups". A user may use a database when the
// user's groups and the database's groups share one.

#include <string>

#include "catalogue/DBItemBase.h"
#include "catalogue/name_types.h"
#include "rfx/descriptors/cls.h"

namespace trel {

class DBGroup : public DBItemBase {
public:
    static cls<DBGroup> kmv_class; // "trel::DBGroup"
    static void kmv_class_init(cls<DBGroup>& c);

    DBGroup() = default;
    explicit DBGroup(const group_id& id) : _groupid(id) {}
    DBGroup(const group_id& id, const std::string& description) : _groupid(id), _description(description) {}
    ~DBGroup() override;

    group_id id() const { return _groupid; }
    void id(const group_id& id) { _groupid = id; }
    std::string description() const { return _description; }
    void description(const std::string& text) { _description = text; }

private:
    group_id _groupid;
    std::string _description;
};

} // namespace trel
