// The service's HTTP request head parser.
#include "httpserver.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view head(reinterpret_cast<const char *>(data), size);
    vemo::service::HttpRequest request;
    size_t length = 0;
    bool keepAlive = false;
    int status = 0;
    if (vemo::service::parseHttpHead(head, request, length, keepAlive, status)) {
        // A head it accepts names a path within its target and a known header's value.
        if (request.target.compare(0, request.path.size(), request.path) != 0 || request.path.empty()
            || request.path.front() != '/')
            __builtin_trap();
        request.header("content-length");
    } else if (status != 400 && status != 501) {
        __builtin_trap();
    }
    return 0;
}
