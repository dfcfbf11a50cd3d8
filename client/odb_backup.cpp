// Backup: a header with the descriptions of every class version of the
// database, then every object once; in the record form all in the binary
// object format, in the text form the header as XML, a newline and a JSON
// array of the objects. Reading a backup back is odb_restore.cpp.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "client/backup_checks.h"
#include "client/client_errors.h"
#include "client/local_model.h"
#include "client/odb.h"
#include "client/trel_backup.h"
#include "error/exception_text.h"
#include "platform/directory.h"
#include "platform/filepath.h"
#include "platform/unbuffered_file.h"
#include "query/SelectAll.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/type_desc_class.h"
#include "server/types/index_desc.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/json/format_json.h"
#include "srl/xml/srl_xml.h"

namespace trel {

namespace {
namespace backup_writing {

// Fetch option bit 30: every object the selected objects refer to comes
// along in the batch; batch size 0: the database's default.
const fetch_options with_referenced_objects{0x40000000};

// How many objects are written between two looks at the interrupt check.
constexpr std::uint64_t objects_between_checks = 1024;

// Raises exception_backup_interrupted when the caller asks to stop.
void stop_if_asked(const odb::backup_options& options)
{
    if (options.interrupted && options.interrupted())
        throw exception_backup_interrupted("Backup interrupted");
}

// Which stored version of its class each layout reads, for the text form:
// a class with more than one stored version has each object say which it
// is, so that a restore reads it with that version's description (the
// record form names the serializer in every record). The version number
// where it tells the versions apart, else the serializer id. A class with
// one stored version writes nothing, as before.
class version_marks {
public:
    explicit version_marks(const std::vector<type_desc_mapping>& types)
    {
        std::map<cls_id, std::vector<const type_desc_mapping*>> by_class;
        for (const type_desc_mapping& entry : types)
            by_class[entry._cls_id].push_back(&entry);
        srl_bin_reg& reg = srl_bin_reg::instance();
        for (const auto& [cls, entries] : by_class) {
            if (entries.size() < 2)
                continue;
            std::map<cls_version, int> per_version;
            for (const type_desc_mapping* e : entries)
                if (const type_desc_class* d = e->_type_desc_set.find_class(cls))
                    ++per_version[d->version()];
            for (const type_desc_mapping* e : entries) {
                const ext_node_object* layout = reg.get_ext_node(e->_srl_id);
                const type_desc_class* d = e->_type_desc_set.find_class(cls);
                if (!layout || !d)
                    continue;
                if (per_version[d->version()] == 1)
                    _marks[layout] = mark{d->version(), std::nullopt};
                else
                    _marks[layout] = mark{std::nullopt, e->_srl_id};
            }
        }
    }
    // Tells json which stored version the object laid out by layout is.
    void before(format_json& json, const ext_node_object* layout) const
    {
        const auto it = _marks.find(layout);
        if (it == _marks.end())
            return;
        if (it->second.serializer)
            json.next_serializer(*it->second.serializer);
        else
            json.next_class_version(*it->second.version);
    }

private:
    struct mark {
        std::optional<cls_version> version;
        std::optional<srl_id> serializer;
    };
    std::map<const ext_node_object*, mark> _marks;
};

// Writes the objects of the batches, each object once however often it
// arrives, and counts them by class.
class object_writer {
public:
    object_writer(std::ostream& out, const odb::backup_options& options, const version_marks& marks)
        : _out(out), _options(options), _marks(marks), _bin(_model)
    {
    }
    void write(const std::vector<internalized_instance>& batch)
    {
        for (const internalized_instance& i : batch) {
            if (!_written.insert(i.id()).second)
                continue;
            if (_written.size() % objects_between_checks == 0)
                stop_if_asked(_options);
            ++_per_class[object_class(i)];
            for (const obj_id& r : referred_ids(i))
                _referred.insert(r);
            if (_options.records()) {
                _bin.externalize_object(_out, i);
            } else {
                if (_written.size() > 1)
                    _out << ",\n";
                format_json json(_out);
                _marks.before(json, i.node());
                i.output(json);
            }
        }
    }
    std::uint64_t written() const { return _written.size(); }
    // The ids written objects refer to that no object written has: every
    // object referred to travels with the objects that refer to it, so
    // these are objects the database no longer holds.
    std::vector<obj_id> dangling() const
    {
        std::vector<obj_id> out;
        for (const obj_id& r : _referred)
            if (!_written.contains(r))
                out.push_back(r);
        return out;
    }
    const std::map<cls_id, std::uint64_t>& per_class() const { return _per_class; }

private:
    std::ostream& _out;
    const odb::backup_options& _options;
    const version_marks& _marks;
    local_model _model;
    srl_bin _bin;
    std::set<obj_id> _written;
    std::set<obj_id> _referred;
    std::map<cls_id, std::uint64_t> _per_class;
};

// A page of a class that cannot be read is named on the standard output
// before its failure goes on, unless the failure is the caller's own stop.
void report_selecting(const cls_id& cls, const std::exception& failure, const odb::backup_options& options)
{
    if (options.interrupted && options.interrupted())
        return;
    std::cout << "exception caught selecting " << cls.text() << ": " << exception_text(failure) << std::endl;
}

// The field indices of a listing (null: the server refused it), in the
// listing's order.
trel_backup_indices field_indices_of(const indices* listing)
{
    trel_backup_indices out;
    if (!listing)
        return out;
    for (const type_index* type : *listing) {
        if (!type)
            continue;
        for (auto f = type->mbr_begin(); f != type->mbr_end(); ++f)
            if (*f)
                out.indices.push_back({type->type().text(), (*f)->name().text(), std::string((*f)->ix_type())});
    }
    return out;
}

} // namespace backup_writing
} // namespace

void odb::backup_database(std::ostream& out, backup_options options)
{
    backup_database(out, std::move(options), std::time(nullptr));
}

void odb::backup_database(std::ostream& out, backup_options options, std::time_t now)
{
    using namespace backup_writing;
    trel_backup header;
    header.stamp(now);
    std::vector<cls_id> unreadable;
    const std::vector<std::pair<cls_id, srl_id>> loaded = load_types_p(&unreadable);
    // A backup without a class's objects is no backup: refused before
    // anything is written.
    if (!unreadable.empty())
        throw exception_backup_unwritable(
            fmt::format("Objects of class {} cannot be backed up: the database holds no description of their "
                        "serializer",
                        unreadable.front().text()));
    header.database_name = database_name().text();
    srl_bin_reg& reg = srl_bin_reg::instance();
    std::set<cls_id> counted;
    for (const auto& [cls, srl] : loaded) {
        const type_desc_set* set = reg.get_type_desc_set_for_srl(srl);
        if (!set)
            continue;
        type_desc_set described(*set);
        // A restore defines each class from its description and checks that
        // it gives the serializer id the objects name.
        if (!give_serializer_id(described, cls, srl))
            throw exception_backup_unwritable(
                fmt::format("Objects of class {} ({}) cannot be backed up: its description does not give their "
                            "serializer",
                            cls.text(), static_cast<std::string>(srl)));
        header.types.emplace_back(cls, srl, std::move(described));
        if (counted.insert(cls).second)
            header.object_count += count(cls.text());
    }
    // The names, as the objects, are the database's: a name may name an
    // object that is not (or no longer) stored, and is kept as it is.
    trel_backup_names names{_model->client_if().object_names()};
    // A restore makes no index: the backup lists them, so that the restore
    // can say which the source had.
    const trel_backup_indices listed = field_indices_of(indices(".*"));
    stop_if_asked(options);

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

    const version_marks marks(header.types);
    object_writer objects(out, options, marks);
    std::vector<internalized_instance> batch;
    const obj_ref target(&cls_reg::get_cls_base<std::vector<internalized_instance>>(), &batch);
    for (const type_desc_mapping& entry : header.types) {
        // A class that appears under several serializer ids is selected for
        // each; what was written already is not written again.
        stop_if_asked(options);
        batch.clear();
        try {
            select(target, new SelectAll(entry._cls_id, SelectAll::no_limit, 0), with_referenced_objects);
        } catch (const std::exception& failure) {
            report_selecting(entry._cls_id, failure, options);
            throw;
        }
        objects.write(batch);
        while (last_query_has_more()) {
            stop_if_asked(options);
            batch.clear();
            std::uint64_t fetched = 0;
            try {
                fetched = fetch(target, with_referenced_objects);
            } catch (const std::exception& failure) {
                report_selecting(entry._cls_id, failure, options);
                throw;
            }
            if (fetched == 0)
                break;
            objects.write(batch);
        }
    }
    if (!options.records())
        out << "\n]\n";
    const auto write_frame = [&](const cls_base& c, const void* frame) {
        local_model model;
        if (options.records()) {
            srl_bin writer(model);
            writer.externalize_graph(out, c, frame);
        } else {
            srl_xml writer(model);
            writer.externalize_graph(out, c, frame);
            out << "\n";
        }
    };
    if (trel_backup_end end{objects.dangling()};
        !end.dangling.empty() || !names.names.empty() || !listed.indices.empty())
        write_frame(trel_backup_end::kmv_class, &end);
    if (!names.names.empty() || !listed.indices.empty())
        write_frame(trel_backup_names::kmv_class, &names);
    if (!listed.indices.empty())
        write_frame(trel_backup_indices::kmv_class, &listed);
    out.flush();

    // A restore refuses a backup that holds fewer objects than its header
    // counts, as it cannot tell one from a file cut short: such a backup is
    // no backup.
    if (counted_classes(header.types).most(objects.per_class()) < header.object_count)
        throw exception_backup_incomplete(
            fmt::format("Objects were deleted while the backup was written (its header counts {}, {} were found); "
                        "run the backup again",
                        header.object_count, objects.written()));
}

void odb::backup_database(const std::string& path, backup_options options)
{
    // A fresh name beside the target, made exclusively with mode 0600 (a
    // backup holds every object of its database): nothing planted under a
    // guessed name is written through.
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw exception_backup_write_failed("Cannot write backup '" + path + "': cannot create " + pattern + ": " +
                                            std::strerror(errno));
    const std::string temp = name.data();
    const auto fail = [&](const std::string& why) {
        std::remove(temp.c_str());
        throw exception_backup_write_failed("Cannot write backup '" + path + "': " + why);
    };
    // Only a regular file is ever replaced: a rename over a device, a FIFO
    // or a link would remove it.
    const auto refuse_non_regular = [&] {
        if (const std::string kind = non_regular_entry(path); !kind.empty())
            throw exception_backup_write_failed("Cannot write backup '" + path + "': it is " + kind +
                                                ", not a regular file");
    };
    try {
        refuse_non_regular();
    } catch (...) {
        ::close(fd);
        std::remove(temp.c_str());
        throw;
    }
    {
        __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios_base::out | std::ios_base::binary);
        std::ostream file(&buffer);
        try {
            backup_database(file, options);
        } catch (...) {
            buffer.close();
            std::remove(temp.c_str());
            throw;
        }
        file.flush();
        const bool written = static_cast<bool>(file);
        if (!buffer.close() || !written)
            fail("writing " + temp + " failed");
    }
    try {
        unbuffered_file(filepath(temp)).sync();
    } catch (const std::exception& e) {
        fail(e.what());
    }
    try {
        refuse_non_regular();
    } catch (...) {
        std::remove(temp.c_str());
        throw;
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

} // namespace trel
