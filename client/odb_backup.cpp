// Backup and restore: a header with the descriptions of every class version
// of the database, then every object once; in the record form all in the
// binary object format, in the text form the header as XML, a newline and a
// JSON array of the objects.
//
// A backup file is outside input when it is restored. Before anything is
// reserved or defined the header is checked: each class description must
// build a serializer whose id is the one the entry names, and the memory
// reserved for the objects is bounded by the bytes the file holds. Objects of
// classes the header does not describe are refused. A file cut inside an
// object restores the complete objects before the cut and then reports it.

#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "client/client_errors.h"
#include "client/local_model.h"
#include "client/odb.h"
#include "client/trel_backup.h"
#include "platform/directory.h"
#include "platform/filepath.h"
#include "platform/unbuffered_file.h"
#include "query/SelectAll.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/type_desc_class.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/json/format_json.h"
#include "srl/parser_json.h"
#include "srl/srl_exceptions.h"
#include "srl/xml/srl_xml.h"

namespace trel {

namespace {

// Fetch option bit 30: every object the selected objects refer to comes
// along in the batch; batch size 0: the database's default.
const fetch_options with_referenced_objects{0x40000000};

// The smallest object record: its head and its footer.
constexpr std::uint64_t smallest_record = 92;
// The smallest object of the text form, "{}".
constexpr std::uint64_t smallest_text_object = 2;

// Writes the objects of the batches, each object once however often it
// arrives.
class object_writer {
public:
    object_writer(std::ostream& out, bool records) : _out(out), _records(records), _bin(_model) {}
    void write(const std::vector<internalized_instance>& batch)
    {
        for (const internalized_instance& i : batch) {
            if (!_written.insert(i.id()).second)
                continue;
            if (_records) {
                _bin.externalize_object(_out, i);
            } else {
                if (_written.size() > 1)
                    _out << ",\n";
                format_json json(_out);
                i.output(json);
            }
        }
    }

private:
    std::ostream& _out;
    bool _records;
    local_model _model;
    srl_bin _bin;
    std::set<obj_id> _written;
};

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

// The layouts a text backup's objects may name: those of the header's
// classes.
class described_layouts : public parser_json::layouts {
public:
    explicit described_layouts(const std::map<cls_id, const ext_node_object*>& layouts) : _layouts(layouts) {}
    const ext_node_object* get_ext_node(const cls_id& id) override
    {
        const auto it = _layouts.find(id);
        return it == _layouts.end() ? nullptr : it->second;
    }

private:
    const std::map<cls_id, const ext_node_object*>& _layouts;
};

// Raises exception_backup_invalid unless every entry's description builds a
// serializer with the entry's id. Built in a registry of its own, so that
// nothing of a description that fails reaches the process's.
void check_types(const trel_backup& header)
{
    srl_bin_reg scratch;
    for (const type_desc_mapping& entry : header.types) {
        const std::string which = entry._cls_id.text() + " (" + static_cast<std::string>(entry._srl_id) + ")";
        const type_desc_class* desc = entry._type_desc_set.find_class(entry._cls_id);
        if (!desc)
            throw exception_backup_invalid("Backup describes no class " + which);
        const srl_bin_node_class* built = nullptr;
        try {
            built = scratch.get_srl(desc, entry._type_desc_set);
        } catch (const std::exception& e) {
            throw exception_backup_invalid("Backup's description of " + which + " is unusable: " + e.what());
        }
        if (!built || built->id() != entry._srl_id)
            throw exception_backup_invalid("Backup's description of " + which + " does not give its serializer id");
    }
}

} // namespace

void odb::backup_database(std::ostream& out, backup_options options)
{
    backup_database(out, options, std::time(nullptr));
}

void odb::backup_database(std::ostream& out, backup_options options, std::time_t now)
{
    trel_backup header;
    header.stamp(now);
    const std::vector<std::pair<cls_id, srl_id>> loaded = load_types_p();
    header.database_name = database_name().text();
    srl_bin_reg& reg = srl_bin_reg::instance();
    std::set<cls_id> counted;
    for (const auto& [cls, srl] : loaded) {
        const type_desc_set* set = reg.get_type_desc_set_for_srl(srl);
        if (!set)
            continue;
        header.types.emplace_back(cls, srl, type_desc_set(*set));
        if (counted.insert(cls).second)
            header.object_count += count(cls.text());
    }

    // The header is no object of the database: it stays out of the cache.
    {
        local_model model;
        if (options.records()) {
            srl_bin writer(model);
            writer.externalize_graph(out, trel_backup::kmv_class, &header);
        } else {
            srl_xml writer(model);
            writer.externalize_graph(out, trel_backup::kmv_class, &header);
            out << "\n[\n";
        }
    }

    object_writer objects(out, options.records());
    std::vector<internalized_instance> batch;
    const obj_ref target(&cls_reg::get_cls_base<std::vector<internalized_instance>>(), &batch);
    for (const type_desc_mapping& entry : header.types) {
        // A class that appears under several serializer ids is selected for
        // each; what was written already is not written again.
        batch.clear();
        select(target, new SelectAll(entry._cls_id, SelectAll::no_limit, 0), with_referenced_objects);
        objects.write(batch);
        while (last_query_has_more()) {
            batch.clear();
            if (fetch(target, with_referenced_objects) == 0)
                break;
            objects.write(batch);
        }
    }
    if (!options.records())
        out << "\n]\n";
    out.flush();
}

void odb::backup_database(const std::string& path, backup_options options)
{
    const std::string temp = path + ".tmp";
    const auto fail = [&](const std::string& why) {
        std::remove(temp.c_str());
        throw exception_backup_write_failed("Cannot write backup '" + path + "': " + why);
    };
    // A leftover, or a link planted there, is not written through.
    std::remove(temp.c_str());
    {
        std::ofstream file(temp, std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
        if (!file.is_open())
            fail("cannot create " + temp);
        try {
            backup_database(file, options);
        } catch (...) {
            file.close();
            std::remove(temp.c_str());
            throw;
        }
        file.close();
        if (file.fail())
            fail("writing " + temp + " failed");
    }
    try {
        unbuffered_file(filepath(temp)).sync();
    } catch (const std::exception& e) {
        fail(e.what());
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        fail("cannot rename " + temp);
    // The new name is durable once the directory is.
    const filepath parent = filepath(path).parent();
    try {
        directory(parent.empty() ? filepath(".") : parent).sync();
    } catch (const std::exception& e) {
        throw exception_backup_write_failed("Backup '" + path + "' written, its directory not forced: " + e.what());
    }
}

void odb::restore_database(std::istream& in, restore_options options)
{
    srl_bin_reg& reg = srl_bin_reg::instance();
    reg.get_srl(trel_backup::kmv_class);

    // The header, and later the objects, are read apart from the cache: no
    // id in the file can reach a cached object, and an unknown serializer
    // is not asked of the server.
    local_model reading;
    std::unique_ptr<trel_backup> header;
    {
        void* read = nullptr;
        if (options.records()) {
            srl_bin reader(reading);
            reader.internalize_graph(in, trel_backup::kmv_class, &read);
        } else {
            srl_xml reader(reading);
            reader.internalize_graph(in, trel_backup::kmv_class, &read);
        }
        header.reset(static_cast<trel_backup*>(read));
    }
    check_types(*header);

    if (options.define_classes())
        for (const type_desc_mapping& entry : header->types)
            define(*entry._type_desc_set.find_class(entry._cls_id), entry._type_desc_set);
    load_types_p();

    // Only the header's classes may be restored.
    std::map<cls_id, const ext_node_object*> layouts;
    std::set<const ext_node_object*> allowed;
    for (const type_desc_mapping& entry : header->types)
        if (const ext_node_object* layout = reg.get_ext_node(entry._srl_id)) {
            layouts.emplace(entry._cls_id, layout);
            allowed.insert(layout);
        }

    // Reserved by the header's count, but never for more objects than the
    // rest of the file can hold.
    std::vector<internalized_instance> objects;
    const std::uint64_t smallest = options.records() ? smallest_record : smallest_text_object;
    const std::uint64_t room = bytes_left(in).value_or(1024 * smallest) / smallest;
    objects.reserve(std::size_t(std::min(header->object_count, room)));

    bool cut = false;
    if (options.records()) {
        srl_bin reader(reading);
        while (in.peek() != std::char_traits<char>::eof()) {
            objects.emplace_back();
            try {
                reader.internalize_object(in, objects.back());
            } catch (const exception_read_failed&) {
                if (!in.eof())
                    throw;
                objects.pop_back();
                cut = true;
                break;
            }
            if (!allowed.contains(objects.back().node()))
                throw exception_backup_invalid("Backup holds an object of a class it does not describe");
        }
    } else {
        described_layouts source(layouts);
        parser_json parser(source);
        in >> std::ws;
        if (in.peek() == '[')
            in.get();
        while (true) {
            objects.emplace_back();
            bool read = false;
            try {
                read = parser.parse(in, objects.back());
            } catch (const parser_json::exception_parse_error&) {
                if (!in.eof())
                    throw;
                objects.pop_back();
                cut = true;
                break;
            }
            if (!read)
                objects.pop_back();
            in >> std::ws;
            const int next = in.get();
            if (next == ']')
                break;
            if (next == std::char_traits<char>::eof()) {
                // The closing bracket is missing: the file was cut.
                cut = true;
                break;
            }
            if (next == ',')
                continue;
            in.unget();
            // Nothing read and nothing to separate: no object starts here.
            if (!read)
                throw exception_backup_invalid("Backup holds text that is no object");
        }
    }

    if (!objects.empty())
        commit(objects);
    if (cut)
        throw exception_backup_truncated(objects.size());
}

} // namespace trel
