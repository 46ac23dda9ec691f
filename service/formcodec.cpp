/*
 * Decodes a form-encoded request body into name and value fields, refusing the whole body at its
 * first malformed part instead of skipping that part. decodeForm splits on '&', then on the first
 * '=', and percent-decodes both halves. It then checks that names hold only ASCII letters, digits
 * and underscores, and that values are UTF-8 without NUL bytes. isValidUtf8 is the strict check
 * that each value must pass.
 */
#include "formcodec.h"

namespace vemo::service {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool percentDecode(std::string_view in, std::string &out)
{
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // An escape needs two more characters after the '%': for "%4" at the end, i + 2 equals
            // the size and the body is refused.
            if (i + 2 >= in.size())
                return false;
            const int hi = hexValue(in[i + 1]);
            const int lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            // For example, "%41" gives hi 4 and lo 1, the byte 65.
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        char32_t cp;
        // Starting at 0xC2 shuts out 0xC0 and 0xC1, which could only begin overlong two-byte
        // forms; lead bytes from 0xF5 up and stray continuation bytes fall to the else.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong three- and four-byte forms, code points past U+10FFFF and the UTF-16
        // surrogate range.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool decodeForm(std::string_view body, std::vector<FormField> &fields, std::string *why)
{
    auto fail = [why](const char *reason) {
        if (why)
            *why = reason;
        return false;
    };
    fields.clear();
    if (body.empty())
        return fail("empty body");
    size_t start = 0;
    // Using <= lets a trailing '&' yield one last empty pair, so "a=1&" is refused as an empty
    // pair instead of being accepted.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        if (pair.empty())
            return fail("empty pair");
        // Only the first '=' splits, so "a=b=c" gives the value "b=c"; a name repeated across
        // pairs is kept each time, in order.
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            return fail("pair without '='");
        FormField f;
        if (!percentDecode(pair.substr(0, eq), f.name) || !percentDecode(pair.substr(eq + 1), f.value))
            return fail("malformed percent escape");
        if (f.name.empty())
            return fail("empty name");
        for (char c : f.name)
            if (!isNameChar(c))
                return fail("bad character in a name");
        // A %00 escape decodes to a NUL byte, which is valid UTF-8, hence the separate check.
        if (!isValidUtf8(f.value) || f.value.find('\0') != std::string::npos)
            return fail("value is not valid UTF-8 text");
        fields.push_back(std::move(f));
        start = end + 1;
    }
    return true;
}

} // namespace vemo::service
