#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vemo::service {

struct FormField {
    std::string name;
    std::string value;
};

// Decodes an application/x-www-form-urlencoded body: pairs split at "&",
// name and value at the first "=", "+" as a blank and %XX as a byte; the
// bytes must form valid UTF-8 without NUL. Names must be non-empty words of
// ASCII letters, digits and "_". Returns false (and a reason) for anything
// else, including an empty pair.
bool decodeForm(std::string_view body, std::vector<FormField> &fields, std::string *why = nullptr);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

} // namespace vemo::service
