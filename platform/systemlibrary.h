#pragma once

// A library of the system loaded at its first use instead of at start-up,
// together with the libraries it needs in turn. It is found by a fixed
// soname, the way the loader finds the libraries a program names, and stays
// loaded for the rest of the run.

#include <QString>

namespace vemo {

class SystemLibrary {
public:
    explicit SystemLibrary(const char *soname);
    SystemLibrary(const SystemLibrary &) = delete;
    SystemLibrary &operator=(const SystemLibrary &) = delete;

    // Sets entry to the named function; false when the library is not
    // loaded or lacks it (error() then says which).
    template <typename F>
    bool resolve(const char *name, F &entry)
    {
        entry = reinterpret_cast<F>(symbol(name));
        return entry != nullptr;
    }
    // Empty while the library and every function asked for were found.
    const QString &error() const { return m_error; }

private:
    void *symbol(const char *name);

    void *m_handle = nullptr;
    QString m_error;
};

} // namespace vemo
