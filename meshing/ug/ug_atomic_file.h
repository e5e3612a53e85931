// Writing a file so that a reader sees the former file or the complete new
// one, never a part of it. Every writer of the project that replaces a file
// goes through this one helper.
//
// The bytes go to a temporary file beside the target, "<target>.XXXXXX.part"
// (six random letters), created exclusively with mode 0666 so that the
// process's umask applies as to a plain create (the mask is never read nor
// changed). commit() flushes and closes it, both checked, and renames it onto
// the target. Any failure, and an object that goes without commit(), removes
// the temporary file and leaves the former target as it was.
//
// Replacing keeps what the user set on the former file:
// - an existing regular file's permission bits (a 0600 file stays 0600; the
//   umask applies only to a new file);
// - a symbolic link: the write goes through it. The link is resolved (every
//   hop, a dangling link to where it points) and the temporary file is made
//   beside the file it names, which is then replaced atomically; the link
//   itself stays a link to the new content. destination() is that file.
//
// The helper keeps no process-wide state and reports nothing: the caller words
// its own message; errno holds the reason of the failure that ended a write.
// It depends on the C and C++ libraries only, so that the platform layers link
// it without the rest of this library.
#ifndef UG_ATOMIC_FILE_H
#define UG_ATOMIC_FILE_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class UG_Atomic_File
{
public:
  // Makes the temporary file; stream() is null when that failed.
  explicit UG_Atomic_File(std::string target);
  // Takes over a temporary file the caller opened beside the target under
  // rules of its own (a framework's path checks); stream may be null.
  UG_Atomic_File(std::string target, std::string temporary, FILE *stream);
  // Removes the temporary file unless committed.
  ~UG_Atomic_File();
  UG_Atomic_File(const UG_Atomic_File &) = delete;
  UG_Atomic_File &operator=(const UG_Atomic_File &) = delete;

  // The open temporary file (null when it could not be made, after commit()
  // and after discard()). Errors of writes through it are found by commit().
  FILE *stream() const { return stream_; }
  explicit operator bool() const { return stream_ != nullptr; }

  // Writes size bytes; false on failure (commit() then fails too).
  bool write(const void *data, std::size_t size);
  bool write(const std::string &text) { return write(text.data(), text.size()); }

  // Flushes, closes and renames the temporary file onto the target; true when
  // the target now holds everything written. On false the temporary file is
  // gone and the former target is unchanged.
  [[nodiscard]] bool commit();
  // Flushes and closes the temporary file, both checked, and keeps it for a
  // caller that makes the final file from it (its compressed form, say);
  // commit_made() then puts that file in place. On false the temporary file
  // is gone.
  [[nodiscard]] bool close();
  // After close(): renames `made`, a file the caller made from the temporary
  // file, onto the target (made may be temporary() itself). On false `made`
  // is removed and the former target is unchanged; the temporary file is
  // removed either way.
  [[nodiscard]] bool commit_made(const std::string &made);
  // Closes and removes the temporary file; the target is unchanged.
  void discard();

  const std::string &target() const { return target_; }
  // The file that commit() replaces: the target, or the file a symbolic link
  // at the target resolves to.
  const std::string &destination() const { return destination_; }
  const std::string &temporary() const { return temporary_; }

private:
  std::string target_, destination_, temporary_;
  FILE *stream_ = nullptr;
  bool failed_ = false;
};

// A set of files that belong together (the files of one grid form): each is
// written through its own UG_Atomic_File, and commit() puts them in place
// together. Every member is first flushed and closed, all checked; only then
// are they renamed onto their targets in the order they were added. When a
// rename fails, the members already renamed get their former files back (a
// target that did not exist is removed again), so a reader finds the whole
// former set or the whole new one, never a mixture, and no temporary file is
// left. The former files are kept for this as hard links
// "<target>.XXXXXX.old" (a copy where a link cannot be made) until the set
// is in place.
class UG_Atomic_File_Set
{
public:
  UG_Atomic_File_Set() = default;
  UG_Atomic_File_Set(const UG_Atomic_File_Set &) = delete;
  UG_Atomic_File_Set &operator=(const UG_Atomic_File_Set &) = delete;

  // Adds a member for target and returns it (owned by the set; its stream()
  // is null when the temporary file could not be made, errno set).
  UG_Atomic_File &add(std::string target);
  // Names a file of the former set that the new set has not (a form's
  // optional file): it is removed when the set goes in place and kept when
  // it does not.
  void remove(std::string target);
  // Closes and renames every member as above; true when every target holds
  // its new content. On false every target is as before and errno holds the
  // reason of the first failure.
  [[nodiscard]] bool commit();
  // Drops every member's temporary file; the targets are unchanged.
  void discard();

private:
  std::vector<std::unique_ptr<UG_Atomic_File>> files_;
  std::vector<std::string> removed_;
};

// The whole content at once: true when the target holds exactly these bytes;
// on false the former target is unchanged and no temporary file is left.
[[nodiscard]] bool ug_write_file_atomic(const std::string &target, const void *data, std::size_t size);

#endif
