// System wrappers, file tests and path splitting.
#include "ug.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <glob.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{

// Default number of status queries of ug_check_file.
constexpr INT_ nrepeat_ = 1000;

// Storage behind ug_get_cwd, overwritten by each call; lives for the process.
struct SysState {
  // A pointer handed out by ug_get_cwd points into this string, so it holds only until the next
  // call, including the one ug_splitpath makes for "." and "..".
  std::string cwd;
} g_sys;

// 0, -1 for a missing path, -2 otherwise, from a system call's result.
int path_result(int rc)
{
  if (rc == 0)
    return 0;
  // errno must be read before any other system call can overwrite it, so callers pass the result
  // straight in.
  return errno == ENOENT ? -1 : -2;
}

} // namespace

int ug_chdir(const std::string &path)
{
  return ::chdir(path.c_str());
}
int ug_chmod(const std::string &path, unsigned mode)
{
  return ::chmod(path.c_str(), static_cast<mode_t>(mode));
}
int ug_execv(const std::string &path, char *const argv[])
{
  // Returns only on failure, since success replaces the process image.
  return ::execv(path.c_str(), argv);
}
int ug_fileno(FILE *stream)
{
  return ::fileno(stream);
}
int ug_fstat(int descriptor, struct stat *status)
{
  return ::fstat(descriptor, status);
}
int ug_stat(const std::string &path, struct stat *status)
{
  return ::stat(path.c_str(), status);
}
char *ug_getcwd(char *buffer, std::size_t size)
{
  return ::getcwd(buffer, size);
}
const char *ug_getenv(const std::string &name)
{
  return std::getenv(name.c_str());
}
int ug_getpid()
{
  return static_cast<int>(::getpid());
}
void ug_srandom(unsigned seed)
{
  // Seeds the generator ug_random draws from; equal seeds repeat the same sequence.
  std::srand(seed);
}
int ug_random()
{
  return std::rand();
}
int ug_unlink(const std::string &path)
{
  return ::unlink(path.c_str());
}
int ug_unlink_tmpfile(const std::string &path)
{
  return ::unlink(path.c_str());
}

int ug_mkdir(const std::string &path, unsigned mode)
{
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0)
    return 0;
  // An existing directory counts as success, so repeated calls are harmless; an existing plain
  // file gives -1. errno is tested first because the directory check makes its own system call.
  return (errno == EEXIST && ug_check_file_isdir(path) == 0) ? 0 : -1;
}

int ug_remove(const std::string &path)
{
  // Unlike ug_unlink, this also removes an empty directory, and it tells a missing path (-1) from
  // other failures (-2).
  return path_result(std::remove(path.c_str()));
}
int ug_rename(const std::string &old_path, const std::string &new_path)
{
  return path_result(std::rename(old_path.c_str(), new_path.c_str()));
}
int ug_rmdir(const std::string &path)
{
  return path_result(::rmdir(path.c_str()));
}
int ug_remove_file(const std::string &path)
{
  return ug_remove(path);
}
int ug_rename_file(const std::string &old_path, const std::string &new_path)
{
  return ug_rename(old_path, new_path);
}
int ug_remove_dir(const std::string &path)
{
  return ug_rmdir(path);
}

int ug_remove_dir_all(const std::string &path)
{
  std::error_code ec;
  // The error_code overload reports file-system failures without throwing. A path that does not
  // exist is no error and gives 0.
  std::filesystem::remove_all(path, ec);
  return ec ? 1 : 0;
}

int ug_remove_files(const std::string &pattern)
{
  glob_t matches{};
  const int rc = ::glob(pattern.c_str(), 0, nullptr, &matches);
  int status = 0;
  if (rc == 0) {
    // One failure does not stop the loop: the remaining matches are still unlinked. A file that
    // vanished since the glob is not counted as a failure, but a matched directory is, as unlink
    // refuses it.
    for (std::size_t i = 0; i < matches.gl_pathc; ++i)
      if (::unlink(matches.gl_pathv[i]) != 0 && errno != ENOENT)
        status = 1;
  } else if (rc != GLOB_NOMATCH) {
    // A pattern without matches leaves the status at 0; only a failed scan counts.
    status = 1;
  }
  ::globfree(&matches);
  return status;
}

std::string ug_get_binary_file_mode(const std::string &mode)
{
  return mode;
}

const char *ug_get_home_dir()
{
  return std::getenv("HOME");
}

std::string ug_get_tmpdir()
{
  const char *dir = std::getenv("TMPDIR");
  return dir ? dir : "/tmp";
}

FILE *ug_open_tmpdir(std::string &name_template)
{
  // mkstemp overwrites the trailing XXXXXX in the caller's string, which then holds the real file
  // name. The file stays on disk until the caller unlinks it.
  const int fd = ::mkstemp(name_template.data());
  if (fd < 0)
    return nullptr;
  // On success the stream owns the descriptor and fclose closes both; on failure it must be closed
  // here.
  FILE *stream = ::fdopen(fd, "wb+");
  if (!stream)
    ::close(fd);
  return stream;
}

const char *ug_get_cwd()
{
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec)
    return nullptr;
  g_sys.cwd = cwd.string();
  return g_sys.cwd.c_str();
}

double ug_clock_gettime()
{
  timespec ts{};
#ifdef CLOCK_BOOTTIME
  // With CLOCK_BOOTTIME defined, the monotonic call below is the fallback if this query fails;
  // otherwise it runs unconditionally.
  if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
#endif
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1.0e-9;
}

void ug_get_sys_info(std::string &machine, std::string &release, std::string &system_name)
{
  utsname info{};
  if (::uname(&info) != 0) {
    machine = release = system_name = "unknown";
    return;
  }
  machine = info.machine;
  release = info.release;
  system_name = info.sysname;
}

int ug_check_file(const std::string &path, INT_ repeats)
{
  // A value of 1 asks for the default 1000 queries, not one; 5 gives 5, and 0 or less gives a
  // single query. The attempts follow each other without a pause.
  const INT_ attempts = repeats == 1 ? nrepeat_ : (repeats >= 2 ? repeats : 1);
  struct stat status {
  };
  for (INT_ i = 0; i < attempts; ++i)
    if (::stat(path.c_str(), &status) == 0)
      return 0;
  return -1;
}

int ug_check_file_isdir(const std::string &path)
{
  struct stat status {
  };
  return (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) ? 0 : -1;
}

int ug_check_file_isreg(const std::string &path)
{
  struct stat status {
  };
  return (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ? 0 : -1;
}

int ug_get_fullpath(const std::string &directory, std::string *full_path)
{
  if (directory.empty())
    return -1;
  // Search permission is required as well as existence. On any failure full_path is left
  // untouched.
  if (ug_check_file_isdir(directory) != 0 || ::access(directory.c_str(), X_OK) != 0)
    return -2;
  // With a null buffer realpath allocates the result, hence the free below.
  char *resolved = ::realpath(directory.c_str(), nullptr);
  if (!resolved)
    return -2;
  if (full_path)
    *full_path = resolved;
  std::free(resolved);
  return 0;
}

void ug_splitname(std::string *name, std::string *suffix)
{
  const std::size_t dot = name->rfind('.');
  // A leading dot is part of the name: ".profile" has no suffix, while "wing.surf.dat" splits into
  // "wing.surf" and ".dat".
  if (dot == std::string::npos || dot == 0) {
    if (suffix)
      suffix->clear();
    return;
  }
  // The suffix has to be copied before the erase cuts it off.
  if (suffix)
    *suffix = name->substr(dot);
  name->erase(dot);
}

void ug_splitdir(const std::string &, std::string *drive)
{
  if (drive)
    drive->clear();
}

void ug_splitpath(const std::string &path, std::string *drive, std::string *directory, std::string *name,
                  std::string *suffix)
{
  std::string dir;
  std::string base;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    base = path;
  } else {
    base = path.substr(slash + 1);
    // "/wing" keeps "/" as its directory, where the plain substring would be empty.
    dir = slash == 0 ? "/" : path.substr(0, slash);
  }
  if (path == "." || path == "..") {
    const char *cwd = ug_get_cwd();
    dir = cwd ? cwd : "";
    if (path == "..")
      dir += "/..";
    base.clear();
  }
  if (!base.empty() && ug_check_file_isdir(path) == 0) {
    // A path naming a directory has no file part: "grids/wing" moves "wing" back into the
    // directory.
    dir = dir.empty() ? base : dir + "/" + base;
    base.clear();
  } else if (dir.empty() && ug_check_file_isreg(path) == 0) {
    // A bare file name gets "." only if the file exists, and the step below makes that absolute;
    // for a new file the directory stays empty.
    dir = ".";
  }
  // A directory that does not exist is returned as written.
  if (!dir.empty() && ug_check_file_isdir(dir) == 0) {
    std::string full;
    if (ug_get_fullpath(dir, &full) == 0)
      dir = full;
  }
  std::string ext;
  ug_splitname(&base, &ext);
  if (drive)
    drive->clear();
  // The outputs are written last, after the final use of path, so one of them may be the same
  // string as path.
  if (directory)
    *directory = dir;
  if (name)
    *name = base;
  if (suffix)
    *suffix = ext;
}
