#pragma once
// A user database with stored items, and a turn driver whose session is
// logged in as a member of the database's own group and connected to it:
// index requests run against real type and field indices.

#include <memory>
#include <string>
#include <vector>

#include "catalogue/DBGroup.h"
#include "catalogue/DBUser.h"
#include "catalogue/option.h"
#include "database/CommandObjectModel.h"
#include "index/FieldIndex.h"
#include "database/ObjectDB.h"
#include "index/TypeIndex.h"
#include "database/tests/object_db_test_support.h"
#include "server/tests/turn_driver.h"

namespace idxtest {

inline const trel::cls_id item_cls("odbtest::item");

class indexed_shop {
public:
    // `members` makes the session's user a member of the database's group;
    // `logged_in` false leaves the session connected but not logged in.
    explicit indexed_shop(bool logged_in = true) : db(&shop.open()), writer(std::make_unique<odbtest::client>(*db))
    {
        shop.def->add_group(&staff);
        clerk.add_group(trel::ref<trel::DBGroup>(&staff));
        std::vector<odbtest::item*> objects;
        for (int i = 0; i < 5; ++i)
            objects.push_back(new odbtest::item(i, "t" + std::to_string(i)));
        writer->remote_commit(objects);
        connect(logged_in);
    }
    ~indexed_shop()
    {
        driver.reset();
        writer.reset();
    }

    // Closes the database and opens it again, as a restart does.
    void reopen()
    {
        driver.reset();
        writer.reset();
        shop.close();
        db = &shop.open();
        writer = std::make_unique<odbtest::client>(*db);
        connect(true);
    }

    trel::TypeIndex& items() const { return *db->type_index(item_cls); }
    // The field index that names the field, or null.
    trel::FieldIndex* field(const std::string& name) const
    {
        std::shared_lock l(items().lock());
        return items().field_index(trel::field_name(name));
    }
    // The text of the index's option, "" when it has none.
    static std::string option_text(const trel::DBItemBase& index, const std::string& key)
    {
        const trel::option* o = index.options().find(key);
        return o && o->value() ? o->value()->str() : "";
    }

    odbtest::user_db shop;
    trel::ObjectDB* db;
    std::unique_ptr<odbtest::client> writer;
    trel::DBGroup staff{trel::group_id("staff")};
    trel::DBUser clerk{trel::user_id("clerk"), trel::password("pw")};
    trel::CommandObjectModel model;
    std::unique_ptr<servertest::turn_driver> driver;

private:
    void connect(bool logged_in)
    {
        driver = std::make_unique<servertest::turn_driver>(servertest::fixture_state::connected);
        driver->session.local_connect(nullptr, db, logged_in ? &clerk : nullptr, &model);
    }
};

} // namespace idxtest
