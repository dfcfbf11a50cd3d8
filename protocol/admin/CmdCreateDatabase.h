#pragma once
// Creates a database with its groups and description. The path is the client's; the database never
// lives there.
//
// The binary body sends the description before the path (their order in the object), the text
// formats list the path first (the member table): both orders are part of the format.

#include <string>
#include <vector>

#include "catalogue/name_types.h"
#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdCreateDatabase : public CmdSessionBase {
public:
    static cls<CmdCreateDatabase> kmv_class; // "trel::CmdCreateDatabase"
    static void kmv_class_init(cls<CmdCreateDatabase>& c);

    CmdCreateDatabase();
    // Description before path, as on the wire.
    CmdCreateDatabase(const ref<DBSession>& session, const database_name& name, const std::vector<group_id>& groups,
                      const std::string& description, const std::string& filepath);
    ~CmdCreateDatabase() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const database_name& database() const;
    const std::vector<group_id>& groups() const;
    const std::string& description() const;
    const std::string& filepath() const;

private:
    // Reflected; declared in the order in which they travel.
    database_name _objectmodelid;
    std::vector<group_id> _groups;
    std::string _description;
    std::string _filepath;
};

} // namespace trel
