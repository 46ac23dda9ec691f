#include "datafiles.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemo::service {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Takes group and other bits off one folder or regular file; true when
// there were any.
bool narrow(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
        return false;
    if ((st.st_mode & 077) == 0)
        return false;
    return ::chmod(path.c_str(), S_ISDIR(st.st_mode) ? kFolderMode : kFileMode) == 0;
}

} // namespace

bool makePrivateFolder(const std::string &path)
{
    if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST)
        return false;
    narrow(path);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void createPrivateFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return;
    ::fchmod(fd, kFileMode);
    ::close(fd);
}

bool copyPrivateFile(const std::string &from, const std::string &to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = ::fchmod(out, kFileMode) == 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

int narrowDataFolder(const std::string &dataDir)
{
    namespace fs = std::filesystem;
    int narrowed = narrow(dataDir) ? 1 : 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dataDir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        narrowed += narrow(it->path().string()) ? 1 : 0;
    return narrowed;
}

} // namespace vemo::service
