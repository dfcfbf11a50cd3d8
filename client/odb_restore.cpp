// Restore: a backup (odb_backup.cpp) read back into the connected database,
// all or nothing.
//
// A backup file is outside input. Before anything is reserved or defined
// the header is checked: each class description must build a serializer
// whose id is the one the entry names, and the memory reserved for the
// objects is bounded by the bytes the file holds. Then every object is read
// and checked before the database is asked to change anything: the file
// must end where its last object does (a record form cut inside a record, a
// text form without its closing bracket, fewer objects than the header
// counts), every object must be of a class the header describes, have an id
// of its own, and refer only to objects that are in the backup, in the
// database, or named by the backup's trailer as erased in its own database,
// and no name of the backup may name another object in the database. Only
// then are the classes defined and the objects committed, in one
// transaction, and the names set in one request: a refusal or failure
// before the first definition leaves the database as it was.
//
// Three requests change the database (the definitions, the commit, the
// names), and a cut between them (a lost connection, a killed server or
// caller) leaves a state that the same restore run again completes: the
// definitions are made again (defining a class the database has is no
// change), and a database that holds every object of the backup with the
// backup's contents (odb_restore_held.cpp) gets only the missing names.
// While the changes are under way the caller is told so, and the restore is
// no longer interrupted: it ends whole, or says what may be left.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "client/backup_checks.h"
#include "client/backup_text.h"
#include "client/client_errors.h"
#include "client/local_model.h"
#include "client/odb.h"
#include "client/trel_backup.h"
#include "error/exception_text.h"
#include "error/exception_odb_base.h"
#include "error/server_exceptions.h"
#include "rfx/objects/reference_walk.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/layout_extent.h"
#include "rfx/types/type_desc_class.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/serializer_description.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/srl_exceptions.h"
#include "srl/xml/srl_xml.h"
#include "srl/xml/xml_syntax_exceptions.h"

namespace trel {

namespace {
namespace restore_reading {

// The smallest object record: its head and its footer.
constexpr std::uint64_t smallest_record = 92;
// The smallest object of the text form, "{}".
constexpr std::uint64_t smallest_text_object = 2;
// How many objects are read between two looks at the interrupt check.
constexpr std::size_t objects_between_checks = 1024;
// The longest XML header read: the descriptions of many thousand classes.
constexpr std::size_t largest_header = std::size_t(256) << 20;
// The values a class of any backup may have, whatever its size: far more
// than a program declares without a large fixed-size array.
constexpr std::uint64_t values_any_backup_may_hold = std::uint64_t(1) << 16;

std::string hex(const obj_id& id) { return static_cast<std::string>(id); }

void stop_if_asked(const odb::restore_options& options)
{
    if (options.interrupted && options.interrupted())
        throw exception_backup_interrupted("Restore interrupted");
}

// The bytes left between the stream's position and its end, when the stream
// can tell.
std::optional<std::uint64_t> bytes_left(std::istream& in)
{
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1))
        return std::nullopt;
    in.seekg(0, std::ios_base::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || !in)
        return std::nullopt;
    return std::uint64_t(end - here);
}

// Where reading stopped, for a message (" at byte N"), when the stream can
// tell; empty otherwise.
std::string where_stopped(std::istream& in)
{
    in.clear();
    const std::istream::pos_type at = in.tellg();
    return at == std::istream::pos_type(-1) ? std::string() : fmt::format(" at byte {}", std::streamoff(at));
}

// The XML header of the text form, up to and with its closing tag, taken
// from the stream: the XML reader moves back and forth in what it reads,
// which a pipe or a terminal cannot do. Empty when the stream ends first.
std::string xml_header(std::istream& in)
{
    static const std::string closing = "</objectlibrary>";
    std::string text;
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        text += char(c);
        if (text.size() > largest_header)
            throw exception_backup_invalid(fmt::format("Backup header is longer than {} bytes", largest_header));
        if (c == '>' && text.ends_with(closing))
            return text;
    }
    return {};
}

// The objects a frame's read made. The root, and what it holds, go to the
// caller; an object the read made that the root does not hold (a class
// description that names one member index twice, a map key given twice:
// the later one takes the place) would be nobody's, and goes with the read.
class frame_model : public local_model {
public:
    void internalized(const obj_ref& object, const object_meta& meta) override
    {
        local_model::internalized(object, meta);
        _read.push_back(object.get_concrete_ref());
    }
    // Destroys what was read and is neither the root nor reached from it.
    // The frame's classes free what their pointers hold: of the objects
    // left, only those that no other one of them holds are destroyed.
    void drop_unheld(const obj_ref& root)
    {
        const std::set<const void*> kept = reached(root);
        std::map<const void*, obj_ref> left;
        for (const obj_ref& r : _read)
            if (r.ptr() && r.cls() && !kept.contains(r.ptr()))
                left.emplace(r.ptr(), r);
        std::set<const void*> inner;
        for (const auto& [address, r] : left)
            for (const void* held : reached(r))
                if (held != address && left.contains(held))
                    inner.insert(held);
        for (const auto& [address, r] : left)
            if (!inner.contains(address))
                r.cls()->destroy(r.ptr());
        _read.clear();
    }

private:
    static std::set<const void*> reached(const obj_ref& from)
    {
        std::vector<obj_ref> found;
        references_of_type(from, found, walk_pointers | walk_owning | walk_refs);
        std::set<const void*> addresses;
        for (const obj_ref& r : found)
            addresses.insert(r.get_concrete_ref().ptr());
        return addresses;
    }

    std::vector<obj_ref> _read;
};

// One object of the backup's frame (its header or its trailer), read where
// the stream stands: null when the stream held none. Read with a model of
// its own, which keeps what the read made until the root is handed on.
template <class T>
std::unique_ptr<T> read_frame(std::istream& in, bool records, local_model&, const std::string& part)
{
    void* read = nullptr;
    frame_model reading;
    // A text frame is read from a copy of its text: a failure in it is told
    // by its byte in the file, the frame's start and the place in its text.
    const std::istream::pos_type start = records ? std::istream::pos_type(-1) : in.tellg();
    std::istringstream text;
    try {
        if (records) {
            srl_bin reader(reading);
            reader.internalize_graph(in, T::kmv_class, &read);
        } else {
            text.str(xml_header(in));
            if (text.str().empty())
                throw exception_backup_truncated("Backup is cut short inside its " + part + where_stopped(in));
            srl_xml reader(reading);
            reader.internalize_graph(text, T::kmv_class, &read);
        }
    } catch (const exception_restore_refused&) {
        throw;
    } catch (const std::exception& failure) {
        const bool cut = in.eof();
        std::string where = where_stopped(in);
        std::string why = exception_text(failure);
        if (!records && !text.str().empty()) {
            // The last byte the reader took: where it found the fault, or
            // the end of the element it could not use. The element
            // reader's own rows and columns are not the file's.
            if (const auto* syntax = dynamic_cast<const exception_kmv_xmlnode_base*>(&failure))
                why = syntax->text();
            text.clear();
            const std::istream::pos_type stopped = text.tellg();
            const std::uint64_t taken = stopped == std::istream::pos_type(-1) ? text.str().size() : std::uint64_t(stopped);
            const std::uint64_t in_text = taken > 0 ? taken - 1 : 0;
            where = start == std::istream::pos_type(-1)
                        ? fmt::format(" at byte {} of its text", in_text)
                        : fmt::format(" at byte {}", std::uint64_t(std::streamoff(start)) + in_text);
        }
        if (cut)
            throw exception_backup_truncated("Backup is cut short inside its " + part + where);
        throw exception_backup_invalid("Backup " + part + " does not read" + where + ": " + why);
    }
    if (read)
        reading.drop_unheld(obj_ref(T::kmv_class, read));
    return std::unique_ptr<T>(static_cast<T*>(read));
}

std::unique_ptr<trel_backup> read_header(std::istream& in, bool records, local_model& reading)
{
    std::unique_ptr<trel_backup> header = read_frame<trel_backup>(in, records, reading, "header");
    if (!header)
        throw exception_backup_invalid("Backup holds no header");
    return header;
}

// Whether the stream holds anything but white space from where it stands.
bool more_follows(std::istream& in) { return in.peek() != std::char_traits<char>::eof() && !(in >> std::ws).eof(); }

// The trailer after the objects, which begins where the stream stands, and
// the names that may follow it (read_indices reads what may follow them).
trel_backup_end read_end(std::istream& in, bool records, local_model& reading, trel_backup_names& names)
{
    const std::unique_ptr<trel_backup_end> end = read_frame<trel_backup_end>(in, records, reading, "trailer");
    if (!end)
        throw exception_backup_invalid("Backup holds no trailer after its objects" + where_stopped(in));
    if (more_follows(in)) {
        const std::unique_ptr<trel_backup_names> named =
            read_frame<trel_backup_names>(in, records, reading, "object names");
        if (!named)
            throw exception_backup_invalid("Backup holds no object names after its trailer" + where_stopped(in));
        names = std::move(*named);
    }
    return std::move(*end);
}

// Raises exception_backup_invalid unless every entry's description builds a
// serializer with the entry's id. Built in a registry of its own, so that
// nothing of a description that fails reaches the process's. A description
// is sized first: one whose objects would hold more values than the rest of
// the file (size bytes, when known) could fill, every value taking a byte
// at least, is refused before anything is built for it (a few bytes of
// description may name an array of any length).
void check_types(trel_backup& header, std::optional<std::uint64_t> size)
{
    for (type_desc_mapping& entry : header.types) {
        // One of its own per entry: a description replaced below must not
        // be found again by its address.
        srl_bin_reg scratch;
        const std::string which = entry._cls_id.text() + " (" + static_cast<std::string>(entry._srl_id) + ")";
        const type_desc_class* desc = entry._type_desc_set.find_class(entry._cls_id);
        if (!desc)
            throw exception_backup_invalid("Backup describes no class " + which);
        const srl_bin_node_class* built = nullptr;
        try {
            if (size) {
                const std::uint64_t fillable = std::max(values_any_backup_may_hold, *size);
                const layout_extent extent = layout_extent_of(*desc, entry._type_desc_set, fillable);
                if (extent.nodes > fillable)
                    throw exception_backup_invalid(fmt::format(
                        "Backup's description of {} is unusable: its objects would hold more than {} values, more "
                        "than the backup could fill; {}",
                        which, fillable, extent.largest(fillable)));
            }
            built = scratch.get_srl(desc, entry._type_desc_set);
        } catch (const exception_backup_invalid&) {
            throw;
        } catch (const std::exception& e) {
            throw exception_backup_invalid("Backup's description of " + which + " is unusable: " + e.what());
        }
        // Older backups describe an evolved class at the base version: the
        // tree built is hashed at other versions, never built again.
        if (built && built->id() != entry._srl_id) {
            if (const std::optional<cls_version> version = version_giving_id(*built, *desc, entry._srl_id)) {
                entry._type_desc_set.add(at_version(*desc, *version));
                continue;
            }
        }
        if (!built || built->id() != entry._srl_id)
            throw exception_backup_invalid("Backup's description of " + which + " does not give its serializer id");
    }
}

// Raises exception_backup_conflict when a class of the backup is one the
// database defines otherwise: a member of the same name with another type
// in any of their versions. Versions that differ only in members one of
// them lacks are versions of one class (a member added, one removed).
void check_conflicts(const trel_backup& header, const std::vector<std::pair<cls_id, srl_id>>& database)
{
    std::map<cls_id, std::map<std::string, std::set<std::string>>> theirs;
    srl_bin_reg& reg = srl_bin_reg::instance();
    for (const auto& [cls, srl] : database) {
        const type_desc_set* set = reg.get_type_desc_set_for_srl(srl);
        const type_desc_class* desc = set ? set->find_class(cls) : nullptr;
        if (!desc)
            continue;
        for (auto m = desc->mbr_begin(); m != desc->mbr_end(); ++m)
            if (*m)
                theirs[cls][(*m)->name().text()].insert((*m)->type().text());
    }
    for (const type_desc_mapping& entry : header.types) {
        const auto known = theirs.find(entry._cls_id);
        const type_desc_class* desc = entry._type_desc_set.find_class(entry._cls_id);
        if (known == theirs.end() || !desc)
            continue;
        for (auto m = desc->mbr_begin(); m != desc->mbr_end(); ++m) {
            if (!*m)
                continue;
            const auto types = known->second.find((*m)->name().text());
            if (types == known->second.end() || types->second.contains((*m)->type().text()))
                continue;
            throw exception_backup_conflict(fmt::format(
                "Class {} of the backup conflicts with the database's: its member {} is {} in the backup, {} in "
                "the database",
                entry._cls_id.text(), (*m)->name().text(), (*m)->type().text(), *types->second.begin()));
        }
    }
}

// A name as a message shows it: a byte outside printable ASCII as \xNN.
std::string shown(const std::string& name)
{
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f)
            out += fmt::format("\\x{:02x}", byte);
        else
            out += c;
    }
    return out;
}

// This program's own serializer of the class, when it has that id; null
// otherwise. Looked up by native type: loading a database's types files a
// descriptor of its own under the class id.
const srl_bin_node_class* compiled_serializer(const cls_id& cls, const srl_id& srl)
{
    srl_bin_reg& reg = srl_bin_reg::instance();
    const cls_base* compiled = nullptr;
    {
        const auto classes = cls_reg::get_classes_ti();
        for (const auto& [type, descriptor] : classes)
            if (descriptor && descriptor->clsid() == cls && dynamic_cast<const cls_class_base*>(descriptor)) {
                compiled = descriptor;
                break;
            }
    }
    if (!compiled)
        return nullptr;
    try {
        const srl_bin_node_class* own = reg.get_srl(*compiled);
        return own && own->id() == srl ? own : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Raises exception_backup_invalid when the class that the database (by its
// description) or this program (by its compiled class) knows under an
// entry's serializer id names a member otherwise than the entry's
// description. A serializer id covers the layout and the names of single
// values, not the names of containers: a changed byte there would give the
// values to a member the class does not have.
void check_member_names(const trel_backup& header)
{
    srl_bin_reg& reg = srl_bin_reg::instance();
    for (const type_desc_mapping& entry : header.types) {
        const type_desc_class* desc = entry._type_desc_set.find_class(entry._cls_id);
        if (!desc)
            continue;
        // Built apart: nothing of either description stays in the process.
        srl_bin_reg ours_built;
        srl_bin_reg theirs_built;
        const srl_bin_node_class* built = ours_built.get_srl(desc, entry._type_desc_set);
        const srl_bin_node_class* known = nullptr;
        if (const type_desc_set* set = reg.get_type_desc_set_for_srl(entry._srl_id))
            if (const type_desc_class* theirs = set->find_class(entry._cls_id)) {
                const srl_bin_node_class* from_database = theirs_built.get_srl(theirs, *set);
                if (from_database && from_database->id() == entry._srl_id)
                    known = from_database;
            }
        if (!known)
            known = compiled_serializer(entry._cls_id, entry._srl_id);
        if (!built || !known)
            continue;
        const auto [theirs, ours] = first_path_difference(*known, *built);
        if (!theirs && !ours)
            continue;
        const std::string prefix = entry._cls_id.text() + "::";
        const auto member = [&](const srl_bin_node* n) {
            if (!n)
                return std::string("nothing");
            const std::string& path = n->get_fieldname().text();
            return shown(path.starts_with(prefix) ? path.substr(prefix.size()) : path);
        };
        throw exception_backup_invalid(fmt::format(
            "Backup's description of {} ({}) names member {} where the class of that serializer has {}",
            shown(entry._cls_id.text()), static_cast<std::string>(entry._srl_id), member(ours), member(theirs)));
    }
}

// The layouts of the header's classes in the process's registry, one per
// stored version: those the database has, and the header's own descriptions
// for the rest, so that the objects can be read before anything is defined.
void layouts_of(const trel_backup& header, backup_layouts& layouts, std::set<const ext_node_object*>& allowed)
{
    srl_bin_reg& reg = srl_bin_reg::instance();
    for (const type_desc_mapping& entry : header.types) {
        if (!reg.get_ext_node(entry._srl_id)) {
            reg.add_type_desc_set_for_srl(entry._cls_id, entry._srl_id, type_desc_set(entry._type_desc_set));
            const type_desc_set* kept = reg.get_type_desc_set_for_srl(entry._srl_id);
            if (const type_desc_class* desc = kept ? kept->find_class(entry._cls_id) : nullptr)
                reg.get_srl(desc, *kept);
        }
        if (const ext_node_object* layout = reg.get_ext_node(entry._srl_id)) {
            layouts.add(entry._cls_id, layout->type() ? layout->type()->version() : cls_version(), entry._srl_id,
                        layout);
            allowed.insert(layout);
        }
    }
}

void read_records(std::istream& in, local_model& reading, const std::set<const ext_node_object*>& allowed,
                  const odb::restore_options& options, std::vector<internalized_instance>& objects,
                  trel_backup_end& end, trel_backup_names& names)
{
    srl_bin reader(reading);
    while (in.peek() != std::char_traits<char>::eof()) {
        // A record begins "KMV", the trailer's library "LIB".
        if (in.peek() == 'L') {
            end = read_end(in, true, reading, names);
            return;
        }
        if (objects.size() % objects_between_checks == 0)
            stop_if_asked(options);
        objects.emplace_back();
        try {
            reader.internalize_object(in, objects.back());
        } catch (const std::exception& failure) {
            objects.pop_back();
            const bool cut = in.eof();
            const std::string where = where_stopped(in);
            if (cut)
                throw exception_backup_truncated(
                    fmt::format("Backup is cut short{}, inside object {} (after {} complete objects)", where,
                                objects.size() + 1, objects.size()));
            throw exception_backup_invalid(fmt::format("Backup is damaged: object {} does not read{}: {}",
                                                       objects.size() + 1, where, exception_text(failure)));
        }
        if (!allowed.contains(objects.back().node()))
            throw exception_backup_invalid(
                fmt::format("Object {} of the backup ({}) is of a class its header does not describe", objects.size(),
                            hex(objects.back().id())));
    }
}

// Every object has an id of its own; answers the ids.
std::set<obj_id> ids_of(const std::vector<internalized_instance>& objects)
{
    std::set<obj_id> ids;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const obj_id id = objects[i].id();
        if (id == obj_id::null())
            throw exception_backup_invalid(fmt::format("Object {} of the backup has no id", i + 1));
        if (!ids.insert(id).second)
            throw exception_backup_invalid(fmt::format("Object {} appears twice in the backup", hex(id)));
    }
    return ids;
}

// The backup's names the database does not have yet. Raises
// exception_backup_conflict when the database gives one of them to another
// object: restoring it would take the name from that one.
std::map<object_name, obj_id> names_to_set(const trel_backup_names& backup,
                                           const std::map<object_name, obj_id>& database)
{
    std::map<object_name, obj_id> missing;
    for (const auto& [name, id] : backup.names) {
        const auto it = database.find(name);
        if (it == database.end())
            missing.emplace(name, id);
        else if (it->second != id)
            throw exception_backup_conflict(
                fmt::format("The database names another object (id {}) \"{}\", a name the backup gives object {}",
                            hex(it->second), name.text(), hex(id)));
    }
    return missing;
}

// A backup with fewer objects than its header counts lost some: a record
// form cut between two records reads as a shorter backup but for this.
void check_count(const trel_backup& header, const std::vector<internalized_instance>& objects)
{
    std::map<cls_id, std::uint64_t> per_class;
    for (const internalized_instance& o : objects)
        ++per_class[object_class(o)];
    if (counted_classes(header.types).most(per_class) < header.object_count)
        throw exception_backup_truncated(
            fmt::format("Backup holds fewer objects than its header counts ({} read, the header counts {}): it "
                        "was cut short",
                        objects.size(), header.object_count));
}

// How a message of a restore cut short ends.
constexpr const char* run_again = "; the same restore run again completes it";

// Whether the failure is the server's answer: its request was refused and
// changed nothing. Any other failure (a lost connection, an interrupt) may
// have come after the server took the request.
bool answered(const std::exception& failure)
{
    return dynamic_cast<const exception_server_base*>(&failure) ||
           dynamic_cast<const exception_request_refused*>(&failure) ||
           dynamic_cast<const exception_unknown*>(&failure);
}

// Tells the caller, while it lives, that the restore is changing the
// database; told again once over() is called or it ends by a failure.
class changes_under_way {
public:
    explicit changes_under_way(const std::function<void(bool)>& tell) : _tell(tell)
    {
        if (_tell)
            _tell(true);
    }
    ~changes_under_way() { over(); }
    changes_under_way(const changes_under_way&) = delete;
    changes_under_way& operator=(const changes_under_way&) = delete;
    void over() const
    {
        if (_tell && !_over) {
            _over = true;
            try {
                _tell(false);
            } catch (...) {
            }
        }
    }

private:
    const std::function<void(bool)>& _tell;
    mutable bool _over = false;
};

// Refuses a backup of the other form before its header is read, in words:
// the record form begins with a library's "LIB" and a zero byte, the text
// form with its XML header's "<".
void check_form(std::istream& in, bool records)
{
    const int first = in.peek();
    if (records) {
        if (first == '<')
            throw exception_backup_other_form(false, "Backup is in the text form (it begins with an XML header), "
                                                     "not the record form");
        return;
    }
    if (first != 'L')
        return;
    char magic[4] = {};
    in.read(magic, sizeof magic);
    if (in.gcount() == sizeof magic && std::string(magic, sizeof magic) == std::string("LIB\0", 4))
        throw exception_backup_other_form(true, "Backup is in the record form (it begins as an object library), "
                                                "not the text form");
    throw exception_backup_invalid("Backup header does not read at byte 0: it begins with neither an XML header "
                                   "nor an object library");
}

// The list of the source's field indices that may follow the names; then
// the end of the backup.
trel_backup_indices read_indices(std::istream& in, bool records, local_model& reading)
{
    trel_backup_indices listed;
    if (!more_follows(in))
        return listed;
    const std::unique_ptr<trel_backup_indices> read =
        read_frame<trel_backup_indices>(in, records, reading, "list of field indices");
    if (!read)
        throw exception_backup_invalid("Backup holds no list of field indices after its names" + where_stopped(in));
    listed = std::move(*read);
    if (more_follows(in))
        throw exception_backup_invalid("Backup holds bytes after its list of field indices" + where_stopped(in));
    return listed;
}

} // namespace restore_reading
} // namespace

std::set<obj_id> odb::stored_of(const std::vector<obj_id>& ids)
{
    if (ids.empty())
        return {};
    const std::vector<obj_id> stored = _model->client_if().stored_objects(ids);
    return std::set<obj_id>(stored.begin(), stored.end());
}

odb::restore_report odb::restore_database(std::istream& in, restore_options options)
{
    using namespace restore_reading;
    srl_bin_reg& reg = srl_bin_reg::instance();
    reg.get_srl(trel_backup::kmv_class);
    reg.get_srl(trel_backup_end::kmv_class);
    reg.get_srl(trel_backup_names::kmv_class);
    reg.get_srl(trel_backup_indices::kmv_class);
    const std::optional<std::uint64_t> size = bytes_left(in);

    // The header, and later the objects, are read apart from the cache: no
    // id in the file can reach a cached object, and an unknown serializer
    // is not asked of the server.
    local_model reading;
    check_form(in, options.records());
    const std::unique_ptr<trel_backup> header = read_header(in, options.records(), reading);
    check_types(*header, size);
    stop_if_asked(options);

    check_conflicts(*header, load_types_p());
    check_member_names(*header);
    backup_layouts layouts;
    std::set<const ext_node_object*> allowed;
    layouts_of(*header, layouts, allowed);

    // Reserved by the header's count, but never for more objects than the
    // rest of the file can hold.
    std::vector<internalized_instance> objects;
    const std::uint64_t smallest = options.records() ? smallest_record : smallest_text_object;
    const std::uint64_t room = size.value_or(1024 * smallest) / smallest;
    objects.reserve(std::size_t(std::min(header->object_count, room)));
    trel_backup_end end;
    trel_backup_names names;
    if (options.records()) {
        read_records(in, reading, allowed, options, objects, end, names);
    } else {
        read_text_objects(in, layouts, [&] { stop_if_asked(options); }, objects);
        if (!(in >> std::ws).eof())
            end = read_end(in, false, reading, names);
    }
    const trel_backup_indices listed = read_indices(in, options.records(), reading);
    const std::set<obj_id> dangling(end.dangling.begin(), end.dangling.end());

    const std::set<obj_id> ids = ids_of(objects);
    check_count(*header, objects);
    // Objects referred to from outside the backup must be in the database,
    // unless the backup says the reference dangled in its own database.
    std::map<obj_id, const internalized_instance*> outside;
    for (const internalized_instance& o : objects)
        for (const obj_id& r : referred_ids(o))
            if (!ids.contains(r) && !dangling.contains(r))
                outside.try_emplace(r, &o);
    if (!outside.empty()) {
        std::vector<obj_id> asked;
        for (const auto& [id, by] : outside)
            asked.push_back(id);
        const std::set<obj_id> stored = stored_of(asked);
        for (const auto& [id, by] : outside)
            if (!stored.contains(id))
                throw exception_backup_unresolved(
                    fmt::format("Object {} ({}) refers to object {}, which is neither in the backup nor in the "
                                "database",
                                hex(by->id()), object_class(*by).text(), hex(id)));
    }
    const std::map<object_name, obj_id> new_names =
        names.names.empty() ? std::map<object_name, obj_id>() : names_to_set(names, _model->client_if().object_names());
    // An earlier restore of this backup, cut short after its commit, left
    // the objects: they are completed, not committed again. A database that
    // holds some of them, or holds them changed, is refused here, before
    // anything changes.
    bool held = holds_restored(objects, ids);
    stop_if_asked(options);

    restore_report report;
    for (const trel_backup_index& index : listed.indices)
        report.source_indices.push_back({cls_id(index.type), field_name(index.field), index.kind});
    // From here on the database changes: an interrupt no longer stops the
    // restore (stopping between the classes and the objects would leave
    // half of it), and a failure says what was changed and what is left.
    const changes_under_way changing(options.changing);
    const std::size_t classes = options.define_classes() ? header->types.size() : 0;
    std::size_t defined = 0;
    for (std::size_t i = 0; i < classes; ++i) {
        const type_desc_mapping& entry = header->types[i];
        try {
            define(*entry._type_desc_set.find_class(entry._cls_id), entry._type_desc_set);
        } catch (const std::exception& failure) {
            if (defined == 0 && answered(failure))
                throw;
            throw exception_restore_incomplete(fmt::format(
                "Defining class {} failed ({}) after {} of the backup's {} classes were defined{}; no object was "
                "restored{}",
                entry._cls_id.text(), exception_text(failure), defined, classes,
                answered(failure) ? "" : fmt::format(" (class {} may be too)", entry._cls_id.text()),
                run_again));
        }
        ++defined;
    }
    report.classes_defined = defined;
    const auto with_classes = [&] {
        return defined > 0 ? fmt::format("the backup's {} classes were defined", defined) : std::string();
    };
    if (!objects.empty() && !held) {
        try {
            commit(objects);
        } catch (const exception_concurrent_update& failure) {
            // The usual reason: the database holds objects of this backup (an
            // earlier restore of it, or one still being committed), or held
            // them and erased them: an erased object's id is not given again.
            try {
                held = holds_restored(objects, ids);
            } catch (const exception_backup_objects_exist& found) {
                if (defined == 0)
                    throw;
                throw exception_restore_incomplete(
                    fmt::format("{}; {}, no object was restored", found.what(), with_classes()));
            }
            if (!held) {
                if (defined == 0)
                    throw;
                throw exception_restore_incomplete(
                    fmt::format("The commit of the backup's {} objects was refused ({}); {}, no object was restored",
                                objects.size(), exception_text(failure), with_classes()));
            }
        } catch (const std::exception& failure) {
            if (answered(failure)) {
                // Refused: the commit is one transaction, and none of it
                // took effect. Another restore of this backup may have
                // stored it meanwhile (it won the race for its ids): then
                // this one completes that one, as a restore run again would.
                bool stored_by_another = false;
                try {
                    stored_by_another = holds_restored(objects, ids);
                } catch (const std::exception&) {
                }
                if (!stored_by_another) {
                    if (defined == 0)
                        throw;
                    throw exception_restore_incomplete(fmt::format(
                        "The commit of the backup's {} objects failed ({}); {}, no object was restored{}",
                        objects.size(), exception_text(failure), with_classes(), run_again));
                }
                held = true;
            } else {
                // The answer was lost: the server commits the objects whole
                // or not at all, and may be doing so still. Committed shows
                // in any one of them; not committed yet tells nothing.
                bool committed = false;
                try {
                    committed = !stored_of({objects.front().id()}).empty();
                } catch (const std::exception&) {
                }
                if (!committed)
                    throw exception_restore_incomplete(fmt::format(
                        "The commit of the backup's {} objects got no answer ({}): the database holds all of them "
                        "or none (the server may still be storing them){}{}{}",
                        objects.size(), exception_text(failure), defined > 0 ? "; " + with_classes() : "",
                        new_names.empty() ? "" : fmt::format("; its {} object names were not set", new_names.size()),
                        run_again));
                // Committed: only its answer was lost.
            }
        }
        if (!held)
            report.committed = objects.size();
    }
    if (held)
        report.held = objects.size();
    // Right after the objects: the names were checked with the rest.
    if (!new_names.empty()) {
        try {
            _model->client_if().name_objects(new_names);
        } catch (const std::exception& failure) {
            throw exception_restore_incomplete(fmt::format(
                "The backup's {} objects were restored{}, but setting its {} object names failed ({}); {}{}",
                objects.size(), defined > 0 ? fmt::format(" and {} classes defined", defined) : "",
                new_names.size(), exception_text(failure),
                answered(failure) ? "they were not set" : "they may not be set", run_again));
        }
        report.names_set = new_names.size();
    }
    changing.over();
    // The classes of the database as they are now, as after any load of its
    // types; the objects read go first, as loading replaces their layouts.
    // The restore is done: a failure to read the classes again leaves the
    // last ones loaded, and is no failure of the restore.
    objects.clear();
    try {
        load_types_p();
    } catch (const std::exception&) {
    }
    return report;
}

} // namespace trel
