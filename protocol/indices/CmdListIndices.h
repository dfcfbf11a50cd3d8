#pragma once
// Asks for a description of the database's indices whose class id, field name or field type the
// filter matches as a whole.

#include <string>

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdListIndices : public CmdSessionBase {
public:
    static cls<CmdListIndices> kmv_class; // "trel::CmdListIndices"
    static void kmv_class_init(cls<CmdListIndices>& c);

    // Every member empty; the reader fills them.
    CmdListIndices();
    CmdListIndices(const ref<DBSession>& session, const std::string& filter);
    ~CmdListIndices() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const std::string& filter() const;

private:
    // Reflected, in the order in which they travel.
    std::string _filter;
};

} // namespace trel
