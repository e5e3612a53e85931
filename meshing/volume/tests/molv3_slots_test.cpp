// The boundary-layer and interior-core hook slots: empty slots answer as if
// nothing were there, filled ones forward every argument, a second
// registration replaces the first. Each case empties what it filled.
#include "molv3_fyx3.h"
#include "molv3_kibo3.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Shared by the boundary-layer recorders, which append one entry per call, so entry order is call
// order. It outlives a single case, so a case that compares it has to clear it first.
std::vector<std::string> g_molv3_slot_log;

// Dereferences nnode, nelem and del without checking them, so callers must pass valid addresses. A
// non-null *del adds " del" to the entry.
int molv3_rec_generator(INT_ mmsg, INT_ task, INT_ *nnode, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *,
                        INT_ *nelem, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **,
                        INT_ **, INT_ **, INT_ **, double **, double **, double **del, UG_Param_Struct *)
{
  // Logged before *nelem is overwritten: the entry shows the count that came in (4), while the
  // caller sees 42 afterwards.
  g_molv3_slot_log.push_back("gen " + std::to_string(mmsg) + " " + std::to_string(task) + " " +
                             std::to_string(*nnode) + " " + std::to_string(*nelem) + (*del ? " del" : ""));
  *nelem = 42;
  // The recorders' results 7, 3, 5 and 6 are nonzero and distinct, so neither an empty slot's 0
  // nor another slot's answer can pass for the right one.
  return 7;
}
// Returns 0 just as an empty slot does, so only its "gen2" entry proves that it ran.
int molv3_rec_generator2(INT_, INT_, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ **,
                         INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **,
                         INT_ **, double **, double **, double **, UG_Param_Struct *)
{
  g_molv3_slot_log.push_back("gen2");
  return 0;
}
int molv3_rec_table(UG_Param_Struct *)
{
  g_molv3_slot_log.push_back("table");
  return 3;
}
int molv3_rec_set(INT_ n, INT_ *, INT_ *)
{
  g_molv3_slot_log.push_back("set " + std::to_string(n));
  return 5;
}
int molv3_rec_set_def(INT_ n, INT_ nnode, INT_ *, INT_ *, double *)
{
  g_molv3_slot_log.push_back("set_def " + std::to_string(n) + " " + std::to_string(nnode));
  return 6;
}
// The recorder reports two ids for these three entries: they sit at 1 and 2, and index 0 is
// unused.
INT_ g_molv3_ids[3] = {0, 11, 12};
// Hands out the address of the static array, which lets the case compare pointers. Nothing is
// allocated, so the free recorder only has to log.
void molv3_rec_get(INT_ *n, INT_ **ids, INT_ **nodes)
{
  g_molv3_slot_log.push_back("get");
  *n = 2;
  *ids = g_molv3_ids;
  *nodes = nullptr;
}
void molv3_rec_free()
{
  g_molv3_slot_log.push_back("free");
}

// Registering null empties a slot. Registrations persist between cases, so running this at both
// ends of a case keeps the cases independent of their order.
void molv3_empty_kibo3_slots()
{
  molv3_kibo3_register_grid_generator(nullptr);
  molv3_kibo3_register_initialize_param(nullptr);
  molv3_kibo3_register_be_set_surf_edge_data(nullptr);
  molv3_kibo3_register_be_set_surf_edge_data_def(nullptr);
  molv3_kibo3_register_be_get_surf_edge_data(nullptr);
  molv3_kibo3_register_be_free_data(nullptr);
}

// The fixed 1 and 2 are the message flag and task that reappear in the log as "gen 1 2". Only the
// node count, element count and del belong to the caller, so only their changes can be checked;
// the other outputs are discarded locals.
int molv3_call_generator(INT_ *nnode, INT_ *nelem, double **del)
{
  INT_ nquad = 0, nbface = 0, nbl = 0, n5 = 0, n6 = 0, n8 = 0;
  INT_ *a[11] = {};
  double *x = nullptr, *ds = nullptr;
  return molv3_kibo3_grid_generator(1, 2, nnode, &nquad, &nbface, &nbl, &n5, &n6, &n8, nelem, &a[0], &a[1],
                                    &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8], &a[9], &a[10], &x, &ds,
                                    del, nullptr);
}

TEST(VolumeSlots, EmptyBoundaryLayerSlotsAnswerAsIfNothingWereThere)
{
  molv3_empty_kibo3_slots();
  EXPECT_EQ(molv3_kibo3_check(), 0);
  // Nonzero starting counts distinguish "left alone" from "set to zero": an empty generator slot
  // must not touch them.
  INT_ nnode = 9, nelem = 4;
  double *del = nullptr;
  EXPECT_EQ(molv3_call_generator(&nnode, &nelem, &del), 0);
  EXPECT_EQ(nnode, 9);
  EXPECT_EQ(nelem, 4);
  EXPECT_EQ(molv3_kibo3_initialize_param(nullptr), 0);
  EXPECT_EQ(molv3_kibo3_be_set_surf_edge_data(3, nullptr, nullptr), 0);
  EXPECT_EQ(molv3_kibo3_be_set_surf_edge_data_def(3, 4, nullptr, nullptr, nullptr), 0);
  // The empty getter behaves differently from the empty generator: it must overwrite its outputs.
  // Starting from 5 and non-null pointers makes the zero and nulls below meaningful.
  INT_ n = 5, dummy = 0;
  INT_ *ids = &dummy, *nodes = &dummy;
  molv3_kibo3_be_get_surf_edge_data(&n, &ids, &nodes);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ids, nullptr);
  EXPECT_EQ(nodes, nullptr);
  // Has no result to compare; the call only has to return with its slot empty.
  molv3_kibo3_be_free_data();
}

TEST(VolumeSlots, FilledBoundaryLayerSlotsForward)
{
  molv3_empty_kibo3_slots();
  g_molv3_slot_log.clear();
  molv3_kibo3_register_grid_generator(molv3_rec_generator);
  EXPECT_EQ(molv3_kibo3_check(), 0) << "the check needs the table too";
  molv3_kibo3_register_initialize_param(molv3_rec_table);
  EXPECT_EQ(molv3_kibo3_check(), 1);
  molv3_kibo3_register_be_set_surf_edge_data(molv3_rec_set);
  molv3_kibo3_register_be_set_surf_edge_data_def(molv3_rec_set_def);
  molv3_kibo3_register_be_get_surf_edge_data(molv3_rec_get);
  molv3_kibo3_register_be_free_data(molv3_rec_free);

  INT_ nnode = 9, nelem = 4;
  // Makes *del non-null, which is what puts " del" in the first log entry.
  double d = 0.0, *del = &d;
  EXPECT_EQ(molv3_call_generator(&nnode, &nelem, &del), 7);
  EXPECT_EQ(nelem, 42);
  EXPECT_EQ(molv3_kibo3_initialize_param(nullptr), 3);
  EXPECT_EQ(molv3_kibo3_be_set_surf_edge_data(3, nullptr, nullptr), 5);
  EXPECT_EQ(molv3_kibo3_be_set_surf_edge_data_def(3, 8, nullptr, nullptr, nullptr), 6);
  INT_ n = 0, *ids = nullptr, *nodes = nullptr;
  molv3_kibo3_be_get_surf_edge_data(&n, &ids, &nodes);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(ids, g_molv3_ids);
  molv3_kibo3_be_free_data();
  // A second registration replaces the first.
  molv3_kibo3_register_grid_generator(molv3_rec_generator2);
  // The result drops from 7 to 0, and the last log entry becomes "gen2".
  EXPECT_EQ(molv3_call_generator(&nnode, &nelem, &del), 0);
  molv3_empty_kibo3_slots();

  const std::vector<std::string> expected = {
      "gen 1 2 9 4 del", "table", "set 3", "set_def 3 8", "get", "free", "gen2"};
  // Comparing the whole list also shows that registering and checking called no hook, and that the
  // replaced generator did not run again beside the new one.
  EXPECT_EQ(g_molv3_slot_log, expected);
}

int molv3_rec_core_table(UG_Param_Struct *)
{
  return 0;
}
// Its only effect is the 77, which tells a forwarded call from one that left the caller's count at
// 5.
int molv3_rec_core(INT_, INT_ *nbface, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *,
                   INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **,
                   INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, double **, double **, double **,
                   double **, UG_Param_Struct *)
{
  *nbface = 77;
  return 0;
}

// Only the boundary face count comes from the caller; every other output is a zeroed local that is
// dropped on return.
int molv3_call_core(INT_ *nbface)
{
  INT_ n[10] = {};
  INT_ *a[17] = {};
  double *d[4] = {};
  return molv3_fyx3_mesh_generator(0, nbface, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8],
                                   &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8], &a[9],
                                   &a[10], &a[11], &a[12], &a[13], &a[14], &a[15], &d[0], &d[1], &d[2], &d[3],
                                   nullptr);
}

TEST(VolumeSlots, EmptyCoreSlotsReportTheMissingMesher)
{
  // Unlike the boundary-layer slots, which answer 0 when empty, an empty mesher or extraction slot
  // is an error with status 128.
  molv3_fyx3_register_mesh_generator(nullptr);
  molv3_fyx3_register_extract_surf(nullptr);
  molv3_fyx3_register_glue(nullptr);
  molv3_fyx3_register_initialize_param(nullptr);
  EXPECT_EQ(molv3_fyx3_check(), 0);
  EXPECT_EQ(molv3_fyx3_initialize_param(nullptr), 0);
  INT_ nbface = 5;
  // The status is checked inside the lambda, where the call is made, and the captured error text
  // is compared afterwards.
  const CapturedOutput c = capture_output([&] { EXPECT_EQ(molv3_call_core(&nbface), 128); });
  EXPECT_EQ(c.err, "*** ERROR 128 : interior core requested but no interior-core mesher is registered ***\n");
  EXPECT_EQ(nbface, 5);
  INT_ counts[4] = {};
  INT_ *out[8] = {};
  double *dout[3] = {};
  // The captured text is dropped here: only the status matters for extraction.
  capture_output([&] {
    EXPECT_EQ(molv3_fyx3_extract_surf(1, 0, 0, 0, 0, &counts[0], &counts[1], &counts[2], &counts[3], nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      &out[0], &out[1], &out[2], &out[3], &out[4], &out[5], &out[6], &out[7],
                                      nullptr, nullptr, nullptr, &dout[0], &dout[1], &dout[2]),
              128);
  });

  molv3_fyx3_register_mesh_generator(molv3_rec_core);
  molv3_fyx3_register_initialize_param(molv3_rec_core_table);
  EXPECT_EQ(molv3_fyx3_check(), 0) << "extraction and glue are still empty";
  // The mesher is forwarded although the check still answers 0, so forwarding depends on its own
  // slot and not on the full set.
  EXPECT_EQ(molv3_call_core(&nbface), 0);
  EXPECT_EQ(nbface, 77);
  // Extraction and glue were emptied at the start and never filled, so clearing these two leaves
  // all four core slots empty.
  molv3_fyx3_register_mesh_generator(nullptr);
  molv3_fyx3_register_initialize_param(nullptr);
}

} // namespace
