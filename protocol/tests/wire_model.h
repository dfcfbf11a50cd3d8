#pragma once
// Test support: an object model that gives written objects ids by address
// (0x100 up, in the order it meets them), tells the post-read walk each
// object once, and keeps nothing; and helpers that write a message as a
// peer does and read it back as the other end does.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "protocol/Cmd.h"
#include "protocol/ResponseSessionBase.h"
#include "protocol/wire_io.h"
#include "rfx/objects/object_model.h"
#include "srl/bin/srl_bin.h"
#include "srl/object_meta.h"

namespace prototest {

class wire_model : public trel::object_model {
public:
    const trel::object_meta* do_externalize(const trel::obj_ref& r) override
    {
        _meta = trel::object_meta(objectid(r), trel::obj_version(0));
        return &_meta;
    }
    trel::obj_id objectid(const trel::obj_ref& r) override
    {
        if (!r.ptr())
            return trel::obj_id::null();
        auto [it, added] = _ids.try_emplace(r.ptr(), trel::obj_id(0x100 + _ids.size()));
        return it->second;
    }
    bool post_intl(void* object) override { return _walked.insert(object).second; }
    void internalize_complete() override { _walked.clear(); }
    void reset() override
    {
        _ids.clear();
        _walked.clear();
    }

private:
    trel::object_meta _meta;
    std::map<const void*, trel::obj_id> _ids;
    std::set<void*> _walked;
};

// A message as its sender writes it: one library through the descriptor of
// its own class.
template <class T>
std::string write_message(const T& message)
{
    wire_model model;
    trel::srl_bin writer(model);
    std::ostringstream out;
    writer.externalize_graph(out, trel::cls_reg::get_cls(typeid(message)), &message);
    return out.str();
}

inline std::unique_ptr<trel::Cmd> read_request_bytes(const std::string& bytes)
{
    wire_model model;
    trel::srl_bin reader(model);
    std::istringstream in(bytes);
    return trel::read_request(reader, in);
}

inline std::unique_ptr<trel::ResponseSessionBase> read_reply_bytes(const std::string& bytes)
{
    wire_model model;
    trel::srl_bin reader(model);
    std::istringstream in(bytes);
    return trel::read_reply(reader, in);
}

} // namespace prototest
