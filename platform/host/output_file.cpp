#include "platform/host/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

namespace {

// The files a signal must finish or remove, kept where a handler can read
// them: fixed storage, each entry filled in before it is marked used. More
// outputs than this at once only lose the clean-up by signal.
struct PendingOutput {
  volatile sig_atomic_t used;
  int fd;
  OutputFile::Existing existing;
  OutputFile::SignalFinisher finisher;
  const void* context;
  char tempPath[PATH_MAX];
  char path[PATH_MAX];
};
constexpr int kMaxPending = 16;
PendingOutput pending[kMaxPending];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Renames without replacing: the kernel's no-replace rename, or a hard
// link where the file system lacks it. Async-signal-safe.
int RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (link(from, to) != 0) return -1;
  unlink(from);
  return 0;
}

int RenameInto(const char* from, const char* to, OutputFile::Existing existing) {
  return existing == OutputFile::Existing::kRefuse ? RenameNoReplace(from, to) : rename(from, to);
}

// Async-signal-safe: finishes what may be kept, removes the rest.
// A folder among them goes after the files, which may lie in it.
void FinishPending(bool keep) {
  int folders[kMaxPending];
  int folderCount = 0;
  for (int i = 0; i < kMaxPending; ++i) {
    PendingOutput& p = pending[i];
    if (!p.used) continue;
    p.used = 0;
    if (keep && p.finisher) {
      p.finisher(p.fd, p.context);
      fsync(p.fd);
      if (RenameInto(p.tempPath, p.path, p.existing) != 0) unlink(p.tempPath);
    } else if (unlink(p.tempPath) != 0 && errno == EISDIR) {
      folders[folderCount++] = i;
    }
  }
  for (int k = 0; k < folderCount; ++k) rmdir(pending[folders[k]].tempPath);
}

void OnEndingSignal(int sig) {
  int saved = errno;
  FinishPending(true);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  raise(sig);  // delivered when this handler returns: the process ends by it
  errno = saved;
}

void RemoveAtExit() { FinishPending(false); }

// Takes the ending signals that would end the process by default; one
// ignored (nohup) or handled by someone else (a window library that turns
// it into a close request) is left alone.
void InstallHandlersOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RemoveAtExit);
  for (int sig : kEndingSignals) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

// Entries change with the ending signals blocked, so that a handler never
// sees one half made.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &saved);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }

 private:
  sigset_t saved;
};

int AddPending(int fd, const std::string& tempPath, const std::string& path, OutputFile::Existing existing) {
  if (tempPath.size() >= PATH_MAX || path.size() >= PATH_MAX) return -1;
  SignalsBlocked blocked;
  InstallHandlersOnce();
  for (int i = 0; i < kMaxPending; ++i) {
    PendingOutput& p = pending[i];
    if (p.used) continue;
    p.fd = fd;
    p.existing = existing;
    p.finisher = nullptr;
    p.context = nullptr;
    std::memcpy(p.tempPath, tempPath.c_str(), tempPath.size() + 1);
    std::memcpy(p.path, path.c_str(), path.size() + 1);
    p.used = 1;
    return i;
  }
  return -1;
}

void RemovePending(int slot) {
  if (slot < 0) return;
  SignalsBlocked blocked;
  pending[slot].used = 0;
}

mode_t NewFileMode() {
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAllAt(int fd, const void* data, size_t size, off_t offset, bool append) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = append ? write(fd, p, size) : pwrite(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

int RemoveOnSignal(const std::string& path) { return AddPending(-1, path, path, OutputFile::Existing::kReplace); }

void ForgetOnSignal(int slot) { RemovePending(slot); }

void PrepareSignalCleanup() {
  SignalsBlocked blocked;
  InstallHandlersOnce();
}

bool OutputFile::Fail(int errnum) {
  if (!failed) {
    errorNumber = errnum;
    error = path + ": " + std::strerror(errnum);
  }
  failed = true;
  return false;
}

bool OutputFile::Open(const std::string& target, Existing mode) {
  Discard();
  path = target;
  existing = mode;
  size = 0;
  failed = false;
  error.clear();
  errorNumber = 0;

  struct stat link;
  bool exists = lstat(path.c_str(), &link) == 0;
  if (exists && mode == Existing::kRefuse) return Fail(EEXIST);
  struct stat file;
  if (exists && stat(path.c_str(), &file) == 0) {
    if (S_ISDIR(file.st_mode)) return Fail(EISDIR);
    // A pipe or device (/dev/stdout, a FIFO) has no half-written state to
    // hide, and no folder to put a temporary file in: written straight.
    if (!S_ISREG(file.st_mode)) {
      fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return Fail(errno);
      return true;
    }
    // A link to a file: the file it names gets the new contents, as
    // writing through the link would.
    if (S_ISLNK(link.st_mode)) {
      char resolved[PATH_MAX];
      if (realpath(path.c_str(), resolved)) path = resolved;
    }
  }

  std::string temp = FolderOf(path) + "/." + BaseOf(path) + ".XXXXXX";
  {
    SignalsBlocked blocked;  // no signal between the file's making and its entry
    fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      int errnum = errno;
      path = target;
      return Fail(errnum);
    }
    tempPath = temp;
    slot = AddPending(fd, tempPath, path, existing);
  }
  fchmod(fd, NewFileMode());
  return true;
}

bool OutputFile::Write(const void* data, size_t n) {
  if (fd < 0 || failed) return false;
  if (!WriteAllAt(fd, data, n, 0, true)) return Fail(errno);
  size += n;
  return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (fd < 0 || failed) return false;
  if (!WriteAllAt(fd, data, n, static_cast<off_t>(offset), false)) return Fail(errno);
  if (offset + n > size) size = offset + n;
  return true;
}

void OutputFile::KeepOnSignal(SignalFinisher finisher, const void* context) {
  if (slot < 0) return;
  SignalsBlocked blocked;
  pending[slot].finisher = finisher;
  pending[slot].context = context;
}

bool OutputFile::Commit() {
  if (fd < 0) return false;
  if (!failed && !tempPath.empty() && fsync(fd) != 0) Fail(errno);
  RemovePending(slot);
  slot = -1;
  if (close(fd) != 0 && !failed) Fail(errno);
  fd = -1;
  if (tempPath.empty()) return !failed;
  if (!failed && RenameInto(tempPath.c_str(), path.c_str(), existing) != 0) Fail(errno);
  if (failed) unlink(tempPath.c_str());
  tempPath.clear();
  return !failed;
}

void OutputFile::Discard() {
  if (fd < 0) return;
  RemovePending(slot);
  slot = -1;
  close(fd);
  fd = -1;
  if (!tempPath.empty()) unlink(tempPath.c_str());
  tempPath.clear();
}

bool OutputFile::WriteWhole(const std::string& path, const void* data, size_t size, std::string& error,
                            Existing existing) {
  OutputFile file;
  if (file.Open(path, existing) && file.Write(data, size) && file.Commit()) return true;
  error = file.Error();
  file.Discard();
  return false;
}

}  // namespace pc
