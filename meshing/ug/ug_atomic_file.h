// Writing a file so that a reader sees the former file or the complete new
// one, never a part of it. Every writer of the project that replaces a file
// goes through this one helper.
//
// The bytes go to a temporary file beside the target, ".<name>.~part-XXXXXX"
// for a target named <name> (a leading dot, a fixed tag and six random
// letters: a name no person gives a file), created exclusively with mode 0666
// so that the process's umask applies as to a plain create (the mask is never
// read nor changed). commit() flushes and closes it, both checked, and
// renames it onto the target. Any failure, and an object that goes without
// commit(), removes the temporary file and leaves the former target as it
// was.
//
// Replacing keeps what the user set on the former file:
// - an existing regular file's permission bits (a 0600 file stays 0600; the
//   umask applies only to a new file);
// - a symbolic link: the write goes through it. The link is resolved (every
//   hop, a dangling link to where it points) and the temporary file is made
//   beside the file it names, which is then replaced atomically; the link
//   itself stays a link to the new content. destination() is that file.
//
// - a hard link: the rename gives the target's name a new file; the other
//   names of the former file keep the former content (a hard link is not
//   written through as a symbolic link is).
//
// A target whose name leaves no room for the fourteen characters added (a
// name of more than NAME_MAX - 14 bytes) gets temporaries named after the
// first NAME_MAX - 14 bytes of its name, so that every name the file system
// takes can be written.
//
// The termination signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are held while a
// file or a set goes in place (UG_Signal_Hold below): they act once it is
// done, never between two renames of a set. A process killed outright leaves
// its temporaries (".<name>.~part-XXXXXX", files or, for a write that works
// by name, a folder, and a set's ".<name>.~old-XXXXXX"); the next write of
// that target removes them. Nothing else is ever removed: only names of
// exactly that pattern, a file, or a folder that holds nothing but what a
// write puts there (regular files and temporaries of this pattern); a link
// or a folder holding anything else stays. Each write holds a lock (flock)
// on its own temporaries while they exist, so that those of a write still
// running are left alone. Where the file system keeps no such locks (a
// network folder where flock needs a descriptor open for writing, which a
// folder's is not), a write goes on without the lock and a leftover whose
// lock cannot be tested stays.
//
// The helper keeps no process-wide state (but the switch of a test hook
// below) and reports nothing: the caller words its own message; errno holds
// the reason of the failure that ended a write. It depends on the C and C++
// libraries only, so that the platform layers link it without the rest of
// this library.
//
// A write past the process's file-size limit (ulimit -f) raises SIGXFSZ,
// which by default ends the process without a word and leaves the
// temporary. The helper leaves that signal's disposition to the program: a
// program's main ignores SIGXFSZ first thing, so that such a write fails
// with EFBIG and is reported (the file, the reason) like a full disk. The
// helper never changes a signal's disposition in its host's process.
#ifndef UG_ATOMIC_FILE_H
#define UG_ATOMIC_FILE_H

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Holds the termination signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) for the
// life of the guard: one that arrives meanwhile stays pending and acts as it
// would have, handler or default, when the guard ends and the former signal
// mask comes back (an inner guard gives back the outer one's mask). For the
// short steps that must not be cut (renames that go together); a guard held
// across a long computation would delay the user's interrupt.
//
// The guard sets the signal mask of the calling thread only (a signal mask
// is per thread). A signal sent to the process goes to a thread that does
// not block it: in a single-threaded program (kadu, kadi, the host command)
// that is the guarded thread, and the signal waits. A host process with
// more threads, which loads a plug-in that writes its files here, blocks
// these four signals in every thread but the one that calls the plug-in
// (or takes them in a thread of its own with sigwait and ends the process
// only between the plug-in's calls); otherwise a termination signal that
// comes during a set's commit acts at once in another thread and ends the
// process between two renames. The guard changes no signal's disposition.
class UG_Signal_Hold
{
public:
  UG_Signal_Hold();
  ~UG_Signal_Hold();
  UG_Signal_Hold(const UG_Signal_Hold &) = delete;
  UG_Signal_Hold &operator=(const UG_Signal_Hold &) = delete;

private:
  sigset_t former_;
};

class UG_Atomic_File
{
public:
  // What a symbolic link at the target means: write through it to the file
  // it names (the default, above), or replace the link itself by the file.
  enum class Link { write_through, replace };

  // Makes the temporary file; stream() is null when that failed.
  explicit UG_Atomic_File(std::string target, Link link = Link::write_through);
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
  // After close(): moves the temporary file into a folder of its own beside
  // the target (".<name>.~part-XXXXXX", locked as the temporary is) under
  // `name`, for a program that works on a file by name and records it (a
  // compressor stores the name it compresses). temporary() is then that
  // path. The folder and whatever was made in it go with the temporary
  // file. On false (errno set) the temporary file is gone.
  [[nodiscard]] bool move_to_folder(const std::string &name);
  // After close(): renames `made`, a file the caller made from the temporary
  // file, onto the target (made may be temporary() itself). On false `made`
  // is removed and the former target is unchanged; the temporary file is
  // removed either way.
  [[nodiscard]] bool commit_made(const std::string &made);
  // After close(): names the file made from the temporary one that a set's
  // commit puts in place instead of it.
  void use_made(std::string made) { made_ = std::move(made); }
  // Closes and removes the temporary file; the target is unchanged.
  void discard();

  const std::string &target() const { return target_; }
  // The file that commit() replaces: the target, or the file a symbolic link
  // at the target resolves to.
  const std::string &destination() const { return destination_; }
  const std::string &temporary() const { return temporary_; }

private:
  friend class UG_Atomic_File_Set;
  struct Finished {
  };
  // A member whose content is the finished file `made` (see
  // UG_Atomic_File_Set::add_made).
  UG_Atomic_File(std::string target, std::string made, Finished);
  void release();

  std::string target_, destination_, temporary_, made_, folder_;
  FILE *stream_ = nullptr;
  int lock_ = -1; // holds the flock on the temporary (or its folder)
  bool failed_ = false;
  int write_error_ = 0; // errno of the write that failed
};

// A set of files that belong together (the files of one grid form): each is
// written through its own UG_Atomic_File, and commit() puts them in place
// together. Every member is first flushed and closed, all checked; only then
// are they renamed onto their targets in the order they were added. When a
// rename fails, the members already renamed get their former files back (a
// target that did not exist is removed again), so a reader finds the whole
// former set or the whole new one, never a mixture, and no temporary file is
// left. The former files are kept for this as hard links
// ".<name>.~old-XXXXXX" (a copy where a link cannot be made) until the set
// is in place. The termination signals are held for the whole commit.
//
// Two members must not end in one file: add() refuses a target whose
// destination is that of a member already added (the same name spelt
// otherwise, a symbolic link to it, another hard link of the same file). The
// member it returns then has no stream (errno EEXIST) and commit() fails with
// every target unchanged.
class UG_Atomic_File_Set
{
public:
  UG_Atomic_File_Set() = default;
  UG_Atomic_File_Set(const UG_Atomic_File_Set &) = delete;
  UG_Atomic_File_Set &operator=(const UG_Atomic_File_Set &) = delete;

  // Adds a member for target and returns it (owned by the set; its stream()
  // is null when the temporary file could not be made, errno set).
  UG_Atomic_File &add(std::string target);
  // Adds a member over a temporary file the caller opened beside the target
  // (as the UG_Atomic_File constructor of the same arguments).
  UG_Atomic_File &add(std::string target, std::string temporary, FILE *stream);
  // Adds a member whose content is `made`, a finished file on the target's
  // file system (one made in a UG_Atomic_Folder beside it): commit() moves
  // it onto the target; a failed or discarded set removes it. Replacing a
  // regular file, `made` takes that file's permission bits.
  UG_Atomic_File &add_made(std::string target, std::string made);
  // Names a file of the former set that the new set has not (a form's
  // optional file): it is removed when the set goes in place and kept when
  // it does not.
  void remove(std::string target);
  // Closes and renames every member as above; true when every target holds
  // its new content. On false every target is as before, errno holds the
  // reason of the first failure and failed() names the file it struck.
  [[nodiscard]] bool commit();
  // Drops every member's temporary file; the targets are unchanged.
  void discard();
  // After a failed commit(): the target whose write, close or rename failed.
  const std::string &failed() const { return failed_; }

private:
  UG_Atomic_File &admit(std::unique_ptr<UG_Atomic_File> file);

  std::vector<std::unique_ptr<UG_Atomic_File>> files_;
  std::vector<std::string> removed_;
  std::string failed_;
  int refused_ = 0; // errno of a member refused by add()
};

// A folder of its own beside a target, ".<name>.~part-XXXXXX" (mode 0700,
// locked while it exists), for programs that make files by name rather than
// through a stream: a writer of several files, a compressor (which records
// the name it packs). The files made in it keep their final names and go in
// place with UG_Atomic_File_Set::add_made; the folder goes with whatever is
// left in it when the object does. Made beside the file a symbolic link at
// the target names (the files must share its file system); the leftovers of
// a killed write of the target are removed first, as by UG_Atomic_File.
class UG_Atomic_Folder
{
public:
  // path() is empty when the folder could not be made (errno set).
  explicit UG_Atomic_Folder(const std::string &target);
  ~UG_Atomic_Folder();
  UG_Atomic_Folder(const UG_Atomic_Folder &) = delete;
  UG_Atomic_Folder &operator=(const UG_Atomic_Folder &) = delete;

  explicit operator bool() const { return !path_.empty(); }
  const std::string &path() const { return path_; }

private:
  std::string path_;
  int lock_ = -1;
};

// Runs `write`, a call into a library that makes the file `made` (in a
// UG_Atomic_Folder) by its name and reports a failure on standard error
// itself, naming the path it was given: what reaches standard error during
// the call is held back (in a file of no name) and then written out with
// every `made` replaced by `shown`, the name the user will find the file
// under, so that no line names the hidden folder. While the call runs,
// standard error (descriptor 2) of the whole process goes there, other
// threads' lines too, and all of it comes out after the call, in order.
// When it cannot be held back, the call runs as it is. Returns write's
// result; errno is as the call left it.
[[nodiscard]] int ug_write_naming(const std::string &made, const std::string &shown,
                                  const std::function<int()> &write);

// Test hook: from now on every lock this helper takes or tests on a
// descriptor not open for writing (a folder's; a file it may only read)
// fails with `error`, as flock does on a network file system that emulates
// it with byte-range locks (EBADF), or for a reason of its own; 0 gives back
// the system's locks.
void ug_atomic_file_fail_read_only_locks(int error);

// The whole content at once: true when the target holds exactly these bytes;
// on false the former target is unchanged and no temporary file is left.
[[nodiscard]] bool ug_write_file_atomic(const std::string &target, const void *data, std::size_t size);

// Copies source to target whole, as a backup is made: the copy is written
// beside target and renamed onto it once complete, so a failure (a full
// disk, a file-size limit) leaves the former target as it was. The copy has
// the source's permission bits (a private file's backup stays private,
// whatever a former target's mode or the umask). A symbolic link at target
// is replaced by the copy, never written through; a folder there refuses
// the copy (EISDIR). False with errno set.
[[nodiscard]] bool ug_copy_file_atomic(const std::string &source, const std::string &target);

#endif
