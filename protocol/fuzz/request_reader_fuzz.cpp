// Requests arrive from peers as bytes. The server's request reader must turn
// any bytes into requests or an exception: no crash, no hang, no leak, and a
// query tree inside a request is checked before anything uses or frees it.
// A request that is read writes and reads back as a request of the same
// class.
//
// Input: the bytes of one connection's requests, back to back; reading
// stops at the first failure.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "protocol/Cmd.h"
#include "protocol/protocol_classes.h"
#include "protocol/tests/wire_model.h"
#include "protocol/wire_io.h"
#include "query/query_classes.h"
#include "srl/bin/srl_bin.h"
#include "trel/rfx.h"

namespace request_reader_fuzz {

bool request_fuzz_ready()
{
    trel::init();
    // The server knows the serializer of every message and query class.
    trel::create_protocol_serializers();
    trel::create_query_serializers();
    return true;
}

} // namespace request_reader_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace request_reader_fuzz;
    static const bool ready = request_fuzz_ready();
    (void)ready;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    prototest::wire_model model;
    // A connection reads requests until the stream fails; each turn resets
    // the reader.
    for (int turn = 0; turn < 64 && in.good(); ++turn) {
        trel::srl_bin reader(model);
        std::unique_ptr<trel::Cmd> request;
        try {
            request = trel::read_request(reader, in);
        } catch (const std::exception&) {
            return 0;
        }
        if (!request) {
            std::fprintf(stderr, "broken: a read gave no request\n");
            std::abort();
        }
        const trel::cls_base& type = trel::Cmd::kmv_class.get_concrete_type(request.get());
        std::stringstream again;
        trel::srl_bin(model).externalize_graph(again, type, request.get());
        trel::srl_bin second(model);
        const std::unique_ptr<trel::Cmd> back = trel::read_request(second, again);
        if (&trel::Cmd::kmv_class.get_concrete_type(back.get()) != &type) {
            std::fprintf(stderr, "broken: a request read back as another class\n");
            std::abort();
        }
    }
    return 0;
}
