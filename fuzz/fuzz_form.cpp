// The service's form decoder and the signature check over what it decoded.
#include "formcodec.h"
#include "service.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    std::vector<vemo::service::FormField> fields;
    std::string why;
    // A failed decode must always say why; an empty reason aborts.
    if (!vemo::service::decodeForm(body, fields, &why)) {
        if (why.empty())
            std::abort();
        return 0;
    }
    // Every decoded field must have a non-empty name and a valid UTF-8 value.
    for (const vemo::service::FormField &f : fields) {
        if (f.name.empty() || !vemo::service::isValidUtf8(f.value))
            std::abort();
    }
    // The check only has to survive the decoded fields; its result is ignored.
    vemo::service::verifySignature(fields);
    return 0;
}
