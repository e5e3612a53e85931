// Generation in worker processes.
//
// A parallel pass assigns every definition slot to a process (0 the parent,
// 1 .. nproc-1 the workers) by weight, forks the workers, lets every process
// mesh its own share in its own copy of the geometry database and moves the
// workers' meshes into the parent's database through the multi-process layer
// (shared memory, pipes for the hand-shakes).
//
// The transfer record of one slot, worker to parent, in this order: the
// status; and only for status 2 the boundary-edge ids, the boundary-edge
// nodes, the tria nodes, a flag that is 1 when a quad map follows, the quad
// map, node uv, node xyz and the generation time. Both sides walk the slots
// in the same order with the same calls: the order is the protocol.
//
// Process hygiene: output streams are flushed before every fork, so that no
// buffered line is written twice; a worker ends with _exit, never returning
// into the caller's code or running its exit handlers; every worker is
// reaped. A worker that ends without sending (it failed while meshing) shows
// in the parent as end of file on its pipe, error 3301.
#include "molv4_geom.h"
#include "molv4_geom_internal.h"

#include "dgeom.h"
#include "ug_mp.h"
#include "ug_param.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace molv4_geom;

namespace
{

// Process ids of the workers of the current round, by worker number (entry 0
// unused); an entry is 0 once that worker has been reaped. Filled by the
// parent when it forks, emptied as the workers are reaped; a worker clears
// its inherited copy.
struct WorkerList {
  std::vector<pid_t> pid;
} g_workers;

// Waits for worker i (when it is still listed); its exit code, or 128 plus
// the signal that ended it, or -1 when there was nothing to wait for.
int reap_worker(INT_ i)
{
  if (i < 1 || static_cast<std::size_t>(i) >= g_workers.pid.size() || g_workers.pid[i] <= 0)
    return -1;
  int wstatus = 0;
  pid_t got = 0;
  do {
    got = waitpid(g_workers.pid[i], &wstatus, 0);
  } while (got < 0 && errno == EINTR);
  g_workers.pid[i] = 0;
  if (got <= 0)
    return -1;
  if (WIFEXITED(wstatus))
    return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus))
    return 128 + WTERMSIG(wstatus);
  return -1;
}

// The slot's definition takes part in a generation pass (types 1 and 2 not
// inside a standard composite, and standard composites). Its id, type and
// status are stored; a lookup error of the parent is returned.
int slot_info(INT_ k, bool *takes_part, INT_ *idef, INT_ *itype, INT_ *status)
{
  INT_ idefc = 0, j = -1, itypec = 0;
  dgeom_def_get_info(k, idef, &idefc, itype, status);
  if (int error = dgeom_def_find(idefc, &j))
    return error;
  (void)dgeom_def_get_itype(idefc, &j, &itypec);
  *takes_part = meshed_in_pass(*itype, itypec);
  return 0;
}

// Exit code of a worker: its status, kept non-zero for a failure whose
// number is a multiple of 256.
int exit_code(int status)
{
  if (status == 0)
    return 0;
  return (status & 0xff) != 0 ? (status & 0xff) : 1;
}

// The worker's part of a round: never returns.
[[noreturn]] void run_worker(INT_ i, INT_ message_flag, INT_ parallel_mode, INT_ pass, INT_ *proc_map,
                             INT_ output_file_flag, UG_Param_Struct *param)
{
  g_workers.pid.clear();
  if (output_file_flag) {
    std::string case_name;
    ug_case_name(case_name);
    ug_open_output_file(ug_sprintf("%s_%i", case_name.c_str(), static_cast<int>(i)), "molv4",
                        pass <= 1 ? 2 : -2);
  }
  if (message_flag) {
    blank_line();
    ug_message(pass <= 1   ? "MOLV4    : Grid Generation"
               : pass == 2 ? "MOLV4    : Grid Generation with Curvature Refinement"
                           : "MOLV4    : Grid Generation with Proximity Refinement");
  }
  int status = molv4_grid_gen_i(message_flag, i, pass, proc_map, param);
  if (status == 0)
    status = molv4_grid_gen_mp_send_data(i, message_flag, parallel_mode, proc_map);
  if (output_file_flag)
    ug_open_output_file("", "close_output_file", 0);
  std::fflush(nullptr);
  _exit(exit_code(status));
}

// Arrays of one received mesh until the database takes them.
struct Received {
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *iqibf = nullptr;
  double *u = nullptr, *x = nullptr;
  ~Received()
  {
    ug_free(idibe), ug_free(inibe), ug_free(inibf), ug_free(iqibf);
    ug_free(u), ug_free(x);
  }
  void release()
  {
    idibe = inibe = inibf = iqibf = nullptr;
    u = x = nullptr;
  }
};

// One slot's mesh from worker i into the database (status 2 already read).
int receive_mesh(INT_ i, INT_ message_flag, INT_ mode, INT_ idef, INT_ *index, INT_ itype)
{
  (void)dgeom_def_free_gen(idef, index);
  (void)dgeom_def_free_bgen(idef, index);
  Received r;
  INT_ nbe = 0, nbe2 = 0, ntria = 0, nnode = 0, nnode2 = 0, nmap = 0, qflag = 0;
  double time = 0.0;
  int status = ug_mp_recv_int_data(0, i, message_flag, mode, 1, &nbe, &r.idibe);
  if (status == 0)
    status = ug_mp_recv_int_data(0, i, message_flag, mode, 2, &nbe2, &r.inibe);
  if (status == 0)
    status = ug_mp_recv_int_data(0, i, message_flag, mode, 3, &ntria, &r.inibf);
  if (status == 0)
    status = ug_mp_recv_int_param(0, i, mode, &qflag);
  if (status == 0 && qflag == 1)
    status = ug_mp_recv_int_data(0, i, message_flag, mode, 1, &nmap, &r.iqibf);
  if (status == 0)
    status = ug_mp_recv_double_data(0, i, message_flag, mode, 2, &nnode, &r.u);
  if (status == 0)
    status = ug_mp_recv_double_data(0, i, message_flag, mode, 3, &nnode2, &r.x);
  if (status == 0)
    status = ug_mp_recv_double_param(0, i, mode, &time);
  if (status)
    return status;
  if (itype == DGEOM_CAD) {
    // The record takes the arrays, even when it then fails.
    status =
        dgeom_def_reset(idef, index, nbe, ntria, nnode, &r.idibe, &r.inibe, &r.inibf, &r.iqibf, &r.u, &r.x);
    r.release();
    if (status == 0)
      status = dgeom_def_set_gen(idef, index, nbe, ntria, nnode, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
  } else {
    status = dgeom_def_set_gen(idef, index, nbe, ntria, nnode, nullptr, r.idibe, r.inibe, r.inibf, r.iqibf,
                               r.u, r.x);
    r.release();
  }
  if (status == 0)
    status = dgeom_def_set_status(idef, index, 2);
  if (status == 0)
    status = dgeom_def_set_cpu_time(idef, index, time);
  return status;
}

} // namespace

int molv4_grid_gen_mp_proc_map(INT_ meval_opt, INT_ nproc, INT_ pass, INT_ **proc_map)
{
  *proc_map = nullptr;
  const INT_ ndef = dgeom_get_ndef();
  const INT_ nslot = std::max<INT_>(ndef - 1, 0);
  nproc = std::max<INT_>(nproc, 1);
  INT_ err = 0;
  INT_ *map = ug_alloc_array<INT_>(&err, ug_entries(nslot + 1));
  INT_ *weight = ug_alloc_array<INT_>(&err, ug_entries(nslot + 1));
  if (err) {
    ug_free(map), ug_free(weight);
    return no_memory(102018);
  }
  map[0] = weight[0] = 0;
  for (INT_ s = 1; s <= nslot; ++s) {
    map[s] = (s - 1) % nproc;
    weight[s] = 1;
  }
  int status = 0;
  for (INT_ s = 1; status == 0 && s <= nslot; ++s) {
    INT_ idef = 0, itype = 0, st = 0, index = s;
    bool takes_part = false;
    if ((status = slot_info(s, &takes_part, &idef, &itype, &st)) || st != 1 || !takes_part)
      continue;
    if (pass <= 1) {
      INT_ ne = 0, nf = 0, nn = 0, ne_gen = 0, nf_gen = 0, nn_gen = 0;
      if ((status = dgeom_def_get_dim(idef, &index, &ne, &nf, &nn)) ||
          (status = dgeom_def_get_gen_dim(idef, &index, &ne_gen, &nf_gen, &nn_gen)))
        continue;
      if (nf != 0 || nf_gen != 0)
        weight[s] = std::max(nf, nf_gen);
      INT_ m_uv_type = 0, ibc = 0;
      (void)dgeom_def_get_m_uv_type(idef, &index, &m_uv_type);
      (void)dgeom_def_get_ibc(idef, &index, &ibc);
      const bool keeps_uv = ibc == 0 || ibc == 4 || ibc == 2 || ibc == -2;
      if (m_uv_type < 2 || (!keeps_uv && meval_opt))
        weight[s] = weight[s] > INT_MAX / 2 ? INT_MAX : 2 * weight[s];
    } else {
      double time = 0.0;
      if ((status = dgeom_def_get_cpu_time(idef, &index, &time)))
        continue;
      const double scaled = std::round(time * 10000.0);
      weight[s] = scaled >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<INT_>(std::max(scaled, 0.0));
    }
  }
  // The partition numbers its items from 0: slot s is item s - 1.
  if (status == 0)
    status = ug_mp_set_part_map_wt(nslot, nproc, weight + 1, map + 1);
  ug_free(weight);
  *proc_map = map;
  return status;
}

int molv4_grid_gen_mp_slave(INT_ message_flag, INT_ nproc, INT_ parallel_mode, INT_ pass, INT_ *proc_map,
                            UG_Param_Struct *param)
{
  molv4_grid_gen_mp_reap();
  // ug_mp_fork closes the parent's copies of a worker's pipe ends, so every
  // round needs a fresh set of pipes.
  if (int status = ug_mp_sync_create(nproc))
    return status;
  const INT_ output_file_flag = ug_get_int_param_or("Output_File_Flag", 0, param);
  if (output_file_flag)
    ug_open_output_file("", "close_output_file", 0);
  g_workers.pid.assign(static_cast<std::size_t>(std::max<INT_>(nproc, 1)), 0);
  int status = 0;
  for (INT_ i = 1; status == 0 && i < nproc; ++i) {
    std::fflush(nullptr);
    const pid_t pid = ug_mp_fork();
    if (pid < 0)
      status = ug_error(2002, "unable to fork new processes");
    else if (pid == 0)
      run_worker(i, message_flag, parallel_mode, pass, proc_map, output_file_flag, param);
    else
      g_workers.pid[i] = pid;
  }
  if (output_file_flag) {
    std::string case_name;
    ug_case_name(case_name);
    ug_open_output_file(case_name, "molv4", -1);
  }
  return status;
}

int molv4_grid_gen_mp_send_data(INT_ iproc, INT_ message_flag, INT_ parallel_mode, INT_ *proc_map)
{
  int status = 0;
  for (INT_ k = 1; status == 0 && k < dgeom_get_ndef(); ++k) {
    if (proc_map[k] != iproc)
      continue;
    INT_ idef = 0, itype = 0, st = 0, index = k;
    bool takes_part = false;
    if ((status = slot_info(k, &takes_part, &idef, &itype, &st)) || !takes_part)
      continue;
    if ((status = ug_mp_send_int_param(iproc, 0, parallel_mode, st)) || st != 2)
      continue;
    INT_ nbe = 0, ntria = 0, nnode = 0, *idefibf = nullptr, *idibe = nullptr, *inibe = nullptr,
         *inibf = nullptr, *iqibf = nullptr;
    double *u = nullptr, *x = nullptr, time = 0.0;
    (void)dgeom_def_get_gen(idef, &index, &nbe, &ntria, &nnode, &idefibf, &idibe, &inibe, &inibf, &iqibf, &u,
                            &x);
    (void)dgeom_def_get_cpu_time(idef, &index, &time);
    // A mesh without edge ids travels with ids 0.
    std::vector<INT_> no_ids;
    if (!idibe) {
      no_ids.assign(static_cast<std::size_t>(nbe) + 1, 0);
      idibe = no_ids.data();
    }
    const INT_ qflag = iqibf ? 1 : 0;
    status = ug_mp_send_int_data(iproc, 0, message_flag, parallel_mode, 1, nbe, idibe);
    if (status == 0)
      status = ug_mp_send_int_data(iproc, 0, message_flag, parallel_mode, 2, nbe, inibe);
    if (status == 0)
      status = ug_mp_send_int_data(iproc, 0, message_flag, parallel_mode, 3, ntria, inibf);
    if (status == 0)
      status = ug_mp_send_int_param(iproc, 0, parallel_mode, qflag);
    if (status == 0 && qflag)
      status = ug_mp_send_int_data(iproc, 0, message_flag, parallel_mode, 1, ntria, iqibf);
    if (status == 0)
      status = ug_mp_send_double_data(iproc, 0, message_flag, parallel_mode, 2, nnode, u);
    if (status == 0)
      status = ug_mp_send_double_data(iproc, 0, message_flag, parallel_mode, 3, nnode, x);
    if (status == 0)
      status = ug_mp_send_double_param(iproc, 0, parallel_mode, time);
  }
  return status;
}

int molv4_grid_gen_mp_recv_data(INT_ message_flag, INT_ nproc, INT_ parallel_mode, INT_ *proc_map)
{
  for (INT_ i = 1; i < nproc; ++i) {
    int status = 0;
    for (INT_ k = 1; status == 0 && k < dgeom_get_ndef(); ++k) {
      if (proc_map[k] != i)
        continue;
      INT_ idef = 0, itype = 0, st = 0, index = k;
      bool takes_part = false;
      if ((status = slot_info(k, &takes_part, &idef, &itype, &st)) || !takes_part)
        continue;
      if ((status = ug_mp_recv_int_param(0, i, parallel_mode, &st)))
        break;
      if ((status = dgeom_def_set_status(idef, &index, st)) || st != 2)
        continue;
      status = receive_mesh(i, message_flag, parallel_mode, idef, &index, itype);
    }
    if (status == 3301) {
      const int code = reap_worker(i);
      ug_message(ug_sprintf("MOLV4    : Worker process %i ended without sending its surface grids (exit "
                            "status %i)",
                            static_cast<int>(i), code));
    }
    if (status)
      return status;
    reap_worker(i);
  }
  return 0;
}

void molv4_grid_gen_mp_reap()
{
  for (std::size_t i = 1; i < g_workers.pid.size(); ++i)
    reap_worker(static_cast<INT_>(i));
  g_workers.pid.clear();
}
