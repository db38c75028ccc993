// A file written under a temporary name beside its destination and moved
// into place only when it is complete, so that no reader ever sees half of it.
#pragma once

#include <filesystem>

namespace tabvane {

// The temporary file is ".tabvane-XXXXXX.tmp" in the destination's folder:
// short, so that every name the folder accepts can be a destination, and
// hidden (on POSIX). It is created with the permissions of any new file (0666
// less the umask; on Windows those the folder gives). It is removed when the
// object is destroyed without being moved, by remove_pending_files(), and on
// SIGINT, SIGTERM and SIGHUP (on Windows the console's Ctrl+C, Ctrl+Break and
// close) once remove_pending_on_signals() has been called.
class PendingFile {
 public:
  // Creates the temporary file in `folder` ("" is the working directory);
  // throws std::system_error.
  explicit PendingFile(const std::filesystem::path& folder);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The open file, for writing (a POSIX, on Windows a C runtime, file descriptor).
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // Flushes the file to disk and renames it to `target`, replacing the
  // regular file there, whose permission bits it takes over (and its owner
  // and group where the user may set them). Other hard links to the replaced
  // file keep the old content. Throws std::system_error; the temporary file
  // is then removed and `target` is left as it was.
  void replace(const std::filesystem::path& target);

  // Like replace(), but never replaces anything: returns false, keeping the
  // temporary file, when `target` names a file of any kind. The check and
  // the move are one step (a hard link, or rename with RENAME_NOREPLACE
  // where the file system has no hard links; on Windows MoveFileExW without
  // MOVEFILE_REPLACE_EXISTING).
  bool create_new(const std::filesystem::path& target);

 private:
  void finish();  // flushes and closes the file
  void forget();  // the file was moved: no longer removed

  int fd_ = -1;
  int slot_ = -1;
  std::filesystem::path path_;
};

// Makes SIGINT, SIGTERM and SIGHUP remove every pending temporary file
// before the process ends by the signal as it would have without this. A
// signal that is ignored stays ignored. On Windows: the console events that
// end the process.
void remove_pending_on_signals();

// Removes every pending temporary file of the process, for a process that is
// about to end at once; no new one can be created afterwards.
void remove_pending_files();

}  // namespace tabvane
