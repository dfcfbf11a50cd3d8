#pragma once
// The base of the requests that deliver stored objects (by id, by name, by
// selection, from a queue) and of the delete requests: the fetch options,
// and on the server the reader side of the object store held from enter to
// exit, so that everything a turn sends comes from one snapshot.

#include "catalogue/fetch_options.h"
#include "protocol/CmdSessionBase.h"
#include "rfx/objects/object_list.h"

namespace trel {

class CmdRequestObjectBase : public CmdSessionBase {
public:
    static cls<CmdRequestObjectBase> kmv_class; // "trel::CmdRequestObjectBase"
    static void kmv_class_init(cls<CmdRequestObjectBase>& c);

    // Ascending object ids, compared as unsigned 64-bit numbers.
    struct sortbyid {
        bool operator()(const obj_info* a, const obj_info* b) const { return a->id < b->id; }
    };

    // Empty session, options 0.
    CmdRequestObjectBase();
    CmdRequestObjectBase(const ref<DBSession>& session, fetch_options options);
    ~CmdRequestObjectBase() override;

    void enter(std::istream& in) override;
    void exit() override;
    session_needs needs() const override;

    fetch_options options() const { return _options; }

private:
    // Reflected.
    fetch_options _options;
};

} // namespace trel
