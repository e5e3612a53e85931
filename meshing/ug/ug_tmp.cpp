// Temporary files addressed by name, and the temporary directory.
//
// The registry maps a caller's name to an open stream on an anonymous file:
// each file is made unique in the temporary directory and unlinked at once,
// so its data vanish when the stream is closed or the process ends. Entries
// are indexed from 0; a closed entry (status -1) keeps its name so that the
// same name reopens it, and a new name takes the lowest closed entry before
// the registry grows by one. The registry never shrinks until it is freed
// whole; a failed growth fails only the new name and keeps every open file.
#include "ug.h"
#include "ug_internal.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{

// Registry record, absent until the first temporary file is opened, freed by
// ug_free_tmp_files. Streams and statuses grow through the counted allocator;
// names live beside them (same number of entries).
struct UG_TMP_File_Struct {
  INT_ Number_of_TMP_Files = 0;
  std::vector<std::string> TMP_File_Name;
  FILE **TMP_File_Stream = nullptr;
  INT_ *TMP_File_Status = nullptr; // 1 open, -1 closed (free for reuse)
};

// A copy of a path that the signal handler may read at any moment: the text
// is published through an atomic pointer and freed only after unpublishing.
class SignalPath
{
public:
  void set(const std::string &path)
  {
    clear();
    auto copy = std::make_unique<char[]>(path.size() + 1);
    std::memcpy(copy.get(), path.c_str(), path.size() + 1);
    published_.store(copy.get());
    text_ = std::move(copy);
  }
  void clear()
  {
    published_.store(nullptr);
    text_.reset();
  }
  const char *get() const { return published_.load(); }

private:
  std::unique_ptr<char[]> text_;
  std::atomic<const char *> published_{nullptr};
};

// Process-wide temporary-file state, for the life of the process; a forked
// worker inherits the registry and its streams.
struct TmpState {
  UG_TMP_File_Struct *UG_TMP_File_Struct_Ptr = nullptr;
  INT_ UG_TMP_File_Dir_Flag = 0; // 0 none, 1 named existing, 2 created here
  std::string UG_TMP_File_Dir_;
  std::string UG_TMP_File_PID_Suffix_;
  SignalPath created_dir; // the directory made here, for the signal handler
} g_tmp;

// Holds off every signal while a name is made and dropped (or a directory is
// made and published), so that the signal handler never finds a file that is
// still listed or a directory it does not know about.
class SignalsBlocked
{
public:
  SignalsBlocked()
  {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked &) = delete;
  SignalsBlocked &operator=(const SignalsBlocked &) = delete;

private:
  sigset_t old_;
};

void trace(const char *operation, const std::string &text)
{
  if (ug_file_status_monitor_flag())
    ug_message(ug_sprintf("%-25s: %s", operation, text.c_str()));
}

void clear_dir_setting()
{
  g_tmp.UG_TMP_File_Dir_Flag = 0;
  g_tmp.UG_TMP_File_Dir_.clear();
  g_tmp.created_dir.clear();
}

INT_ lowest_closed_entry()
{
  const UG_TMP_File_Struct *r = g_tmp.UG_TMP_File_Struct_Ptr;
  for (INT_ i = 0; i < r->Number_of_TMP_Files; ++i)
    if (r->TMP_File_Status[i] == -1)
      return i;
  return -1;
}

} // namespace

int ug_malloc_tmp_file_struct()
{
  ug_free_tmp_file_struct();
  INT_ err = 0;
  auto *r = new (std::nothrow) UG_TMP_File_Struct;
  if (!r)
    return -1;
  r->TMP_File_Stream = ug_alloc_array<FILE *>(&err, 1);
  r->TMP_File_Status = ug_alloc_array<INT_>(&err, 1);
  try {
    r->TMP_File_Name.resize(1);
  } catch (const std::bad_alloc &) {
    ++err;
  }
  if (err) {
    ug_free(r->TMP_File_Stream);
    ug_free(r->TMP_File_Status);
    delete r;
    return -1;
  }
  r->Number_of_TMP_Files = 1;
  r->TMP_File_Stream[0] = nullptr;
  r->TMP_File_Status[0] = -1;
  g_tmp.UG_TMP_File_Struct_Ptr = r;
  return 0;
}

int ug_realloc_tmp_file_struct()
{
  UG_TMP_File_Struct *r = g_tmp.UG_TMP_File_Struct_Ptr;
  if (!r)
    return ug_malloc_tmp_file_struct();
  const std::size_t n = static_cast<std::size_t>(r->Number_of_TMP_Files) + 1;
  // A block that grew while the other failed is simply larger than needed;
  // the entry count only rises once all three have room.
  INT_ err = 0;
  r->TMP_File_Stream = ug_realloc_array<FILE *>(&err, r->TMP_File_Stream, n);
  r->TMP_File_Status = ug_realloc_array<INT_>(&err, r->TMP_File_Status, n);
  try {
    r->TMP_File_Name.resize(n);
  } catch (const std::bad_alloc &) {
    ++err;
  }
  if (err) {
    r->TMP_File_Name.resize(n - 1);
    return -1;
  }
  r->TMP_File_Stream[n - 1] = nullptr;
  r->TMP_File_Status[n - 1] = -1;
  r->Number_of_TMP_Files = static_cast<INT_>(n);
  return 0;
}

void ug_free_tmp_file_struct()
{
  UG_TMP_File_Struct *r = g_tmp.UG_TMP_File_Struct_Ptr;
  if (!r)
    return;
  ug_free(r->TMP_File_Stream);
  ug_free(r->TMP_File_Status);
  delete r;
  g_tmp.UG_TMP_File_Struct_Ptr = nullptr;
}

int ug_set_tmp_file_dir(const std::string &directory)
{
  trace("ug_set_tmp_file_dir", ug_sprintf("setting TMP directory to %s", directory.c_str()));
  if (directory == "_null_") {
    clear_dir_setting();
    return 0;
  }
  clear_dir_setting();
  if (!directory.empty() && directory != "/") {
    if (ug_check_file(directory, 0) == 0) {
      g_tmp.UG_TMP_File_Dir_Flag = 1;
    } else {
      {
        SignalsBlocked hold;
        if (ug_mkdir(directory, 0700) == 0) {
          g_tmp.UG_TMP_File_Dir_Flag = 2;
          g_tmp.created_dir.set(directory);
        }
      }
      trace("ug_set_tmp_file_dir", ug_sprintf("created TMP directory named %s", directory.c_str()));
    }
  }
  if (g_tmp.UG_TMP_File_Dir_Flag == 0)
    return ug_error(408, "unable to find or create TMP directory");
  g_tmp.UG_TMP_File_Dir_ = directory;
  return 0;
}

void ug_get_tmp_file_name(const std::string &name, std::string *tmp_name)
{
  if (!tmp_name)
    return;
  if (g_tmp.UG_TMP_File_Dir_Flag == 0) {
    *tmp_name = name;
    return;
  }
  if (name.empty()) {
    *tmp_name = g_tmp.UG_TMP_File_Dir_;
    return;
  }
  *tmp_name = g_tmp.UG_TMP_File_Dir_ + "/" + name;
  const std::size_t plus = name.find('+');
  if (plus != std::string::npos && plus == name.size() - 1) {
    if (g_tmp.UG_TMP_File_PID_Suffix_.empty())
      g_tmp.UG_TMP_File_PID_Suffix_ = ug_sprintf("%i", ug_getpid());
    *tmp_name += g_tmp.UG_TMP_File_PID_Suffix_;
  }
}

std::string ug_tmp_file_folder()
{
  return g_tmp.UG_TMP_File_Dir_Flag ? g_tmp.UG_TMP_File_Dir_ : ug_get_tmpdir();
}

FILE *ug_tmpfile(INT_ number)
{
  const std::string dir = ug_tmp_file_folder();
  trace("ug_tmpfile", ug_sprintf("TMP file directory %s set from %s", dir.c_str(),
                                 g_tmp.UG_TMP_File_Dir_Flag ? "input parameters" : "environment"));
  std::string path = ug_sprintf("%s/ug_tmpfile_%i_XXXXXX", dir.c_str(), number);
  int fd = -1;
  {
    SignalsBlocked hold;
    fd = ::mkstemp(path.data());
    if (fd >= 0)
      (void)ug_unlink_tmpfile(path);
  }
  if (fd < 0)
    return nullptr;
  FILE *stream = ::fdopen(fd, "wb+");
  if (!stream) {
    ::close(fd);
    return nullptr;
  }
  trace("ug_tmpfile", ug_sprintf("opened TMP file name %s with file stream ID=%i", path.c_str(), fd));
  trace("ug_tmpfile", ug_sprintf("unlink TMP file name %s", path.c_str()));
  return stream;
}

FILE *ug_fopen_tmp_file(const std::string &name)
{
  INT_ index = -1;
  if (!g_tmp.UG_TMP_File_Struct_Ptr) {
    trace("ug_fopen_tmp_file", "allocating TMP file structure");
    if (ug_malloc_tmp_file_struct() != 0)
      return nullptr;
    index = 0;
  } else {
    UG_TMP_File_Struct *r = g_tmp.UG_TMP_File_Struct_Ptr;
    index = ug_get_file_name_tmp_file_index(name);
    if (index >= 0) {
      trace("ug_fopen_tmp_file",
            ug_sprintf("found previously created TMP file named %s with Index=%i and Status=%i", name.c_str(),
                       index, r->TMP_File_Status[index]));
      if (r->TMP_File_Status[index] == 1)
        return r->TMP_File_Stream[index];
    } else if ((index = lowest_closed_entry()) >= 0) {
      trace("ug_fopen_tmp_file",
            ug_sprintf("adding file to structure and reusing Index=%i of %i", index, r->Number_of_TMP_Files));
    } else {
      if (ug_realloc_tmp_file_struct() != 0)
        return nullptr;
      index = r->Number_of_TMP_Files - 1;
      trace(
          "ug_fopen_tmp_file",
          ug_sprintf("adding file to structure after reallocating TMP file structure with new Index=%i of %i",
                     index, r->Number_of_TMP_Files));
    }
  }
  UG_TMP_File_Struct *r = g_tmp.UG_TMP_File_Struct_Ptr;
  FILE *stream = ug_tmpfile(index + 1);
  r->TMP_File_Name[static_cast<std::size_t>(index)] = name;
  r->TMP_File_Stream[index] = stream;
  r->TMP_File_Status[index] = stream ? 1 : -1;
  trace(
      "ug_fopen_tmp_file",
      ug_sprintf("creating TMP file associated with name %s with Index=%i of %i and with TMP_File_Status=%i",
                 name.c_str(), index, r->Number_of_TMP_Files, r->TMP_File_Status[index]));
  return stream;
}

INT_ ug_get_file_name_tmp_file_index(const std::string &name)
{
  const UG_TMP_File_Struct *r = g_tmp.UG_TMP_File_Struct_Ptr;
  if (!r)
    return -1;
  for (INT_ i = 0; i < r->Number_of_TMP_Files; ++i)
    if (r->TMP_File_Name[static_cast<std::size_t>(i)] == name)
      return i;
  return -1;
}

INT_ ug_get_file_stream_tmp_file_index(FILE *stream)
{
  const UG_TMP_File_Struct *r = g_tmp.UG_TMP_File_Struct_Ptr;
  if (!r || !stream)
    return -1;
  for (INT_ i = 0; i < r->Number_of_TMP_Files; ++i)
    if (r->TMP_File_Stream[i] == stream)
      return i;
  return -1;
}

void ug_tmp_release_entry(int index)
{
  UG_TMP_File_Struct *r = g_tmp.UG_TMP_File_Struct_Ptr;
  if (!r || index < 0 || index >= r->Number_of_TMP_Files)
    return;
  if (r->TMP_File_Status[index] == 1 && r->TMP_File_Stream[index])
    std::fclose(r->TMP_File_Stream[index]);
  r->TMP_File_Stream[index] = nullptr;
  r->TMP_File_Status[index] = -1;
}

int ug_close_data(const std::string &name)
{
  trace("ug_close_data", ug_sprintf("closing TMP data file %s", name.c_str()));
  const INT_ index = ug_get_file_name_tmp_file_index(name);
  if (index < 0) {
    trace("ug_close_data", "no TMP file index found");
    return -1;
  }
  trace("ug_close_data", ug_sprintf("closing TMP data file for Index=%i", index));
  UG_TMP_File_Struct *r = g_tmp.UG_TMP_File_Struct_Ptr;
  if (r->TMP_File_Status[index] == 1)
    (void)ug_fclose(r->TMP_File_Stream[index]);
  else
    ug_tmp_release_entry(index);
  trace("ug_close_data", "file closed");
  return 0;
}

int ug_close_dataf(const std::string &name)
{
  const INT_ index = ug_get_file_name_tmp_file_index(name);
  trace("ug_close_dataf", ug_sprintf("rewinding TMP data file %s with Index=%i", name.c_str(), index));
  // A closed entry has no stream left to rewind.
  if (index < 0 || g_tmp.UG_TMP_File_Struct_Ptr->TMP_File_Status[index] != 1)
    return -1;
  (void)ug_rewind(g_tmp.UG_TMP_File_Struct_Ptr->TMP_File_Stream[index]);
  trace("ug_close_dataf", "rewound TMP data file");
  return 0;
}

void ug_free_tmp_files()
{
  if (UG_TMP_File_Struct *r = g_tmp.UG_TMP_File_Struct_Ptr) {
    for (INT_ i = 0; i < r->Number_of_TMP_Files; ++i)
      if (r->TMP_File_Status[i] > 0)
        (void)ug_close_data(r->TMP_File_Name[static_cast<std::size_t>(i)]);
    ug_free_tmp_file_struct();
  }
  if (g_tmp.UG_TMP_File_Dir_Flag == 2) {
    const std::string dir = g_tmp.UG_TMP_File_Dir_;
    g_tmp.UG_TMP_File_Dir_Flag = 0;
    (void)ug_remove_dir(dir);
    clear_dir_setting();
  }
}

void ug_tmp_signal_cleanup()
{
  if (const char *dir = g_tmp.created_dir.get())
    ::rmdir(dir);
}
