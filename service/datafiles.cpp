/*
 * Creates the data folder's files and folders so that only the owner can reach them, and narrows
 * ones already there. New files are opened with O_EXCL, so an existing file is never overwritten.
 * fchmod then sets the exact mode, because the mode given to open is cut by the umask.
 * writeNewFile carries the shared path for copies and byte writes: create, fill, fsync the file,
 * fsync the folder that names it, and unlink on any failure. narrow does the per-entry mode change
 * that makePrivateFolder and narrowDataFolder rely on.
 */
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
    // lstat does not follow links, so a symbolic link, or anything but a folder or regular file,
    // is left alone and counts as not narrowed.
    if (::lstat(path.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
        return false;
    // With no group or other bits the entry is already private: false, and no chmod.
    if ((st.st_mode & 077) == 0)
        return false;
    return ::chmod(path.c_str(), S_ISDIR(st.st_mode) ? kFolderMode : kFileMode) == 0;
}

} // namespace

bool makePrivateFolder(const std::string &path)
{
    // An existing path is accepted here; the stat below decides whether it is really a folder.
    if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST)
        return false;
    narrow(path);
    struct stat st {};
    // stat follows links, so a link to a folder also passes this check.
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

namespace {

bool writeAll(int fd, const char *data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t w = ::write(fd, data + done, size - done);
        // An interrupted write is retried; a zero-byte write counts as a failure, so the loop
        // cannot spin forever.
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += size_t(w);
    }
    return true;
}

// A new file of mode 0600 at the path, filled by `fill`, then synced with
// the folder that names it; removed when anything fails.
template <class Fill>
bool writeNewFile(const std::string &path, Fill fill)
{
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (out < 0)
        return false;
    // Each later step still runs after an earlier one fails, so the descriptor is always synced
    // and closed; ok stays true only when every step succeeds.
    bool ok = ::fchmod(out, kFileMode) == 0 && fill(out);
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare file name has an empty parent, so the current folder is synced instead.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && ::fsync(dir) == 0 && ok;
    if (dir >= 0)
        ::close(dir);
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

} // namespace

bool copyPrivateFile(const std::string &from, const std::string &to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const bool ok = writeNewFile(to, [in](int out) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero is end of file, so the copy is complete; a negative read is an error and the
            // new file is removed.
            if (n <= 0)
                return n == 0;
            if (!writeAll(out, buffer, size_t(n)))
                return false;
        }
    });
    ::close(in);
    return ok;
}

bool writePrivateFile(const std::string &path, std::string_view bytes)
{
    return writeNewFile(path, [bytes](int out) { return writeAll(out, bytes.data(), bytes.size()); });
}

void syncFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::close(fd);
}

int narrowDataFolder(const std::string &dataDir)
{
    namespace fs = std::filesystem;
    int narrowed = narrow(dataDir) ? 1 : 0;
    std::error_code ec;
    // An error ends the walk quietly; the count then covers only what was visited, the root
    // included.
    for (fs::recursive_directory_iterator it(dataDir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        narrowed += narrow(it->path().string()) ? 1 : 0;
    return narrowed;
}

} // namespace vemo::service
