#include "ug_atomic_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

namespace fs = std::filesystem;

// The letters of the six-letter part of a temporary name.
constexpr char kTempLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Fills the six X of name (from position at on) with random letters.
void pick_letters(std::string &name, std::size_t at)
{
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<std::size_t> any(0, sizeof kTempLetters - 2);
  for (std::size_t k = 0; k < 6; ++k)
    name[at + k] = kTempLetters[any(pick)];
}

// The path the temporaries of path are named after: path itself, or, when
// its last name leaves no room for ".XXXXXX.part", path with that name cut
// to NAME_MAX - 12 bytes.
std::string temporary_stem(const std::string &path)
{
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t room = NAME_MAX - 12;
  return path.size() - start > room ? path.substr(0, start + room) : path;
}

// True when name is stem_name, a dot, six letters of the pick and suffix.
bool is_temporary_of(const std::string &name, const std::string &stem_name, const char *suffix)
{
  const std::string tail = suffix;
  if (name.size() != stem_name.size() + 7 + tail.size() ||
      name.compare(0, stem_name.size(), stem_name) != 0 || name[stem_name.size()] != '.' ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  for (std::size_t k = stem_name.size() + 1; k < stem_name.size() + 7; ++k)
    if (std::string_view(kTempLetters).find(name[k]) == std::string_view::npos)
      return false;
  return true;
}

// Takes the lock that marks a temporary as in use, on a new descriptor of
// path; -1 when it is held (or path cannot be opened).
int try_lock(const std::string &path, bool folder)
{
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
  if (fd < 0)
    return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Removes the temporaries a killed write of path left: regular files and
// folders named "<stem>.XXXXXX.part" and files "<stem>.XXXXXX.old" that no
// running write holds locked. Nothing else is looked at.
void remove_stale(const std::string &path)
{
  const std::string stem = temporary_stem(path);
  const fs::path stem_path(stem);
  const std::string stem_name = stem_path.filename().string();
  const fs::path folder = stem_path.has_parent_path() ? stem_path.parent_path() : fs::path(".");
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const bool part = is_temporary_of(name, stem_name, ".part");
    if (!part && !is_temporary_of(name, stem_name, ".old"))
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
    if (is_folder)
      fs::remove_all(found, ignored);
    else
      ::unlink(found.c_str());
    ::close(lock);
  }
}

// Creates "<stem>.XXXXXX.part" exclusively with mode 0666 (a file) or 0700
// (a folder); a name already taken is tried again with new letters. The
// descriptor (of the folder, opened to be locked), or -1 (errno set); name
// receives the name made.
int create_beside(const std::string &path, std::string &name, bool folder = false)
{
  const std::string stem = temporary_stem(path);
  name = stem + ".XXXXXX.part";
  for (int attempt = 0; attempt < 100; ++attempt) {
    pick_letters(name, stem.size() + 1);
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

// Keeps the former file's content under "<stem>.XXXXXX.old", a hard link
// or, where none can be made, a copy, and locks it (lock, -1 for a link at
// path). False with errno set.
bool keep_former(const std::string &path, std::string &kept, int &lock)
{
  const std::string stem = temporary_stem(path);
  kept = stem + ".XXXXXX.old";
  for (int attempt = 0; attempt < 100; ++attempt) {
    pick_letters(kept, stem.size() + 1);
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
  if (::flock(fd, LOCK_EX) == 0)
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
  const int fd = create_beside(destination_, folder, true);
  if (fd < 0) {
    const int reason = errno;
    discard();
    errno = reason;
    return false;
  }
  const bool held = ::flock(fd, LOCK_EX) == 0;
  const std::string moved = folder + "/" + name;
  if (!held || std::rename(temporary_.c_str(), moved.c_str()) != 0) {
    const int reason = held ? errno : EIO;
    ::rmdir(folder.c_str());
    ::close(fd);
    discard();
    errno = reason;
    return false;
  }
  // The folder's lock goes with the file's: both mark the same write.
  if (lock_ >= 0)
    ::close(lock_);
  lock_ = fd;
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
  if (!out) {
    const int reason = errno;
    ::close(in);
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
      // A former file that cannot be put back stays as its ".old" copy.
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
