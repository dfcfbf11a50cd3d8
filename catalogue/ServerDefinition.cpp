#include "catalogue/ServerDefinition.h"

#include "srl/bin/srl_bin_reg.h"

namespace trel {

// In this order: the two records' descriptors, the shared defaults, then the
// definitions' descriptors.
cls<ServerDefinition::CacheManagement> ServerDefinition::CacheManagement::kmv_class{
    "trel::ServerDefinition::CacheManagement"};
cls<ServerDefinition::QueryConstraints> ServerDefinition::QueryConstraints::kmv_class{
    "trel::ServerDefinition::QueryConstraints"};
ServerDefinition::CacheManagement ServerDefinition::default_server_cache_management;
cls<ServerDefinition> ServerDefinition::kmv_class{"trel::ServerDefinition"};

void ServerDefinition::CacheManagement::kmv_class_init(cls<CacheManagement>& c)
{
    c.member(&CacheManagement::cache_max, "cache_max");
    c.member(&CacheManagement::cache_accept, "cache_accept");
    c.member(&CacheManagement::cache_object_max, "cache_object_max");
    c.member(&CacheManagement::max_cache_time, "max_cache_time");
    c.member(&CacheManagement::index_cache_max_count, "index_cache_max_count");
    c.member(&CacheManagement::index_cache_accept_count, "index_cache_accept_count");
    c.member(&CacheManagement::max_index_cache_time, "max_index_cache_time");
}

// The stored member names carry the class's qualified prefix.
void ServerDefinition::QueryConstraints::kmv_class_init(cls<QueryConstraints>& c)
{
    c.member(&QueryConstraints::max_selectresponse_count,
             "ServerDefinition::QueryConstraints::max_selectresponse_count");
    c.member(&QueryConstraints::max_selectresponse_size, "ServerDefinition::QueryConstraints::max_selectresponse_size");
    c.member(&QueryConstraints::max_requestresponse_count,
             "ServerDefinition::QueryConstraints::max_requestresponse_count");
    c.member(&QueryConstraints::max_requestresponse_size,
             "ServerDefinition::QueryConstraints::max_requestresponse_size");
}

void ServerDefinition::kmv_class_init(cls<ServerDefinition>& c)
{
    c.base<DBItemBase>();
    c.member(&ServerDefinition::description, "description");
    c.member(&ServerDefinition::models, "models");
    c.member(&ServerDefinition::users, "users");
    c.member(&ServerDefinition::groups, "groups");
    c.member(&ServerDefinition::default_cache_management, "default_cache_management");
    c.member(&ServerDefinition::server_cache_management, "server_cache_management");
    c.set_post_internalize(&ServerDefinition::post_read);
}

ServerDefinition::ServerDefinition() = default;

ServerDefinition::ServerDefinition(const CacheManagement& server)
    : server_cache_management(std::make_unique<CacheManagement>(server))
{
}

ServerDefinition::~ServerDefinition()
{
    // Each target goes through its reference's model (or the process-wide
    // list), which forgets it and clears every reference to it before it is
    // destroyed. Definitions first: they point at server_cache_management.
    // A definition read in the same reading as this one adopted the record
    // it points at; when that is one of ours, ours is the only owner.
    for (auto& [name, r] : models)
        if (auto* def = static_cast<DatabaseDefinition*>(r.ptr_n())) {
            def->disown_active(server_cache_management.get());
            def->disown_active(_adopted_default.get());
        }
    for (auto& [name, r] : models)
        r.free();
    for (auto& [name, r] : users)
        r.free();
    for (auto& [name, r] : groups)
        r.free();
}

void ServerDefinition::static_init()
{
    srl_bin_reg& reg = srl_bin_reg::instance();
    reg.get_srl(ServerDefinition::kmv_class);
    reg.get_srl(DatabaseDefinition::kmv_class);
    reg.get_srl(CacheManagement::kmv_class);
    reg.get_srl(QueryConstraints::kmv_class);
}

void ServerDefinition::post_read()
{
    // The server's own record is owned already.
    if (default_cache_management != &default_server_cache_management &&
        default_cache_management != _adopted_default.get() && default_cache_management != server_cache_management.get())
        _adopted_default.reset(default_cache_management);
}

} // namespace trel
