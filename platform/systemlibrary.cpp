/*
 * Opens a shared library by soname with dlopen and looks up functions in it, keeping the first
 * failure as readable text.
 */
#include "systemlibrary.h"

#include <dlfcn.h>

namespace vemo {

SystemLibrary::SystemLibrary(const char *soname)
{
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here; RTLD_LOCAL keeps
    // the library's symbols out of the global scope.
    m_handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *why = ::dlerror();
        m_error = QStringLiteral("%1 could not be loaded: %2")
                      .arg(QString::fromLatin1(soname), QString::fromLocal8Bit(why ? why : ""));
    }
}

void *SystemLibrary::symbol(const char *name)
{
    if (!m_handle)
        return nullptr;
    void *entry = ::dlsym(m_handle, name);
    // Only the first failure is kept, so error() names the earliest problem.
    if (!entry && m_error.isEmpty())
        m_error = QStringLiteral("%1 missing from a loaded library").arg(QString::fromLatin1(name));
    return entry;
}

} // namespace vemo
