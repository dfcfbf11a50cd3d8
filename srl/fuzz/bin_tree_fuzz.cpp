// Serializer trees and record bodies come from peers and from disk. Any
// bytes read as a tree of serializer nodes and then as a body must end in a
// clean refusal or a read: no crash, no unbounded allocation or loop, no
// leak. A tree that checks is described as a server describes a class it
// learnt from commits only. A tree that reconnects is then used as the field indices and the
// graph reader use it: sizes of the body, values pulled out of it, the body
// read into an object of its class.
//
// Input (see bin_tree_input.h): one mode byte; an even mode parses the rest
// as a serializer id text.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "bin_tree_input.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"
#include "srl/bin/nodes/srl_bin_node_string.h"
#include "srl/bin/serializer_description.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/bin/tests/srl_test_support.h"
#include "srl/srl_exceptions.h"
#include "trel/rfx.h"

namespace bin_tree_fuzz {

using namespace trel;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

class input {
public:
    input(const std::uint8_t* data, std::size_t size) : _p(data), _end(data + size) {}
    std::size_t left() const { return std::size_t(_end - _p); }
    std::uint8_t byte() { return _p == _end ? 0 : *_p++; }
    std::string take(std::size_t n)
    {
        n = n < left() ? n : left();
        std::string s(reinterpret_cast<const char*>(_p), n);
        _p += n;
        return s;
    }

private:
    const std::uint8_t* _p;
    const std::uint8_t* _end;
};

void parse_id(const std::string& text)
{
    try {
        const srl_id id(text);
        check(srl_id(static_cast<std::string>(id)) == id);
    } catch (const exception_invalid_srl_id&) {
        check(text.size() != 64);
    } catch (const std::invalid_argument&) {
        check(text.size() == 64);
    }
}

// The node that delivers extract's values for n: the first item node of a
// sequence, else n.
const srl_bin_node* delivering(const srl_bin_node* n)
{
    for (int depth = 0; n && depth <= srl_bin_node::max_depth + 1; ++depth) {
        const auto* s = dynamic_cast<const srl_bin_node_sequence*>(n);
        if (!s)
            return n;
        n = s->nodes().empty() ? nullptr : s->nodes().front();
    }
    return nullptr;
}

void pull_values(const srl_bin_node_class& s, const std::string& body)
{
    try {
        check(std::size_t(s.stored_size(body.data(), body.size()).value()) <= body.size());
    } catch (const exception_read_failed&) {
    }
    for (const srl_bin_node* n : s.nodes()) {
        try {
            const std::uint64_t count = s.extract_item_count(n, body.data(), body.size());
            const srl_bin_node* leaf = delivering(n);
            for (std::uint64_t i = 0; i < count && i < 4; ++i) {
                if (dynamic_cast<const srl_bin_node_string<std::string>*>(leaf)) {
                    std::string v;
                    s.extract(n, body.data(), body.size(), &v, i);
                } else if (dynamic_cast<const srl_bin_node_string<std::wstring>*>(leaf)) {
                    std::wstring v;
                    s.extract(n, body.data(), body.size(), &v, i);
                } else {
                    alignas(16) char v[16];
                    s.extract(n, body.data(), body.size(), v, i);
                }
            }
        } catch (const exception_read_failed&) {
        }
    }
}

void read_object(const srl_bin_node_class& s, const std::string& body)
{
    void* object = s.cls() ? s.cls()->create() : nullptr;
    {
        srl_bin_priv priv;
        priv.throw_on_unresolved(false);
        std::istringstream is(body);
        priv.read_limit(std::int64_t(body.size()));
        try {
            s.read(priv, is, object);
            priv.resolve_int_ptrs();
            priv.run_int_post_hooks();
        } catch (const exception&) {
        } catch (const std::length_error&) {
        } catch (const std::bad_cast&) {
        }
        // Hooks not run hold items that point into the object.
    }
    if (object)
        s.cls()->destroy(object);
}

// The tree connected to the layout of its class as a program that has only
// the class's description builds it, and the body read into a run-time
// object and written back.
void read_instance(srl_bin_node_class& s, const std::string& body)
{
    const cls_base* c = nullptr;
    try {
        c = &cls_reg::get_cls(s.class_id());
    } catch (const exception_unknown_type&) {
        return;
    }
    if (!c->is_class())
        return;
    type_desc_set set;
    std::unique_ptr<ext_node_object> layout;
    try {
        type_desc_class::create_type_desc_set_for_class(*c, set);
        const type_desc_class* d = set.find_class(s.class_id());
        if (!d)
            return;
        layout.reset(d->create_ext_node(set));
    } catch (const std::exception&) {
        return;
    }
    if (!layout)
        return;
    try {
        s.reconnect_nodes(layout.get());
        internalized_instance instance(layout.get(), obj_id(1), obj_version(0));
        srl_bin_priv priv;
        std::istringstream is(body);
        priv.read_limit(std::int64_t(body.size()));
        try {
            s.read_ext_node(priv, is, instance);
        } catch (const exception_read_failed&) {
        } catch (const std::length_error&) {
        }
        std::vector<obj_id> ids;
        auto out = std::back_inserter(ids);
        const std::int64_t size = s.pre_ext_nodes(out, instance).value();
        std::ostringstream os;
        s.write_ext_node(priv, os, instance);
        check(std::int64_t(os.str().size()) == size);
    } catch (const exception&) {
        // No conversion to the layout's type, or a stored type the layout
        // holds in another size (which is then not written).
    } catch (const std::bad_cast&) {
    }
    s.clear_nodes();
}

void tree(input& in)
{
    std::vector<std::pair<const cls_base*, void*>> objects;
    std::vector<srl_bin_node*> nodes;
    srl_bin_priv priv;
    priv.throw_on_unresolved(false);
    const std::size_t n = in.byte();
    try {
        for (std::size_t i = 0; i < n; ++i) {
            const char* name = fuzz::record_classes[in.byte() % std::size(fuzz::record_classes)];
            std::size_t length = in.byte();
            length |= std::size_t(in.byte()) << 8;
            const std::string body = in.take(length);
            const cls_base& c = cls_reg::get_cls(cls_id(name));
            void* object = c.create();
            objects.emplace_back(&c, object);
            nodes.push_back(static_cast<srl_bin_node*>(c.cast_up_base(srl_bin_node::kmv_class, object)));
            priv.add_object_read(obj_id(i + 1), obj_ref(c, object));
            std::istringstream is(body);
            priv.read_limit(std::int64_t(body.size()));
            srltest::srl_of(c).read(priv, is, object);
        }
        priv.resolve_int_ptrs();
        priv.run_int_post_hooks();
    } catch (const exception&) {
    } catch (const std::length_error&) {
    }
    priv.reset();

    const std::string body = in.take(in.left());
    auto* root = nodes.empty() ? nullptr : dynamic_cast<srl_bin_node_class*>(nodes.front());
    if (root) {
        bool sound = true;
        try {
            root->check_tree();
        } catch (const exception_read_failed&) {
            sound = false;
        }
        if (sound) {
            // As the server describes a class it learnt from commits only.
            std::string member;
            (void)describe_serializer(*root, &member);
            pull_values(*root, body);
            read_instance(*root, body);
            try {
                root->reconnect(srl_bin_reg::instance());
                pull_values(*root, body);
                read_object(*root, body);
            } catch (const exception&) {
                // A conversion missing, a path missing, a class that cannot
                // be flattened: the tree is refused.
            }
        }
    }
    for (srl_bin_node* node : nodes)
        if (node)
            node->release_nodes();
    for (auto [c, object] : objects)
        c->destroy(object);
}

} // namespace bin_tree_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bin_tree_fuzz;
    static const bool ready = (trel::init(), true);
    (void)ready;
    input in(data, size);
    if (in.byte() % 2 == 0)
        parse_id(in.take(in.left()));
    else
        tree(in);
    return 0;
}
