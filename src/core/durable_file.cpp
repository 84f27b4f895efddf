/*
 * Writes files so that a crash leaves either the old contents or the whole new ones. Bytes go to a
 * uniquely named temporary file beside the target, which is fsynced and then renamed or
 * hard-linked into place; the folder entry is then fsynced. Temporary names carry the writer's
 * process id and a counter, so removeStaleTempFiles can tell leftovers of dead processes and
 * delete them once they are old enough.
 */
#include "core/durable_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tellur {
namespace {

bool syncPath(const fs::path& p, int flags)
{
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The new name must survive a power loss too: the folder's entry is flushed after the rename.
void syncFolderOf(const fs::path& file)
{
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // The folder sync's result is not reported, because the rename has already happened.
    syncPath(dir, O_RDONLY | O_DIRECTORY);
}

} // namespace

fs::path uniqueTempPath(const fs::path& target)
{
    // The atomic counter separates threads of one process and the pid separates processes: target
    // a.CNJ in process 1234 gives a.CNJ.tmp-1234-0, then a.CNJ.tmp-1234-1.
    static std::atomic<unsigned> counter{0};
    fs::path tmp = target;
    tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    return tmp;
}

bool replaceWithTempFile(const fs::path& tmp, const fs::path& target)
{
    std::error_code ec;
    // The temporary file is flushed before the rename, so the target name never points at
    // unwritten data.
    bool ok = syncPath(tmp, O_RDONLY);
    if (ok) {
        fs::rename(tmp, target, ec);
        ok = !ec;
    }
    if (!ok) {
        // On any failure the temporary file is removed and the target stays as it was.
        fs::remove(tmp, ec);
        return false;
    }
    syncFolderOf(target);
    return true;
}

bool placeTempFileAsNew(const fs::path& tmp, const fs::path& target)
{
    if (!syncPath(tmp, O_RDONLY))
        return false;
    // link() refuses an existing name, where rename() would replace it.
    if (::link(tmp.c_str(), target.c_str()) != 0)
        return false;
    ::unlink(tmp.c_str());
    syncFolderOf(target);
    return true;
}

std::optional<fs::path> placeTempFileUnderFreeName(const fs::path& tmp, const fs::path& target)
{
    std::error_code ec;
    for (int n = 1; n <= kMaxNameSuffix; ++n) {
        // The first try is the target itself, then stem_2, stem_3 and so on: pic.bmp, pic_2.bmp,
        // pic_3.bmp.
        const fs::path name = n == 1 ? target
                                     : target.parent_path() / (target.stem().string() + "_" + std::to_string(n) +
                                                               target.extension().string());
        if (placeTempFileAsNew(tmp, name))
            return name;
        // If the name still does not exist, link failed for another reason, so trying further
        // names is pointless.
        if (!fs::exists(name, ec))
            break; // not a name clash: the folder refuses
    }
    fs::remove(tmp, ec);
    return std::nullopt;
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    // equivalent() is used only when both paths exist; otherwise the normalized absolute paths are
    // compared.
    if (fs::exists(a, ec) && fs::exists(b, ec))
        return fs::equivalent(a, b, ec) && !ec;
    return fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal();
}

bool replaceableByRename(const fs::path& target)
{
    std::error_code ec;
    const auto st = fs::status(target, ec);
    // fs::status follows symbolic links, so a link to a regular file also counts as replaceable.
    return !fs::exists(st) || fs::is_regular_file(st);
}

bool writeFileDurably(const fs::path& target, std::span<const std::uint8_t> bytes)
{
    const fs::path tmp = uniqueTempPath(target);
    // Mode "x" fails when the temporary name already exists instead of overwriting it.
    std::FILE* f = std::fopen(tmp.c_str(), "wbx");
    if (!f)
        return false;
    // An empty span may carry a null pointer, which fwrite must not be given.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose always runs, and its own failure counts too, since buffered data may only be written
    // there.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return false;
    }
    return replaceWithTempFile(tmp, target);
}

bool isWriterTempName(const std::string& name, long* pid)
{
    const auto mark = name.rfind(".tmp-");
    // mark == 0 rejects a name that is nothing but the suffix.
    if (mark == std::string::npos || mark == 0)
        return false;
    const std::string rest = name.substr(mark + 5);
    const auto dash = rest.find('-');
    auto digits = [](const std::string& t) {
        // At most ten digits keeps std::stol from overflowing.
        return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
        return false;
    if (pid)
        *pid = std::stol(rest.substr(0, dash));
    return true;
}

int removeStaleTempFiles(const fs::path& folder, int depth, std::chrono::seconds minimumAge)
{
    std::error_code ec;
    int removed = 0;
    const auto cutoff = fs::file_time_type::clock::now() - minimumAge;
    auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code step;
        // Folders at or beyond the given depth are listed but not entered.
        if (it->is_directory(step) && it.depth() >= depth)
            it.disable_recursion_pending();
        long pid = 0;
        // is_regular_file follows links, so symbolic links are excluded separately and their
        // targets are never removed.
        if (!it->is_regular_file(step) || it->is_symlink(step) ||
            !isWriterTempName(it->path().filename().string(), &pid))
            continue;
        // A writer counts as gone only when kill(pid, 0) fails with ESRCH; EPERM means a live
        // process of another user, and the own pid is never treated as gone.
        const bool gone = pid > 0 && pid <= std::numeric_limits<pid_t>::max() && pid != ::getpid() &&
                          ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        const auto written = it->last_write_time(step);
        // A file whose write time cannot be read, or that is younger than minimumAge, is kept.
        if (!gone || step || written > cutoff)
            continue;
        if (fs::remove(it->path(), step))
            ++removed;
    }
    return removed;
}

} // namespace tellur
