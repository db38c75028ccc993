// The rotating diagnostic log: one line per call, appended to tabvane.log in
// the log folder, rotated to tabvane_old.log past lmax lines.
//
// The log folder is the temporary directory when only this user can add or
// replace files there (a per-user TMPDIR, Windows' per-user temporary
// folder). A shared one (/tmp: world-writable, sticky) would let another
// user plant a link, a FIFO or a file of their own under the log's name, so
// on POSIX systems the log then goes to the user's cache folder instead:
// $XDG_CACHE_HOME/tabvane, else ~/.cache/tabvane (made with mode 0700). With
// neither, lines are dropped. The log file itself is opened only when it is
// a regular file with one link, owned by this user; it is created 0600.
#include "support/dlog.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "support/constants.h"
#include "support/dlog_testing.h"
#include "support/escape.h"
#include "support/local_time.h"
#include "support/utf8.h"

namespace tabvane {
namespace {

constexpr std::int64_t lmax = 1000;

// The set-up reads at most this much of the current file: a log of lmax
// lines is far smaller, so a larger file counts as more than lmax lines.
constexpr std::uint64_t count_budget = std::uint64_t{64} << 20;

#ifdef _WIN32
constexpr std::string_view line_end = "\r\n";
#else
constexpr std::string_view line_end = "\n";
#endif

// The identity of a file (device and inode), to tell whether the current
// file is still the one whose lines this process counts.
struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool known = false;
  bool operator==(const FileId&) const = default;
};

// The log state of the process; guarded by log_mutex.
std::int64_t llines = -1;
std::filesystem::path lfname1;
std::filesystem::path lfname2;
FileId counted;  // the file llines counts; unknown until the first append after a reset
std::mutex log_mutex;

// Counts lines fed to it in pieces, checking that they are UTF-8: LF, CR and
// CR LF each end one line; an unterminated last line counts.
class LineCounter {
 public:
  // Whether the text so far is well-formed.
  bool feed(std::string_view chunk) {
    for (const char c : chunk) {
      if (c == '\n') {
        if (!after_cr_) ++lines_;
      } else if (c == '\r') {
        ++lines_;
      }
      after_cr_ = c == '\r';
      open_line_ = c != '\n' && c != '\r';
    }
    pending_.append(chunk);
    const std::size_t whole = whole_sequences(pending_);
    if (!utf8::valid(std::string_view(pending_).substr(0, whole))) return false;
    pending_.erase(0, whole);
    return true;
  }

  // The count, or -1 when the text ends inside a UTF-8 sequence.
  std::int64_t finish() const {
    if (!pending_.empty()) return -1;
    return lines_ + (open_line_ ? 1 : 0);
  }

  std::int64_t lines() const { return lines_; }

 private:
  // The length of the prefix of `s` that does not end inside a sequence.
  static std::size_t whole_sequences(std::string_view s) {
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
      const auto c = static_cast<unsigned char>(s[s.size() - back]);
      if (c < 0x80) return s.size();
      if (c >= 0xC0) {
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return length > back ? s.size() - back : s.size();
      }
    }
    return s.size();
  }

  std::int64_t lines_ = 0;
  bool after_cr_ = false;
  bool open_line_ = false;
  std::string pending_;
};

#ifdef _WIN32

// Closes a handle when it goes out of scope.
struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

FileId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
}

// Opens the log file at `path` without following a reparse point (a symbolic
// link, a junction), shared with other processes' reads, appends and
// renames; INVALID_HANDLE_VALUE unless it is a regular file on a disk with
// one link.
HANDLE open_regular(const std::filesystem::path& path, DWORD access, DWORD disposition,
                    FileId& id) {
  const HANDLE h = ::CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  BY_HANDLE_FILE_INFORMATION info{};
  // A second link would make the log's lines land in some other file too.
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1) {
    ::CloseHandle(h);
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  id = id_of(info);
  return h;
}

// The set-up count of the current file: its lines, 0 when absent, lmax + 1
// when it cannot be read or decoded, or holds more than lmax lines.
std::int64_t initial_count(const std::filesystem::path& path, FileId& id) {
  const Handle in{open_regular(path, GENERIC_READ, OPEN_EXISTING, id)};
  if (in.h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : lmax + 1;
  }
  LineCounter counter;
  char chunk[1 << 16];
  std::uint64_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in.h, chunk, sizeof chunk, &got, nullptr)) return lmax + 1;
    if (got == 0) break;
    total += got;
    if (!counter.feed(std::string_view(chunk, got))) return lmax + 1;
    if (counter.lines() > lmax || total > count_budget) return lmax + 1;
  }
  const std::int64_t lines = counter.finish();
  return lines < 0 || lines > lmax ? lmax + 1 : lines;
}

// The rotation lock: one byte far past any log's end, so that it never
// blocks another process's append (Windows locks are mandatory for the
// bytes they cover).
OVERLAPPED lock_range() {
  OVERLAPPED at{};
  at.OffsetHigh = 0x7FFFFFFF;
  return at;
}

// Takes the rotation lock of the open log file, waiting a moment at most:
// a process that holds it for longer must not stop this one.
bool lock_briefly(HANDLE h) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    OVERLAPPED at = lock_range();
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
      return true;
    if (::GetLastError() != ERROR_LOCK_VIOLATION) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Renames the current file to the older file's name, if it is still the
// file this process counted. Concurrent processes rotate under the file's
// lock: the first renames it, the others find another file (or none) at the
// name and leave that alone, so no rotation throws away a file just rotated.
void rotate_counted(HANDLE h, const FileId& appended) {
  if (!counted.known || !(counted == appended) || !lock_briefly(h)) return;
  FileId now;
  bool same = false;
  {
    const Handle at{open_regular(lfname1, FILE_READ_ATTRIBUTES, OPEN_EXISTING, now)};
    same = at.h != INVALID_HANDLE_VALUE && now == appended;
  }
  if (same) ::MoveFileExW(lfname1.c_str(), lfname2.c_str(), MOVEFILE_REPLACE_EXISTING);
  OVERLAPPED at = lock_range();
  ::UnlockFileEx(h, 0, 1, 0, &at);
}

// The log folder: the temporary directory, which Windows keeps per user
// (under the profile) unless TMP says otherwise; empty when there is none.
std::filesystem::path log_folder() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path() : dir;
}

// Appends `line` to the current file and rotates when `rotate` says so
// after the append; whether the line was written whole.
template <typename Rotate>
bool append_line(const std::string& line, Rotate rotate) {
  if (lfname1.empty()) return false;
  FileId appended;
  // Append-only access writes at the end whatever other writers do; read
  // access is what the rotation lock needs.
  const Handle out{open_regular(lfname1, FILE_APPEND_DATA | GENERIC_READ, OPEN_ALWAYS, appended)};
  if (out.h == INVALID_HANDLE_VALUE) return false;
  std::size_t done = 0;
  while (done < line.size()) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(line.size() - done, 1u << 30));
    if (!::WriteFile(out.h, line.data() + done, want, &n, nullptr) || n == 0) return false;
    done += n;
  }
  if (!counted.known) counted = appended;
  if (rotate()) rotate_counted(out.h, appended);
  return true;
}

#else

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

FileId id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

// Whether `st` is a file the log may use: a regular file of this user with
// one link. A hard link to another file (a shell start-up file, say) would
// take the log's lines, and another user's file could be read or fed by them.
bool own_single_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

// Opens the log file at `path` without following a link and without waiting
// on a FIFO, creating it with mode 0600; -1 unless own_single_file.
int open_regular(const std::filesystem::path& path, int flags, FileId& id) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !own_single_file(st)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  id = id_of(st);
  return fd;
}

// The set-up count of the current file: its lines, 0 when absent, lmax + 1
// when it cannot be read or decoded, or holds more than lmax lines.
std::int64_t initial_count(const std::filesystem::path& path, FileId& id) {
  const Fd in{open_regular(path, O_RDONLY, id)};
  if (in.fd < 0) return errno == ENOENT ? 0 : lmax + 1;
  LineCounter counter;
  char chunk[1 << 16];
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(in.fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return lmax + 1;
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (!counter.feed(std::string_view(chunk, static_cast<std::size_t>(got)))) return lmax + 1;
    if (counter.lines() > lmax || total > count_budget) return lmax + 1;
  }
  const std::int64_t lines = counter.finish();
  return lines < 0 || lines > lmax ? lmax + 1 : lines;
}

// Takes the advisory lock of the open log file, waiting a moment at most:
// a process that holds it for longer must not stop this one.
bool lock_briefly(int fd) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Renames the current file to the older file's name, if it is still the
// file this process counted (and still one the log may use). Concurrent
// processes rotate under the file's lock: the first renames it, the others
// find another file (or none) at the name and leave that alone, so no
// rotation throws away a file just rotated. The rename replaces whatever
// entry has the older file's name (a link included) without writing to it.
void rotate_counted(int fd, const FileId& appended) {
  if (!counted.known || !(counted == appended) || !lock_briefly(fd)) return;
  struct stat now {};
  if (::lstat(lfname1.c_str(), &now) == 0 && own_single_file(now) && id_of(now) == appended) {
    std::error_code ec;
    std::filesystem::rename(lfname1, lfname2, ec);
  }
}

// Appends `line` to the current file and rotates when `rotate` says so
// after the append; whether the line was written whole.
template <typename Rotate>
bool append_line(const std::string& line, Rotate rotate) {
  if (lfname1.empty()) return false;
  FileId appended;
  const Fd out{open_regular(lfname1, O_WRONLY | O_APPEND | O_CREAT, appended)};
  if (out.fd < 0) return false;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(out.fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  if (!counted.known) counted = appended;
  if (rotate()) rotate_counted(out.fd, appended);
  return true;
}

// Whether nobody but this user (or the superuser) can add, remove or rename
// entries in the folder `dir` (an absolute path without links): it is this
// user's and writable by its owner only, and every folder above it belongs
// to this user or the superuser and is writable by others only with the
// sticky bit (which keeps them from renaming entries they do not own).
bool private_folder(const std::filesystem::path& dir) {
  const uid_t me = ::geteuid();
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return false;
  }
  for (std::filesystem::path up = dir; up.has_relative_path();) {
    up = up.parent_path();
    if (::lstat(up.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        (st.st_uid != me && st.st_uid != 0) ||
        ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)) {
      return false;
    }
  }
  return true;
}

// `dir` with its links resolved, when it is a private folder; else empty.
std::filesystem::path resolved_private(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(dir, ec);
  return !ec && private_folder(real) ? real : std::filesystem::path();
}

// The value of an environment variable when it is an absolute path.
std::filesystem::path absolute_from(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

// The log folder: the temporary directory when it is private; else this
// user's cache folder, $XDG_CACHE_HOME/tabvane or ~/.cache/tabvane, made
// with mode 0700 where absent; empty when neither will do.
std::filesystem::path log_folder() {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (!ec) {
    if (std::filesystem::path dir = resolved_private(temp); !dir.empty()) return dir;
  }
  std::filesystem::path cache = absolute_from("XDG_CACHE_HOME");
  if (cache.empty()) {
    const std::filesystem::path home = absolute_from("HOME");
    if (home.empty()) return {};
    cache = home / ".cache";
  }
  const std::filesystem::path dir = cache / toolname;
  // Made one level at a time, never their parents: an existing folder stays
  // as it is and is then checked like any other.
  ::mkdir(cache.c_str(), 0700);
  ::mkdir(dir.c_str(), 0700);
  return resolved_private(dir);
}

#endif

// Sets the log up on the first call in the process.
void set_up() {
  llines = 0;
  counted = {};
  const std::filesystem::path dir = log_folder();
  if (dir.empty()) return;  // no log folder: lfname1 stays empty and every append fails
  lfname1 = dir / (std::string(toolname) + ".log");
  lfname2 = dir / (std::string(toolname) + "_old.log");
  llines = initial_count(lfname1, counted);
}

}  // namespace

void dlog(std::string_view message, std::uint_least32_t source_line) {
  try {
    const std::lock_guard lock(log_mutex);
    if (llines == -1) set_up();
    // A message that UTF-8 cannot represent is dropped like any failed append.
    if (!utf8::valid(message)) return;
    std::string line = dlog_line(local_now(), source_line, escape_controls(message));
    line += line_end;
    // The count rises before the rotation decision, as the line is written.
    if (!append_line(line, [] { return llines + 1 > lmax; })) return;
    ++llines;
    if (llines > lmax) {
      llines = 0;
      counted = {};
    }
  } catch (...) {
    // The log never stops its caller.
  }
}

std::string dlog_line(const std::tm& local, std::uint_least32_t line, std::string_view message) {
  char head[64];
  const int n =
      std::snprintf(head, sizeof head, "%02d/%02d/%02d %02d:%02d:%02d, %04lu, ",
                    (local.tm_year + 1900) % 100, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec, static_cast<unsigned long>(line));
  std::string out(head, n > 0 ? static_cast<std::size_t>(n) : 0);
  out += message;
  return out;
}

namespace dlog_testing {

void reset() {
  const std::lock_guard lock(log_mutex);
  llines = -1;
  lfname1.clear();
  lfname2.clear();
  counted = {};
}

std::int64_t line_count() {
  const std::lock_guard lock(log_mutex);
  return llines;
}

}  // namespace dlog_testing
}  // namespace tabvane
