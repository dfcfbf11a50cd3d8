#pragma once
// A node of the layout tree of a class known only from its description. The
// tree fixes where every value of a run-time object lies, initialises and
// destroys the values, walks them as format events and prints itself.
//
// Offsets count from the start of the block a node belongs to: the object's
// buffer, or one item, key or value block of a run-time container. Class
// nodes start no block of their own: their bases and members lie in the
// enclosing block and the class node's own offset stays 0.
//
// Every value operation takes the handle of the block; a node reaches its own
// value at handle.node(this). The setters are how readers of text formats
// store what they parsed: the text is the value as read, the number or flag
// its parsed form. Nodes that hold no such value ignore them.
//
// The kinds (ext_node_class.h, ext_node_containers.h, ext_node_pointer.h,
// ext_node_leaf.h):
//   ext_node_class, ext_node_object      a class part; the root of a tree
//   ext_node_sequence, ext_node_map      run-time containers
//   ext_node_map_pair                    a key node and a value node read together
//   ext_node_pointer, ext_node_smartref  an object id
//   ext_node_primitive<T>, ext_node_string<S>   leaves

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "rfx/runtime/internalized_object.h"

namespace trel {

class format;
class obj_ref;
class type_desc;

// The indentation of one line of a layout printout.
class format_cue {
public:
    explicit format_cue(int width = 0) : _width(width < 0 ? 0 : width), _text(static_cast<std::size_t>(_width), ' ') {}

    int width() const { return _width; }
    const std::string& text() const { return _text; }
    // A cue deeper by n.
    format_cue operator+(int n) const { return format_cue(_width + n); }

private:
    int _width;
    std::string _text;
};

class ext_node {
public:
    ext_node(const ext_node* parent, const type_desc* type) : _type(type), _parent(parent) {}
    ext_node(const ext_node&) = delete;
    ext_node& operator=(const ext_node&) = delete;
    virtual ~ext_node();

    // The description of the value laid out; null only in a map-pair node.
    const type_desc* type() const { return _type; }
    // The enclosing node; null for a root and a map-pair node.
    const ext_node* parent() const { return _parent; }

    virtual void output(format& f, const internalized_object& o) const = 0;
    virtual std::uint64_t offset() const { return _offset; }
    // Bytes of the value: the description's layout size (a class node's is
    // computed).
    virtual std::uint64_t layout_size() const;
    virtual void init(const internalized_object& o) const = 0;
    virtual void destroy(const internalized_object& o) const = 0;
    virtual void set_string(const internalized_object& o, const std::string& text) const;
    virtual void set_double(const internalized_object& o, const std::string& text, long double v) const;
    virtual void set_long(const internalized_object& o, const std::string& text, long v) const;
    virtual void set_false(const internalized_object& o, const std::string& text) const;
    virtual void set_true(const internalized_object& o, const std::string& text) const;
    virtual void set_bool(const internalized_object& o, const std::string& text, bool v) const;
    virtual void set_null(const internalized_object& o, const std::string& text) const;
    // Stores a compiled primitive value, converting between primitive types.
    virtual void set_primitive_value(const internalized_object& o, const obj_ref& ref) const;
    virtual void unset(const internalized_object& o) const;
    // Conversions of a raw value of the leaf's type at p (n is not
    // examined). Nodes without such a value leave the result as it was.
    virtual void to_bool(const char* p, std::size_t n, bool& out) const;
    virtual void to_double(const char* p, std::size_t n, double& out) const;
    virtual void from_bool(char* p, std::size_t n, bool v) const;
    virtual void from_double(char* p, std::size_t n, double v) const;
    // The value into compiled storage: into an object of the value's own
    // type at out, or converted into the compiled value ref.
    virtual void copy_value(const internalized_object& o, void* out) const;
    virtual void copy_value(const internalized_object& o, const obj_ref& ref) const;
    // Writes the node's own line (and, for inner nodes, its children's
    // lines). A node never indents its own line: its parent does.
    virtual void print_layout(const format_cue& cue, std::ostream& os) const;
    // Lays the node out at the running offset a and returns the offset after
    // it.
    virtual std::uint64_t calc_offset(std::uint64_t a);
    // The larger of a and the alignment the node needs.
    virtual std::uint64_t max_alignment(std::uint64_t a);

protected:
    void set_offset(std::uint64_t offset) { _offset = offset; }
    // The line print_layout writes for a node: type id, offset, the
    // description's size and alignment.
    void print_own_line(std::ostream& os) const;

private:
    const type_desc* _type;
    const ext_node* _parent;
    std::uint64_t _offset = 0;
};

} // namespace trel
