// The client's reply parser and the envelope test.
#include "xhttp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const ReplyEnvelope e = parseReply(text);
        // memberText is tried on each member of an accepted object; a ReplyError is tolerated,
        // while any other exception escapes and counts as a crash.
        if (e.ok && e.data.is_object()) {
            for (const auto &[name, value] : e.data.items()) {
                try {
                    memberText(e.data, name.c_str());
                } catch (const ReplyError &) {
                }
            }
        }
    } catch (const ReplyError &) {
    }
    // Runs on every input, including those that parseReply rejected.
    IsEnvelopeShaped(text);
    return 0;
}
