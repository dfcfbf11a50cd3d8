#include "srl/bin/serializer_description.h"

#include "rfx/descriptors/class_member.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

std::optional<type_desc_set> describe_serializer(const srl_bin_node_class& s)
{
    if (s.class_id().text().empty())
        return std::nullopt;
    try {
        s.check_tree();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto desc = std::make_unique<type_desc_class>(s.class_id(), s.class_version());
    std::vector<cls_id> types;
    // A leaf's path is the class id and the member's name; any other path
    // leads through a base or an embedded class.
    const std::string prefix = s.class_id().text() + "::";
    for (const srl_bin_node* node : s.nodes()) {
        const std::string& path = node->get_fieldname().text();
        if (!path.starts_with(prefix))
            return std::nullopt;
        const std::string name = path.substr(prefix.size());
        if (name.empty() || name.find("::") != std::string::npos)
            return std::nullopt;
        desc->add_member(std::make_unique<class_member>(node->class_id(), mbr_id(name)));
        types.push_back(node->class_id());
    }
    type_desc_set set;
    set.add(std::move(desc));
    for (const cls_id& type : types)
        if (!set.find_or_init(type))
            return std::nullopt;
    if (!gives_serializer_id(set, s.class_id(), s.id()))
        return std::nullopt;
    return set;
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
