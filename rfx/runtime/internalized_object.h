#pragma once
// A handle to one block of values inside a run-time object's buffer (the
// object's own buffer, or one item, key or value block of a run-time
// container); it owns nothing. Copying a handle copies the address.
//
// The constness of a handle is not the constness of the values it reaches:
// node() hands out a writable handle of a part, as a cursor would.

namespace trel {

class ext_node;

class internalized_object {
public:
    internalized_object() = default;
    explicit internalized_object(char* data) : _data(data) {}
    internalized_object(const internalized_object&) = default;
    internalized_object& operator=(const internalized_object&) = default;
    virtual ~internalized_object() = default;

    // The shared handle to no value.
    static const internalized_object null;

    bool isnull() const { return _data == nullptr; }
    char* data() { return _data; }
    const char* data() const { return _data; }
    void data(char* d) { _data = d; }

    // The handle of the part laid out by n: this block's address plus n's
    // offset; null when n or this handle is null. Class parts have offset 0,
    // so an embedded class or base part shares its block's handle.
    internalized_object node(const ext_node* n) const;

private:
    char* _data = nullptr;
};

} // namespace trel
