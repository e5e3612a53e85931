// Case name, file copies and backups, and compression by suffix.
//
// Copies go through std::filesystem and the compressors run from an argument
// vector: a file name is never seen by a shell, whatever it holds.
#include "ug.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace
{

// Process-wide case name and the compressions running in the background;
// both live for the process.
struct FileUtilState {
  std::string Saved_Case_Name;
  INT_ Case_Name_Flag = 1; // 1 none saved, 2 saved
  std::vector<pid_t> background;
} g_util;

// Compressor programs for the suffix found in a text (a substring test); the
// tests run in the order ".bz2", ".gz", ".Z" and a later match wins.
struct Program {
  const char *file;
  const char *flag1;
  const char *flag2;
};

const Program *choose(const std::string &text, bool decompress)
{
  static const Program bz2_c{"bzip2", "-f", nullptr}, bz2_d{"bzip2", "-d", "-f"};
  static const Program gz_c{"gzip", "-f", nullptr}, gz_d{"gzip", "-d", "-f"};
  static const Program z_c{"compress", "-f", nullptr}, z_d{"uncompress", "-f", nullptr};
  const Program *chosen = nullptr;
  if (text.find(".bz2") != std::string::npos)
    chosen = decompress ? &bz2_d : &bz2_c;
  if (text.find(".gz") != std::string::npos)
    chosen = decompress ? &gz_d : &gz_c;
  if (text.find(".Z") != std::string::npos)
    chosen = decompress ? &z_d : &z_c;
  return chosen;
}

// Collects finished background compressions so that none stays a zombie.
void reap_background(bool wait)
{
  auto &pids = g_util.background;
  pids.erase(std::remove_if(pids.begin(), pids.end(),
                            [wait](pid_t pid) {
                              int status = 0;
                              pid_t rc;
                              do
                                rc = ::waitpid(pid, &status, wait ? 0 : WNOHANG);
                              while (rc < 0 && errno == EINTR);
                              return rc != 0; // finished, or no longer our child
                            }),
             pids.end());
}

// Runs the program on path with an argument vector. A path that begins with
// "-" is passed as "./-..." so that it cannot be read as an option. Returns
// the program's exit status (128 + signal when killed, 127 when it cannot be
// started), or 0 once started in the background.
int run(const Program &program, const std::string &path, bool background)
{
  reap_background(false);
  const std::string arg = (!path.empty() && path[0] == '-') ? "./" + path : path;
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.file));
  argv.push_back(const_cast<char *>(program.flag1));
  if (program.flag2)
    argv.push_back(const_cast<char *>(program.flag2));
  argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.file, nullptr, nullptr, argv.data(), environ) != 0)
    return 127;
  if (background) {
    g_util.background.push_back(pid);
    return 0;
  }
  int status = 0;
  pid_t rc;
  do
    rc = ::waitpid(pid, &status, 0);
  while (rc < 0 && errno == EINTR);
  if (rc < 0)
    return 127;
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127;
}

} // namespace

void ug_set_case_name(const char *name)
{
  g_util.Saved_Case_Name = name ? name : "DEBUG";
  g_util.Case_Name_Flag = 2;
}

void ug_case_name(char *buffer)
{
  if (g_util.Case_Name_Flag == 2) {
    const std::size_t n = std::min<std::size_t>(g_util.Saved_Case_Name.size(), 1023);
    std::memcpy(buffer, g_util.Saved_Case_Name.data(), n);
    buffer[n] = '\0';
    return;
  }
  ug_set_case_name(buffer);
}

void ug_case_name(std::string &name)
{
  if (g_util.Case_Name_Flag == 2)
    name = g_util.Saved_Case_Name;
  else
    ug_set_case_name(name.c_str());
}

int ug_copy_file(const std::string &source, const std::string &destination)
{
  if (ug_check_file(source, 0) != 0)
    return -1;
  // As with cp, a directory as destination receives a file of the same name.
  std::filesystem::path target = destination;
  if (ug_check_file_isdir(destination) == 0)
    target /= std::filesystem::path(source).filename();
  std::error_code ec;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec)
    return -2;
  return ug_check_file(target.string(), 1) == 0 ? 0 : -2;
}

int ug_backup_file(const std::string &name)
{
  struct stat former {
  };
  if (::stat(name.c_str(), &former) != 0 || !S_ISREG(former.st_mode))
    return -1; // nothing there, or no file to keep (a folder in the way)
  // Made as the grid files are: the former backup stays until the new one
  // is whole, and a link at the backup's name is replaced, not written
  // through.
  return ug_copy_file_atomic(name, name + ".bak") ? 0 : -2;
}

void ug_backup_file_before_write(const std::string &name)
{
  if (ug_backup_file(name) != -2)
    return;
  const std::string reason = std::strerror(errno);
  ug_message(ug_sprintf("WARNING  : unable to make the backup file %s.bak: %s; %s is written without it",
                        name.c_str(), reason.c_str(), name.c_str()));
}

int ug_compress_file(INT_ background, const std::string &suffix_text, const std::string &path)
{
  const Program *program = choose(suffix_text, false);
  return program ? run(*program, path, background != 0) : 0;
}

int ug_uncompress_file(const std::string &path)
{
  const Program *program = choose(path, true);
  return program ? run(*program, path, false) : 0;
}

int ug_uncompress_file2(const std::string &base_name, std::string *suffix)
{
  std::string found;
  for (const char *s : {"", ".gz", ".bz2", ".Z"}) {
    const std::string name = base_name + s;
    FILE *stream = ug_fopen(name, "r");
    if (!stream)
      continue;
    (void)ug_fclose(stream);
    const int status = ug_uncompress_file(name);
    if (suffix)
      *suffix = status == 0 ? s : "";
    return status;
  }
  if (suffix)
    suffix->clear();
  return -1;
}

void ug_wait_background_compress()
{
  reap_background(true);
}
