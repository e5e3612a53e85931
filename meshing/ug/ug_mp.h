// Multi-process layer: a parent process forks workers, hands each a share of
// the work items chosen by weight, and collects their results through
// anonymous shared memory, every step synchronised by 4-byte signals on
// pipes.
//
// Process numbers: 0 is the parent, the workers are 1 .. nproc-1, numbered
// in the order of their ug_mp_fork calls. Every exchange is between the
// parent and one worker k and uses k as its slot in the shared arrays,
// whichever side sends. The process primitives are reached only through
// registered slots (fork, mmap, pipe); without all three the layer is not
// fork-capable and every run stays in one process. A second path goes
// through seven message-passing hooks, which nothing in the family fills.
//
// Status: 0, or an error number already reported (3300s; 1033xx for
// allocation and mapping failures). A worker that receives the "finished"
// signal returns -1 from its wait and transfer, without a message.
#ifndef UG_MP_H
#define UG_MP_H

#include "ug.h"
#include "ug_param.h"

#include <sys/types.h>

using UG_MP_Fork_Function = pid_t (*)(void);
using UG_MP_Mmap_Function = void *(*)(void *address, std::size_t length, int protection, int flags, int fd,
                                      off_t offset);
using UG_MP_Pipe_Function = int (*)(int fds[2]);

// Message-passing control hooks (init, process id, end): six arguments
// passed through unchanged; ug_mp_mpi_init sets the three integer outputs to
// 0, 1 and 0 before calling its hook.
using UG_MP_MPI_Control_Function = INT_ (*)(INT_ *argc, char ***argv, INT_ *id, INT_ *nproc, INT_ *flag,
                                            void *data);
// Transfer hooks: (buffer, message kind, number of values, peer). Kinds: 1
// an element count, 2 the values of an array, 3 a single parameter.
using UG_MP_MPI_Int_Function = INT_ (*)(INT_ *buffer, INT_ kind, INT_ n, INT_ peer);
using UG_MP_MPI_Double_Function = INT_ (*)(double *buffer, INT_ kind, INT_ n, INT_ peer);

// Signals on the synchronisation pipes.
constexpr INT_ UG_MP_SIGNAL_READY = 1;
constexpr INT_ UG_MP_SIGNAL_FINISHED = 2;

// Data types of the generic transfer forms.
constexpr INT_ UG_MP_INT = 1;
constexpr INT_ UG_MP_DOUBLE = 2;

// ---------------------------------------------------------------------------
// Registration and capability
// ---------------------------------------------------------------------------

// Fill the slots (a later registration replaces an earlier one; null empties).
void ug_mp_register_fork_function(UG_MP_Fork_Function function);
void ug_mp_register_mmap_function(UG_MP_Mmap_Function function);
void ug_mp_register_pipe_function(UG_MP_Pipe_Function function);
void ug_mp_register_ug_mp_mpi_init_function(UG_MP_MPI_Control_Function function);
void ug_mp_register_ug_mp_mpi_pid_function(UG_MP_MPI_Control_Function function);
void ug_mp_register_ug_mp_mpi_end_function(UG_MP_MPI_Control_Function function);
void ug_mp_register_ug_mp_mpi_recv_int_function(UG_MP_MPI_Int_Function function);
void ug_mp_register_ug_mp_mpi_recv_double_function(UG_MP_MPI_Double_Function function);
void ug_mp_register_ug_mp_mpi_send_int_function(UG_MP_MPI_Int_Function function);
void ug_mp_register_ug_mp_mpi_send_double_function(UG_MP_MPI_Double_Function function);

// 1 when fork, mmap and pipe are all registered, else 0.
INT_ ug_mp_fork_test();
// 1 when all seven message-passing hooks are registered, else 0.
INT_ ug_mp_mpi_test();

// The registered fork: 0 in the new worker, its id in the parent, -1 on
// failure or when not fork-capable. Numbers the workers 1, 2, ... in call
// order since the last ug_mp_fork_init, and closes in each process the pipe
// ends it does not use, so that a peer that ends early reads as end of file.
pid_t ug_mp_fork();
// The registered pipe; -1 when not fork-capable.
[[nodiscard]] int ug_mp_pipe(int fds[2]);
// An anonymous shared read-write mapping of size bytes; null on failure or
// when not fork-capable.
void *ug_mp_shmem_mmap(std::size_t size);

// ---------------------------------------------------------------------------
// Set-up and tear-down (parent, before forking / after the last exchange)
// ---------------------------------------------------------------------------

// Pipes, parameter cells and (by flag) the double and integer buffers of
// buffer_length elements per worker. On failure everything made so far is
// released again and the error returned.
[[nodiscard]] INT_ ug_mp_fork_init(INT_ double_flag, INT_ int_flag, INT_ nproc, INT_ buffer_length);
// Both pipe arrays (nproc + 1 pairs), pipes for 0 .. nproc-1. 103308, 3311.
[[nodiscard]] INT_ ug_mp_sync_create(INT_ nproc);
// The integer and double parameter cells (nproc each). 103302.
[[nodiscard]] INT_ ug_mp_shmem_create_param(INT_ nproc);
// Count cells and one buffer per worker. 103300 / 103301, 103302.
[[nodiscard]] INT_ ug_mp_shmem_create_double(INT_ nproc, INT_ buffer_length);
[[nodiscard]] INT_ ug_mp_shmem_create_int(INT_ nproc, INT_ buffer_length);
// ug_mp_sync_cleanup then ug_mp_shmem_cleanup.
void ug_mp_fork_end(INT_ nproc);
// Closes every pipe end still open and frees the pipe arrays.
void ug_mp_sync_cleanup(INT_ nproc);
// Unmaps all shared memory and resets the shared-memory state to empty.
void ug_mp_shmem_cleanup(INT_ nproc);

// Current shared-memory state: buffer length, parameter cells, integer count
// cells and buffers, double count cells and buffers (buffer lists have nproc
// entries; entry 0 is null). Any output pointer may be null.
void ug_mp_shmem_getp(INT_ *n_shmem_buffer, INT_ **int_param, double **double_param, INT_ **n_int_data,
                      INT_ ***int_data, INT_ **n_double_data, double ***double_data);
// The two pipe arrays: [k][0] read end, [k][1] write end (-1 once closed).
void ug_mp_sync_getp(int (**sync_pipe_host)[2], int (**sync_pipe_slave)[2]);

// ---------------------------------------------------------------------------
// Signals
// ---------------------------------------------------------------------------

// A worker (peer 0) writes to the parent; the parent writes to worker peer.
// 0, or 3300 when four bytes could not be written (also a peer that has
// ended: the write fails instead of raising SIGPIPE).
[[nodiscard]] INT_ ug_mp_sync_send(INT_ own, INT_ peer, INT_ value);
// Blocks for the peer's signal: 0 for "ready"; a worker gets -1 for
// "finished"; any other value 3302; end of file or a short read 3301.
[[nodiscard]] INT_ ug_mp_sync_wait(INT_ own, INT_ peer);

// ---------------------------------------------------------------------------
// Transfers between the parent and worker k (mode 1 shared memory, any
// other value the message-passing hooks)
// ---------------------------------------------------------------------------

[[nodiscard]] INT_ ug_mp_send_int_param(INT_ own, INT_ peer, INT_ mode, INT_ value);
[[nodiscard]] INT_ ug_mp_send_double_param(INT_ own, INT_ peer, INT_ mode, double value);
[[nodiscard]] INT_ ug_mp_recv_int_param(INT_ own, INT_ peer, INT_ mode, INT_ *value);
[[nodiscard]] INT_ ug_mp_recv_double_param(INT_ own, INT_ peer, INT_ mode, double *value);

// Arrays of count items of width values, indexed from 1: values width ..
// width*(count+1)-1 travel; item 0 is neither sent nor filled. The receiver's
// array is resized (ug_realloc) to (count+1)*width values and *count set.
// With message_flag 2 each side writes its transfer and time lines.
[[nodiscard]] INT_ ug_mp_send_int_data(INT_ own, INT_ peer, INT_ message_flag, INT_ mode, INT_ width,
                                       INT_ count, const INT_ *array);
[[nodiscard]] INT_ ug_mp_send_double_data(INT_ own, INT_ peer, INT_ message_flag, INT_ mode, INT_ width,
                                          INT_ count, const double *array);
[[nodiscard]] INT_ ug_mp_recv_int_data(INT_ own, INT_ peer, INT_ message_flag, INT_ mode, INT_ width,
                                       INT_ *count, INT_ **array);
[[nodiscard]] INT_ ug_mp_recv_double_data(INT_ own, INT_ peer, INT_ message_flag, INT_ mode, INT_ width,
                                          INT_ *count, double **array);

// The same by path, with the data type (UG_MP_INT or UG_MP_DOUBLE) first;
// value and array point to INT_ or double data of that type.
[[nodiscard]] INT_ ug_mp_shmem_send_param(INT_ data_type, INT_ own, INT_ peer, const void *value);
[[nodiscard]] INT_ ug_mp_shmem_recv_param(INT_ data_type, INT_ own, INT_ peer, void *value);
[[nodiscard]] INT_ ug_mp_shmem_send_data(INT_ data_type, INT_ own, INT_ peer, INT_ message_flag, INT_ width,
                                         INT_ count, const void *array);
[[nodiscard]] INT_ ug_mp_shmem_recv_data(INT_ data_type, INT_ own, INT_ peer, INT_ message_flag, INT_ width,
                                         INT_ *count, void **array);
[[nodiscard]] INT_ ug_mp_mpi_send_param(INT_ data_type, INT_ own, INT_ peer, const void *value);
[[nodiscard]] INT_ ug_mp_mpi_recv_param(INT_ data_type, INT_ own, INT_ peer, void *value);
[[nodiscard]] INT_ ug_mp_mpi_send_data(INT_ data_type, INT_ own, INT_ peer, INT_ message_flag, INT_ width,
                                       INT_ count, const void *array);
[[nodiscard]] INT_ ug_mp_mpi_recv_data(INT_ data_type, INT_ own, INT_ peer, INT_ message_flag, INT_ width,
                                       INT_ *count, void **array);

// ---------------------------------------------------------------------------
// Message-passing hooks (each does nothing and returns 0 unless all seven
// hooks are registered)
// ---------------------------------------------------------------------------

INT_ ug_mp_mpi_init(INT_ *argc, char ***argv, INT_ *id, INT_ *nproc, INT_ *flag, void *data);
INT_ ug_mp_mpi_pid(INT_ *argc, char ***argv, INT_ *id, INT_ *nproc, INT_ *flag, void *data);
INT_ ug_mp_mpi_end(INT_ *argc, char ***argv, INT_ *id, INT_ *nproc, INT_ *flag, void *data);
// A failing hook is reported as 3305 / 3306 / 3307 / 3309 and returned.
[[nodiscard]] INT_ ug_mp_mpi_recv_int(INT_ *buffer, INT_ kind, INT_ n, INT_ peer);
[[nodiscard]] INT_ ug_mp_mpi_recv_double(double *buffer, INT_ kind, INT_ n, INT_ peer);
[[nodiscard]] INT_ ug_mp_mpi_send_int(INT_ *buffer, INT_ kind, INT_ n, INT_ peer);
[[nodiscard]] INT_ ug_mp_mpi_send_double(double *buffer, INT_ kind, INT_ n, INT_ peer);

// ---------------------------------------------------------------------------
// Partitioning and parameters
// ---------------------------------------------------------------------------

// Assigns count items (0-based weights) to processes 0 .. nproc-1 in map:
// all weights 1 cycle from the last process down; otherwise heaviest first to
// the process with the most remaining capacity (sum / nproc each; ties to the
// highest number, process 0 when none has capacity left). 0, or 103310 when
// its work arrays cannot be allocated (map then untouched).
[[nodiscard]] INT_ ug_mp_set_part_map_wt(INT_ count, INT_ nproc, const INT_ *weights, INT_ *map);
// Sorts values[first..last] increasing, applying the same exchanges to
// companion (quicksort with the last value as pivot; not stable).
void ug_mp_quickSort(INT_ *values, INT_ *companion, INT_ first, INT_ last);
// Defines -np, -fork, -mpi, nproc, parallel_mode and n_shmem_buffer as the
// registered slots allow; then ug_set_param_def. 0 or a definition error.
[[nodiscard]] INT_ ug_mp_initialize_param(UG_Param_Struct *param);

#endif
