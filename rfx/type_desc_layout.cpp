// Building layout nodes from descriptions. The layout tree itself (ext_node
// and its kinds) is not part of the library yet: until it is, every kind that
// would build a node refuses plainly instead of building a partial tree.

#include <stdexcept>
#include <string>

#include "rfx/class_member.h"
#include "rfx/type_desc_builtin.h"
#include "rfx/type_desc_class.h"
#include "rfx/type_desc_containers.h"
#include "rfx/type_desc_set.h"

namespace trel {

namespace {

[[noreturn]] void no_layout_tree(const cls_id& id)
{
    throw std::logic_error("no layout tree can be built for " + id.text() + ": layout nodes are not available");
}

} // namespace

ext_node* type_desc::create_node(ext_node*, const type_desc_set&) const { return nullptr; }

ext_node* class_member::create_node(ext_node* parent, const type_desc_set& set) const
{
    const type_desc* d = set.find(_type);
    return d ? d->create_node(parent, set) : nullptr;
}

ext_node_object* type_desc_class::create_ext_node(const type_desc_set&) const { no_layout_tree(id()); }

ext_node* type_desc_class::create_node(ext_node*, const type_desc_set&) const { no_layout_tree(id()); }

ext_node_class* type_desc_class::create_node_p(ext_node_class*, const type_desc_set&) const { no_layout_tree(id()); }

ext_node* type_desc_sequence::create_node(ext_node*, const type_desc_set&) const { no_layout_tree(id()); }

ext_node* type_desc_map::create_node(ext_node*, const type_desc_set&) const { no_layout_tree(id()); }

ext_node* type_desc_pointer::create_node(ext_node*, const type_desc_set&) const { no_layout_tree(id()); }

ext_node* type_desc_smartref::create_node(ext_node*, const type_desc_set&) const { no_layout_tree(id()); }

template <primitive_type T>
ext_node* type_desc_prim<T>::create_node(ext_node*, const type_desc_set&) const
{
    no_layout_tree(id());
}

template <class S>
ext_node* type_desc_str<S>::create_node(ext_node*, const type_desc_set&) const
{
    no_layout_tree(id());
}

template class type_desc_prim<bool>;
template class type_desc_prim<char>;
template class type_desc_prim<signed char>;
template class type_desc_prim<unsigned char>;
template class type_desc_prim<wchar_t>;
template class type_desc_prim<short>;
template class type_desc_prim<unsigned short>;
template class type_desc_prim<int>;
template class type_desc_prim<unsigned int>;
template class type_desc_prim<long>;
template class type_desc_prim<unsigned long>;
template class type_desc_prim<long long>;
template class type_desc_prim<unsigned long long>;
template class type_desc_prim<float>;
template class type_desc_prim<double>;
template class type_desc_prim<long double>;
template class type_desc_prim<time_point>;
template class type_desc_str<std::string>;
template class type_desc_str<std::wstring>;

} // namespace trel
