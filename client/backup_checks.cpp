/*
 * Works out the facts that backup and restore decide on, from class descriptions, object layouts
 * and the file system. Counting has two stages: the constructor climbs from each described class
 * to its ancestors, and most then works from the stored sets alone. Serializer matching builds a
 * trial serializer in a registry that is thrown away, and changes the caller's type_desc_set only
 * once a version giving the id is found. References are gathered by having an object write itself
 * into a format that keeps ids and drops the rest.
 */
#include "client/backup_checks.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>

#include "rfx/runtime/format.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/type_desc_class.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/serializer_description.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

namespace {

// Bases as a description names them, through the descriptions of its set;
// a base the set does not describe ends the climb there.
void add_ancestors(const type_desc_set& set, const cls_id& cls, std::set<cls_id>& lineage)
{
    std::vector<cls_id> open{cls};
    while (!open.empty()) {
        const cls_id next = open.back();
        open.pop_back();
        // Inserting before expanding means a base reached by two paths is expanded once, and the
        // loop ends. A base without a description still enters the lineage; only its own bases
        // stay unknown.
        if (!lineage.insert(next).second)
            continue;
        if (const type_desc_class* desc = set.find_class(next))
            for (auto it = desc->base_begin(); it != desc->base_end(); ++it)
                if (*it)
                    open.push_back((*it)->type());
    }
}

// Collects the ids inside pointer and reference values; every other value
// is passed over.
class referred_collector final : public format {
public:
    std::vector<obj_id> ids;

    void pointer_begin() override { ++_inside; }
    void pointer_end() override { --_inside; }
    void smartref_begin() override { ++_inside; }
    void smartref_end() override { --_inside; }

    void value(obj_id v) override
    {
        if (_inside > 0 && v != obj_id::null())
            ids.push_back(v);
    }
    void value(const std::string&) override {}
    void value(const std::wstring&) override {}
#define TREL_IGNORED_VALUE(T) \
    void value(T) override {}
    TREL_PRIMITIVE_TYPES(TREL_IGNORED_VALUE)
#undef TREL_IGNORED_VALUE

private:
    // A depth rather than a flag, so that the end of an inner pointer or reference does not end
    // the outer one.
    int _inside = 0;
};

} // namespace

counted_classes::counted_classes(const std::vector<type_desc_mapping>& types)
{
    for (const type_desc_mapping& entry : types) {
        _counted.insert(entry._cls_id);
        // Entries that repeat a class add to one set, so its lineage is the union of what each
        // entry's descriptions name.
        add_ancestors(entry._type_desc_set, entry._cls_id, _lineage[entry._cls_id]);
    }
}

std::uint64_t counted_classes::most(const std::map<cls_id, std::uint64_t>& objects_per_class) const
{
    std::uint64_t total = 0;
    for (const auto& [cls, objects] : objects_per_class) {
        const auto lineage = _lineage.find(cls);
        std::uint64_t counted = 0;
        if (lineage == _lineage.end())
            counted = _counted.contains(cls) ? 1 : 0;
        else
            counted = std::uint64_t(std::count_if(lineage->second.begin(), lineage->second.end(),
                                                  [&](const cls_id& c) { return _counted.contains(c); }));
        // With A and its subclass B both counted, 3 objects of A and 5 of B give 1 * 3 + 2 * 5 =
        // 13, since a B may be in both counts.
        total += counted * objects;
    }
    return total;
}

std::string non_regular_entry(const std::string& path)
{
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0)
        return {};
    // The type is one value held in the S_IFMT bits, not a set of flags, so it is masked out and
    // compared whole.
    switch (entry.st_mode & S_IFMT) {
    case S_IFREG:
        return {};
    case S_IFDIR:
        return "a directory";
    case S_IFLNK:
        return "a symbolic link";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFIFO:
        return "a FIFO";
    case S_IFSOCK:
        return "a socket";
    default:
        return "a special file";
    }
}

std::optional<cls_version> version_giving_id(const srl_bin_node_class& built, const type_desc_class& desc,
                                            const srl_id& id)
{
    // Only a description made from a compiled class names a version other
    // than its class's, and that is the base version.
    if (desc.version().value() != cls_version::base_version().value())
        return std::nullopt;
    return version_giving_id(built, id);
}

bool give_serializer_id(type_desc_set& set, const cls_id& cls, const srl_id& id)
{
    const type_desc_class* desc = set.find_class(cls);
    if (!desc)
        return false;
    std::optional<cls_version> version;
    try {
        // A registry of its own: nothing of a description that fails to
        // build reaches another.
        srl_bin_reg scratch;
        const srl_bin_node_class* built = scratch.get_srl(desc, set);
        if (!built)
            return false;
        if (built->id() == id)
            return true;
        // The search reads built, so it runs while scratch still exists; only the version leaves
        // the block.
        version = version_giving_id(*built, *desc, id);
    } catch (const std::exception&) {
        return false;
    }
    if (!version)
        return false;
    set.add(at_version(*desc, *version));
    return true;
}

cls_id object_class(const internalized_instance& object)
{
    // An object without a node, or whose node has no type, gives a default cls_id.
    return object.node() && object.node()->type() ? object.node()->type()->id() : cls_id();
}

std::vector<obj_id> referred_ids(const internalized_instance& object)
{
    referred_collector collector;
    object.output(collector);
    std::sort(collector.ids.begin(), collector.ids.end());
    // unique drops only neighbours, hence the sort: 7, 3, 7 becomes 3, 7, 7 and then 3, 7.
    collector.ids.erase(std::unique(collector.ids.begin(), collector.ids.end()), collector.ids.end());
    // A member of a local is not moved implicitly on return; without std::move the vector would be
    // copied.
    return std::move(collector.ids);
}

} // namespace trel
