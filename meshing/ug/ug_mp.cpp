// Multi-process layer: slots for the process primitives, synchronisation
// pipes, shared-memory transfers in chunks, the message-passing path, the
// partition of work items by weight and the layer's parameters.
#include "ug_mp.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// Everything the layer keeps for the process: the registered primitives and
// hooks (for the process's life), and the pipes and shared memory of the
// current parallel run (from ug_mp_fork_init to ug_mp_fork_end). A forked
// worker works on its own copy of this record; the mappings it names are the
// ones it shares with the parent.
struct MPState {
  // The fork, mmap and pipe slots count as one set: while one of the three is null,
  // ug_mp_fork_test reports 0 and the wrappers around them refuse to run.
  UG_MP_Fork_Function fork_function = nullptr;
  UG_MP_Mmap_Function mmap_function = nullptr;
  UG_MP_Pipe_Function pipe_function = nullptr;
  // These seven slots also form one set. ug_mp_mpi_test wants all of them, and until then the
  // message-passing wrappers return 0 without calling a hook.
  UG_MP_MPI_Control_Function mpi_init = nullptr;
  UG_MP_MPI_Control_Function mpi_pid = nullptr;
  UG_MP_MPI_Control_Function mpi_end = nullptr;
  UG_MP_MPI_Int_Function mpi_recv_int = nullptr;
  UG_MP_MPI_Double_Function mpi_recv_double = nullptr;
  UG_MP_MPI_Int_Function mpi_send_int = nullptr;
  UG_MP_MPI_Double_Function mpi_send_double = nullptr;

  // Pipes per process number: host carries signals from worker k to the
  // parent, slave from the parent to worker k. Ends are -1 once closed.
  int (*sync_pipe_host)[2] = nullptr;
  int (*sync_pipe_slave)[2] = nullptr;
  INT_ n_pipes = 0;        // numbers 0 .. n_pipes-1 have pipes
  INT_ workers_forked = 0; // ug_mp_fork calls that made a worker

  // Capacity of one transfer buffer in values, not items or bytes. The integer and the double
  // buffers share this one number.
  INT_ n_shmem_buffer = 0;
  // Shared cells indexed by worker number. A single parameter travels through cell k, guarded by
  // the signals on worker k's pipes.
  INT_ *shmem_int_param = nullptr;
  double *shmem_double_param = nullptr;
  // Shared cells as well: entry k holds the item count of the transfer running in slot k, written
  // by the sender before the first chunk.
  INT_ *shmem_n_int_data = nullptr;
  INT_ **shmem_int_data = nullptr; // ordinary memory: nproc buffer addresses
  INT_ *shmem_n_double_data = nullptr;
  double **shmem_double_data = nullptr;
  INT_ shmem_int_flag = 0;
  INT_ shmem_double_flag = 0;
  std::vector<std::pair<void *, std::size_t>> mappings; // for the unmapping at the end
} g_mp;

void close_end(int &fd)
{
  // Resetting the end to -1 makes a second call harmless. ug_mp_sync_cleanup relies on this, since
  // it walks over ends that ug_mp_fork has already closed.
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// Maps nproc cells or a buffer of the given element type; null on failure.
template <class T> T *map_array(INT_ n)
{
  // At least one element is requested, because mmap rejects a length of zero.
  const std::size_t size = static_cast<std::size_t>(n > 0 ? n : 1) * sizeof(T);
  void *p = ug_mp_shmem_mmap(size);
  if (!p)
    return nullptr;
  try {
    // Each mapping is recorded with its size, which munmap needs later. If the record cannot be
    // stored, the mapping is given back at once, as ug_mp_shmem_cleanup would never find it.
    g_mp.mappings.emplace_back(p, size);
  } catch (const std::bad_alloc &) {
    munmap(p, size);
    return nullptr;
  }
  return static_cast<T *>(p);
}

INT_ map_error()
{
  return ug_error(103302, "unable to allocate shared memory");
}

// The slot of an exchange is the worker's number, whichever side this is.
INT_ slot_of(INT_ own, INT_ peer)
{
  // Parent and worker reach the same slot from opposite views: own 2 with peer 0 gives 2, and so
  // does own 0 with peer 2.
  return own != 0 ? own : peer;
}

void transfer_header(INT_ message_flag, bool sending, INT_ peer)
{
  if (message_flag != 2)
    return;
  ug_message("");
  ug_message(sending ? ug_sprintf("UG_MP    : Send data to process %i.", peer)
                     : ug_sprintf("UG_MP    : Receive data from process %i.", peer));
}

void transfer_time(INT_ message_flag, double start)
{
  if (message_flag == 2)
    ug_message(ug_sprintf("UG_MP    : CPU Time          =%10.3f seconds", ug_clock_gettime() - start));
}

std::size_t size_of(INT_ data_type)
{
  // A type other than UG_MP_INT is handled as double, here and in the transfer functions.
  return data_type == UG_MP_INT ? sizeof(INT_) : sizeof(double);
}

} // namespace

// ---------------------------------------------------------------------------
// Registration and capability
// ---------------------------------------------------------------------------

void ug_mp_register_fork_function(UG_MP_Fork_Function function)
{
  g_mp.fork_function = function;
}
void ug_mp_register_mmap_function(UG_MP_Mmap_Function function)
{
  g_mp.mmap_function = function;
}
void ug_mp_register_pipe_function(UG_MP_Pipe_Function function)
{
  g_mp.pipe_function = function;
}
void ug_mp_register_ug_mp_mpi_init_function(UG_MP_MPI_Control_Function function)
{
  g_mp.mpi_init = function;
}
void ug_mp_register_ug_mp_mpi_pid_function(UG_MP_MPI_Control_Function function)
{
  g_mp.mpi_pid = function;
}
void ug_mp_register_ug_mp_mpi_end_function(UG_MP_MPI_Control_Function function)
{
  g_mp.mpi_end = function;
}
void ug_mp_register_ug_mp_mpi_recv_int_function(UG_MP_MPI_Int_Function function)
{
  g_mp.mpi_recv_int = function;
}
void ug_mp_register_ug_mp_mpi_recv_double_function(UG_MP_MPI_Double_Function function)
{
  g_mp.mpi_recv_double = function;
}
void ug_mp_register_ug_mp_mpi_send_int_function(UG_MP_MPI_Int_Function function)
{
  g_mp.mpi_send_int = function;
}
void ug_mp_register_ug_mp_mpi_send_double_function(UG_MP_MPI_Double_Function function)
{
  g_mp.mpi_send_double = function;
}

INT_ ug_mp_fork_test()
{
  return g_mp.fork_function && g_mp.mmap_function && g_mp.pipe_function ? 1 : 0;
}

INT_ ug_mp_mpi_test()
{
  return g_mp.mpi_init && g_mp.mpi_pid && g_mp.mpi_end && g_mp.mpi_recv_int && g_mp.mpi_recv_double &&
                 g_mp.mpi_send_int && g_mp.mpi_send_double
             ? 1
             : 0;
}

pid_t ug_mp_fork()
{
  if (!ug_mp_fork_test())
    return -1;
  // Workers are numbered from 1 in the order they are forked; 0 is the parent. The counter moves
  // on only when a fork succeeds, so a failed attempt leaves the number free for the next one.
  const INT_ k = g_mp.workers_forked + 1;
  const pid_t pid = g_mp.fork_function();
  if (pid == 0) {
    // The new worker k keeps only the write end of its pipe to the parent
    // and the read end of the parent's pipe to it.
    g_mp.workers_forked = k;
    // Closing the unneeded ends is what makes the loss of a peer visible. A read sees end of file
    // only when no process still holds the write end, and a write fails with EPIPE only when no
    // process holds the read end, so a copy kept by a sibling would leave the other side waiting.
    for (INT_ j = 0; j < g_mp.n_pipes; ++j) {
      close_end(g_mp.sync_pipe_host[j][0]);
      close_end(g_mp.sync_pipe_slave[j][1]);
      if (j != k) {
        close_end(g_mp.sync_pipe_host[j][1]);
        close_end(g_mp.sync_pipe_slave[j][0]);
      }
    }
  } else if (pid > 0) {
    g_mp.workers_forked = k;
    // The parent gives up worker k's ends only after the fork, since the worker had to inherit
    // them open. The pipes of workers still to come stay untouched.
    if (k < g_mp.n_pipes) {
      close_end(g_mp.sync_pipe_host[k][1]);
      close_end(g_mp.sync_pipe_slave[k][0]);
    }
  }
  return pid;
}

int ug_mp_pipe(int fds[2])
{
  if (!ug_mp_fork_test())
    return -1;
  return g_mp.pipe_function(fds);
}

void *ug_mp_shmem_mmap(std::size_t size)
{
  if (!ug_mp_fork_test())
    return nullptr;
  // A shared anonymous mapping stays common to parent and children across fork, at the same
  // address in each. It must therefore exist before the workers are forked.
  void *p = g_mp.mmap_function(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // MAP_FAILED is not a null pointer, so it is translated here and callers can use a plain null
  // test.
  return p == MAP_FAILED ? nullptr : p;
}

// ---------------------------------------------------------------------------
// Set-up and tear-down
// ---------------------------------------------------------------------------

INT_ ug_mp_fork_init(INT_ double_flag, INT_ int_flag, INT_ nproc, INT_ buffer_length)
{
  // Call this before the first ug_mp_fork, because workers get the pipes and mappings by
  // inheritance. Each step runs only if the earlier ones succeeded, and the first error number is
  // the one returned.
  INT_ status = ug_mp_sync_create(nproc);
  if (status == 0)
    status = ug_mp_shmem_create_param(nproc);
  if (status == 0 && double_flag)
    status = ug_mp_shmem_create_double(nproc, buffer_length);
  if (status == 0 && int_flag)
    status = ug_mp_shmem_create_int(nproc, buffer_length);
  // A failure part way leaves some pipes or mappings behind; the tear-down copes with such a
  // half-built state because unused pipe ends are -1 and unset pointers are null.
  if (status)
    ug_mp_fork_end(nproc);
  return status;
}

INT_ ug_mp_sync_create(INT_ nproc)
{
  // Pipes of an earlier run are closed first, since the pointers to their arrays are about to be
  // overwritten.
  ug_mp_sync_cleanup(g_mp.n_pipes);
  INT_ err = 0;
  // The spare pair keeps the request above zero bytes, for which ug_malloc would return null
  // without counting an error. With nproc 4 there are five pairs, of which 0 to 3 receive pipes;
  // with nproc 0 there is one pair and no pipe.
  const std::size_t pairs = static_cast<std::size_t>(std::max<INT_>(nproc, 0)) + 1;
  g_mp.sync_pipe_host = static_cast<int(*)[2]>(ug_malloc(&err, pairs * sizeof(int[2])));
  g_mp.sync_pipe_slave = static_cast<int(*)[2]>(ug_malloc(&err, pairs * sizeof(int[2])));
  // The counter is tested once for both requests. One of them may have succeeded, so both are
  // freed; ug_free ignores null.
  if (err) {
    ug_free(g_mp.sync_pipe_host);
    ug_free(g_mp.sync_pipe_slave);
    g_mp.sync_pipe_host = nullptr;
    g_mp.sync_pipe_slave = nullptr;
    return ug_error(103308, "unable to allocate required memory");
  }
  // All ends must read -1 before the first pipe is made. If a later pipe fails, the clean-up
  // visits every number below n_pipes and would otherwise close descriptors taken from
  // uninitialised memory.
  for (std::size_t j = 0; j < pairs; ++j) {
    g_mp.sync_pipe_host[j][0] = g_mp.sync_pipe_host[j][1] = -1;
    g_mp.sync_pipe_slave[j][0] = g_mp.sync_pipe_slave[j][1] = -1;
  }
  g_mp.n_pipes = static_cast<INT_>(pairs) - 1;
  g_mp.workers_forked = 0;
  for (INT_ j = 0; j < g_mp.n_pipes; ++j) {
    if (ug_mp_pipe(g_mp.sync_pipe_host[j]) != 0) {
      // A failed call may have left something in the pair, so it is marked closed again. Pipes
      // made in earlier rounds stay open here and are closed by ug_mp_sync_cleanup.
      g_mp.sync_pipe_host[j][0] = g_mp.sync_pipe_host[j][1] = -1;
      return ug_error(3311, "unable to create sync pipes");
    }
    if (ug_mp_pipe(g_mp.sync_pipe_slave[j]) != 0) {
      // The pair's first pipe is open: close it, or its two ends are lost.
      close_end(g_mp.sync_pipe_host[j][0]);
      close_end(g_mp.sync_pipe_host[j][1]);
      g_mp.sync_pipe_slave[j][0] = g_mp.sync_pipe_slave[j][1] = -1;
      return ug_error(3311, "unable to create sync pipes");
    }
  }
  return 0;
}

INT_ ug_mp_shmem_create_param(INT_ nproc)
{
  // Both arrays are mapped before either is tested. If one of them fails, the other is already in
  // the list of mappings and goes with the next clean-up.
  g_mp.shmem_int_param = map_array<INT_>(nproc);
  g_mp.shmem_double_param = map_array<double>(nproc);
  if (!g_mp.shmem_int_param || !g_mp.shmem_double_param)
    return map_error();
  return 0;
}

namespace
{

template <class T>
INT_ create_data(INT_ nproc, INT_ buffer_length, INT_ *&counts, T **&buffers, INT_ list_error)
{
  // One length serves both data types, so a run that uses both must pass the same value in both
  // calls, as ug_mp_fork_init does.
  g_mp.n_shmem_buffer = buffer_length;
  INT_ err = 0;
  const INT_ n = std::max<INT_>(nproc, 1);
  // The list of addresses may live in ordinary memory although the buffers are shared: each worker
  // inherits a copy, and the addresses in it stay valid after fork. The zeroed entries let
  // have_buffers recognise a slot that got no buffer.
  buffers = static_cast<T **>(ug_calloc(&err, static_cast<std::size_t>(n), sizeof(T *)));
  if (!buffers)
    return ug_error(list_error, "unable to allocate required memory");
  counts = map_array<INT_>(nproc);
  if (!counts)
    return map_error();
  // Slot 0 gets no buffer, because each exchange uses the number of the worker taking part. With
  // nproc 4 the buffers are 1, 2 and 3, and entry 0 stays null.
  for (INT_ k = 1; k < nproc; ++k) {
    buffers[k] = map_array<T>(buffer_length);
    if (!buffers[k])
      return map_error();
  }
  return 0;
}

} // namespace

INT_ ug_mp_shmem_create_double(INT_ nproc, INT_ buffer_length)
{
  g_mp.shmem_double_flag = 1;
  return create_data<double>(nproc, buffer_length, g_mp.shmem_n_double_data, g_mp.shmem_double_data, 103300);
}

INT_ ug_mp_shmem_create_int(INT_ nproc, INT_ buffer_length)
{
  g_mp.shmem_int_flag = 1;
  return create_data<INT_>(nproc, buffer_length, g_mp.shmem_n_int_data, g_mp.shmem_int_data, 103301);
}

void ug_mp_fork_end(INT_ nproc)
{
  ug_mp_sync_cleanup(nproc);
  ug_mp_shmem_cleanup(nproc);
}

void ug_mp_sync_cleanup(INT_)
{
  // Every pipe made is closed, whatever count the caller passes: the arrays
  // are released here and nothing could close the rest later.
  for (INT_ j = 0; j < g_mp.n_pipes; ++j) {
    if (g_mp.sync_pipe_host) {
      close_end(g_mp.sync_pipe_host[j][0]);
      close_end(g_mp.sync_pipe_host[j][1]);
    }
    if (g_mp.sync_pipe_slave) {
      close_end(g_mp.sync_pipe_slave[j][0]);
      close_end(g_mp.sync_pipe_slave[j][1]);
    }
  }
  // In a worker this releases its own copies of the arrays and its own descriptors; the parent's
  // remain as they are.
  ug_free(g_mp.sync_pipe_host);
  ug_free(g_mp.sync_pipe_slave);
  g_mp.sync_pipe_host = nullptr;
  g_mp.sync_pipe_slave = nullptr;
  g_mp.n_pipes = 0;
  g_mp.workers_forked = 0;
}

void ug_mp_shmem_cleanup(INT_)
{
  // Just the two address lists come from the counted allocator. The parameter cells, counts and
  // buffers are mappings, released by the loop below, and must not be passed to ug_free.
  ug_free(g_mp.shmem_int_data);
  ug_free(g_mp.shmem_double_data);
  for (const auto &[address, size] : g_mp.mappings)
    munmap(address, size);
  g_mp.mappings.clear();
  g_mp.n_shmem_buffer = 0;
  g_mp.shmem_int_param = nullptr;
  g_mp.shmem_double_param = nullptr;
  g_mp.shmem_n_int_data = nullptr;
  g_mp.shmem_int_data = nullptr;
  g_mp.shmem_n_double_data = nullptr;
  g_mp.shmem_double_data = nullptr;
  g_mp.shmem_int_flag = 0;
  g_mp.shmem_double_flag = 0;
}

void ug_mp_shmem_getp(INT_ *n_shmem_buffer, INT_ **int_param, double **double_param, INT_ **n_int_data,
                      INT_ ***int_data, INT_ **n_double_data, double ***double_data)
{
  // Null outputs are skipped. The pointers handed out still belong to the layer: the caller must
  // not free them, and they end with ug_mp_shmem_cleanup.
  if (n_shmem_buffer)
    *n_shmem_buffer = g_mp.n_shmem_buffer;
  if (int_param)
    *int_param = g_mp.shmem_int_param;
  if (double_param)
    *double_param = g_mp.shmem_double_param;
  if (n_int_data)
    *n_int_data = g_mp.shmem_n_int_data;
  if (int_data)
    *int_data = g_mp.shmem_int_data;
  if (n_double_data)
    *n_double_data = g_mp.shmem_n_double_data;
  if (double_data)
    *double_data = g_mp.shmem_double_data;
}

void ug_mp_sync_getp(int (**sync_pipe_host)[2], int (**sync_pipe_slave)[2])
{
  // The arrays remain the layer's property and are released by ug_mp_sync_cleanup, so a caller
  // must fetch them again after a new set-up.
  if (sync_pipe_host)
    *sync_pipe_host = g_mp.sync_pipe_host;
  if (sync_pipe_slave)
    *sync_pipe_slave = g_mp.sync_pipe_slave;
}

// ---------------------------------------------------------------------------
// Signals
// ---------------------------------------------------------------------------

namespace
{

// Writes one signal on the pipe of the exchange; false on failure with the
// reason in *error (EPIPE: the peer has ended).
bool write_signal(INT_ own, INT_ peer, INT_ value, int *error)
{
  // Worker 2 writing to the parent uses the host pipe 2, and the parent writing to worker 2 uses
  // the slave pipe 2. A number out of range, or an end already closed, leaves fd at -1 and reports
  // EBADF.
  const INT_ k = peer == 0 ? own : peer;
  int fd = -1;
  if (k >= 0 && k < g_mp.n_pipes)
    fd = peer == 0 ? g_mp.sync_pipe_host[k][1] : g_mp.sync_pipe_slave[k][1];
  *error = EBADF;
  if (fd < 0)
    return false;
  // A peer that has ended must give an error here, not end this process
  // through SIGPIPE. The signal is held in this thread alone while it
  // writes, and the one the write raises is taken before it is let go, so
  // the process's disposition of SIGPIPE (a host's, with threads of its
  // own) is never touched.
  sigset_t pipe_set, held;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  // A SIGPIPE that was already waiting belongs to somebody else. It is noted here so that the code
  // after the write does not swallow it.
  const bool was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &held);
  // The signal has a fixed width of four bytes on the pipe, whatever the size of INT_;
  // ug_mp_sync_wait reads exactly that many.
  const std::int32_t signal_value = value;
  ssize_t written = -1;
  do {
    written = write(fd, &signal_value, sizeof(signal_value));
  } while (written < 0 && errno == EINTR);
  *error = written < 0 ? errno : EIO;
  // The zero timeout makes this a poll: it takes the signal raised by the failed write if it is
  // there and never sleeps. It has to run before the mask is restored, otherwise the signal would
  // be delivered at that moment.
  if (written < 0 && *error == EPIPE && !was_pending) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &held, nullptr);
  return written == static_cast<ssize_t>(sizeof(std::int32_t));
}

// The receiving side's "ready" to its sender. A sender that has ended
// without sending reads as end of file, as the wait that follows would,
// whichever of the two notices it first.
INT_ ready_to_sender(INT_ own, INT_ peer)
{
  int error = 0;
  if (write_signal(own, peer, UG_MP_SIGNAL_READY, &error))
    return 0;
  // Returning the number of the receiving error gives the caller one result for a lost sender,
  // whether the loss shows in this write or in the next read.
  if (error == EPIPE)
    return ug_error(3301, "unable to receive sync signal");
  return ug_error(3300, "unable to send sync signal");
}

} // namespace

INT_ ug_mp_sync_send(INT_ own, INT_ peer, INT_ value)
{
  int error = 0;
  if (!write_signal(own, peer, value, &error))
    return ug_error(3300, "unable to send sync signal");
  return 0;
}

INT_ ug_mp_sync_wait(INT_ own, INT_ peer)
{
  // This mirrors write_signal: a worker reads its slave pipe and the parent reads the host pipe of
  // that worker. The call blocks until a whole signal has arrived or the other side has closed its
  // end.
  const INT_ k = own != 0 ? own : peer;
  int fd = -1;
  if (k >= 0 && k < g_mp.n_pipes)
    fd = own != 0 ? g_mp.sync_pipe_slave[k][0] : g_mp.sync_pipe_host[k][0];
  std::int32_t signal_value = 0;
  std::size_t got = 0;
  if (fd >= 0) {
    auto *bytes = reinterpret_cast<unsigned char *>(&signal_value);
    // A read may deliver fewer bytes than asked, so the signal is collected piece by piece. End of
    // file or an error leaves it incomplete, which becomes error 3301 below, as does a missing
    // descriptor.
    while (got < sizeof(signal_value)) {
      const ssize_t n = read(fd, bytes + got, sizeof(signal_value) - got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      got += static_cast<std::size_t>(n);
    }
  }
  if (got != sizeof(signal_value))
    return ug_error(3301, "unable to receive sync signal");
  if (signal_value == UG_MP_SIGNAL_READY)
    return 0;
  // Only a worker may be told that the work is finished. It gets -1 without an error line, so
  // callers must tell this value from the positive error numbers. The same signal arriving at the
  // parent counts as an error.
  if (own != 0 && signal_value == UG_MP_SIGNAL_FINISHED)
    return -1;
  return ug_error(3302, "error in another process");
}

// ---------------------------------------------------------------------------
// Shared-memory transfers
// ---------------------------------------------------------------------------

namespace
{

// A transfer needs the cells and buffers of its type for its slot; without
// them (no set-up, or a slot past nproc) it fails like a lost peer.
bool have_param_cells(INT_ k)
{
  // The number of pipes stands in for the number of cells, so ug_mp_sync_create and
  // ug_mp_shmem_create_param have to be called with the same nproc.
  return k >= 0 && k < g_mp.n_pipes && g_mp.shmem_int_param && g_mp.shmem_double_param;
}

bool have_buffers(INT_ data_type, INT_ k)
{
  // A length below 1 has to be refused, because the chunk loops advance by this length and would
  // not end with 0.
  if (k < 1 || k >= g_mp.n_pipes || g_mp.n_shmem_buffer < 1)
    return false;
  if (data_type == UG_MP_INT)
    return g_mp.shmem_n_int_data && g_mp.shmem_int_data && g_mp.shmem_int_data[k];
  return g_mp.shmem_n_double_data && g_mp.shmem_double_data && g_mp.shmem_double_data[k];
}

} // namespace

INT_ ug_mp_shmem_send_param(INT_ data_type, INT_ own, INT_ peer, const void *value)
{
  const INT_ k = slot_of(own, peer);
  if (!have_param_cells(k))
    return ug_error(3300, "unable to send sync signal");
  // The sender first waits for the receiver's ready, then fills the cell and signals.
  // ug_mp_shmem_recv_param runs the opposite sequence, so the two calls must be paired, one on
  // each side.
  INT_ status = ug_mp_sync_wait(own, peer);
  if (status)
    return status;
  if (data_type == UG_MP_INT)
    g_mp.shmem_int_param[k] = *static_cast<const INT_ *>(value);
  else
    g_mp.shmem_double_param[k] = *static_cast<const double *>(value);
  status = ug_mp_sync_send(own, peer, UG_MP_SIGNAL_READY);
  if (status)
    return status;
  // This last wait confirms that the value has been taken. Without it the next send could
  // overwrite cell k before the receiver had read it.
  return ug_mp_sync_wait(own, peer);
}

INT_ ug_mp_shmem_recv_param(INT_ data_type, INT_ own, INT_ peer, void *value)
{
  const INT_ k = slot_of(own, peer);
  if (!have_param_cells(k))
    return ug_error(3301, "unable to receive sync signal");
  // The first ready invites the sender to write the cell, and the one that ends this function
  // tells it that the cell is free again.
  INT_ status = ready_to_sender(own, peer);
  if (status)
    return status;
  status = ug_mp_sync_wait(own, peer);
  if (status)
    return status;
  if (data_type == UG_MP_INT)
    *static_cast<INT_ *>(value) = g_mp.shmem_int_param[k];
  else
    *static_cast<double *>(value) = g_mp.shmem_double_param[k];
  return ready_to_sender(own, peer);
}

INT_ ug_mp_shmem_send_data(INT_ data_type, INT_ own, INT_ peer, INT_ message_flag, INT_ width, INT_ count,
                           const void *array)
{
  const INT_ k = slot_of(own, peer);
  if (!have_buffers(data_type, k))
    return ug_error(3300, "unable to send sync signal");
  const std::size_t element = size_of(data_type);
  INT_ *counts = data_type == UG_MP_INT ? g_mp.shmem_n_int_data : g_mp.shmem_n_double_data;
  void *buffer = data_type == UG_MP_INT ? static_cast<void *>(g_mp.shmem_int_data[k])
                                        : static_cast<void *>(g_mp.shmem_double_data[k]);
  const long long buffer_length = g_mp.n_shmem_buffer;

  transfer_header(message_flag, true, peer);
  const double start = ug_clock_gettime();
  // The exchange has two parts. First the count is passed and acknowledged, then each chunk is
  // announced by one ready and acknowledged by another. ug_mp_shmem_recv_data takes the matching
  // steps, and an extra or missing signal on either side would shift all that follow.
  INT_ status = ug_mp_sync_wait(own, peer);
  if (status)
    return status;
  counts[k] = count;
  status = ug_mp_sync_send(own, peer, UG_MP_SIGNAL_READY);
  if (status == 0)
    status = ug_mp_sync_wait(own, peer);
  if (status)
    return status;

  // The product is formed in 64 bits, as count times width can exceed a 32-bit integer. A negative
  // count sends no values.
  const long long total = static_cast<long long>(std::max<INT_>(count, 0)) * width;
  const auto *source = static_cast<const unsigned char *>(array);
  // With a buffer of 100 values, width 3 and count 50, total is 150 and the loop sends 100 and
  // then 50 values. Items may be split between chunks, since the receiver joins them again in
  // order.
  for (long long done = 0; done < total; done += buffer_length) {
    const long long n = std::min(buffer_length, total - done);
    // Items are numbered from 1, so the first width values of the array are skipped: with width 3,
    // the first chunk starts at value 3 and the second at value 103.
    std::memcpy(buffer, source + static_cast<std::size_t>(width + done) * element,
                static_cast<std::size_t>(n) * element);
    status = ug_mp_sync_send(own, peer, UG_MP_SIGNAL_READY);
    if (status == 0)
      status = ug_mp_sync_wait(own, peer);
    if (status)
      return status;
  }
  transfer_time(message_flag, start);
  return 0;
}

INT_ ug_mp_shmem_recv_data(INT_ data_type, INT_ own, INT_ peer, INT_ message_flag, INT_ width, INT_ *count,
                           void **array)
{
  const INT_ k = slot_of(own, peer);
  if (!have_buffers(data_type, k))
    return ug_error(3301, "unable to receive sync signal");
  const std::size_t element = size_of(data_type);
  const INT_ *counts = data_type == UG_MP_INT ? g_mp.shmem_n_int_data : g_mp.shmem_n_double_data;
  const void *buffer = data_type == UG_MP_INT ? static_cast<const void *>(g_mp.shmem_int_data[k])
                                              : static_cast<const void *>(g_mp.shmem_double_data[k]);
  const long long buffer_length = g_mp.n_shmem_buffer;

  transfer_header(message_flag, false, peer);
  const double start = ug_clock_gettime();
  INT_ status = ready_to_sender(own, peer);
  if (status == 0)
    status = ug_mp_sync_wait(own, peer);
  if (status)
    return status;
  // The count may be read only after the wait above has returned. It is copied into a local, and a
  // negative value is taken as 0, just as the sender does for its total.
  const INT_ n_items = std::max<INT_>(counts[k], 0);
  status = ready_to_sender(own, peer);
  if (status)
    return status;

  const long long total = static_cast<long long>(n_items) * width;
  INT_ err = 0;
  // The block has room for the unused item 0 as well: 50 items of width 3 need 153 values. The
  // caller's array must be null or come from the same allocator, because it is resized here.
  void *resized = ug_realloc(
      &err, *array, static_cast<std::size_t>((static_cast<long long>(n_items) + 1) * width) * element);
  // On failure ug_realloc returns the old block and raises the counter, so testing the pointer
  // alone would miss it. The caller's array and count are left as they were.
  if (err || !resized) {
    status = ug_error(103303, "unable to allocate required memory");
    // The sender is about to wait for its first chunk to be taken: tell it
    // that this side has given up, so that it does not wait for ever.
    if (total > 0)
      (void)ug_mp_sync_send(own, peer, status);
    // The number sent is not the ready value, so the sender's wait ends with error 3302. With no
    // values to send the sender has already left, and a signal would stay in the pipe and confuse
    // the next exchange.
    return status;
  }
  *array = resized;
  *count = n_items;

  auto *target = static_cast<unsigned char *>(*array);
  // Steps and offsets must be the same as in ug_mp_shmem_send_data. If a chunk fails, the array
  // already has its new size and the count is set, but the remaining values have not arrived.
  for (long long done = 0; done < total; done += buffer_length) {
    const long long n = std::min(buffer_length, total - done);
    status = ug_mp_sync_wait(own, peer);
    if (status)
      return status;
    std::memcpy(target + static_cast<std::size_t>(width + done) * element, buffer,
                static_cast<std::size_t>(n) * element);
    status = ready_to_sender(own, peer);
    if (status)
      return status;
  }
  transfer_time(message_flag, start);
  return 0;
}

// ---------------------------------------------------------------------------
// Message-passing hooks and transfers
// ---------------------------------------------------------------------------

INT_ ug_mp_mpi_init(INT_ *argc, char ***argv, INT_ *id, INT_ *nproc, INT_ *flag, void *data)
{
  // The outputs first describe a serial run, process 0 of 1 with the flag at 0, so a caller
  // without message passing can use them unchanged.
  if (id)
    *id = 0;
  if (nproc)
    *nproc = 1;
  if (flag)
    *flag = 0;
  if (!ug_mp_mpi_test())
    return 0;
  return g_mp.mpi_init(argc, argv, id, nproc, flag, data);
}

INT_ ug_mp_mpi_pid(INT_ *argc, char ***argv, INT_ *id, INT_ *nproc, INT_ *flag, void *data)
{
  // Unlike the init call, this one leaves the outputs alone when the hooks are incomplete, and so
  // does ug_mp_mpi_end.
  return ug_mp_mpi_test() ? g_mp.mpi_pid(argc, argv, id, nproc, flag, data) : 0;
}

INT_ ug_mp_mpi_end(INT_ *argc, char ***argv, INT_ *id, INT_ *nproc, INT_ *flag, void *data)
{
  return ug_mp_mpi_test() ? g_mp.mpi_end(argc, argv, id, nproc, flag, data) : 0;
}

INT_ ug_mp_mpi_recv_int(INT_ *buffer, INT_ kind, INT_ n, INT_ peer)
{
  // An incomplete set of hooks counts as success and leaves the buffer untouched. A failing hook's
  // own code is replaced by the number of this wrapper.
  if (ug_mp_mpi_test() && g_mp.mpi_recv_int(buffer, kind, n, peer) != 0)
    return ug_error(3305, "unable to receive INT_ data");
  return 0;
}

INT_ ug_mp_mpi_recv_double(double *buffer, INT_ kind, INT_ n, INT_ peer)
{
  if (ug_mp_mpi_test() && g_mp.mpi_recv_double(buffer, kind, n, peer) != 0)
    return ug_error(3306, "unable to receive double data");
  return 0;
}

INT_ ug_mp_mpi_send_int(INT_ *buffer, INT_ kind, INT_ n, INT_ peer)
{
  if (ug_mp_mpi_test() && g_mp.mpi_send_int(buffer, kind, n, peer) != 0)
    return ug_error(3307, "unable to send INT_ data");
  return 0;
}

INT_ ug_mp_mpi_send_double(double *buffer, INT_ kind, INT_ n, INT_ peer)
{
  if (ug_mp_mpi_test() && g_mp.mpi_send_double(buffer, kind, n, peer) != 0)
    return ug_error(3309, "unable to send double data");
  return 0;
}

INT_ ug_mp_mpi_send_param(INT_ data_type, INT_, INT_ peer, const void *value)
{
  if (data_type == UG_MP_INT) {
    // The hook takes a pointer to non-const data, so it gets a local copy instead of the caller's
    // value. The transfers in this layer pass kind 3 for a single parameter, 1 for a count and 2
    // for array values.
    INT_ v = *static_cast<const INT_ *>(value);
    return ug_mp_mpi_send_int(&v, 3, 1, peer);
  }
  double v = *static_cast<const double *>(value);
  return ug_mp_mpi_send_double(&v, 3, 1, peer);
}

INT_ ug_mp_mpi_recv_param(INT_ data_type, INT_, INT_ peer, void *value)
{
  if (data_type == UG_MP_INT)
    return ug_mp_mpi_recv_int(static_cast<INT_ *>(value), 3, 1, peer);
  return ug_mp_mpi_recv_double(static_cast<double *>(value), 3, 1, peer);
}

INT_ ug_mp_mpi_send_data(INT_ data_type, INT_, INT_ peer, INT_ message_flag, INT_ width, INT_ count,
                         const void *array)
{
  transfer_header(message_flag, true, peer);
  const double start = ug_clock_gettime();
  INT_ n = count;
  // The count travels ahead of the values because the receiver needs it to size its array. The
  // values then go in one call, without the chunks of the shared-memory path.
  INT_ status = ug_mp_mpi_send_int(&n, 1, 1, peer);
  if (status)
    return status;
  // A count of 0 or less still leads to a second call with zero values. The receiver clamps the
  // count in the same way and makes its own second call, so the calls stay paired.
  const INT_ values = std::max<INT_>(count, 0) * width;
  if (data_type == UG_MP_INT)
    status =
        ug_mp_mpi_send_int(const_cast<INT_ *>(static_cast<const INT_ *>(array)) + width, 2, values, peer);
  else
    status = ug_mp_mpi_send_double(const_cast<double *>(static_cast<const double *>(array)) + width, 2,
                                   values, peer);
  if (status)
    return status;
  transfer_time(message_flag, start);
  return 0;
}

INT_ ug_mp_mpi_recv_data(INT_ data_type, INT_, INT_ peer, INT_ message_flag, INT_ width, INT_ *count,
                         void **array)
{
  transfer_header(message_flag, false, peer);
  const double start = ug_clock_gettime();
  INT_ n = 0;
  INT_ status = ug_mp_mpi_recv_int(&n, 1, 1, peer);
  if (status)
    return status;
  n = std::max<INT_>(n, 0);
  INT_ err = 0;
  // As in the shared-memory path, room is made for item 0, and a failure leaves the caller's array
  // and count unchanged.
  void *resized = ug_realloc(
      &err, *array, static_cast<std::size_t>((static_cast<long long>(n) + 1) * width) * size_of(data_type));
  if (err || !resized)
    return ug_error(103309, "unable to allocate required memory");
  *array = resized;
  *count = n;
  if (data_type == UG_MP_INT)
    status = ug_mp_mpi_recv_int(static_cast<INT_ *>(*array) + width, 2, n * width, peer);
  else
    status = ug_mp_mpi_recv_double(static_cast<double *>(*array) + width, 2, n * width, peer);
  if (status)
    return status;
  transfer_time(message_flag, start);
  return 0;
}

// ---------------------------------------------------------------------------
// Transfers by parallel mode
// ---------------------------------------------------------------------------

INT_ ug_mp_send_int_param(INT_ own, INT_ peer, INT_ mode, INT_ value)
{
  // Mode 1 selects shared memory, and each other value, 0 included, takes the message-passing
  // path. Both processes must use the same mode.
  return mode == 1 ? ug_mp_shmem_send_param(UG_MP_INT, own, peer, &value)
                   : ug_mp_mpi_send_param(UG_MP_INT, own, peer, &value);
}

INT_ ug_mp_send_double_param(INT_ own, INT_ peer, INT_ mode, double value)
{
  return mode == 1 ? ug_mp_shmem_send_param(UG_MP_DOUBLE, own, peer, &value)
                   : ug_mp_mpi_send_param(UG_MP_DOUBLE, own, peer, &value);
}

INT_ ug_mp_recv_int_param(INT_ own, INT_ peer, INT_ mode, INT_ *value)
{
  return mode == 1 ? ug_mp_shmem_recv_param(UG_MP_INT, own, peer, value)
                   : ug_mp_mpi_recv_param(UG_MP_INT, own, peer, value);
}

INT_ ug_mp_recv_double_param(INT_ own, INT_ peer, INT_ mode, double *value)
{
  return mode == 1 ? ug_mp_shmem_recv_param(UG_MP_DOUBLE, own, peer, value)
                   : ug_mp_mpi_recv_param(UG_MP_DOUBLE, own, peer, value);
}

INT_ ug_mp_send_int_data(INT_ own, INT_ peer, INT_ message_flag, INT_ mode, INT_ width, INT_ count,
                         const INT_ *array)
{
  return mode == 1 ? ug_mp_shmem_send_data(UG_MP_INT, own, peer, message_flag, width, count, array)
                   : ug_mp_mpi_send_data(UG_MP_INT, own, peer, message_flag, width, count, array);
}

INT_ ug_mp_send_double_data(INT_ own, INT_ peer, INT_ message_flag, INT_ mode, INT_ width, INT_ count,
                            const double *array)
{
  return mode == 1 ? ug_mp_shmem_send_data(UG_MP_DOUBLE, own, peer, message_flag, width, count, array)
                   : ug_mp_mpi_send_data(UG_MP_DOUBLE, own, peer, message_flag, width, count, array);
}

INT_ ug_mp_recv_int_data(INT_ own, INT_ peer, INT_ message_flag, INT_ mode, INT_ width, INT_ *count,
                         INT_ **array)
{
  // The transfer works on a void pointer, which is written back whatever the status. An error
  // after the resize would otherwise leave the caller holding an address that may already have
  // been released.
  void *a = *array;
  const INT_ status = mode == 1 ? ug_mp_shmem_recv_data(UG_MP_INT, own, peer, message_flag, width, count, &a)
                                : ug_mp_mpi_recv_data(UG_MP_INT, own, peer, message_flag, width, count, &a);
  *array = static_cast<INT_ *>(a);
  return status;
}

INT_ ug_mp_recv_double_data(INT_ own, INT_ peer, INT_ message_flag, INT_ mode, INT_ width, INT_ *count,
                            double **array)
{
  void *a = *array;
  const INT_ status = mode == 1
                          ? ug_mp_shmem_recv_data(UG_MP_DOUBLE, own, peer, message_flag, width, count, &a)
                          : ug_mp_mpi_recv_data(UG_MP_DOUBLE, own, peer, message_flag, width, count, &a);
  *array = static_cast<double *>(a);
  return status;
}

// ---------------------------------------------------------------------------
// Partitioning
// ---------------------------------------------------------------------------

void ug_mp_quickSort(INT_ *values, INT_ *companion, INT_ first, INT_ last)
{
  // Lomuto partition around the last value. The smaller side is sorted by
  // recursion and the larger one by the loop, which bounds the depth; the
  // two sides are independent, so the result is that of the plain
  // front-first order.
  while (first < last) {
    // At each step the entries from first to front - 1 are smaller than the pivot. For values 3,
    // 1, 2 with companions 0, 1, 2, the pivot 2 ends in the middle, giving 1, 2, 3 with companions
    // 1, 2, 0.
    const INT_ pivot = values[last];
    INT_ front = first;
    for (INT_ j = first; j < last; ++j) {
      if (values[j] < pivot) {
        std::swap(values[front], values[j]);
        std::swap(companion[front], companion[j]);
        ++front;
      }
    }
    std::swap(values[front], values[last]);
    std::swap(companion[front], companion[last]);
    // The side handed to the recursion holds no more than half of the range, so the depth grows
    // with the logarithm of the count even for input that is already sorted.
    if (front - first < last - front) {
      ug_mp_quickSort(values, companion, first, front - 1);
      first = front + 1;
    } else {
      ug_mp_quickSort(values, companion, front + 1, last);
      last = front - 1;
    }
  }
}

INT_ ug_mp_set_part_map_wt(INT_ count, INT_ nproc, const INT_ *weights, INT_ *map)
{
  if (count <= 0)
    return 0;
  // Equal weights need no sorting: items are dealt out in turn from the highest process down. Five
  // items on three processes give 2, 1, 0, 2, 1, so process 0 is the one with fewer items.
  if (std::all_of(weights, weights + count, [](INT_ w) { return w == 1; }) && nproc >= 1) {
    for (INT_ j = 0; j < count; ++j)
      map[j] = nproc - 1 - (j % nproc);
    return 0;
  }
  if (nproc < 1) {
    std::fill(map, map + count, 0);
    return 0;
  }
  // Work arrays come from the counted allocator, so that a failure (or a
  // process count no array can hold) is this routine's error number and
  // never an exception out of it.
  INT_ err = 0;
  ug_unique_ptr<INT_> sorted(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(count)));
  ug_unique_ptr<INT_> order(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(count)));
  ug_unique_ptr<long long> capacity(ug_alloc_array<long long>(&err, static_cast<std::size_t>(nproc)));
  if (err)
    return ug_error(103310, "unable to allocate required memory");
  std::copy(weights, weights + count, sorted.get());
  for (INT_ j = 0; j < count; ++j)
    order.get()[j] = j;
  // After the sort, order holds the original index of each sorted weight, which is how the loop
  // below finds the map entry to fill.
  ug_mp_quickSort(sorted.get(), order.get(), 0, count - 1);

  long long sum = 0;
  for (INT_ j = 0; j < count; ++j)
    sum += weights[j];
  // Each process starts with an equal share, rounded down. Weights 5, 3, 2 on two processes have
  // the sum 10 and give 5 to each.
  std::fill(capacity.get(), capacity.get() + nproc, sum / nproc);
  // The heaviest item goes first, to the process with the most capacity left. With 5, 3, 2 on two
  // processes, 5 goes to process 1, then 3 and 2 go to process 0, so the map is 1, 0, 0 and both
  // carry 5.
  for (INT_ i = count - 1; i >= 0; --i) {
    INT_ chosen = 0;
    long long best = 0;
    for (INT_ q = nproc - 1; q >= 0; --q) {
      // The strict comparison while counting down gives ties to the higher process number. When no
      // process has capacity above 0, chosen keeps its start value and process 0 takes the item.
      if (capacity.get()[q] > best) {
        best = capacity.get()[q];
        chosen = q;
      }
    }
    capacity.get()[chosen] -= sorted.get()[i];
    map[order.get()[i]] = chosen;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

INT_ ug_mp_initialize_param(UG_Param_Struct *p)
{
  // The registered hooks decide which options exist, so they must be registered before this
  // function is called. Each registration is skipped once an earlier one has failed.
  const bool fork = ug_mp_fork_test() != 0;
  const bool mpi = ug_mp_mpi_test() != 0;
  INT_ status = 0;
  if (fork)
    status = ug_set_char_param_struct("-np", "", "Run in parallel processing mode using np processes.",
                                      "Run in parallel processing mode using np processes ; The value that "
                                      "follows is the number of processes ; "
                                      "Work is shared between forked processes through shared memory.",
                                      "parallel_mode=1 nproc=", 1, UG_PARAM_OPTION_VALUE, p);
  if (status == 0 && fork && mpi)
    status =
        ug_set_char_param_struct("-fork", "", "Run in parallel processing mode using fork and shared memory.",
                                 "Run in parallel processing mode using fork and shared memory.",
                                 "parallel_mode=1", 1, UG_PARAM_OPTION, p);
  if (status == 0 && mpi)
    status = ug_set_char_param_struct("-mpi", "", "Run in parallel processing mode using MPI.",
                                      "Run in parallel processing mode using MPI.", "parallel_mode=2", 1,
                                      UG_PARAM_OPTION, p);
  if (status == 0 && (fork || mpi))
    status = ug_set_int_param_struct("nproc", "", "Number of processes to use.",
                                     "Number of processes to use, the parent process included.", 1, 0, 1, 1,
                                     1000000, p);
  if (status == 0) {
    const bool neither = !fork && !mpi;
    // Without any capability the maximum is 0; equal bounds would switch
    // the registry's clamping off and let "parallel_mode=1" through, so the
    // minimum is -1 there and a request for parallel mode reads 0.
    const INT_ max_mode = fork && mpi ? 2 : fork ? 1 : mpi ? 2 : 0;
    status = ug_set_int_param_struct(
        "parallel_mode", "", neither ? "" : "Parallel processing mode flag.",
        neither ? ""
                : "Parallel processing mode flag ; If parallel_mode=0 then run serially (nproc is 1) ; If "
                  "parallel_mode=1 then use fork and shared memory ; If parallel_mode=2 then use message "
                  "passing.",
        neither ? 0 : 1, 0, 0, neither ? -1 : 0, max_mode, p);
  }
  // The name is registered even without fork, then with empty descriptions, so a setting for it
  // still finds an entry.
  if (status == 0)
    status = ug_set_int_param_struct(
        "n_shmem_buffer", "", fork ? "Shared memory buffer size." : "",
        fork ? "Shared memory buffer size ; Number of values per chunk of a transfer between processes." : "",
        fork ? 4 : 0, 0, 100000, 100, 100000000, p);
  if (status)
    return status;
  // Reached only when each registration above has succeeded.
  ug_set_param_def(p);
  return 0;
}
