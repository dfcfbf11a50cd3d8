// A program linked as the shell and the client library are: the protocol
// library and what lies below it, never the server. It writes a request and
// reads it back, so the message classes it carries are really linked.

#include <cstdio>
#include <sstream>

#include "protocol/objects/CmdTxBegin.h"
#include "protocol/protocol_classes.h"
#include "protocol/wire_io.h"
#include "rfx/objects/default_object_model.h"
#include "srl/bin/srl_bin.h"
#include "trel/rfx.h"

int main()
{
    trel::init();
    trel::create_protocol_serializers();
    const trel::CmdTxBegin request(trel::ref<trel::DBSession>(trel::obj_id(1)));
    trel::default_object_model model;
    std::stringstream wire;
    trel::srl_bin(model).externalize_graph(wire, trel::CmdTxBegin::kmv_class, &request);
    trel::srl_bin reader(model);
    const auto back = trel::read_request(reader, wire);
    const bool same = dynamic_cast<const trel::CmdTxBegin*>(back.get()) != nullptr;
    std::puts(same ? "read back" : "read back as another class");
    return same ? 0 : 1;
}
