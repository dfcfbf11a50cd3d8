#pragma once
// What a database's type and field indices use of it: its object store and
// directory (StoreIndexHost), its own registry of serializers alone, its
// catalogue lock, and its own client.

#include "database/ObjectDB.h"
#include "database/StoreIndexHost.h"

namespace trel {

class ObjectDB::IndexHostImpl : public StoreIndexHost {
public:
    // The database's configuration is loaded: its registry is there.
    explicit IndexHostImpl(ObjectDB& db);

    // Only the database's registry: a class is known to the database only
    // through the serializers its clients sent.
    srl_bin_node_class* find_serializer(const srl_id& id) const override;
    std::mutex& catalogue_mutex() override { return _db.catalogue_mutex(); }
    // The object id of the database's type index catalogue: drawn when the
    // database was made, and kept in it.
    std::uint64_t database_identity() const override { return _identity; }
    bool repair(TypeIndex& index, DBSession& session) override;
    // From the database's registry, or built from the class's current
    // description in a registry of its own, so that nothing of it reaches
    // the database's.
    bool with_class_serializer(const cls_id& cls,
                                   const std::function<void(const srl_bin_node_class&)>& use) override;

private:
    // The own client, used under the catalogue lock.
    class client : public IndexClient {
    public:
        explicit client(ObjectDB& db) : _db(db) {}
        obj_id objectid(const obj_ref& object) override;
        void updated(const obj_ref& object) override;
        void commit(const std::vector<obj_ref>& objects) override;
        void forget(const obj_ref& object) override;

    private:
        ObjectDB& _db;
    };

    ObjectDB& _db;
    client _client;
    std::uint64_t _identity;
};

} // namespace trel
