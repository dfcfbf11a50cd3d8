#include "srl/bin/serializer_description.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rfx/descriptors/class_member.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/nodes/srl_bin_node_map.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

namespace {

// A stored tree names no class of an embedded member (its leaves' paths go
// "member.leaf"), only the classes of bases and of container items. So the
// description is rebuilt from the paths: a leaf of a class is "member",
// "member.leaf" inside an embedded class, "Base::member" inside a base; a
// fixed-size array is one leaf (or one run of an embedded class's leaves)
// per item, all under the array's path; a container's items are one leaf
// whose path is its type id and "::", or the leaves of a class whose id the
// container's type names.
class tree_describer {
public:
    explicit tree_describer(const srl_bin_node_class& root) : _root(root) {}

    std::optional<type_desc_set> describe()
    {
        const cls_id& id = _root.class_id();
        std::vector<leaf> leaves;
        if (!scope(id.text() + "::", _root.nodes(), leaves))
            return std::nullopt;
        auto desc = std::make_unique<type_desc_class>(id, _root.class_version());
        // Bases come first, each as one run of leaves under its id.
        std::size_t at = 0;
        std::set<std::string> bases;
        while (at < leaves.size() && !leaves[at].base.empty()) {
            const std::string base = leaves[at].base;
            if (!bases.insert(base).second) {
                refuse(leaves[at].node);
                return std::nullopt;
            }
            std::vector<leaf> own;
            for (; at < leaves.size() && leaves[at].base == base; ++at)
                own.push_back({{}, leaves[at].rest, leaves[at].node});
            auto base_desc = std::make_unique<type_desc_class>(cls_id(base), cls_version::base_version());
            if (!members(*base_desc, base, own) || !add_class(std::move(base_desc)))
                return std::nullopt;
            desc->add_base(std::make_unique<type_desc_class::base_class>(cls_id(base), cls_version::base_version()));
        }
        std::vector<leaf> own(leaves.begin() + std::ptrdiff_t(at), leaves.end());
        for (const leaf& l : own)
            if (!l.base.empty()) {
                refuse(l.node);
                return std::nullopt;
            }
        if (!members(*desc, id.text(), own) || !add_class(std::move(desc)))
            return std::nullopt;
        for (const std::string& type : _types)
            if (!_set.find_or_init(cls_id(type)))
                return std::nullopt;
        return std::move(_set);
    }

    // The path of the first node that could not be described; empty when
    // none was found.
    const std::string& failed() const { return _failed; }
    void failed(const std::string& path) { _failed = path; }

private:
    struct leaf {
        std::string base; // the base class it belongs to, or empty
        std::string rest; // "member", or "member.leaf..."
        const srl_bin_node* node;
    };

    // Remembers the first node that could not be described.
    bool refuse(const srl_bin_node* node)
    {
        if (_failed.empty() && node)
            _failed = node->get_fieldname().text();
        return false;
    }

    bool add_class(std::unique_ptr<type_desc_class> desc)
    {
        if (_set.find(desc->id()))
            return false;
        _set.add(std::move(desc));
        return true;
    }

    // The leaves of a class whose paths begin with prefix.
    bool scope(const std::string& prefix, const std::vector<srl_bin_node*>& nodes, std::vector<leaf>& out)
    {
        if (nodes.empty())
            return true;
        for (const srl_bin_node* n : nodes) {
            if (!n)
                return false;
            const std::string& path = n->get_fieldname().text();
            if (!path.starts_with(prefix) || path.size() == prefix.size())
                return refuse(n);
            std::string rest = path.substr(prefix.size());
            std::string base;
            const std::string head = rest.substr(0, rest.find('.'));
            if (const auto cut = head.rfind("::"); cut != std::string::npos) {
                base = head.substr(0, cut);
                rest = rest.substr(cut + 2);
                if (base.empty() || rest.empty())
                    return refuse(n);
            }
            out.push_back({std::move(base), std::move(rest), n});
        }
        return true;
    }

    // The members of desc from its own leaves, in order; owner names the
    // classes of embedded members.
    bool members(type_desc_class& desc, const std::string& owner, const std::vector<leaf>& leaves)
    {
        std::set<std::string> names;
        for (std::size_t at = 0; at < leaves.size();) {
            const std::string name = head_of(leaves[at].rest);
            std::size_t end = at;
            while (end < leaves.size() && head_of(leaves[end].rest) == name)
                ++end;
            if (name.empty() || !names.insert(name).second)
                return refuse(leaves[at].node);
            const std::optional<std::string> type =
                member_type(owner + "::" + name, std::vector<leaf>(leaves.begin() + std::ptrdiff_t(at),
                                                                  leaves.begin() + std::ptrdiff_t(end)));
            if (!type)
                return refuse(leaves[at].node);
            desc.add_member(std::make_unique<class_member>(cls_id(*type), mbr_id(name)));
            at = end;
        }
        return true;
    }

    static std::string head_of(const std::string& rest) { return rest.substr(0, rest.find('.')); }
    static std::string tail_of(const std::string& rest)
    {
        const auto dot = rest.find('.');
        return dot == std::string::npos ? std::string() : rest.substr(dot + 1);
    }

    // The type of one member from the run of leaves under its name: a leaf,
    // an embedded class, or a fixed-size array of either.
    std::optional<std::string> member_type(const std::string& embedded_id, const std::vector<leaf>& run)
    {
        const bool plain = tail_of(run.front().rest).empty();
        for (const leaf& l : run)
            if (tail_of(l.rest).empty() != plain)
                return std::nullopt;
        if (plain) {
            const std::optional<std::string> item = value_type(run.front().node);
            if (!item)
                return std::nullopt;
            for (const leaf& l : run)
                if (value_type(l.node) != item)
                    return std::nullopt;
            return run.size() == 1 ? *item : array_of(*item, run.size());
        }
        // The shortest run of leaves that, repeated, gives them all: one
        // item of an array of an embedded class (the whole run for one
        // embedded value).
        std::size_t period = 1;
        for (; period <= run.size(); ++period) {
            if (run.size() % period != 0)
                continue;
            bool repeats = true;
            for (std::size_t i = period; i < run.size() && repeats; ++i)
                repeats = tail_of(run[i].rest) == tail_of(run[i % period].rest) &&
                          run[i].node->class_id() == run[i % period].node->class_id();
            if (repeats)
                break;
        }
        std::vector<leaf> inner;
        for (std::size_t i = 0; i < period; ++i)
            inner.push_back({{}, tail_of(run[i].rest), run[i].node});
        // A path of a stored tree is outside input: embedded classes nest
        // no deeper than containers may.
        if (_depth >= srl_bin_node::max_depth)
            return std::nullopt;
        ++_depth;
        auto desc = std::make_unique<type_desc_class>(cls_id(embedded_id), cls_version::base_version());
        const bool described = members(*desc, embedded_id, inner) && add_class(std::move(desc));
        --_depth;
        if (!described)
            return std::nullopt;
        const std::size_t count = run.size() / period;
        return count == 1 ? embedded_id : array_of(embedded_id, count);
    }

    std::string array_of(const std::string& item, std::size_t count)
    {
        std::string type = std::string(type_desc::typeid_array) + "<" + item + ", " + std::to_string(count) + ">";
        _types.insert(type);
        return type;
    }

    // The type id of a leaf's value, in the grammar of descriptions.
    std::optional<std::string> value_type(const srl_bin_node* n)
    {
        if (_depth >= srl_bin_node::max_depth)
            return std::nullopt;
        ++_depth;
        std::optional<std::string> type;
        if (const auto* seq = dynamic_cast<const srl_bin_node_sequence*>(n)) {
            const auto item = item_type(seq->nodes(), template_argument(n->class_id().text(), 0));
            if (item)
                type = std::string(type_desc::typeid_sequence) + "<" + *item + ">";
        } else if (const auto* map = dynamic_cast<const srl_bin_node_map*>(n)) {
            const auto key = item_type(map->key_nodes(), template_argument(n->class_id().text(), 0));
            const auto value = item_type(map->value_nodes(), template_argument(n->class_id().text(), 1));
            if (key && value)
                type = std::string(type_desc::typeid_map) + "<" + *key + ", " + *value + ">";
        } else if (!dynamic_cast<const srl_bin_node_class*>(n) && !n->class_id().text().empty()) {
            // A number, a text, a pointer or a reference names its own type.
            type = n->class_id().text();
        }
        --_depth;
        if (type)
            _types.insert(*type);
        return type;
    }

    // The type of a container's items: one leaf that stands for the whole
    // item, or the leaves of a class the container's type id names.
    std::optional<std::string> item_type(const std::vector<srl_bin_node*>& nodes, const std::string& named)
    {
        if (nodes.empty() || !nodes.front())
            return std::nullopt;
        const srl_bin_node* first = nodes.front();
        if (nodes.size() == 1 && first->get_fieldname().text() == first->class_id().text() + "::")
            return value_type(first);
        if (named.empty())
            return std::nullopt;
        std::vector<leaf> leaves;
        if (!scope(named + "::", nodes, leaves))
            return std::nullopt;
        for (const leaf& l : leaves)
            if (!l.base.empty())
                return std::nullopt;
        // A class met before (items of two containers): described once; a
        // tree its description does not give back fails the check of the id.
        if (_set.find_class(cls_id(named)))
            return named;
        auto desc = std::make_unique<type_desc_class>(cls_id(named), cls_version::base_version());
        if (!members(*desc, named, leaves) || !add_class(std::move(desc)))
            return std::nullopt;
        return named;
    }

    // Argument index of a template id ("std::map<K, V >" gives K and V),
    // trimmed; empty when there is none.
    static std::string template_argument(const std::string& id, std::size_t index)
    {
        const auto open = id.find('<');
        const auto close = id.rfind('>');
        if (open == std::string::npos || close == std::string::npos || close < open)
            return {};
        std::vector<std::string> args(1);
        int depth = 0;
        for (std::size_t i = open + 1; i < close; ++i) {
            const char c = id[i];
            if (c == '<')
                ++depth;
            else if (c == '>')
                --depth;
            if (c == ',' && depth == 0) {
                args.emplace_back();
                continue;
            }
            args.back() += c;
        }
        if (index >= args.size())
            return {};
        std::string arg = args[index];
        const auto first = arg.find_first_not_of(' ');
        const auto last = arg.find_last_not_of(' ');
        return first == std::string::npos ? std::string() : arg.substr(first, last - first + 1);
    }

    const srl_bin_node_class& _root;
    type_desc_set _set;
    std::set<std::string> _types;
    std::string _failed;
    int _depth = 0;
};

using node_pair = std::pair<const srl_bin_node*, const srl_bin_node*>;

node_pair first_difference(const std::vector<srl_bin_node*>& a, const std::vector<srl_bin_node*>& b)
{
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const srl_bin_node* x = i < a.size() ? a[i] : nullptr;
        const srl_bin_node* y = i < b.size() ? b[i] : nullptr;
        if (!x || !y || x->get_fieldname() != y->get_fieldname())
            return {x, y};
        if (const node_pair inner = first_difference(x->child_nodes(), y->child_nodes()); inner.first || inner.second)
            return inner;
    }
    return {nullptr, nullptr};
}

} // namespace

std::optional<type_desc_set> describe_serializer(const srl_bin_node_class& s, std::string* failed_member)
{
    if (s.class_id().text().empty())
        return std::nullopt;
    try {
        s.check_tree();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    tree_describer describer(s);
    std::optional<type_desc_set> set;
    try {
        set = describer.describe();
    } catch (const std::exception&) {
        set.reset();
    }
    if (set && !gives_serializer_id(*set, s.class_id(), s.id())) {
        // Where the rebuilt tree first goes another way.
        try {
            srl_bin_reg scratch;
            const srl_bin_node_class* built = scratch.get_srl(set->find_class(s.class_id()), *set);
            if (const srl_bin_node* n = built ? first_difference(s.nodes(), built->nodes()).first : nullptr)
                describer.failed(n->get_fieldname().text());
        } catch (const std::exception&) {
        }
        set.reset();
    }
    if (!set && failed_member) {
        std::string member = describer.failed();
        const std::string prefix = s.class_id().text() + "::";
        if (member.starts_with(prefix))
            member = member.substr(prefix.size());
        *failed_member = member;
    }
    return set;
}

std::pair<const srl_bin_node*, const srl_bin_node*> first_path_difference(const srl_bin_node_class& a,
                                                                         const srl_bin_node_class& b)
{
    return first_difference(a.nodes(), b.nodes());
}

std::unique_ptr<type_desc_class> at_version(const type_desc_class& desc, cls_version version)
{
    auto copy = std::make_unique<type_desc_class>(desc.id(), version);
    for (auto it = desc.base_begin(); it != desc.base_end(); ++it)
        if (*it)
            copy->add_base(std::make_unique<type_desc_class::base_class>(**it));
    for (auto it = desc.mbr_begin(); it != desc.mbr_end(); ++it)
        if (*it)
            copy->add_member((*it)->clone());
    return copy;
}

std::optional<cls_version> version_giving_id(const srl_bin_node_class& built, const srl_id& id)
{
    constexpr std::uint64_t first_versions = 256;
    // Every tree may be hashed at all of them up to this many nodes, a
    // larger one this many times at least.
    constexpr std::uint64_t nodes_hashed = std::uint64_t(1) << 16;
    constexpr std::uint64_t least_tried = 4;
    std::uint64_t nodes = 0;
    for (std::vector<const srl_bin_node*> open{&built}; !open.empty();) {
        const srl_bin_node* n = open.back();
        open.pop_back();
        ++nodes;
        for (const srl_bin_node* child : n->child_nodes())
            if (child)
                open.push_back(child);
    }
    const std::uint64_t tried = std::min(first_versions, std::max(least_tried, nodes_hashed / nodes));
    for (std::uint64_t v = 0; v < tried; ++v) {
        const cls_version version(static_cast<std::uint32_t>(v));
        if (version.value() != built.class_version().value() && built.id_at_version(version) == id)
            return version;
    }
    return std::nullopt;
}

bool gives_serializer_id(const type_desc_set& set, const cls_id& cls, const srl_id& id)
{
    const type_desc_class* desc = set.find_class(cls);
    if (!desc)
        return false;
    try {
        // A registry of its own: nothing of a description that fails to
        // build reaches another.
        srl_bin_reg scratch;
        const srl_bin_node_class* built = scratch.get_srl(desc, set);
        return built && built->id() == id;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace trel
