#include "ug_atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <utility>

namespace
{

// Creates "<target>.XXXXXX.part" exclusively with mode 0666; a name already
// taken is tried again with new letters. The descriptor, or -1 (errno set);
// name receives the name made.
int create_beside(const std::string &target, std::string &name)
{
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<std::size_t> any(0, sizeof letters - 2);
  name = target + ".XXXXXX.part";
  const std::size_t at = target.size() + 1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t k = 0; k < 6; ++k)
      name[at + k] = letters[any(pick)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

} // namespace

UG_Atomic_File::UG_Atomic_File(std::string target) : target_(std::move(target))
{
  if (target_.empty()) {
    errno = ENOENT;
    return;
  }
  const int fd = create_beside(target_, temporary_);
  if (fd < 0) {
    temporary_.clear();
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
    : target_(std::move(target)), temporary_(stream ? std::move(temporary) : std::string()), stream_(stream)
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
  const bool renamed = std::rename(made.c_str(), target_.c_str()) == 0;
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
