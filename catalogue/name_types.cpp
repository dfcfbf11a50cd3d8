#include "catalogue/name_types.h"

namespace trel {

// Descriptors register in the order of their definitions; the server's
// database name is built before its class's descriptor.
cls<user_id> user_id::kmv_class{"trel::user_id"};
cls<group_id> group_id::kmv_class{"trel::group_id"};
const database_name database_name::server{"trel::server"};
cls<database_name> database_name::kmv_class{"trel::database_name"};
cls<object_name> object_name::kmv_class{"trel::object_name"};
cls<queue_id> queue_id::kmv_class{"trel::queue_id"};

// The member names differ from type to type and are stored as they stand.
void user_id::kmv_class_init(cls<user_id>& c) { c.member(&user_id::_text, "username"); }
void group_id::kmv_class_init(cls<group_id>& c) { c.member(&group_id::_text, "groupid"); }
void database_name::kmv_class_init(cls<database_name>& c) { c.member(&database_name::_text, "_name"); }
void object_name::kmv_class_init(cls<object_name>& c) { c.member(&object_name::_text, "objectname"); }
void queue_id::kmv_class_init(cls<queue_id>& c) { c.member(&queue_id::_text, "_queue_id"); }

} // namespace trel
