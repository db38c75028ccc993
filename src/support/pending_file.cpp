// Temporary result files, their move into place, and their removal when the
// process is interrupted.
#include "support/pending_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/path_text.h"

namespace tabvane {
namespace {

// The pending temporary files, readable from a signal handler (on Windows
// from the console control handler's thread): a slot's path, in the system's
// own form, is filled while its state is `filling` and read only while it is
// `armed`.
enum SlotState : int { slot_free, slot_filling, slot_armed };
constexpr std::size_t max_path = 4096;
using NativeChar = std::filesystem::path::value_type;
struct Slot {
  std::atomic<int> state{slot_free};
  NativeChar path[max_path];
};
std::array<Slot, 16> slots;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

// Held while a temporary file is created and by remove_pending_files(), so
// that no file can appear after the final removal.
std::mutex create_mutex;
bool closing = false;

int arm(const std::filesystem::path& path) {
  const std::filesystem::path::string_type& text = path.native();
  if (text.size() >= max_path) throw std::system_error(ENAMETOOLONG, std::generic_category());
  for (std::size_t k = 0; k < slots.size(); ++k) {
    int expected = slot_free;
    if (!slots[k].state.compare_exchange_strong(expected, slot_filling)) continue;
    std::memcpy(slots[k].path, text.c_str(), (text.size() + 1) * sizeof(NativeChar));
    slots[k].state.store(slot_armed);
    return static_cast<int>(k);
  }
  throw std::system_error(EMFILE, std::generic_category(), "too many results being saved at once");
}

void disarm(int slot) {
  if (slot >= 0) slots[static_cast<std::size_t>(slot)].state.store(slot_free);
}

void unlink_armed() {
  for (Slot& slot : slots) {
    if (slot.state.load() != slot_armed) continue;
#ifdef _WIN32
    // The file may be open still: it goes when its last handle is closed.
    ::DeleteFileW(slot.path);
#else
    ::unlink(slot.path);
#endif
  }
}

// ".tabvane-XXXXXX.tmp" with six random letters and digits.
std::string random_name() {
  static std::mutex m;
  static std::mt19937_64 rng{std::random_device{}()};
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::lock_guard lock(m);
  std::string name = ".tabvane-";
  for (int k = 0; k < 6; ++k) name += letters[rng() % (sizeof letters - 1)];
  return name + ".tmp";
}

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

#ifdef _WIN32

[[noreturn]] void throw_system(DWORD code, const std::string& what) {
  throw std::system_error(static_cast<int>(code), std::system_category(), what);
}

// Creates `path` for writing, failing when a file of any kind has the name;
// a C runtime descriptor, or -1 with `code` set. Shared for deleting, so that
// an interrupt can remove it while it is open.
int create_exclusive(const std::filesystem::path& path, DWORD& code) {
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    code = ::GetLastError();
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    code = ERROR_TOO_MANY_OPEN_FILES;
    ::CloseHandle(handle);
    ::DeleteFileW(path.c_str());
  }
  return fd;
}

// Console events that end the process (Ctrl+C, Ctrl+Break, closing the
// console, logoff, shutdown): the pending files are removed, and the event
// goes on to the next handler, in the end the default one, which ends it.
BOOL WINAPI on_console_event(DWORD) {
  unlink_armed();
  return FALSE;
}

#else
extern "C" void on_fatal_signal(int sig) {
  const int saved = errno;
  unlink_armed();
  std::signal(sig, SIG_DFL);
  std::raise(sig);  // delivered with the default action once the handler returns
  errno = saved;
}
#endif

}  // namespace

PendingFile::PendingFile(const std::filesystem::path& folder) {
  const std::lock_guard lock(create_mutex);
  if (closing) throw std::system_error(ECANCELED, std::generic_category(), "the program is ending");
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        (folder.empty() ? std::filesystem::path(".") : folder) / random_name();
    // Armed before it exists, so that no moment leaves it behind.
    slot_ = arm(candidate);
#ifdef _WIN32
    DWORD code = 0;
    fd_ = create_exclusive(candidate, code);
    if (fd_ >= 0) {
      path_ = candidate;
      return;
    }
    disarm(slot_);
    slot_ = -1;
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
      throw_system(code, "cannot create a temporary file in " + path_utf8(folder));
#else
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      path_ = candidate;
      return;
    }
    const int failure = errno;
    disarm(slot_);
    slot_ = -1;
    if (failure != EEXIST) {
      errno = failure;
      throw_errno("cannot create a temporary file in " + path_utf8(folder));
    }
#endif
  }
  throw std::system_error(EEXIST, std::generic_category(),
                          "cannot find a free temporary name in " + path_utf8(folder));
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) {
#ifdef _WIN32
    _close(fd_);
#else
    ::close(fd_);
#endif
  }
  if (slot_ >= 0) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    disarm(slot_);
  }
}

void PendingFile::finish() {
  if (fd_ < 0) return;
#ifdef _WIN32
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  const bool ok = handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle) != 0;
  const DWORD code = ::GetLastError();
  const bool closed = ::_close(fd_) == 0;
  fd_ = -1;
  if (!ok) throw_system(code, "cannot write " + path_utf8(path_));
  if (!closed) throw_errno("cannot write " + path_utf8(path_));
#else
  const bool ok = ::fsync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!ok || !closed) throw_errno("cannot write " + path_utf8(path_));
#endif
}

void PendingFile::forget() {
  disarm(slot_);
  slot_ = -1;
}

#ifdef _WIN32

void PendingFile::replace(const std::filesystem::path& target) {
  finish();
  // A file there gives its attributes, security descriptor (the permissions)
  // and other streams to the new content, which takes its name; other hard
  // links to it keep the old content. No file there: a plain move.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    // Only a regular file is replaced (ReplaceFileW under Wine would move a folder away).
    throw_system(ERROR_ACCESS_DENIED,
                 "cannot replace " + path_utf8(target) + ": not a regular file");
  }
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Full paths with backslashes: ReplaceFileW (Wine's at least) takes no
    // forward slashes.
    std::filesystem::path replaced = std::filesystem::absolute(target).make_preferred();
    std::filesystem::path replacement = std::filesystem::absolute(path_).make_preferred();
    if (!::ReplaceFileW(replaced.c_str(), replacement.c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      throw_system(::GetLastError(), "cannot replace " + path_utf8(target));
    }
  } else if (!::MoveFileExW(path_.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw_system(::GetLastError(), "cannot rename to " + path_utf8(target));
  }
  forget();
}

bool PendingFile::create_new(const std::filesystem::path& target) {
  finish();
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken:
  // the check and the move are one step.
  if (::MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    forget();
    return true;
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  throw_system(code, "cannot rename to " + path_utf8(target));
}

void remove_pending_on_signals() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

#else

void PendingFile::replace(const std::filesystem::path& target) {
  struct stat old {};
  if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && fd_ >= 0) {
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
      // Not the owner's to give: keep at least the group where that is allowed.
      [[maybe_unused]] const int ignored = ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    }
    if (::fchmod(fd_, old.st_mode & 07777) != 0)
      throw_errno("cannot set the permissions of " + path_utf8(path_));
  }
  finish();
  if (::rename(path_.c_str(), target.c_str()) != 0)
    throw_errno("cannot rename to " + path_utf8(target));
  forget();
}

bool PendingFile::create_new(const std::filesystem::path& target) {
  finish();
  if (::link(path_.c_str(), target.c_str()) == 0) {
    ::unlink(path_.c_str());
    forget();
    return true;
  }
  if (errno == EEXIST) return false;
  // No hard links here (some file systems have none): a rename that refuses to replace.
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    forget();
    return true;
  }
  if (errno == EEXIST) return false;
  throw_errno("cannot rename to " + path_utf8(target));
}

void remove_pending_on_signals() {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

#endif

void remove_pending_files() {
  const std::lock_guard lock(create_mutex);
  closing = true;
  unlink_armed();
}

}  // namespace tabvane
