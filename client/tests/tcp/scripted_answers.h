#pragma once
// Test support: scripts for the scripted server that answer each request
// class with queued answers, and helpers to look at what was sent.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/tests/tcp/tcp_support.h"
#include "protocol/ResponseSuccess.h"
#include "rfx/descriptors/cls_reg.h"

namespace clienttest {

// Answers the handshake, then each request class with the next answer
// queued for it; a plain success for anything else.
class answers {
public:
    void add(const std::string& cls, std::function<scripted_answer()> make) { _queued[cls].push_back(make); }
    scripted_server::script script()
    {
        return [this](const received_request& r) {
            if (auto it = _queued.find(r.cls); it != _queued.end() && !it->second.empty()) {
                auto make = it->second.front();
                it->second.erase(it->second.begin());
                return make();
            }
            scripted_answer a = scripted_server::handshake(r);
            return a.reply ? std::move(a)
                           : scripted_answer::send(new trel::ResponseSuccess(scripted_server::session()));
        };
    }

private:
    std::map<std::string, std::vector<std::function<scripted_answer()>>> _queued;
};

// The requests sent after the handshake.
inline std::vector<received_request> sent_after_handshake(const scripted_server& server)
{
    const auto all = server.received();
    return {all.begin() + std::ptrdiff_t(handshake_classes().size()), all.end()};
}

template <class T>
trel::obj_ref vector_ref(std::vector<T>& v)
{
    return trel::obj_ref(&trel::cls_reg::get_cls_base<std::vector<T>>(), &v);
}

} // namespace clienttest
