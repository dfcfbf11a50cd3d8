#pragma once
// A handle to one block of values inside a run-time object's buffer; it owns
// nothing. Copying a handle copies the address.

namespace trel {

class internalized_object {
public:
    internalized_object() = default;
    explicit internalized_object(char* data) : _data(data) {}
    virtual ~internalized_object() = default;

    bool isnull() const { return _data == nullptr; }
    char* data() { return _data; }
    const char* data() const { return _data; }
    void data(char* d) { _data = d; }

private:
    char* _data = nullptr;
};

} // namespace trel
