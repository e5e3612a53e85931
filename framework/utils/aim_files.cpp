// The analysis directory: paths, the ".clnk" link to another analysis'
// directory, and the operations that make, copy, link and remove files in it.
//
// Every name a plug-in passes must stay inside the analysis directory: it is
// relative and holds no ".." component. An operation that changes something
// also resolves its target through symbolic links and refuses one that ends
// outside the working directory. Files are copied, linked and removed with
// std::filesystem and system calls, never through a shell, so a name is only
// ever a name; aim_system alone runs a shell, on the plug-in's own command,
// with the directory given to the child process as its working directory.
#include "aim_internal.h"

#include <fnmatch.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

extern char **environ;

namespace fs = std::filesystem;
using namespace aimutil;

namespace
{

constexpr size_t PathMax = AIM_PATHMAX;

aimContext *ctx(void *aimInfo)
{
  return static_cast<::aimContext *>(aimInfo);
}

// The parent of the root: the root cut before its last "/" found after the
// first character; empty when there is none.
std::string root_parent(const char *root)
{
  const std::string_view r(root ? root : "");
  const size_t slash = r.rfind('/');
  if (slash == std::string_view::npos || slash == 0)
    return {};
  return std::string(r.substr(0, slash));
}

// A name stays inside when it is relative and no component is "..".
bool name_inside(std::string_view name)
{
  if (!name.empty() && name[0] == '/')
    return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos)
      end = name.size();
    if (name.substr(start, end - start) == "..")
      return false;
    start = end + 1;
  }
  return true;
}

// Whether `path` (below `base`) resolves inside `base` through symbolic links.
// followLast: resolve the last component too (the operation follows it);
// otherwise only its directory is resolved (the operation acts on the entry).
bool resolves_inside(const std::string &base, const std::string &path, bool followLast)
{
  std::error_code ec;
  const fs::path b = fs::weakly_canonical(base, ec);
  if (ec)
    return false;
  fs::path p(path);
  fs::path resolved;
  if (followLast) {
    resolved = fs::weakly_canonical(p, ec);
  } else {
    resolved = fs::weakly_canonical(p.parent_path(), ec);
    if (!ec)
      resolved /= p.filename();
  }
  if (ec)
    return false;
  const fs::path rel = resolved.lexically_normal().lexically_relative(b);
  return !rel.empty() && *rel.begin() != "..";
}

int refuse_name(void *aimInfo, const char *func, const char *name)
{
  aim_message(aimInfo, AIM_ERROR, 0, "aimUtil", __LINE__, func, "Path leaves the analysis directory: %s",
              name);
  return AIM_BADPATH;
}

// "%s.clnk" beside the analysis directory; AIM_BADPATH when too long.
int link_file(void *aimInfo, std::string &path)
{
  path = std::string(ctx(aimInfo)->analysis->directory) + ".clnk";
  return path.size() >= PathMax ? AIM_BADPATH : 0;
}

// The guard of every changing operation: AIM_LINKED with the operation's
// message when the analysis is linked.
int link_guard(void *aimInfo, const char *func, const char *message)
{
  std::string path;
  if (link_file(aimInfo, path) != 0) {
    aim_message(aimInfo, AIM_ERROR, 0, "aimUtil", __LINE__, "aim_fileLink", "File path exceeds max length!");
    return 0;
  }
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) // a link file pointing nowhere still links
    return 0;
  aim_message(aimInfo, AIM_ERROR, 0, "aimUtil", __LINE__, func, "%s", message);
  return AIM_LINKED;
}

// The checks every changing operation starts with.
int changing(void *aimInfo, const char *func, const char *message)
{
  if (int status = check_context(aimInfo))
    return status;
  if (!ctx(aimInfo)->analysis || !ctx(aimInfo)->problem)
    return AIM_NULLCONTEXT;
  if (ctx(aimInfo)->entryPoint == AIM_PHASE_FROZEN)
    return AIM_BADENTRY;
  return link_guard(aimInfo, func, message);
}

// The working directory: the linked one or the analysis directory.
int working_dir(void *aimInfo, std::string &dir)
{
  char linked[PathMax];
  const int status = aim_fileLink(aimInfo, linked);
  if (status == 0)
    dir = linked;
  else if (status == AIM_NOTFOUND)
    dir = ctx(aimInfo)->analysis->directory;
  else
    return status;
  return 0;
}

// Full path of name in the working directory, with the name and length checks.
int full_path(void *aimInfo, const char *func, const char *name, std::string &path,
              std::string *dir = nullptr)
{
  if (int status = check_context(aimInfo))
    return status;
  if (!ctx(aimInfo)->analysis || !ctx(aimInfo)->problem)
    return AIM_NULLCONTEXT;
  if (!name)
    return AIM_NULLNAME;
  if (!name_inside(name))
    return refuse_name(aimInfo, func, name);
  std::string wd;
  if (int status = working_dir(aimInfo, wd))
    return status;
  path = wd + "/" + name;
  if (path.size() >= PathMax) {
    aim_message(aimInfo, AIM_ERROR, 0, "aimUtil", __LINE__, func, "File path exceeds max length!");
    return AIM_BADPATH;
  }
  if (dir)
    *dir = wd;
  return 0;
}

// As full_path, for a changing operation: the target must resolve inside.
int target_path(void *aimInfo, const char *func, const char *name, bool followLast, std::string &path)
{
  std::string dir;
  if (int status = full_path(aimInfo, func, name, path, &dir))
    return status;
  if (!resolves_inside(dir, path, followLast))
    return refuse_name(aimInfo, func, name);
  return 0;
}

void copy_out(const std::string &text, char *out)
{
  std::memcpy(out, text.c_str(), text.size() + 1);
}

bool has_wildcard(const char *name)
{
  return std::strpbrk(name, "?*") != nullptr;
}

// The relative path with the length checks done by the caller.
int relative_path(void *aimInfo, const char *func, const char *src, const char *dst, std::string &out)
{
  std::string full;
  int status = full_path(aimInfo, func, (dst && dst[0]) ? dst : ".", full);
  if (status < 0) {
    aim_status(aimInfo, status, "aimUtil", __LINE__, func, 0);
    return status;
  }
  const std::string root = ctx(aimInfo)->problem->rootPath ? ctx(aimInfo)->problem->rootPath : "";
  const std::string s(src);
  size_t k = root.rfind('/');
  if (k == std::string::npos || k == 0)
    k = 0;
  if (s.size() <= k || full.size() <= k) {
    aim_message(aimInfo, AIM_ERROR, 0, "aimUtil", __LINE__, func, "File not in rootPath!");
    return AIM_IOERR;
  }
  if (k >= 1 && (s.compare(0, k, root, 0, k) != 0 || full.compare(0, k, root, 0, k) != 0)) {
    aim_message(aimInfo, AIM_ERROR, 0, "aimUtil", __LINE__, func, "Problem path mismatch!");
    return AIM_IOERR;
  }
  if (s == full) {
    out = ".";
    return 0;
  }
  long count = 0;
  for (size_t i = k + 1; i < full.size(); ++i)
    if (full[i] == '/')
      ++count;
  const size_t shorter = std::min(s.size(), full.size());
  for (size_t i = k + 1; i < shorter && s[i] == full[i]; ++i)
    if (s[i] == '/') {
      --count;
      k = i;
    }
  out.clear();
  for (long i = 0; i < count; ++i)
    out += "../";
  if (k + 1 < s.size())
    out += s.substr(k + 1);
  if (out.size() >= PathMax) {
    aim_message(aimInfo, AIM_ERROR, 0, "aimUtil", __LINE__, func, "File path exceeds max length!");
    return AIM_BADPATH;
  }
  return 0;
}

} // namespace

extern "C" {

int aim_getRootPath(void *aimInfo, char *path)
{
  if (int status = check_context(aimInfo))
    return status;
  if (!path)
    return AIM_NULLVALUE;
  const hostProblem *p = ctx(aimInfo)->problem;
  if (!p || !p->rootPath)
    return AIM_NULLCONTEXT;
  if (std::strlen(p->rootPath) >= PathMax) {
    AIM_MSG(aimInfo, "File path exceeds max length!");
    return AIM_BADPATH;
  }
  std::strcpy(path, p->rootPath);
  return 0;
}

int aim_fileLink(void *aimInfo, char *path)
{
  if (int status = check_context(aimInfo))
    return status;
  if (!ctx(aimInfo)->analysis || !ctx(aimInfo)->problem)
    return AIM_NULLCONTEXT;
  std::string file;
  if (link_file(aimInfo, file) != 0) {
    AIM_MSG(aimInfo, "File path exceeds max length!");
    return AIM_BADPATH;
  }
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec)))
    return AIM_NOTFOUND;
  if (!path)
    return 0;
  FILE *fp = std::fopen(file.c_str(), "r");
  if (!fp) {
    AIM_MSG(aimInfo, "Cannot open file: %s!", file.c_str());
    return AIM_BADPATH;
  }
  char word[1024] = "";
  const int read = std::fscanf(fp, "%1023s", word);
  std::fclose(fp);
  // The link file steers every later read: it must name an existing directory
  // below the parent of the root, by a relative path without "..".
  const std::string target = root_parent(ctx(aimInfo)->problem->rootPath) + "/" + word;
  if (read != 1 || !name_inside(word) || !fs::is_directory(target, ec)) {
    AIM_MSG(aimInfo, "Link file %s does not name an analysis directory: %s", file.c_str(), word);
    return AIM_BADPATH;
  }
  if (target.size() >= PathMax) {
    AIM_MSG(aimInfo, "File path exceeds max length!");
    return AIM_BADPATH;
  }
  copy_out(target, path);
  return 0;
}

int aim_file(void *aimInfo, const char *name, char *path)
{
  if (int status = check_context(aimInfo))
    return status;
  if (!path)
    return AIM_NULLVALUE;
  std::string full;
  if (int status = full_path(aimInfo, __func__, name, full))
    return status;
  copy_out(full, path);
  return 0;
}

int aim_isDir(void *aimInfo, const char *name)
{
  std::string full;
  if (int status = full_path(aimInfo, __func__, name, full))
    return status;
  std::error_code ec;
  return fs::is_directory(full, ec) ? 0 : AIM_NOTFOUND;
}

int aim_isFile(void *aimInfo, const char *name)
{
  std::string full;
  if (int status = full_path(aimInfo, __func__, name, full))
    return status;
  std::error_code ec;
  return fs::exists(full, ec) ? 0 : AIM_NOTFOUND;
}

int aim_mkDir(void *aimInfo, const char *name)
{
  if (int status = changing(aimInfo, __func__, "Making a Directory in a VORN link!"))
    return status;
  std::string full;
  if (int status = target_path(aimInfo, __func__, name, true, full))
    return status;
  if (::mkdir(full.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    AIM_MSG(aimInfo, "Unable to make: %s", full.c_str());
    return AIM_BADPATH;
  }
  return 0;
}

int aim_rmDir(void *aimInfo, const char *name)
{
  if (int status = changing(aimInfo, __func__, "Removing a Directory in a VORN link!"))
    return status;
  if (!name)
    return AIM_NULLNAME;
  std::error_code ec;
  if (!has_wildcard(name)) {
    std::string full;
    if (int status = target_path(aimInfo, __func__, name, false, full))
      return status;
    const fs::path dir = fs::path(ctx(aimInfo)->analysis->directory).lexically_normal();
    fs::path entry = (dir / name).lexically_normal();
    if (entry.filename().empty())
      entry = entry.parent_path(); // "sub/" names "sub"
    if (entry == dir || entry == dir.parent_path())
      return refuse_name(aimInfo, __func__, name); // the analysis directory itself
    if (!fs::is_directory(full, ec))
      return AIM_NOTFOUND;
    fs::remove_all(entry, ec);
    if (ec) {
      AIM_MSG(aimInfo, "Unable to remove: %s", full.c_str());
      return AIM_BADPATH;
    }
    return 0;
  }
  // A pattern matches entries of the analysis directory itself, never a path.
  if (std::strchr(name, '/'))
    return refuse_name(aimInfo, __func__, name);
  const fs::path dir(ctx(aimInfo)->analysis->directory);
  fs::directory_iterator it(dir, ec);
  if (ec) {
    AIM_MSG(aimInfo, "Unable to remove: %s/%s", dir.c_str(), name);
    return AIM_BADPATH;
  }
  int status = 0;
  for (const fs::directory_entry &e : it) {
    const std::string entry = e.path().filename().string();
    if (entry == "." || entry == ".." || ::fnmatch(name, entry.c_str(), 0) != 0)
      continue;
    std::error_code rc;
    fs::remove_all(e.path(), rc); // a symbolic link is removed, not followed
    if (rc) {
      AIM_MSG(aimInfo, "Unable to remove: %s", e.path().c_str());
      status = AIM_BADPATH;
    }
  }
  return status;
}

int aim_rmFile(void *aimInfo, const char *name)
{
  if (int status = changing(aimInfo, __func__, "Removing a file in a VORN link!"))
    return status;
  std::string full;
  if (int status = target_path(aimInfo, __func__, name, false, full))
    return status;
  if (::unlink(full.c_str()) != 0 && errno != ENOENT) {
    AIM_MSG(aimInfo, "Unable to remove: %s", full.c_str());
    return AIM_BADPATH;
  }
  return 0;
}

int aim_cpFile(void *aimInfo, const char *src, const char *dst)
{
  if (int status = changing(aimInfo, __func__, "Copying a file into a VORN link!"))
    return status;
  if (!src) {
    AIM_MSG(aimInfo, "NULL src!");
    return AIM_IOERR;
  }
  if (std::strlen(src) > PathMax) {
    AIM_MSG(aimInfo, "File src path exceeds max length!");
    return AIM_IOERR;
  }
  if (dst && std::strlen(dst) > PathMax) {
    AIM_MSG(aimInfo, "File dst path exceeds max length!");
    return AIM_IOERR;
  }
  std::string full;
  if (int status = target_path(aimInfo, __func__, dst, true, full))
    return status;
  std::error_code ec;
  fs::copy_file(src, full, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    AIM_MSG(aimInfo, "Could not execute: cp '%s' '%s'", src, full.c_str());
    return AIM_IOERR;
  }
  return 0;
}

int aim_relPath(void *aimInfo, const char *src, const char *dst, char *relPath)
{
  if (int status = check_context(aimInfo))
    return status;
  if (!ctx(aimInfo)->analysis || !ctx(aimInfo)->problem)
    return AIM_NULLCONTEXT;
  if (!src) {
    AIM_MSG(aimInfo, "NULL src!");
    return AIM_IOERR;
  }
  if (std::strlen(src) > PathMax) {
    AIM_MSG(aimInfo, "File src path exceeds max length!");
    return AIM_IOERR;
  }
  if (!relPath) {
    AIM_MSG(aimInfo, "NULL relPath!");
    return AIM_IOERR;
  }
  relPath[0] = relPath[1] = relPath[2] = '\0';
  if (dst && std::strlen(dst) > PathMax) {
    AIM_MSG(aimInfo, "File dst path exceeds max length!");
    return AIM_IOERR;
  }
  std::string out;
  if (int status = relative_path(aimInfo, __func__, src, dst, out))
    return status;
  copy_out(out, relPath);
  return 0;
}

int aim_symLink(void *aimInfo, const char *src, const char *dst)
{
  if (int status = check_context(aimInfo))
    return status;
  if (!ctx(aimInfo)->analysis || !ctx(aimInfo)->problem)
    return AIM_NULLCONTEXT;
  if (ctx(aimInfo)->entryPoint == AIM_PHASE_FROZEN)
    return AIM_BADENTRY;
  if (!src) {
    AIM_MSG(aimInfo, "NULL src!");
    return AIM_IOERR;
  }
  if (std::strlen(src) >= PathMax + 1) {
    AIM_MSG(aimInfo, "File src path exceeds max length!");
    return AIM_IOERR;
  }
  std::error_code ec;
  if (!fs::exists(src, ec)) {
    AIM_MSG(aimInfo, "%s Not a File!", src);
    return AIM_IOERR;
  }
  if (int status = link_guard(aimInfo, __func__, "Making a symLink in a VORN link!"))
    return status;
  if (dst && std::strlen(dst) > PathMax) {
    AIM_MSG(aimInfo, "File dst path exceeds max length!");
    return AIM_IOERR;
  }
  std::string rel;
  int status = relative_path(aimInfo, __func__, src, dst, rel);
  if (status < 0) {
    AIM_STATUS(aimInfo, status, 0);
    return status;
  }
  std::string target;
  status = target_path(aimInfo, __func__, (dst && dst[0]) ? dst : ".", false, target);
  if (status < 0) {
    AIM_STATUS(aimInfo, status, 0);
    return status;
  }
  // A destination "." links the source's own file name.
  if (target.size() >= 2 && target.compare(target.size() - 2, 2, "/.") == 0) {
    const size_t slash = rel.rfind('/');
    target.replace(target.size() - 1, 1, slash == std::string::npos ? rel : rel.substr(slash + 1));
    if (target.size() >= PathMax) {
      AIM_MSG(aimInfo, "File path exceeds max length!");
      return AIM_BADPATH;
    }
  }
  ::unlink(target.c_str());
  if (::symlink(rel.c_str(), target.c_str()) != 0) {
    AIM_MSG(aimInfo, "Could not execute: ln -s '%s' '%s'", rel.c_str(), target.c_str());
    return AIM_IOERR;
  }
  return 0;
}

FILE *aim_fopen(void *aimInfo, const char *name, const char *mode)
{
  if (check_context(aimInfo) != 0 || !mode || !name || !ctx(aimInfo)->analysis || !ctx(aimInfo)->problem)
    return nullptr;
  const bool writes = std::strpbrk(mode, "+aw") != nullptr;
  if (writes && ctx(aimInfo)->entryPoint == AIM_PHASE_FROZEN)
    return nullptr;
  // aim_fopen reports nothing: the caller sees no file.
  if (!name_inside(name))
    return nullptr;
  std::string dir;
  const int link = aim_fileLink(aimInfo, nullptr);
  if (link == 0) {
    if (writes)
      return nullptr;
    if (working_dir(aimInfo, dir) != 0)
      return nullptr;
  } else if (link == AIM_NOTFOUND) {
    dir = ctx(aimInfo)->analysis->directory;
  } else {
    return nullptr;
  }
  const std::string path = dir + "/" + name;
  if (path.size() >= PathMax)
    return nullptr;
  if (writes && !resolves_inside(dir, path, true))
    return nullptr;
  return std::fopen(path.c_str(), mode);
}

int aim_system(void *aimInfo, const char *subdir, const char *command)
{
  if (int status = changing(aimInfo, __func__, "Running a command in a VORN link!"))
    return status;
  if (!command)
    return AIM_NULLNAME;
  const hostProblem *p = ctx(aimInfo)->problem;
  const hostAnalysis *a = ctx(aimInfo)->analysis;
  std::string dir =
      std::string(p->rootPath ? p->rootPath : "") + "/" + (a->relativePath ? a->relativePath : "");
  const std::string base = dir;
  if (subdir && subdir[0]) {
    if (!name_inside(subdir))
      return refuse_name(aimInfo, __func__, subdir);
    dir += "/";
    dir += subdir;
    if (!resolves_inside(base, dir, true))
      return refuse_name(aimInfo, __func__, subdir);
  }
  std::fflush(stdout);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0)
    return AIM_NOMEMORY;
  int status = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  char sh[] = "sh", dashc[] = "-c";
  std::string cmd(command);
  char *argv[] = {sh, dashc, cmd.data(), nullptr};
  if (status == 0)
    status = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0)
    return AIM_SYSTEMERR;
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0)
    if (errno != EINTR)
      return AIM_SYSTEMERR;
  return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 ? 0 : AIM_SYSTEMERR;
}

} // extern "C"
