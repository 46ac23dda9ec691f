#pragma once

// A save callback for tests: it keeps every document handed to it, with the
// length up to the first NUL byte.

#include <cstring>
#include <string>
#include <vector>

struct Received {
    std::vector<std::string> docs;
    std::vector<size_t> lengths; // strlen of what arrived
};

inline void record(void *context, const char *utf8)
{
    auto *r = static_cast<Received *>(context);
    r->docs.emplace_back(utf8);
    r->lengths.push_back(std::strlen(utf8));
}
