// The grid record: capacities chosen at creation, arrays switched on and off
// by the settings, growth of each group, and allocation failures at every
// point of creation and growth (the record as it was, nothing leaked).
#include "molv3_gg.h"
#include "molv3_internal.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

// Builds the parameter struct from the given words and hands it over in a ParamPtr, so the tests
// make no free call for it.
ParamPtr molv3_gg_param(const std::vector<std::string> &words)
{
  Argv a(words);
  UG_Param_Struct *p = nullptr;
  EXPECT_EQ(molv3_setup_param(0, a.argc, a.get(), &p), 0);
  return ParamPtr(p);
}

// The caller's side of a pipeline run: a surface of two trias on nodes 1 to
// 4 inside a node set of nnode, optionally with tetrahedra.
struct Molv3Caller {
  INT_ nbface = 2, nelem = 0, nnode = 0;
  INT_ *ibcibf = nullptr, *idibf = nullptr, *ierribf = nullptr, *inibf = nullptr, *iniel = nullptr;
  INT_ *irfibf = nullptr;
  double *df = nullptr, *df2 = nullptr, *met = nullptr, *x = nullptr;
  // Null until create succeeds; the destructor uses this to tell whether a record holds newer
  // pointers than the members here.
  MOLV3_GG_Struct *gg = nullptr;

  // Allocates what a caller has to bring and leaves ierribf, df2 and met null. Arrays get one row
  // more than the count, as rows start at 1.
  Molv3Caller(INT_ nodes, INT_ elements) : nelem(elements), nnode(nodes)
  {
    INT_ e = 0;
    ibcibf = ug_alloc_array<INT_>(&e, 3);
    idibf = ug_alloc_array<INT_>(&e, 3);
    irfibf = ug_alloc_array<INT_>(&e, 3);
    inibf = ug_alloc_array<INT_>(&e, 9);
    // Row 0, then the trias (1, 2, 3) and (1, 3, 4), so the highest boundary node is 4 whatever
    // nnode is.
    const INT_ tri[9] = {0, 0, 0, 1, 2, 3, 1, 3, 4};
    std::copy(tri, tri + 9, inibf);
    x = ug_alloc_array<double>(&e, ug_entries(nnode + 1, 3));
    // Each entry holds its own index, so a test can tell whether a given one survived a move.
    for (INT_ i = 0; i < 3 * (nnode + 1); ++i)
      x[i] = i;
    df = ug_alloc_array<double>(&e, ug_entries(nnode + 1));
    // Without elements iniel stays null, and the record has to provide it.
    if (nelem > 0)
      iniel = ug_alloc_array<INT_>(&e, ug_entries(nelem + 1, 4));
    EXPECT_EQ(e, 0);
  }
  // Arrays that the creation may allocate, replace or clear go in by address and come back through
  // the same members; ibcibf, idibf, inibf and irfibf go in by value. The status is returned for
  // the test to judge, since some tests expect a failure.
  int create(UG_Param_Struct *p, INT_ generation = 1)
  {
    return molv3_malloc_gg(generation, 0, nbface, nelem, nnode, 0, 0, 0, ibcibf, idibf, &ierribf, inibf,
                           &iniel, nullptr, irfibf, nullptr, nullptr, &df, &df2, &met, &x, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, &gg, p);
  }
  ~Molv3Caller()
  {
    // The record's growth may have moved the caller's arrays.
    if (gg) {
      ibcibf = gg->ibcibf, idibf = gg->idibf, ierribf = gg->ierribf, inibf = gg->inibf, irfibf = gg->irfibf;
      iniel = gg->iniel, df = gg->df, df2 = gg->df2, met = gg->met, x = gg->x;
      // Cleared in the record so that molv3_free_gg leaves them alone; the loop below frees them
      // through the pointers just taken over.
      gg->df = gg->df2 = gg->met = nullptr;
      molv3_free_gg(1, 1, 1, 1, 1, gg);
    }
    for (void *a : {static_cast<void *>(ibcibf), static_cast<void *>(idibf), static_cast<void *>(ierribf),
                    static_cast<void *>(inibf), static_cast<void *>(iniel), static_cast<void *>(irfibf),
                    static_cast<void *>(df), static_cast<void *>(df2), static_cast<void *>(met),
                    static_cast<void *>(x)})
      ug_free(a);
  }
};

TEST(VolumeGridRecord, Capacities)
{
  // With melem=9000 the expected 1800 nodes are 9000 / 5, more than the 1267 of the first row, and
  // with nelpnn=2 the 2500 are 5000 / 2. For 10 nodes, 5 * 10 = 50 elements is far too few and
  // both capacities come out at 1000.
  struct Case {
    const char *what;
    std::vector<std::string> words;
    INT_ nnode, nelem, melem, mnode;
  } cases[] = {
      // 5 elements a node; 3 * 5 + 2 + 1.25 * 1000 nodes.
      {"surface, defaults", {}, 1000, 0, 5000, 1267},
      {"surface, melem asked for", {"melem=9000"}, 1000, 0, 9000, 1800},
      {"surface, few nodes", {}, 10, 0, 1000, 1000},
      {"surface, nodes from elements", {"nelpnn=2"}, 1000, 0, 5000, 2500},
      {"volume", {}, 20, 10, 1000, 1000},
      {"large volume", {}, 3000, 5000, 5000, 3000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ParamPtr p = molv3_gg_param(c.words);
    Molv3Caller caller(c.nnode, c.nelem);
    ASSERT_EQ(caller.create(p.get()), 0);
    const MOLV3_GG_Struct &g = *caller.gg;
    EXPECT_EQ(g.melem, c.melem);
    EXPECT_EQ(g.mnode, c.mnode);
    // Faces get no spare room at creation: two trias, capacity 2.
    EXPECT_EQ(g.mbface, 2);
    // This is the highest node on a tria, not the caller's node count, and inode_first is the one
    // after it.
    EXPECT_EQ(g.nnodeb, 4);
    EXPECT_EQ(g.inode_first, 5);
    EXPECT_EQ(g.ielem_start, 1);
    EXPECT_EQ(g.nmnrealloc, 10000);
    EXPECT_DOUBLE_EQ(g.crealloc, 1.25);
    // The pointer was null on entry, so the creation has allocated the array and zeroed both
    // faces.
    ASSERT_NE(caller.ierribf, nullptr);
    EXPECT_EQ(caller.ierribf[1], 0);
    EXPECT_EQ(caller.ierribf[2], 0);
    // The caller's coordinates survive the growth to the capacity.
    EXPECT_EQ(caller.x[3 * c.nnode + 2], 3 * c.nnode + 2);
    // Caller and record hold the same pointers. A later growth may move the record's arrays and
    // leave the caller's members stale, which the destructor of Molv3Caller allows for.
    EXPECT_EQ(g.x, caller.x);
    EXPECT_EQ(g.iniel, caller.iniel);
  }
}

TEST(VolumeGridRecord, OptionalArraysFollowTheSettings)
{
  struct Case {
    std::vector<std::string> words;
    // The two mdf=2 rows differ in this value alone: df2 is present with 1 and absent with 0.
    INT_ generation;
    bool df2, met, trv, srch;
  } cases[] = {
      {{}, 1, false, false, true, false},
      {{"mtrb=0"}, 1, false, false, false, false},
      {{"mdf=2"}, 1, true, false, true, false},
      {{"mdf=2"}, 0, false, false, true, false},
      {{"mmet=2"}, 1, true, true, true, false},
      {{"mmetb=1"}, 1, false, true, true, false},
      {{"mbackgen=2"}, 1, false, false, true, true},
      {{"mbackgen=1"}, 1, false, false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words.empty() ? std::string("defaults") : c.words.front());
    ParamPtr p = molv3_gg_param(c.words);
    Molv3Caller caller(10, 0);
    // Arrays handed in where the settings have none come back cleared.
    INT_ e = 0;
    // For 10 nodes, 11 entries are one per row with row 0, and 66 are six per row.
    caller.df2 = ug_alloc_array<double>(&e, 11);
    caller.met = ug_alloc_array<double>(&e, 66);
    ASSERT_EQ(caller.create(p.get(), c.generation), 0);
    EXPECT_EQ(caller.df2 != nullptr, c.df2);
    EXPECT_EQ(caller.met != nullptr, c.met);
    EXPECT_EQ(caller.gg->df2, caller.df2);
    EXPECT_EQ(caller.gg->met, caller.met);
    EXPECT_EQ(caller.gg->trv != nullptr, c.trv);
    EXPECT_EQ(caller.gg->ielem_srch != nullptr, c.srch);
    if (c.trv) {
      // This is the last row of the capacity, four entries wide. Finding the identity there shows
      // that the fill runs up to mnode and not just to the current 10 nodes.
      const double *t = caller.gg->trv + 4 * caller.gg->mnode;
      EXPECT_EQ(std::vector<double>(t, t + 4), (std::vector<double>{1, 0, 0, 1}));
    }
  }
}

TEST(VolumeGridRecord, FreeByGroups)
{
  // A null record has to be accepted.
  molv3_free_gg(1, 1, 1, 1, 1, nullptr);
  ParamPtr p = molv3_gg_param({"mmet=2"});
  Molv3Caller caller(10, 0);
  ASSERT_EQ(caller.create(p.get()), 0);
  MOLV3_GG_Struct &g = *caller.gg;
  // Selector 4 alone takes the metric and the transformation.
  caller.met = nullptr;
  // This call frees the array behind met, so the caller's copy was dropped beforehand; the
  // destructor later picks up the null from the record.
  molv3_free_gg(0, 0, 0, 1, 0, &g);
  EXPECT_EQ(g.met, nullptr);
  EXPECT_EQ(g.trv, nullptr);
  EXPECT_NE(g.df, nullptr);
  EXPECT_NE(g.df2, nullptr);
  // Selector 3: the sources, with their counts.
  INT_ e = 0;
  // Two sources need three rows with row 0: 3 entries in dfsrc and 3 * 3 = 9 in xsrc.
  g.dfsrc = ug_alloc_array<double>(&e, 3);
  g.xsrc = ug_alloc_array<double>(&e, 9);
  g.nnodesrc = g.nnodesrc2 = 2;
  molv3_free_gg(0, 0, 1, 0, 0, &g);
  EXPECT_EQ(g.dfsrc, nullptr);
  EXPECT_EQ(g.xsrc, nullptr);
  EXPECT_EQ(g.nnodesrc, 0);
  EXPECT_EQ(g.nnodesrc2, 0);
}

TEST(VolumeGridRecord, Growth)
{
  ParamPtr p = molv3_gg_param({"melem=1000"});
  Molv3Caller caller(100, 0);
  ASSERT_EQ(caller.create(p.get()), 0);
  MOLV3_GG_Struct &g = *caller.gg;
  ASSERT_EQ(g.melem, 1000);
  // The last entry of the last element row, which a copy one row short would lose.
  g.iniel[4 * 1000 + 3] = 77;
  g.x[3 * 100] = 5.5;
  // Elements: max(1001, 1.25 * 1000, 1000 + 10000).
  ASSERT_EQ(molv3_realloc_gg(0, 0, 1001, 0, &g), 0);
  EXPECT_EQ(g.melem, 11000);
  EXPECT_EQ(g.iniel[4 * 1000 + 3], 77);
  // Nodes: max(100001, 1.25 * 100000, 100000 + 10000) once the record holds
  // 100000.
  ASSERT_EQ(molv3_realloc_gg(0, 0, 0, 100000, &g), 0);
  // This request exceeds both growth terms at the old capacity, so it is met exactly. The next one
  // asks for a single node more, and there 1.25 * 100000 decides.
  ASSERT_EQ(g.mnode, 100000);
  ASSERT_EQ(molv3_realloc_gg(0, 0, 0, 100001, &g), 0);
  EXPECT_EQ(g.mnode, 125000);
  EXPECT_EQ(g.x[3 * 100], 5.5);
  // Faces grow exactly; absent arrays stay absent; counts at or below the
  // capacities change nothing.
  ASSERT_EQ(molv3_realloc_gg(0, 7, 5, 5, &g), 0);
  EXPECT_EQ(g.mbface, 7);
  EXPECT_EQ(g.melem, 11000);
  EXPECT_EQ(g.mnode, 125000);
  // The second tria still ends at node 4 after the capacity went from 2 to 7.
  EXPECT_EQ(g.inibf[3 * 2 + 2], 4);
  EXPECT_EQ(g.iqibf, nullptr);
  EXPECT_EQ(g.df2, nullptr);
  EXPECT_EQ(g.met, nullptr);
  EXPECT_EQ(g.ielem_srch, nullptr);
  // The report line at message flag 2, whether anything grew or not.
  const CapturedOutput c = capture_output([&] { EXPECT_EQ(molv3_realloc_gg(2, 0, 3, 4, &g), 0); });
  // The line prints the requested counts, 4 nodes and 3 elements, and not the capacities of 125000
  // and 11000.
  EXPECT_EQ(c.out, "Memory Reallocation: Nodes, Elements   =         4         3\n");
}

// Runs step with the n-th allocation failing, for n = 1, 2, ... until a run
// sees no injected failure; check looks at each failed run. prepare runs
// before each step, outside the failure window.
template <class Prepare, class Step, class Check>
void molv3_fail_everywhere(Prepare prepare, Step step, Check check)
{
  // The bound keeps a step that goes on failing from looping for ever; it then ends in the failure
  // at the bottom.
  for (long n = 1; n < 200; ++n) {
    SCOPED_TRACE(n);
    prepare();
    // If the count is unchanged after the step, the step made fewer than n allocations, so it ran
    // undisturbed and must report 0. Its result is left in place for the calling test.
    const long before = ug_injected_failure_count();
    ug_fail_allocation_after(n);
    int status = 0;
    const CapturedOutput c = capture_output([&] { status = step(); });
    // Switched off before check runs, so that allocations made by the checks are not hit.
    ug_fail_allocation_after(0);
    if (ug_injected_failure_count() == before) {
      EXPECT_EQ(status, 0);
      return;
    }
    check(status, c.err);
  }
  ADD_FAILURE() << "the allocations never ran out";
}

TEST(VolumeGridRecord, AllocationFailureAtEveryPointOfCreation)
{
  ParamPtr p = molv3_gg_param({"mmet=2", "mbackgen=2"});
  std::unique_ptr<Molv3Caller> caller;
  // Each attempt gets a new caller, so it starts from arrays of the original size and no record.
  // The last one, which succeeded, is still held afterwards and is examined below.
  molv3_fail_everywhere(
      [&] { caller = std::make_unique<Molv3Caller>(50, 0); }, [&] { return caller->create(p.get()); },
      [&](int status, const std::string &err) {
        // Which of the two codes comes back depends on where the failure falls; the message has to
        // name the same one.
        ASSERT_TRUE(status == 100101 || status == 100102) << status;
        EXPECT_EQ(err, ug_sprintf("*** ERROR %d : unable to allocate required memory ***\n", status));
        EXPECT_EQ(caller->gg, nullptr);
        // The caller's arrays kept their contents.
        EXPECT_EQ(caller->x[3 * 50 + 1], 3 * 50 + 1);
        EXPECT_EQ(caller->inibf[3 * 2 + 2], 4);
      });
  ASSERT_NE(caller->gg, nullptr);
  EXPECT_NE(caller->gg->met, nullptr);
  EXPECT_NE(caller->gg->ielem_srch, nullptr);
}

TEST(VolumeGridRecord, AllocationFailureAtEveryPointOfGrowth)
{
  ParamPtr p = molv3_gg_param({"mmet=2", "mbackgen=2"});
  Molv3Caller caller(50, 0);
  ASSERT_EQ(caller.create(p.get()), 0);
  MOLV3_GG_Struct &g = *caller.gg;
  g.x[3 * 50] = 9.0;
  // Copies the pointers and capacities but not the arrays, which is enough to see whether an array
  // was exchanged.
  const MOLV3_GG_Struct before = g;
  // No preparation is needed, because a failed growth has to leave the record fit for the next
  // attempt. Equal addresses in the check mean that the old arrays are still in use, even if some
  // allocations went through before the failure.
  molv3_fail_everywhere([] {}, [&] { return molv3_realloc_gg(0, 40, 2 * g.melem, 2 * g.mnode, &g); },
                        [&](int status, const std::string &err) {
                          EXPECT_EQ(status, 100105);
                          EXPECT_EQ(err, "*** ERROR 100105 : unable to allocate required memory ***\n");
                          EXPECT_EQ(g.mbface, before.mbface);
                          EXPECT_EQ(g.melem, before.melem);
                          EXPECT_EQ(g.mnode, before.mnode);
                          EXPECT_EQ(g.x, before.x);
                          EXPECT_EQ(g.met, before.met);
                          EXPECT_EQ(g.ibcibf, before.ibcibf);
                          EXPECT_EQ(g.iniel, before.iniel);
                          EXPECT_EQ(g.x[3 * 50], 9.0);
                        });
  EXPECT_EQ(g.mbface, 40);
  EXPECT_EQ(g.x[3 * 50], 9.0);
}

TEST(VolumeGridRecord, CapacitiesPastAnIndexAreRefused)
{
  // At four nodes an element, 2000000000 elements need 8000000000 entries, more than the largest
  // 32-bit integer, 2147483647.
  ParamPtr p = molv3_gg_param({"melem=2000000000"});
  Molv3Caller caller(10, 0);
  const CapturedOutput c = capture_output([&] { EXPECT_EQ(caller.create(p.get()), 100102); });
  EXPECT_EQ(caller.gg, nullptr);
  EXPECT_EQ(c.err, "*** ERROR 100102 : unable to allocate required memory ***\n");
}

// Every array slot of a work record.
std::vector<void *> molv3_work_slots(const MOLV3_Work_Struct &w)
{
  // The order is fixed, so two results can be compared entry by entry. An array added to the work
  // record has to be added here too, or the counts and comparisons miss it.
  std::vector<void *> v;
  // Generic because the slots differ in element type; a member that is a single pointer is passed
  // by its address with n = 1.
  auto add = [&](auto *const *a, int n) {
    for (int i = 0; i < n; ++i)
      v.push_back(static_cast<void *>(a[i]));
  };
  add(w.bf, 7), add(w.bf3, 3), add(w.edge, 2), add(w.el, 4), add(w.el4, 2), add(&w.elhead, 1),
      add(&w.elflag, 1);
  add(&w.eld, 1), add(&w.eld3, 1), add(w.node, 4), add(w.nodehead, 2), add(w.noded, 3), add(&w.nodemet, 1);
  add(w.nodetrv, 2), add(w.noded3, 3), add(&w.list, 1), add(&w.maxne, 1), add(&w.bnoded3, 1), add(w.tmp3, 2);
  add(w.cand, 4), add(w.candd, 2), add(w.candmet, 2), add(w.candtrv, 2), add(&w.candd3, 1), add(&w.emb, 1);
  add(w.sbf, 4), add(&w.sbf3, 1), add(w.sel4, 2), add(&w.snoded3, 1);
  return v;
}

// Counts the slots that hold an array, the number the table in the next test gives for each type.
long molv3_present(const MOLV3_Work_Struct &w)
{
  const std::vector<void *> v = molv3_work_slots(w);
  return std::count_if(v.begin(), v.end(), [](void *p) { return p != nullptr; });
}

TEST(VolumeWorkRecord, HeaderAndArraysOfEachType)
{
  // The settings change the count within a type: a FIELD record goes from 20 arrays to 23 with
  // mmet=1 and to 22 with meval=1 and mdf=2. An array added to a type needs its numbers raised
  // here.
  struct Case {
    INT_ type;
    std::vector<std::string> words;
    long arrays;
    INT_ mnodec;
  } cases[] = {
      {MOLV3_WORK_CHECK, {}, 6, 0},
      {MOLV3_WORK_INSERT, {}, 27, 0},
      {MOLV3_WORK_VOLUME, {}, 8, 0},
      {MOLV3_WORK_FIELD, {}, 20, 333},
      {MOLV3_WORK_FIELD, {"mmet=1"}, 23, 333},
      {MOLV3_WORK_FIELD, {"meval=1", "mdf=2"}, 22, 333},
      {MOLV3_WORK_QUALITY, {}, 23, 0},
      {MOLV3_WORK_QUALITY, {"mmet=1", "mtrv=1"}, 25, 0},
      {MOLV3_WORK_REGEN, {}, 14, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    ParamPtr p = molv3_gg_param(c.words);
    Molv3Caller caller(50, 0);
    ASSERT_EQ(caller.create(p.get()), 0);
    MOLV3_GG_Struct &g = *caller.gg;
    ASSERT_EQ(g.melem, 1000);
    ASSERT_EQ(g.mnode, 1000);
    g.nbface = 9; // the capacity follows the current count
    MOLV3_Work_Struct *w = nullptr;
    const CapturedOutput out =
        capture_output([&] { ASSERT_EQ(molv3_malloc_work(2, c.type, &g, &w, p.get()), 0); });
    ASSERT_NE(w, nullptr);
    // The grid record was created with room for 2 faces; allocating the work record has raised it
    // to 9 as well.
    EXPECT_EQ(g.mbface, 9);
    EXPECT_EQ(w->type, c.type);
    EXPECT_EQ(w->mbface, 9);
    EXPECT_EQ(w->medge, 28);
    EXPECT_EQ(w->mlist, 25000);
    EXPECT_EQ(w->mnodeelem, 1000);
    EXPECT_EQ(w->mnodec, c.mnodec);
    EXPECT_EQ(w->mbfacej, 1);
    EXPECT_EQ(molv3_present(*w), c.arrays);
    // Searching backwards from position 0 tests the start of the output, so further lines may
    // follow.
    EXPECT_EQ(out.out.rfind("Memory Allocation  : Nodes, Elements   =      1000      1000\n", 0), 0u)
        << out.out;
    molv3_free_work(1, w);
  }
}

TEST(VolumeWorkRecord, TheInitialGridChainCarriesItsArrays)
{
  molv3_free_work(1, nullptr);
  ParamPtr p = molv3_gg_param({});
  Molv3Caller caller(50, 0);
  ASSERT_EQ(caller.create(p.get()), 0);
  MOLV3_Work_Struct *w = nullptr;
  // The chain runs INSERT, SUBGRID, COMPLETE on one record: w goes back in non-null and is reused.
  ASSERT_EQ(molv3_malloc_work(0, MOLV3_WORK_INSERT, caller.gg, &w, p.get()), 0);
  // The addresses are noted to show later that the carried arrays are the same ones and not new
  // copies.
  INT_ *cand = w->cand[0];
  double *x = w->candd3;
  w->ncarried = 4;
  // Without the release flag the chain's record and carried arrays stay.
  molv3_free_work(0, w);
  // The list is not among the carried arrays, so it goes even without the release flag.
  EXPECT_EQ(w->list, nullptr);
  EXPECT_EQ(w->cand[0], cand);
  MOLV3_Work_Struct *same = w;
  ASSERT_EQ(molv3_malloc_work(0, MOLV3_WORK_SUBGRID, caller.gg, &w, p.get()), 0);
  EXPECT_EQ(w, same);
  EXPECT_EQ(w->cand[0], cand);
  EXPECT_EQ(w->candd3, x);
  EXPECT_EQ(w->ncarried, 4);
  // el4 belongs to this type and is gone again in the COMPLETE one, while cand passes through
  // both.
  EXPECT_NE(w->el4[0], nullptr);
  EXPECT_EQ(w->tmp3[0], nullptr);
  ASSERT_EQ(molv3_malloc_work(0, MOLV3_WORK_COMPLETE, caller.gg, &w, p.get()), 0);
  EXPECT_EQ(w->cand[0], cand);
  EXPECT_EQ(w->el4[0], nullptr);
  // Completion frees everything.
  molv3_free_work(0, w);
}

TEST(VolumeWorkRecord, Growth)
{
  ParamPtr p = molv3_gg_param({});
  Molv3Caller caller(50, 0);
  ASSERT_EQ(caller.create(p.get()), 0);
  MOLV3_Work_Struct *w = nullptr;
  ASSERT_EQ(molv3_malloc_work(0, MOLV3_WORK_FIELD, caller.gg, &w, p.get()), 0);
  // The last entry of the last candidate row, 333. The next line sets the last entry of elhead, at
  // 1000 + 1; both have to survive the growth.
  w->candd3[3 * 333 + 2] = 7.0;
  w->elhead[1001] = 5;
  // Candidates geometrically: max(334, 1.25 * 333, 333 + 10000); elements and
  // nodes exactly.
  const CapturedOutput out =
      capture_output([&] { ASSERT_EQ(molv3_realloc_work(2, 0, 334, 1200, 0, 1100, 0, w), 0); });
  EXPECT_EQ(out.out, "Memory Reallocation: Nodes, Elements   =      1100      1200\n"
                     "Memory Reallocation: Candidate Nodes   =     10333\n");
  // 1.25 * 333 is about 416, so 333 + 10000 = 10333 decides.
  EXPECT_EQ(w->mnodec, 10333);
  EXPECT_EQ(w->melem, 1200);
  EXPECT_EQ(w->mnode, 1100);
  EXPECT_EQ(w->candd3[3 * 333 + 2], 7.0);
  EXPECT_EQ(w->elhead[1001], 5);
  w->elhead[1201] = 1; // a head array holds rows + 2 entries
  EXPECT_EQ(w->mlist, 25000) << "the lists never grow";
  EXPECT_EQ(w->candmet[0], nullptr) << "absent arrays stay absent";
  molv3_free_work(1, w);
}

TEST(VolumeWorkRecord, AllocationFailureAtEveryPoint)
{
  // SUBGRID and COMPLETE are left out; in the chain test they take over a record that INSERT made.
  for (INT_ type : {MOLV3_WORK_CHECK, MOLV3_WORK_INSERT, MOLV3_WORK_VOLUME, MOLV3_WORK_FIELD,
                    MOLV3_WORK_QUALITY, MOLV3_WORK_REGEN}) {
    SCOPED_TRACE(type);
    ParamPtr p = molv3_gg_param({"mmet=1"});
    Molv3Caller caller(50, 0);
    ASSERT_EQ(caller.create(p.get()), 0);
    MOLV3_Work_Struct *w = nullptr;
    // w has to be null after a failure, so the next attempt starts afresh without preparation. The
    // last attempt leaves the record that the growth below works on.
    molv3_fail_everywhere(
        [] {}, [&] { return molv3_malloc_work(0, type, caller.gg, &w, p.get()); },
        [&](int status, const std::string &err) {
          ASSERT_TRUE(status == 100103 || status == 100104) << status;
          EXPECT_EQ(err, ug_sprintf("*** ERROR %d : unable to allocate required memory ***\n", status));
          EXPECT_EQ(w, nullptr);
        });
    ASSERT_NE(w, nullptr);
    // Holds the old pointers and capacities for comparison, not copies of the arrays.
    const MOLV3_Work_Struct before = *w;
    molv3_fail_everywhere([] {}, [&] { return molv3_realloc_work(0, 30, 20000, 3000, 20000, 3000, 5, w); },
                          [&](int status, const std::string &) {
                            EXPECT_EQ(status, 100106);
                            EXPECT_EQ(w->melem, before.melem);
                            EXPECT_EQ(w->mnode, before.mnode);
                            EXPECT_EQ(w->mnodec, before.mnodec);
                            // Equal slots mean that no array was exchanged, whichever allocation
                            // of the growth failed.
                            EXPECT_EQ(molv3_work_slots(*w), molv3_work_slots(before));
                          });
    // The element capacity grows to exactly the 3000 asked for, except that a CHECK record stays
    // at 1000.
    EXPECT_EQ(w->melem, type == MOLV3_WORK_CHECK ? 1000 : 3000);
    molv3_free_work(1, w);
  }
}

} // namespace
