#pragma once
// The base of every persisted item that carries options: users, groups, the
// server and database definitions, a database's configuration and the type
// and field indices. The items store, merge and report their options;
// apply_options is the hook an item may give a meaning, and none does.

#include "catalogue/option.h"
#include "rfx/descriptors/cls.h"

namespace trel {

class DBItemBase {
public:
    static inline cls<DBItemBase> kmv_class{"trel::DBItemBase"};
    static void kmv_class_init(cls<DBItemBase>& c) { c.member(&DBItemBase::_options, "_options"); }

    DBItemBase() = default;
    DBItemBase(const DBItemBase&) = default;
    DBItemBase& operator=(const DBItemBase&) = default;
    virtual ~DBItemBase();

    // Merges every option of set, in key order, each under the key held in
    // the option. A failure part way keeps the options merged so far.
    virtual void add_options(const option_set& set);
    // Replaces the options by a copy of set, made first, so that a failure
    // leaves them as they were.
    virtual void assign_options(const option_set& set);
    virtual const option_set& options() const { return _options; }
    virtual void apply_options() {}

protected:
    option_set _options;
};

} // namespace trel
