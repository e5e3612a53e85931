// Surface grid and work records: sizes, growth, shared slots and allocation
// failures.
#include "molv4_gg.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

namespace
{

// A grid record with its caller arrays, released at the end of a test.
struct Grid {
  // The arrays are created by molv4_malloc_gg through these pointers. Growth is given only the
  // record, so after it the record holds the current addresses and these may be stale.
  INT_ *ids = nullptr, *edges = nullptr;
  double *uv = nullptr, *xyz = nullptr;
  MOLV4_Grid_Struct *g = nullptr;
  int status = 0;
  Grid(INT_ nedge, INT_ nnode, INT_ metric = 0, INT_ quad = 0, INT_ nmn = 20, double crealloc = 1.5)
  {
    status = molv4_malloc_gg(metric, 0, quad, nmn, nedge, nnode, crealloc, &ids, &edges, &uv, &xyz, &g);
  }
  // Takes the array addresses back from the record before molv4_free_gg releases it, since a
  // growth step may have moved them. The tria and quad connectivity is reachable only through the
  // record and therefore goes first. Without a record, the pointers filled by the constructor's
  // call are freed as they are.
  ~Grid()
  {
    if (g) {
      ug_free(g->Tria_Connectivity);
      ug_free(g->Quad_Connectivity);
      ids = g->Bnd_Edge_ID, edges = g->Bnd_Edge_Connectivity, uv = g->Node_UV, xyz = g->Node_XYZ;
    }
    molv4_free_gg(g);
    ug_free(ids), ug_free(edges), ug_free(uv), ug_free(xyz);
  }
};

struct WorkDeleter {
  void operator()(MOLV4_Work_Struct *w) const { molv4_free_work(w); }
};
using WorkPtr = std::unique_ptr<MOLV4_Work_Struct, WorkDeleter>;

// The expected sizes fit three faces and 1.5 nodes per given node, each at least 100: 41 nodes
// give 123 faces, but 61 nodes are raised to 100. The edge capacity fits the larger of twice the
// edges and the node capacity, so 600 edges give 1500, not 1200.
TEST(SurfaceRecords, InitialSizes)
{
  struct Case {
    INT_ nedge, nnode, mbface, mnode, mbedge;
  } cases[] = {{10, 10, 100, 100, 100},
               {1000, 1000, 3000, 1500, 2000},
               {600, 1000, 3000, 1500, 1500},
               {0, 0, 100, 100, 100},
               {41, 41, 123, 100, 100}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nnode);
    Grid grid(c.nedge, c.nnode, 1, 1);
    ASSERT_EQ(grid.status, 0);
    EXPECT_EQ(grid.g->Max_Number_of_Trias, c.mbface);
    EXPECT_EQ(grid.g->Max_Number_of_Nodes, c.mnode);
    EXPECT_EQ(grid.g->Max_Number_of_Bnd_Edges, c.mbedge);
    EXPECT_EQ(grid.g->Max_Number_of_Quads, c.mbface);
    // Counted from the edges, not the nodes: 600 edges with 1000 nodes give 601.
    EXPECT_EQ(grid.g->First_Free_Node, c.nedge + 1);
    // The whole capacity is usable.
    grid.g->Node_XYZ[3 * c.mnode + 2] = 1.0;
    // Numbering starts at 1, so the last of n pairs ends at index 2 * n + 1. A short array would
    // show here only under a memory checker.
    grid.g->Bnd_Edge_Connectivity[2 * c.mbedge + 1] = 1;
    grid.g->Node_Metric2[6 * c.mnode + 5] = 1.0;
  }
}

// Every row starts from capacities of 100. A node requirement of 0 still grows the nodes by one
// step, whereas 100 is already met and changes nothing. The step is the larger of factor and
// floor: 1.05 gives 105, so 100 + 20 = 120 wins.
TEST(SurfaceRecords, GridGrowth)
{
  struct Case {
    double crealloc;
    INT_ nmn, trias, nodes, mbface, mnode;
  } cases[] = {
      {1.5, 20, 50, 0, 100, 150},   // nodes only, by the factor
      {1.05, 20, 50, 0, 100, 120},  // nodes only, by the floor
      {1.5, 20, 90, 100, 100, 100}, // both present sizes suffice
      {1.5, 20, 400, 0, 400, 150},  // the requirement beats the factor
      {1.5, 20, 101, 101, 150, 150},
  };
  for (const Case &c : cases) {
    Grid grid(10, 10, 0, 0, c.nmn, c.crealloc);
    ASSERT_EQ(grid.status, 0);
    ASSERT_EQ(molv4_realloc_gg(0, c.trias, c.nodes, 0, grid.g), 0);
    EXPECT_EQ(grid.g->Max_Number_of_Trias, c.mbface);
    EXPECT_EQ(grid.g->Max_Number_of_Nodes, c.mnode);
    // The boundary-edge requirement is 0 in each row, and here that leaves the capacity alone.
    EXPECT_EQ(grid.g->Max_Number_of_Bnd_Edges, 100);
    grid.g->Tria_Neighbors[3 * c.mbface + 2] = 1;
    grid.g->Node_UV[2 * c.mnode + 1] = 1.0;
  }
}

// Several slots are names for one array. After growth each alias must point to the new block, so
// the test writes through one name at an index beyond the initial size and reads through the
// others.
TEST(SurfaceRecords, SharedSlotsFollowTheirOwners)
{
  Grid grid(10, 10, 1, 1);
  ASSERT_EQ(grid.status, 0);
  MOLV4_Work_Struct *raw = nullptr;
  ASSERT_EQ(molv4_malloc_work(1, 3, 1, 0, 1, 1, 0, grid.g, &raw), 0);
  WorkPtr w(raw);
  ASSERT_EQ(molv4_realloc_work(0, 500, 700, 900, w.get()), 0);
  EXPECT_EQ(w->Small_Size, 500);
  EXPECT_EQ(w->Face_Size, 700);
  EXPECT_EQ(w->Node_Size, 900);
  EXPECT_EQ(w->Wide_Size, 900);
  EXPECT_EQ(w->Mixed_Size, 900);
  w->W18[700] = 7;
  EXPECT_EQ(w->W9[700], 7);
  EXPECT_EQ(w->W15[700], 7);
  w->W19[700] = 8;
  EXPECT_EQ(w->W12[700], 8);
  w->W39[2 * 900 + 1] = 1.5;
  EXPECT_EQ(w->W32[2 * 900 + 1], 1.5);
  EXPECT_EQ(w->W34[2 * 900 + 1], 1.5);
  w->W40[3 * 900 + 2] = 2.5;
  EXPECT_EQ(w->W33[3 * 900 + 2], 2.5);
  EXPECT_EQ(w->W38[3 * 900 + 2], 2.5);
  w->W37[900] = 3.5;
  EXPECT_EQ(w->W29[900], 3.5);
  // Index 701 is one past Face_Size, and 901 below is one past Node_Size: these slots need one
  // entry more than their size.
  w->W13[701] = 9;
  EXPECT_EQ(w->W17[701], 9);
  w->W26[901] = 4;
  EXPECT_EQ(w->W25[901], 4);
}

// With mpp 3 the candidates (one visit mark each, in W15 = W18) can outgrow
// the face size.
TEST(SurfaceRecords, CandidateMarksBeyondTheFaceSize)
{
  Grid grid(10, 10);
  ASSERT_EQ(grid.status, 0);
  MOLV4_Work_Struct *raw = nullptr;
  ASSERT_EQ(molv4_malloc_work(0, 3, 0, 0, 0, 1, 0, grid.g, &raw), 0);
  WorkPtr w(raw);
  ASSERT_EQ(molv4_realloc_work(0, 450, 0, 0, w.get()), 0);
  EXPECT_EQ(w->Face_Size, 100);
  EXPECT_EQ(w->Small_Size, 450);
  // Touches every mark up to 450 although the face size stays at 100. W9 shares the array, so the
  // last zero must be readable through it.
  for (INT_ c = 1; c <= w->Small_Size; ++c)
    w->W15[c] = 0, w->W5[c] = c;
  EXPECT_EQ(w->W9[450], 0);
  // A requirement of 0 asks for nothing, a small step grows by the floor.
  ASSERT_EQ(molv4_realloc_work(0, 460, 0, 0, w.get()), 0);
  // 450 + 20 exceeds the required 460. The grid's factor of 1.5 would have given 675.
  EXPECT_EQ(w->Small_Size, 470);
  w->W15[470] = 1;
}

TEST(SurfaceRecords, InitialModeSlots)
{
  Grid grid(10, 10);
  ASSERT_EQ(grid.status, 0);
  MOLV4_Work_Struct *raw = nullptr;
  ASSERT_EQ(molv4_malloc_work(0, 2, 0, 0, 0, -1, 0, grid.g, &raw), 0);
  // The first record is passed in again through raw, so the owner is created only after this call;
  // an earlier one would hold a released pointer.
  ASSERT_EQ(molv4_malloc_work(0, 2, 0, 0, 0, -1, 0, grid.g, &raw), 0); // frees the first
  WorkPtr w(raw);
  EXPECT_EQ(w->W16, w->W14);
  EXPECT_EQ(w->W24, w->W25);
  EXPECT_EQ(w->W12, w->W19);
  EXPECT_NE(w->W17, nullptr);
  EXPECT_EQ(w->W1, nullptr);
  w->W6[2 * 100 + 1] = 1;
  w->W25[101] = 1;
}

// Every allocation of a record may fail: the Part's number and its line
// come back and the partial record frees without a leak.
TEST(SurfaceRecords, AllocationFailureAtEveryStep)
{
  // The numbers are the statuses a failure may return, as different allocations within one call
  // can report different ones.
  struct Step {
    const char *what;
    std::vector<int> numbers;
    std::function<int(Grid &, MOLV4_Work_Struct **)> run;
  } steps[] = {
      {"grid",
       {102034, 102035},
       [](Grid &g, MOLV4_Work_Struct **) {
         ug_free(g.g->Tria_Connectivity);
         ug_free(g.g->Quad_Connectivity);
         molv4_free_gg(g.g);
         // Cleared so that the destructor does not read the released record if the new allocation
         // fails.
         g.g = nullptr;
         return molv4_malloc_gg(1, 0, 1, 20, 10, 10, 1.5, &g.ids, &g.edges, &g.uv, &g.xyz, &g.g);
       }},
      {"grid growth",
       {102036},
       [](Grid &g, MOLV4_Work_Struct **) { return molv4_realloc_gg(0, 500, 500, 600, g.g); }},
      {"initial work",
       {102038, 102039},
       [](Grid &g, MOLV4_Work_Struct **w) { return molv4_malloc_work(0, 2, 0, 0, 0, -1, 0, g.g, w); }},
      {"generation work",
       {102038, 102040},
       [](Grid &g, MOLV4_Work_Struct **w) { return molv4_malloc_work(1, 3, 1, 0, 1, 1, 0, g.g, w); }},
      {"work growth",
       {102041},
       [](Grid &g, MOLV4_Work_Struct **w) {
         // Creating the record must succeed here, because only its growth is under test. The -1
         // tells the caller that setup worked.
         ug_fail_allocation_after(0);
         if (int s = molv4_malloc_work(1, 3, 1, 0, 1, 1, 0, g.g, w))
           return s;
         return -1; // armed again by the caller below
       }},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    bool done = false;
    // Fails the first allocation, then the second, and so on, until n exceeds the number the step
    // makes and it succeeds. The bound of 200 stops a step that never does.
    for (long n = 1; n < 200 && !done; ++n) {
      // Built before the failure is armed, so its own allocations are not counted.
      Grid grid(10, 10, 1, 1);
      ASSERT_EQ(grid.status, 0);
      MOLV4_Work_Struct *w = nullptr;
      int status = 0;
      const CapturedOutput out = capture_output([&] {
        if (std::string(s.what) == "work growth") {
          ASSERT_EQ(s.run(grid, &w), -1);
          ug_fail_allocation_after(n);
          status = molv4_realloc_work(0, 500, 600, 700, w);
        } else {
          ug_fail_allocation_after(n);
          status = s.run(grid, &w);
        }
        ug_fail_allocation_after(0);
      });
      // Runs before the status is looked at, so partial and complete records are both released.
      molv4_free_work(w);
      if (status == 0) {
        done = true;
        break;
      }
      EXPECT_NE(std::find(s.numbers.begin(), s.numbers.end(), status), s.numbers.end()) << status;
      // Comparing the whole text also proves that the error is reported just once.
      EXPECT_EQ(out.err, ug_sprintf("*** ERROR %i : unable to allocate required memory ***\n", status));
    }
    EXPECT_TRUE(done);
  }
}

} // namespace

namespace
{

// The background record finds every grid node's background tria (1 when it
// has none) and can be set up again once released.
TEST(SurfaceRecords, BackgroundTriaOfEveryNode)
{
  Grid grid(10, 4);
  ASSERT_EQ(grid.status, 0);
  const double nodes[] = {0.8, 0.2, 0.2, 0.8, 5.0, 5.0, 0.9, 0.05};
  // Skips the pair at index 0, as nodes count from 1.
  std::copy(nodes, nodes + 8, grid.g->Node_UV + 2);
  MOLV4_Work_Struct *raw = nullptr;
  ASSERT_EQ(molv4_malloc_work(1, 2, 0, 0, 0, 1, 0, grid.g, &raw), 0);
  WorkPtr w(raw);
  for (int round = 0; round < 2; ++round) {
    std::vector<double> uv = {0, 0, 0, 0, 1, 0, 1, 1, 0, 1}, xyz(15, 0.0), spacing(5, 0.1);
    std::vector<INT_> trias = {0, 0, 0, 1, 2, 3, 1, 3, 4};
    INT_ metric = 0;
    MOLV4_BG_Struct *bg = nullptr;
    ASSERT_EQ(molv4_malloc_bg(-1, &metric, 2, 4, 10, trias.data(), 1.0, 1e-8, 1e-14, spacing.data(), nullptr,
                              uv.data(), xyz.data(), &bg, grid.g, w.get()),
              0);
    // The diagonal from (0, 0) to (1, 1) splits the square. Nodes 1 and 4 lie below it in tria 1,
    // node 2 above it in tria 2, and node 3 at (5, 5) is outside and gets 1.
    EXPECT_EQ(std::vector<INT_>(w->W22 + 1, w->W22 + 5), (std::vector<INT_>{1, 2, 1, 1}));
    EXPECT_EQ(bg->Number_of_Trias, 2);
    molv4_free_bg(bg);
  }
  molv4_free_bg(nullptr);
}

} // namespace
