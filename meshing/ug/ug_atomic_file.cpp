#include "ug_atomic_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string_view>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

namespace fs = std::filesystem;

// The letters of the six-letter part of a temporary name.
constexpr char kTempLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The tags of the temporaries: ".<name>.~part-XXXXXX" (a file being
// written, or a folder of a write that works by name) and
// ".<name>.~old-XXXXXX" (a set's kept former file).
constexpr std::string_view kPart = ".~part-", kOld = ".~old-";
// Characters a temporary's name adds to the name: the dot, the longer tag
// and the six letters.
constexpr std::size_t kAdded = 1 + kPart.size() + 6;

// The test hook's error for locks on descriptors not open for writing (0:
// none).
std::atomic<int> g_fail_read_only_locks{0};

// Fills the last six characters of name with random letters.
void pick_letters(std::string &name)
{
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<std::size_t> any(0, sizeof kTempLetters - 2);
  for (std::size_t k = name.size() - 6; k < name.size(); ++k)
    name[k] = kTempLetters[any(pick)];
}

// The folder part of path (up to and with its last slash) and the name the
// temporaries of path are named after: its last name, cut to
// NAME_MAX - kAdded bytes when it leaves no room for what a temporary adds.
std::pair<std::string, std::string> temporary_stem(const std::string &path)
{
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return {path.substr(0, start), path.substr(start, NAME_MAX - kAdded)};
}

// The pattern of a temporary of path with the tag, its six letters still
// to pick.
std::string temporary_pattern(const std::string &path, std::string_view tag)
{
  const auto [folder, stem] = temporary_stem(path);
  return folder + "." + stem + std::string(tag) + "XXXXXX";
}

// True when name ends in the tag and six letters of the pick, with at least
// `before` characters ahead of the tag.
bool ends_as_temporary(std::string_view name, std::string_view tag, std::size_t before)
{
  if (name.size() < before + tag.size() + 6 || name.substr(name.size() - 6 - tag.size(), tag.size()) != tag)
    return false;
  for (const char c : name.substr(name.size() - 6))
    if (std::string_view(kTempLetters).find(c) == std::string_view::npos)
      return false;
  return true;
}

// True when name is exactly a temporary of the stem with the tag: a dot,
// the stem, the tag, six letters.
bool is_temporary_of(std::string_view name, std::string_view stem, std::string_view tag)
{
  return name.size() == 1 + stem.size() + tag.size() + 6 && name[0] == '.' &&
         name.substr(1, stem.size()) == stem && ends_as_temporary(name, tag, 1 + stem.size());
}

// Errors by which flock says that the file system keeps no such locks: NFS
// emulates flock with byte-range locks, which need a descriptor open for
// writing (EBADF on a folder's), and some file systems have none.
bool no_locks_here(int error)
{
  return error == ENOLCK || error == EBADF || error == EOPNOTSUPP || error == ENOTSUP;
}

// Takes the exclusive lock on fd, waiting for it or not: 0 held, 1 the file
// system keeps no locks (a write goes on without), -1 failed (errno;
// EWOULDBLOCK when another holds it).
int lock_descriptor(int fd, bool wait)
{
  const int injected = g_fail_read_only_locks.load();
  if (injected != 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    errno = injected;
  } else {
    int rc;
    do
      rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
      return 0;
  }
  return no_locks_here(errno) ? 1 : -1;
}

// Takes the lock that marks a temporary as in use, on a new descriptor of
// path (a file's open for writing where it may be, as a network file
// system's lock needs): the descriptor that holds it; -1 when it is held,
// cannot be opened, or cannot be locked here (nothing then tells whether a
// write still uses it).
int try_lock(const std::string &path, bool folder)
{
  const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd =
      folder ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | flags) : ::open(path.c_str(), O_RDWR | flags);
  if (fd < 0 && !folder)
    fd = ::open(path.c_str(), O_RDONLY | flags);
  if (fd < 0)
    return -1;
  if (lock_descriptor(fd, false) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the folder holds nothing but what a write puts in the folder it
// works in: regular files, and temporaries of this helper (folders too,
// holding the same), a few levels deep at most.
bool holds_only_written_files(const fs::path &folder, int depth = 0)
{
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; it != end; it.increment(error)) {
    if (error)
      return false;
    struct stat st {
    };
    if (::lstat(it->path().c_str(), &st) != 0)
      return false;
    if (S_ISREG(st.st_mode))
      continue;
    const std::string name = it->path().filename().string();
    if (!S_ISDIR(st.st_mode) || depth >= 3 || name.empty() || name[0] != '.' ||
        !ends_as_temporary(name, kPart, 2) || !holds_only_written_files(it->path(), depth + 1))
      return false;
  }
  return !error;
}

// Removes the temporaries a killed write of path left: files named
// ".<stem>.~part-XXXXXX" or ".<stem>.~old-XXXXXX", and folders of the first
// pattern that hold only what a write puts there, none of them locked by a
// running write. Nothing else is looked at.
void remove_stale(const std::string &path)
{
  const auto [prefix, stem] = temporary_stem(path);
  const fs::path folder = prefix.empty() ? fs::path(".") : fs::path(prefix);
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const bool part = is_temporary_of(name, stem, kPart);
    if (!part && !is_temporary_of(name, stem, kOld))
      continue;
    const std::string found = (folder / name).string();
    struct stat st {
    };
    if (::lstat(found.c_str(), &st) != 0)
      continue;
    const bool is_folder = part && S_ISDIR(st.st_mode);
    if (!S_ISREG(st.st_mode) && !is_folder)
      continue;
    const int lock = try_lock(found, is_folder);
    if (lock < 0)
      continue;
    std::error_code ignored;
    if (!is_folder)
      ::unlink(found.c_str());
    else if (holds_only_written_files(found))
      fs::remove_all(found, ignored);
    ::close(lock);
  }
}

// Creates ".<stem>.~part-XXXXXX" exclusively with mode 0666 (a file) or
// 0700 (a folder); a name already taken is tried again with new letters.
// The descriptor (of the folder, opened to be locked), or -1 (errno set);
// name receives the name made.
int create_beside(const std::string &path, std::string &name, bool folder = false)
{
  name = temporary_pattern(path, kPart);
  for (int attempt = 0; attempt < 100; ++attempt) {
    pick_letters(name);
    if (!folder) {
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0 || errno != EEXIST)
        return fd;
    } else if (::mkdir(name.c_str(), 0700) == 0) {
      const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        const int reason = errno;
        ::rmdir(name.c_str());
        errno = reason;
      }
      return fd;
    } else if (errno != EEXIST) {
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// Makes a folder of its own beside path (a file, its links resolved by the
// caller) and locks it: lock holds the lock (-1 where the file system keeps
// none). False with errno set, nothing left.
bool make_folder(const std::string &path, std::string &folder, int &lock)
{
  const int fd = create_beside(path, folder, true);
  if (fd < 0)
    return false;
  const int held = lock_descriptor(fd, true);
  if (held < 0) {
    const int reason = errno;
    ::close(fd);
    ::rmdir(folder.c_str());
    folder.clear();
    errno = reason;
    return false;
  }
  if (held == 0) {
    lock = fd;
  } else {
    ::close(fd);
    lock = -1;
  }
  return true;
}

// The file a write to path replaces: path itself, or the file a symbolic
// link there names, followed hop by hop (a relative link from the link's
// folder; a dangling link to where it points). False with errno ELOOP after
// 40 hops, or the error of reading a link.
bool resolve_links(const std::string &path, std::string &resolved)
{
  fs::path at = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {
    };
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      resolved = at.string();
      return true;
    }
    std::error_code error;
    const fs::path next = fs::read_symlink(at, error);
    if (error) {
      errno = error.value();
      return false;
    }
    at = next.is_absolute() || !at.has_parent_path() ? next : at.parent_path() / next;
  }
  errno = ELOOP;
  return false;
}

// Keeps the former file's content under ".<stem>.~old-XXXXXX", a hard link
// or, where none can be made, a copy, and locks it (lock, -1 for a link at
// path or where no lock can be taken). False with errno set.
bool keep_former(const std::string &path, std::string &kept, int &lock)
{
  kept = temporary_pattern(path, kOld);
  for (int attempt = 0; attempt < 100; ++attempt) {
    pick_letters(kept);
    bool made = ::link(path.c_str(), kept.c_str()) == 0;
    if (!made && errno == EEXIST)
      continue;
    if (!made) {
      std::error_code error;
      made = fs::copy_file(path, kept, error);
      if (!made && error == std::errc::file_exists)
        continue;
      if (!made) {
        errno = error.value();
        return false;
      }
    }
    lock = try_lock(kept, false);
    return true;
  }
  errno = EEXIST;
  return false;
}

// True when the two paths name one file: the same file on disk, or, where
// one does not exist yet, the same place once every link is resolved.
bool same_file(const std::string &a, const std::string &b)
{
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a), ea),
                 cb = fs::weakly_canonical(fs::absolute(b), eb);
  return !ea && !eb && ca == cb;
}

} // namespace

UG_Signal_Hold::UG_Signal_Hold()
{
  sigset_t held;
  sigemptyset(&held);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &former_);
}

UG_Signal_Hold::~UG_Signal_Hold()
{
  const int reason = errno;
  sigprocmask(SIG_SETMASK, &former_, nullptr);
  errno = reason;
}

UG_Atomic_File::UG_Atomic_File(std::string target, Link link) : target_(std::move(target))
{
  if (target_.empty()) {
    errno = ENOENT;
    return;
  }
  if (link == Link::replace)
    destination_ = target_;
  else if (!resolve_links(target_, destination_))
    return;
  remove_stale(destination_);
  const int fd = create_beside(destination_, temporary_);
  if (fd < 0) {
    temporary_.clear();
    return;
  }
  // Without the lock (a file system that keeps none) the write goes on: it
  // only keeps a concurrent write of the target from taking the temporary
  // for a leftover.
  if (lock_descriptor(fd, true) == 0)
    lock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  // A file replaced keeps its permission bits.
  struct stat former {
  };
  const int found =
      link == Link::replace ? ::lstat(destination_.c_str(), &former) : ::stat(destination_.c_str(), &former);
  if (found == 0 && S_ISREG(former.st_mode) && ::fchmod(fd, former.st_mode & 07777) != 0) {
    const int reason = errno;
    ::close(fd);
    discard();
    errno = reason;
    return;
  }
  stream_ = ::fdopen(fd, "w");
  if (!stream_) {
    const int reason = errno;
    ::close(fd);
    discard();
    errno = reason;
  }
}

UG_Atomic_File::UG_Atomic_File(std::string target, std::string temporary, FILE *stream)
    : target_(std::move(target)), destination_(target_),
      temporary_(stream ? std::move(temporary) : std::string()), stream_(stream)
{
  if (stream_)
    lock_ = try_lock(temporary_, false);
}

UG_Atomic_File::UG_Atomic_File(std::string target, std::string made, Finished) : target_(std::move(target))
{
  if (target_.empty()) {
    errno = ENOENT;
    return;
  }
  if (!resolve_links(target_, destination_))
    return;
  // A file replaced keeps its permission bits.
  struct stat former {
  };
  if (::stat(destination_.c_str(), &former) == 0 && S_ISREG(former.st_mode) &&
      ::chmod(made.c_str(), former.st_mode & 07777) != 0) {
    const int reason = errno;
    ::unlink(made.c_str());
    errno = reason;
    return;
  }
  temporary_ = std::move(made);
  lock_ = try_lock(temporary_, false);
}

UG_Atomic_File::~UG_Atomic_File()
{
  const int reason = errno;
  discard();
  errno = reason;
}

void UG_Atomic_File::release()
{
  if (lock_ >= 0) {
    ::close(lock_);
    lock_ = -1;
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    folder_.clear();
  }
}

bool UG_Atomic_File::write(const void *data, std::size_t size)
{
  if (!stream_ || failed_)
    return false;
  if (size > 0 && std::fwrite(data, 1, size, stream_) != size) {
    failed_ = true;
    write_error_ = errno;
  }
  return !failed_;
}

bool UG_Atomic_File::close()
{
  if (!stream_)
    return false;
  errno = 0;
  int reason = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) || failed_)
    reason = errno ? errno : (write_error_ ? write_error_ : EIO);
  if (std::fclose(stream_) != 0 && reason == 0)
    reason = errno ? errno : EIO;
  stream_ = nullptr;
  if (reason != 0) {
    discard();
    errno = reason;
    return false;
  }
  return true;
}

bool UG_Atomic_File::move_to_folder(const std::string &name)
{
  if (stream_ || temporary_.empty())
    return false;
  std::string folder;
  int lock = -1;
  const bool made = make_folder(destination_, folder, lock);
  const std::string moved = folder + "/" + name;
  if (!made || std::rename(temporary_.c_str(), moved.c_str()) != 0) {
    const int reason = errno;
    if (made) {
      ::rmdir(folder.c_str());
      if (lock >= 0)
        ::close(lock);
    }
    discard();
    errno = reason;
    return false;
  }
  // The folder's lock, where it has one, takes over from the file's: both
  // mark the same write.
  if (lock >= 0) {
    if (lock_ >= 0)
      ::close(lock_);
    lock_ = lock;
  }
  temporary_ = moved;
  folder_ = folder;
  return true;
}

bool UG_Atomic_File::commit_made(const std::string &made)
{
  if (stream_ || temporary_.empty())
    return false;
  UG_Signal_Hold hold;
  const std::string temporary = std::move(temporary_);
  temporary_.clear();
  const bool renamed = std::rename(made.c_str(), destination_.c_str()) == 0;
  const int reason = errno;
  if (!renamed)
    ::unlink(made.c_str());
  if (made != temporary)
    ::unlink(temporary.c_str());
  release();
  errno = renamed ? 0 : reason;
  return renamed;
}

bool UG_Atomic_File::commit()
{
  if (!close())
    return false;
  const std::string made = temporary_;
  return commit_made(made);
}

void UG_Atomic_File::discard()
{
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  if (!made_.empty()) {
    ::unlink(made_.c_str());
    made_.clear();
  }
  release();
}

UG_Atomic_Folder::UG_Atomic_Folder(const std::string &target)
{
  if (target.empty()) {
    errno = ENOENT;
    return;
  }
  std::string destination;
  if (!resolve_links(target, destination))
    return;
  remove_stale(destination);
  std::string folder;
  if (make_folder(destination, folder, lock_))
    path_ = std::move(folder);
}

UG_Atomic_Folder::~UG_Atomic_Folder()
{
  const int reason = errno;
  if (!path_.empty()) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  if (lock_ >= 0)
    ::close(lock_);
  errno = reason;
}

int ug_write_naming(const std::string &made, const std::string &shown, const std::function<int()> &write)
{
  std::fflush(stderr);
  const int held = ::memfd_create("stderr", MFD_CLOEXEC);
  const int former = held < 0 ? -1 : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (held < 0 || former < 0 || ::dup2(held, STDERR_FILENO) < 0) {
    if (held >= 0)
      ::close(held);
    if (former >= 0)
      ::close(former);
    return write();
  }
  const int result = write();
  const int reason = errno;
  std::fflush(stderr);
  (void)::dup2(former, STDERR_FILENO);
  ::close(former);
  std::string text;
  char chunk[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(held, chunk, sizeof chunk, at);
    if (got <= 0)
      break;
    text.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
  ::close(held);
  if (!made.empty())
    for (std::size_t at = text.find(made); at != std::string::npos; at = text.find(made, at + shown.size()))
      text.replace(at, made.size(), shown);
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t put = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      break;
    at += static_cast<std::size_t>(put);
  }
  errno = reason;
  return result;
}

void ug_atomic_file_fail_read_only_locks(int error)
{
  g_fail_read_only_locks.store(error);
}

bool ug_write_file_atomic(const std::string &target, const void *data, std::size_t size)
{
  UG_Atomic_File file(target);
  return file.write(data, size) && file.commit();
}

bool ug_copy_file_atomic(const std::string &source, const std::string &target)
{
  struct stat at {
  };
  if (::lstat(target.c_str(), &at) == 0 && S_ISDIR(at.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  UG_Atomic_File out(target, UG_Atomic_File::Link::replace);
  // The copy has the source's permission bits, not a former target's.
  struct stat source_stat {
  };
  if (!out || ::fstat(in, &source_stat) != 0 ||
      ::fchmod(::fileno(out.stream()), source_stat.st_mode & 0777) != 0) {
    const int reason = errno;
    ::close(in);
    out.discard();
    errno = reason;
    return false;
  }
  // A failed write shows at the commit, with its reason.
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(in, block, sizeof block);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      const int reason = errno;
      ::close(in);
      out.discard();
      errno = reason;
      return false;
    }
    if (got == 0 || !out.write(block, static_cast<std::size_t>(got)))
      break;
  }
  ::close(in);
  return out.commit();
}

UG_Atomic_File &UG_Atomic_File_Set::admit(std::unique_ptr<UG_Atomic_File> file)
{
  const int reason = errno;
  UG_Atomic_File &added = *file;
  files_.push_back(std::move(file));
  if (added.temporary_.empty()) {
    // Never made: the set cannot go in place.
    if (!refused_) {
      refused_ = reason ? reason : EIO;
      failed_ = added.target();
    }
    errno = reason;
    return added;
  }
  for (std::size_t k = 0; k + 1 < files_.size(); ++k)
    if (!files_[k]->destination().empty() && same_file(files_[k]->destination(), added.destination())) {
      added.discard();
      if (!refused_) {
        refused_ = EEXIST;
        failed_ = added.target();
      }
      errno = EEXIST;
      return added;
    }
  return added;
}

UG_Atomic_File &UG_Atomic_File_Set::add(std::string target)
{
  return admit(std::make_unique<UG_Atomic_File>(std::move(target)));
}

UG_Atomic_File &UG_Atomic_File_Set::add(std::string target, std::string temporary, FILE *stream)
{
  return admit(std::make_unique<UG_Atomic_File>(std::move(target), std::move(temporary), stream));
}

UG_Atomic_File &UG_Atomic_File_Set::add_made(std::string target, std::string made)
{
  return admit(std::unique_ptr<UG_Atomic_File>(
      new UG_Atomic_File(std::move(target), std::move(made), UG_Atomic_File::Finished{})));
}

void UG_Atomic_File_Set::remove(std::string target)
{
  removed_.push_back(std::move(target));
}

void UG_Atomic_File_Set::discard()
{
  for (auto &file : files_)
    file->discard();
}

bool UG_Atomic_File_Set::commit()
{
  // No signal stops the set between two renames: one that comes acts once
  // the set is whole (or whole as before).
  UG_Signal_Hold hold;
  if (refused_) {
    discard();
    errno = refused_;
    return false;
  }
  // Every member complete on disk before any target changes.
  for (auto &file : files_) {
    const bool ready = file->stream_ ? file->close() : !file->temporary_.empty();
    if (!ready) {
      const int reason = errno ? errno : EIO;
      failed_ = file->target();
      discard();
      errno = reason;
      return false;
    }
  }
  // Every path the set changes: the members' destinations, then the files
  // it removes. The former content of each (a regular file or a link; a
  // folder is never replaced, its rename fails) is kept so that a failure
  // can put it back.
  struct Change {
    std::string path, target, kept; // kept: "" when nothing was there
    int lock = -1;
    bool done = false;
  };
  std::vector<Change> changes;
  for (const auto &file : files_)
    changes.push_back({file->destination(), file->target(), "", -1, false});
  for (const std::string &path : removed_)
    changes.push_back({path, path, "", -1, false});
  auto unlock = [&] {
    for (Change &c : changes)
      if (c.lock >= 0) {
        ::close(c.lock);
        c.lock = -1;
      }
  };
  auto undo = [&](const Change &at, int reason) {
    failed_ = at.target;
    for (Change &c : changes) {
      // A former file that cannot be put back stays as its kept copy.
      if (c.done && c.kept.empty())
        ::unlink(c.path.c_str());
      else if (c.done && std::rename(c.kept.c_str(), c.path.c_str()) == 0)
        c.kept.clear();
      else if (!c.kept.empty() && !c.done)
        ::unlink(c.kept.c_str());
    }
    unlock();
    discard();
    errno = reason;
    return false;
  };
  for (Change &c : changes) {
    struct stat st {
    };
    if (::lstat(c.path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
      continue;
    if (!keep_former(c.path, c.kept, c.lock)) {
      c.kept.clear();
      return undo(c, errno);
    }
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    Change &c = changes[i];
    if (i < files_.size()) {
      UG_Atomic_File &file = *files_[i];
      const std::string made = file.made_.empty() ? file.temporary_ : file.made_;
      file.made_.clear();
      if (!file.commit_made(made))
        return undo(c, errno);
    } else if (::unlink(c.path.c_str()) != 0 && errno != ENOENT) {
      return undo(c, errno);
    }
    c.done = true;
  }
  for (const Change &c : changes)
    if (!c.kept.empty())
      ::unlink(c.kept.c_str());
  unlock();
  return true;
}
