#include "srl/bin/object_record.h"

#include <cstring>

namespace trel {

srl_bin_priv::object_library_header::object_library_header()
    : _library_id{'L', 'I', 'B'}, _library_version{0}
{
}

srl_bin_priv::object_library_header::object_library_header(int)
    : _library_id{'0', '0', '0'}, _library_version{0}
{
}

bool srl_bin_priv::object_library_header::is_library() const { return std::memcmp(_library_id, "LIB", 3) == 0; }

void srl_bin_priv::object_library_header::kmv_class_init(trel::cls<object_library_header>& c)
{
    c.member(&object_library_header::_library_id, "_library_id");
    c.member(&object_library_header::_library_version, "_library_version");
    c.member(&object_library_header::_object_count, "_object_count");
    c.member(&object_library_header::_total_size, "_total_size");
}

trel::cls<srl_bin_priv::object_library_header> srl_bin_priv::object_library_header::kmv_class{
    "trel::srl_bin_priv::object_library_header"};

srl_bin_priv::object_header_id::object_header_id() : _header_id{'K', 'M', 'V'}, _header_version{0} {}

bool srl_bin_priv::object_header_id::is_object() const { return std::memcmp(_header_id, "KMV", 3) == 0; }

void srl_bin_priv::object_header_id::kmv_class_init(trel::cls<object_header_id>& c)
{
    c.member(&object_header_id::_header_id, "_header_id");
    c.member(&object_header_id::_header_version, "_header_version");
    c.member(&object_header_id::_header_size, "_header_size");
    c.member(&object_header_id::_total_size, "_total_size");
}

trel::cls<srl_bin_priv::object_header_id> srl_bin_priv::object_header_id::kmv_class{
    "trel::srl_bin_priv::object_header_id"};

void srl_bin_priv::object_header::kmv_class_init(trel::cls<object_header>& c)
{
    c.member(&object_header::_ix_referred_objects, "_ix_referred_objects");
    c.member(&object_header::_ix_object, "_ix_object");
    c.member(&object_header::_ix_crc, "_ix_crc");
    c.member(&object_header::_srl_id, "_srl_id");
    c.member(&object_header::_object_id, "_object_id");
    c.member(&object_header::_object_version, "_object_version");
}

trel::cls<srl_bin_priv::object_header> srl_bin_priv::object_header::kmv_class{"trel::srl_bin_priv::object_header"};

void srl_bin_priv::object_referrals::kmv_class_init(trel::cls<object_referrals>& c)
{
    c.member(&object_referrals::_referred_objectids, "_referred_objectids");
}

// The stored class id says "references".
trel::cls<srl_bin_priv::object_referrals> srl_bin_priv::object_referrals::kmv_class{
    "trel::srl_bin_priv::object_references"};

void srl_bin_priv::object_footer::kmv_class_init(trel::cls<object_footer>& c)
{
    c.member(&object_footer::_crc, "_crc");
}

trel::cls<srl_bin_priv::object_footer> srl_bin_priv::object_footer::kmv_class{"trel::srl_bin_priv::object_footer"};

} // namespace trel
