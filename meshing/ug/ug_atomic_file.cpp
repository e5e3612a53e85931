#include "ug_atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

// Fills the six X of name (from position at on) with random letters.
void pick_letters(std::string &name, std::size_t at)
{
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<std::size_t> any(0, sizeof letters - 2);
  for (std::size_t k = 0; k < 6; ++k)
    name[at + k] = letters[any(pick)];
}

// Creates "<target>.XXXXXX.part" exclusively with mode 0666; a name already
// taken is tried again with new letters. The descriptor, or -1 (errno set);
// name receives the name made.
int create_beside(const std::string &target, std::string &name)
{
  name = target + ".XXXXXX.part";
  for (int attempt = 0; attempt < 100; ++attempt) {
    pick_letters(name, target.size() + 1);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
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
  namespace fs = std::filesystem;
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

// Keeps the former file's content under "<path>.XXXXXX.old", a hard link or,
// where none can be made, a copy. False with errno set.
bool keep_former(const std::string &path, std::string &kept)
{
  kept = path + ".XXXXXX.old";
  for (int attempt = 0; attempt < 100; ++attempt) {
    pick_letters(kept, path.size() + 1);
    if (::link(path.c_str(), kept.c_str()) == 0)
      return true;
    if (errno == EEXIST)
      continue;
    std::error_code error;
    if (std::filesystem::copy_file(path, kept, error))
      return true;
    if (error != std::errc::file_exists) {
      errno = error.value();
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

} // namespace

UG_Atomic_File::UG_Atomic_File(std::string target) : target_(std::move(target))
{
  if (target_.empty()) {
    errno = ENOENT;
    return;
  }
  if (!resolve_links(target_, destination_))
    return;
  const int fd = create_beside(destination_, temporary_);
  if (fd < 0) {
    temporary_.clear();
    return;
  }
  // A file replaced keeps its permission bits.
  struct stat former {
  };
  if (::stat(destination_.c_str(), &former) == 0 && S_ISREG(former.st_mode) &&
      ::fchmod(fd, former.st_mode & 07777) != 0) {
    const int reason = errno;
    ::close(fd);
    ::unlink(temporary_.c_str());
    temporary_.clear();
    errno = reason;
    return;
  }
  stream_ = ::fdopen(fd, "w");
  if (!stream_) {
    const int reason = errno;
    ::close(fd);
    ::unlink(temporary_.c_str());
    temporary_.clear();
    errno = reason;
  }
}

UG_Atomic_File::UG_Atomic_File(std::string target, std::string temporary, FILE *stream)
    : target_(std::move(target)), destination_(target_),
      temporary_(stream ? std::move(temporary) : std::string()), stream_(stream)
{
}

UG_Atomic_File::~UG_Atomic_File()
{
  const int reason = errno;
  discard();
  errno = reason;
}

bool UG_Atomic_File::write(const void *data, std::size_t size)
{
  if (!stream_ || failed_)
    return false;
  if (size > 0 && std::fwrite(data, 1, size, stream_) != size)
    failed_ = true;
  return !failed_;
}

bool UG_Atomic_File::close()
{
  if (!stream_)
    return false;
  errno = 0;
  int reason = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) || failed_)
    reason = errno ? errno : EIO;
  if (std::fclose(stream_) != 0 && reason == 0)
    reason = errno ? errno : EIO;
  stream_ = nullptr;
  if (reason != 0) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
    errno = reason;
    return false;
  }
  return true;
}

bool UG_Atomic_File::commit_made(const std::string &made)
{
  if (stream_ || temporary_.empty())
    return false;
  const std::string temporary = std::move(temporary_);
  temporary_.clear();
  const bool renamed = std::rename(made.c_str(), destination_.c_str()) == 0;
  const int reason = errno;
  if (!renamed)
    ::unlink(made.c_str());
  if (made != temporary)
    ::unlink(temporary.c_str());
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
}

bool ug_write_file_atomic(const std::string &target, const void *data, std::size_t size)
{
  UG_Atomic_File file(target);
  return file.write(data, size) && file.commit();
}

UG_Atomic_File &UG_Atomic_File_Set::add(std::string target)
{
  files_.push_back(std::make_unique<UG_Atomic_File>(std::move(target)));
  return *files_.back();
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
  // Every member complete on disk before any target changes.
  for (auto &file : files_)
    if (!file->close()) {
      const int reason = errno;
      discard();
      errno = reason;
      return false;
    }
  // Every path the set changes: the members' destinations, then the files
  // it removes. The former content of each (a regular file or a link; a
  // folder is never replaced, its rename fails) is kept so that a failure
  // can put it back.
  struct Change {
    std::string path, kept; // kept: "" when nothing was there
    bool done = false;
  };
  std::vector<Change> changes;
  for (const auto &file : files_)
    changes.push_back({file->destination(), "", false});
  for (const std::string &path : removed_)
    changes.push_back({path, "", false});
  auto undo = [&](int reason) {
    for (Change &c : changes) {
      // A former file that cannot be put back stays as its ".old" copy.
      if (c.done && c.kept.empty())
        ::unlink(c.path.c_str());
      else if (c.done && std::rename(c.kept.c_str(), c.path.c_str()) == 0)
        c.kept.clear();
      else if (!c.kept.empty() && !c.done)
        ::unlink(c.kept.c_str());
    }
    discard();
    errno = reason;
    return false;
  };
  for (Change &c : changes) {
    struct stat st {
    };
    if (::lstat(c.path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
      continue;
    if (!keep_former(c.path, c.kept)) {
      c.kept.clear();
      return undo(errno);
    }
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    Change &c = changes[i];
    if (i < files_.size()) {
      const std::string made = files_[i]->temporary();
      if (!files_[i]->commit_made(made))
        return undo(errno);
    } else if (::unlink(c.path.c_str()) != 0 && errno != ENOENT) {
      return undo(errno);
    }
    c.done = true;
  }
  for (const Change &c : changes)
    if (!c.kept.empty())
      ::unlink(c.kept.c_str());
  return true;
}
