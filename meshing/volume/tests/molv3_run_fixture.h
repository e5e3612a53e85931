// Shared pieces of the driver and entry tests: a grid held in counted 1-based
// arrays as the drivers take it (freed with whatever the run left in it),
// and recording fakes for the boundary-layer and interior-core slots.
#ifndef MOLV3_RUN_FIXTURE_H
#define MOLV3_RUN_FIXTURE_H

#include "molv3.h"
#if __has_include("molv3_internal.h")
#include "molv3_internal.h"
#endif
#include "molv3_fyx3.h"
#include "molv3_kibo3.h"
#include "ug_extra.h"
#include "ug_param_test_util.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

template <class T> T *molv3_fx_copy(const std::vector<T> &v)
{
  if (v.empty())
    return nullptr;
  INT_ error = 0;
  T *a = ug_alloc_array<T>(&error, v.size());
  std::copy(v.begin(), v.end(), a);
  return a;
}

// The 33 arguments of molv3_grid_generator2, filled from a surface. (The
// driver itself is private to the volume folder: its run on this grid is
// molv3_fx_run2 in molv3_driver_fixture.h, since other folders' tests
// include this header.)
struct Molv3FxGrid {
  INT_ nbl = 0, nnodebg = 0, nelembg = 0, nnode = 0, nnodesrc = 0, nquad = 0, nbface = 0, nelemc8 = 0,
       nelemc5 = 0, nelemc6 = 0, nelem = 0;
  INT_ *ierribf = nullptr, *ibcibf = nullptr, *idibf = nullptr, *irfibf = nullptr, *iniq = nullptr,
       *inibf = nullptr, *inielc8 = nullptr, *inielc5 = nullptr, *inielc6 = nullptr, *iniel = nullptr,
       *ielielbg = nullptr, *inielbg = nullptr;
  double *x = nullptr, *ds = nullptr, *del = nullptr, *xbg = nullptr, *dfbg = nullptr, *metbg = nullptr,
         *xsrc = nullptr, *dfsrc = nullptr, *metsrc = nullptr;
  // The entry's extras: surface edges and volume IDs.
  INT_ nbedge = 0;
  INT_ *idbe = nullptr, *inibe = nullptr, *idvol = nullptr;

  // The tetrahedra of the last run as the oracle reads them (views of this
  // grid's arrays).
  volume_oracle::Grid oracle_view() const
  {
    volume_oracle::Grid v;
    v.nnode = nnode;
    v.x = x;
    v.ntet = nelem;
    v.tet = iniel;
    return v;
  }

  explicit Molv3FxGrid(const volume_fixtures::Surface &s)
  {
    nnode = s.nnode;
    nbface = s.nbface;
    nquad = s.nquad;
    x = molv3_fx_copy(s.x);
    inibf = molv3_fx_copy(s.inibf);
    if (nquad > 0)
      iniq = molv3_fx_copy(s.iniq);
    ibcibf = molv3_fx_copy(s.ibcibf);
    idibf = molv3_fx_copy(s.idibf);
    irfibf = molv3_fx_copy(s.irfibf);
    ds = molv3_fx_copy(std::vector<double>(s.nnode + 1, 0.01));
    del = molv3_fx_copy(std::vector<double>(s.nnode + 1, 0.1));
  }
  ~Molv3FxGrid()
  {
    for (INT_ *a : {ierribf, ibcibf, idibf, irfibf, iniq, inibf, inielc8, inielc5, inielc6, iniel, ielielbg,
                    inielbg, idbe, inibe, idvol})
      ug_free(a);
    for (double *a : {x, ds, del, xbg, dfbg, metbg, xsrc, dfsrc, metsrc})
      ug_free(a);
  }
  Molv3FxGrid(const Molv3FxGrid &) = delete;
  Molv3FxGrid &operator=(const Molv3FxGrid &) = delete;

  // The mesher's message state (banner printed, last pass and counts) lives
  // as long as the process: a run made in the test process would leave a
  // later test, and every child it forks, without the banner of a first run.
  // Each run here therefore hands the state back as a new process has it.
  // (Folders that see only the public header check no transcripts.)
  static int fresh_messages(int status)
  {
#if __has_include("molv3_internal.h")
    molv3_message(-999, 0, 0);
    molv3_message(-998, 0, 0);
#endif
    return status;
  }

  int run(const std::vector<std::string> &words)
  {
    Argv a(words);
    return fresh_messages(molv3_grid_generator(
        a.argc, a.get(), &nbl, &nnodebg, &nelembg, &nnode, &nnodesrc, &nquad, &nbface, &nelemc8, &nelemc5,
        &nelemc6, &nelem, &ierribf, &ibcibf, &idibf, &irfibf, &iniq, &inibf, &inielc8, &inielc5, &inielc6,
        &iniel, &ielielbg, &inielbg, &x, &ds, &del, &xbg, &dfbg, &metbg, &xsrc, &dfsrc, &metsrc));
  }

  // The plug-in's program code is -3; the stand-alone one (3) also has the
  // post-processing parameters.
  int vol_gen(const std::vector<std::string> &words, INT_ Message_Flag = 0, INT_ Program_Code = -3)
  {
    Argv a(words);
    return fresh_messages(molv3_vol_gen(
        a.argc, a.get(), Program_Code, Message_Flag, &nbedge, &nbface, &nquad, &nbl, &nelem, &nelemc5,
        &nelemc6, &nelemc8, &nnode, &nnodebg, &nelembg, &nnodesrc, &idbe, &inibe, &ibcibf, &idibf, &ierribf,
        &irfibf, &iniq, &inibf, &idvol, &iniel, &inielc5, &inielc6, &inielc8, &ielielbg, &inielbg, &x, &ds,
        &del, &xbg, &dfbg, &metbg, &xsrc, &dfsrc, &metsrc));
  }
};

// ---------------------------------------------------------------------------
// Recording fakes of the boundary-layer mesher
// ---------------------------------------------------------------------------

// What the fakes saw, in order, and how they answer.
struct Molv3FxLog {
  std::vector<std::string> calls;
  int fail_task = 0; // the task that fails with fail_status
  int fail_status = 0;
  int set_status = 0; // answer of the edge setter
  INT_ mpfrmt = -99;  // mpfrmt as the generator last saw it
  INT_ bc6 = -1;      // faces of grid BC 6 that task 1 got
  // Task 3's view of the parked isotropic grid: the first coordinate chunk
  // and the tetrahedra, as read back.
  INT_ x_chunk = -1, iniel_items = -1;
  std::vector<double> x_first;
  std::vector<INT_> iniel_read;
  // The edge record of the fakes (the caller's arrays while handed over).
  INT_ nbedge = 0;
  INT_ *idbe = nullptr, *inibe = nullptr;
};
inline Molv3FxLog &molv3_fx_log()
{
  static Molv3FxLog log;
  return log;
}

inline int molv3_fx_generator(INT_, INT_ task, INT_ *, INT_ *, INT_ *nbface, INT_ *, INT_ *, INT_ *, INT_ *,
                              INT_ *, INT_ **, INT_ **ibcibf, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **,
                              INT_ **, INT_ **, INT_ **, INT_ **, double **, double **, double **,
                              UG_Param_Struct *param)
{
  Molv3FxLog &log = molv3_fx_log();
  log.calls.push_back("kibo3 " + std::to_string(task));
  ug_get_int_param("mpfrmt", &log.mpfrmt, param);
  if (task == 1)
    log.bc6 = static_cast<INT_>(std::count(*ibcibf + 1, *ibcibf + *nbface + 1, 6));
  if (task == 3) {
    // The merge reads the parked grid: the first chunk of the coordinates
    // is exactly the boundary nodes.
    INT_ count = 0;
    if (ug_get_data_size(MOLV3_TMP_X, &count) == 0) {
      log.x_chunk = count;
      log.x_first.assign(3 * static_cast<std::size_t>(std::max<INT_>(count, 0)), 0.0);
      INT_ n = -1;
      (void)ug_get_double_data(MOLV3_TMP_X, 3, &n, log.x_first.data());
    }
    INT_ items = 0, n = -1;
    // Elements come in chunks of at most nbface items.
    std::vector<INT_> chunk(4 * static_cast<std::size_t>(std::max<INT_>(*nbface, 1)));
    while (ug_get_int_data(MOLV3_TMP_INIEL, 4, &n, chunk.data()) == 0) {
      log.iniel_read.insert(log.iniel_read.end(), chunk.begin(), chunk.begin() + 4 * n);
      items += n;
      n = -1;
    }
    log.iniel_items = items;
  }
  return task == log.fail_task ? log.fail_status : 0;
}

inline int molv3_fx_bl_table(UG_Param_Struct *param)
{
  molv3_fx_log().calls.push_back("bl table");
  struct Int {
    const char *name;
    INT_ def, lower, upper;
  } ints[] = {{"mbl", 0, -1, 2},  {"mblchki", 0, 0, 1}, {"mblelc", 0, 0, 2},        {"mdfb", 0, 0, 1},
              {"mopen", 0, 0, 2}, {"mpfrmt", 4, 0, 0},  {"Write_Interior", 0, 0, 1}};
  for (const Int &e : ints)
    if (INT_ s = ug_set_int_param_struct(e.name, "", "", "", 3, 0, e.def, e.lower, e.upper, param); s != 0)
      return s;
  if (INT_ s = ug_set_double_param_struct("cbltrm", "", "", "", 5, 0, 1.0, 0.0, 1e19, param); s != 0)
    return s;
  ug_set_param_def(param);
  return 0;
}

inline int molv3_fx_set(INT_ n, INT_ *ids, INT_ *nodes)
{
  Molv3FxLog &log = molv3_fx_log();
  log.calls.push_back("set " + std::to_string(n));
  log.nbedge = n;
  log.idbe = ids;
  log.inibe = nodes;
  return n == 0 ? 0 : log.set_status;
}
inline int molv3_fx_set_def(INT_ n, INT_ nnode, INT_ *, INT_ *, double *)
{
  molv3_fx_log().calls.push_back("set_def " + std::to_string(n) + " " + std::to_string(nnode));
  return 0;
}
inline void molv3_fx_get(INT_ *n, INT_ **ids, INT_ **nodes)
{
  Molv3FxLog &log = molv3_fx_log();
  log.calls.push_back("get");
  *n = log.nbedge;
  *ids = log.idbe;
  *nodes = log.inibe;
}
inline void molv3_fx_free()
{
  molv3_fx_log().calls.push_back("free");
}

// Fills the six boundary-layer slots with the fakes (generator and table
// only when asked) and clears the log; the destructor empties them.
struct Molv3FxSlots {
  explicit Molv3FxSlots(bool generator = true, bool table = true)
  {
    molv3_fx_log() = Molv3FxLog{};
    molv3_kibo3_register_grid_generator(generator ? molv3_fx_generator : nullptr);
    molv3_kibo3_register_initialize_param(table ? molv3_fx_bl_table : nullptr);
    molv3_kibo3_register_be_set_surf_edge_data(molv3_fx_set);
    molv3_kibo3_register_be_set_surf_edge_data_def(molv3_fx_set_def);
    molv3_kibo3_register_be_get_surf_edge_data(molv3_fx_get);
    molv3_kibo3_register_be_free_data(molv3_fx_free);
  }
  ~Molv3FxSlots()
  {
    molv3_kibo3_register_grid_generator(nullptr);
    molv3_kibo3_register_initialize_param(nullptr);
    molv3_kibo3_register_be_set_surf_edge_data(nullptr);
    molv3_kibo3_register_be_set_surf_edge_data_def(nullptr);
    molv3_kibo3_register_be_get_surf_edge_data(nullptr);
    molv3_kibo3_register_be_free_data(nullptr);
  }
  Molv3FxSlots(const Molv3FxSlots &) = delete;
  Molv3FxSlots &operator=(const Molv3FxSlots &) = delete;
};

// The recorded calls of the boundary-layer fakes without the table's.
inline std::vector<std::string> molv3_fx_calls()
{
  std::vector<std::string> c = molv3_fx_log().calls;
  c.erase(std::remove(c.begin(), c.end(), "bl table"), c.end());
  return c;
}

// The core's table alone (its other slots stay empty).
inline int molv3_fx_core_table(UG_Param_Struct *param)
{
  INT_ s = ug_set_int_param_struct("m_fyx", "", "", "", 1, 0, 0, 0, 2, param);
  if (s == 0)
    ug_set_param_def(param);
  return s;
}

// Whether any temporary data of the driver is still registered.
inline bool molv3_fx_tmp_left()
{
  for (const char *name :
       {MOLV3_TMP_INIEL, MOLV3_TMP_INIELC5, MOLV3_TMP_INIELC6, MOLV3_TMP_INIELC8, MOLV3_TMP_X})
    if (ug_get_file_name_tmp_file_index(name) >= 0)
      return true;
  return false;
}

#endif
