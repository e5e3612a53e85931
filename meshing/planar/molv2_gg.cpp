// Grid and work records of a planar meshing run: initial capacities, growth
// and release.
//
// The arrays are sized generously at the start (several triangles per
// input node, a floor of nelemdm) and grown geometrically (crealloc, at
// least nmnrealloc entries), so that the steps that add nodes rarely
// reallocate. All memory is counted; each function tests the error counter
// once after its batch, and a failed growth leaves the old array in place.
#include "molv2_internal.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace
{

// Rounds halves away from zero, so 151.5 gives 152. The argument is capped at 2.0e9 before the
// cast, because converting a double beyond the range of a 32-bit INT_ is undefined.
INT_ round_half_away(double x)
{
  return static_cast<INT_>(std::round(std::min(x, 2.0e9)));
}

// Grows *array to n + 1 items of `width` each (a null array is allocated).
template <class T> void grow(INT_ *error, T **array, INT_ n, INT_ width = 1)
{
  // The extra item makes index n itself valid, as nodes and triangles are numbered from 1. The
  // size is worked out in size_t, since width * (n + 1) could overflow INT_ for large grids.
  T *p =
      ug_realloc_array<T>(error, *array, static_cast<std::size_t>(width) * (static_cast<std::size_t>(n) + 1));
  if (p)
    *array = p;
}

// Allocates n + 1 items of `width` each and overwrites the pointer without releasing what it held,
// so it is meant for fields that own nothing yet. Fields that may already hold an array go through
// grow.
template <class T> void make(INT_ *error, T **array, INT_ n, INT_ width = 1)
{
  *array = ug_alloc_array<T>(error, static_cast<std::size_t>(width) * (static_cast<std::size_t>(n) + 1));
}

void report(INT_ Message_Flag, const char *label, INT_ nodes, INT_ faces)
{
  if (Message_Flag == 2)
    ug_message(ug_sprintf("%s: Nodes, Faces      =%10i%10i", label, nodes, faces));
}

} // namespace

// Builds the grid record around the caller's arrays, fixes the capacities and enlarges the arrays
// to them. The arrays passed to grow may move, so afterwards the caller must take their addresses
// from the record and not from its own old pointers. If the record itself cannot be allocated,
// *Grid is null; if a later array fails, *Grid still points to the partly built record.
int molv2_malloc_gg(INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                    INT_ Number_of_Quads, INT_ Number_of_BG_Nodes, INT_ Number_of_BG_Trias,
                    INT_ Number_of_Source_Nodes, INT_ *Bnd_Edge_Grid_BC_Flag, INT_ *Bnd_Edge_ID_Flag,
                    INT_ *Bnd_Edge_Error_Flag, INT_ *Bnd_Edge_Connectivity, INT_ *Tria_Connectivity,
                    INT_ *Quad_Connectivity, double *Initial_Normal_Spacing, double *Coordinates,
                    INT_ *BG_Tria_Neighbors, INT_ *BG_Tria_Connectivity, double *BG_Node_Spacing,
                    double *BG_Node_Metric, double *BG_Coordinates, double *Source_Spacing,
                    double *Source_Metric, double *Source_Coordinates, UG_Param_Struct *param,
                    MOLV2_Grid_Struct **Grid)
{
  *Grid = nullptr;
  INT_ error = 0;
  void *raw = ug_malloc(&error, sizeof(MOLV2_Grid_Struct));
  if (error != 0)
    return ug_error(102102, "unable to allocate required memory");
  // Fields that are not set below have to read as null: molv2_realloc_gg tests the optional node
  // arrays for presence, and molv2_free_gg passes them on for release.
  MOLV2_Grid_Struct *g = new (raw) MOLV2_Grid_Struct();
  *Grid = g;

  const INT_ nbe = Number_of_Bnd_Edges, ntri = Number_of_Trias, nnod = Number_of_Nodes;
  g->nmnrealloc = ug_get_int_param_or("nmnrealloc", 1000, param);
  g->crealloc = ug_get_double_param_or("crealloc", 1.25, param);
  // With triangles given, the connectivity already exists and the capacities are just the present
  // counts. Without them, the final size is unknown and is estimated from the input nodes and
  // edges.
  if (ntri > 0) {
    g->Max_Number_of_Trias = ntri;
    g->Max_Number_of_Nodes = nnod;
    g->Max_Number_of_Bnd_Edges = nbe;
  } else {
    const INT_ nelpnni = ug_get_int_param_or("nelpnni", 3, param),
               nelemdm = ug_get_int_param_or("nelemdm", 100, param);
    // The lower limit of 1 on nelpnn keeps the division by it below from dividing by zero or
    // giving a negative node capacity.
    const INT_ melem = ug_get_int_param_or("melem", 0, param),
               nelpnn = std::max<INT_>(ug_get_int_param_or("nelpnn", 2, param), 1);
    const double cnnpnni = ug_get_double_param_or("cnnpnni", 1.5, param),
                 cnbepnbei = ug_get_double_param_or("cnbepnbei", 2.0, param);
    // With the default parameters, 1000 nodes and 1000 boundary edges give max(3000, 100, 0) =
    // 3000 triangles, max(1500, 1500, 100) = 1500 nodes and max(2000, 1500) = 2000 edges. With 20
    // nodes and 20 edges the floor nelemdm decides, and all three capacities become 100.
    g->Max_Number_of_Trias = std::max({nelpnni * nnod, nelemdm, melem});
    g->Max_Number_of_Nodes =
        std::max({g->Max_Number_of_Trias / nelpnn, round_half_away(cnnpnni * nnod), nelemdm});
    g->Max_Number_of_Bnd_Edges = std::max(round_half_away(cnbepnbei * nbe), g->Max_Number_of_Nodes);
  }
  g->Number_of_Bnd_Edges = nbe;
  g->Number_of_Trias = ntri;
  g->Number_of_Nodes = nnod;
  // Equating boundary nodes with boundary edges holds for closed loops, where each node starts
  // exactly one edge.
  g->Number_of_Bnd_Nodes = nbe;
  g->Number_of_Quads = Number_of_Quads;
  g->Max_Number_of_Quads = Number_of_Quads;
  g->Number_of_BG_Nodes = Number_of_BG_Nodes;
  g->Number_of_BG_Trias = Number_of_BG_Trias;
  g->Number_of_Source_Nodes = Number_of_Source_Nodes;

  g->Bnd_Edge_Grid_BC_Flag = Bnd_Edge_Grid_BC_Flag;
  g->Bnd_Edge_ID_Flag = Bnd_Edge_ID_Flag;
  g->Bnd_Edge_Error_Flag = Bnd_Edge_Error_Flag;
  g->Bnd_Edge_Connectivity = Bnd_Edge_Connectivity;
  g->Tria_Connectivity = Tria_Connectivity;
  g->Quad_Connectivity = Quad_Connectivity;
  g->Coordinates = Coordinates;
  g->BG_Tria_Neighbors = BG_Tria_Neighbors;
  g->BG_Tria_Connectivity = BG_Tria_Connectivity;
  g->BG_Node_Spacing = BG_Node_Spacing;
  g->BG_Node_Metric = BG_Node_Metric;
  g->BG_Coordinates = BG_Coordinates;
  g->Source_Spacing = Source_Spacing;
  g->Source_Metric = Source_Metric;
  g->Source_Coordinates = Source_Coordinates;

  const INT_ mdf = ug_get_int_param_or("mdf", 1, param), mmet = ug_get_int_param_or("mmet", 0, param);
  const INT_ meval = ug_get_int_param_or("meval", 0, param),
             mbackgen = ug_get_int_param_or("mbackgen", 0, param);
  // The array is attached only when mmetds is positive; otherwise the record's field is left unset
  // and the argument is ignored.
  if (ug_get_int_param_or("mmetds", 0, param) > 0)
    g->Initial_Normal_Spacing = Initial_Normal_Spacing;

  const INT_ me = g->Max_Number_of_Bnd_Edges, mt = g->Max_Number_of_Trias, mn = g->Max_Number_of_Nodes;
  // The three edge flag arrays are optional: one that came in null stays null, since grow would
  // otherwise allocate it.
  if (g->Bnd_Edge_Grid_BC_Flag)
    grow(&error, &g->Bnd_Edge_Grid_BC_Flag, me);
  if (g->Bnd_Edge_ID_Flag)
    grow(&error, &g->Bnd_Edge_ID_Flag, me);
  if (g->Bnd_Edge_Error_Flag)
    grow(&error, &g->Bnd_Edge_Error_Flag, me);
  // These three are needed in each run, so they are grown without a test, and a null pointer here
  // leads to a fresh allocation. Quads, background and source arrays keep the size they came with.
  grow(&error, &g->Bnd_Edge_Connectivity, me, 2);
  grow(&error, &g->Tria_Connectivity, mt, 3);
  grow(&error, &g->Coordinates, mn, 2);
  make(&error, &g->Tria_Neighbors, mt, 3);
  make(&error, &g->Node_Spacing, mn);
  // The same test on mdf and mmet decides in molv2_malloc_work whether candidates get a boundary
  // distance. The two must stay in step, so that nodes and candidates carry the same data.
  if (mdf == 2 || mmet == 2)
    make(&error, &g->Node_Bnd_Distance, mn);
  if (mmet > 0) {
    make(&error, &g->Node_Log_Metric, mn, 3);
    make(&error, &g->Node_Metric, mn, 3);
  }
  if (meval != 0 || mbackgen == 2 || mbackgen == 4)
    make(&error, &g->Node_Eval_Hint, mn);
  report(Message_Flag, "Memory Allocation  ", mn, mt);
  if (error != 0)
    return ug_error(102103, "unable to allocate required memory");
  return 0;
}

// Raises the triangle, node and quad capacities in three phases: compute the new sizes, copy into
// new blocks, then swap them in. Boundary edge arrays are not touched. After a successful call,
// pointers taken earlier from the grid to a replaced array are stale.
int molv2_realloc_gg(INT_ Message_Flag, INT_ Requested_Trias, INT_ Requested_Nodes, INT_ Requested_Quads,
                     MOLV2_Grid_Struct *Grid)
{
  MOLV2_Grid_Struct *g = Grid;
  const INT_ mt = g->Max_Number_of_Trias, mn = g->Max_Number_of_Nodes, mq = g->Max_Number_of_Quads;
  INT_ dt = 0, dn = 0;
  // A request of 0 means "grow anyway", while a nonzero request that already fits needs nothing.
  if (!(Requested_Trias != 0 && mt >= Requested_Trias)) {
    // For a capacity of 30000 and a request of 30001, crealloc = 1.25 gives a step of 7500. For
    // 3000 the same factor gives only 750, and nmnrealloc = 1000 raises the step to 1000.
    dt = std::max(round_half_away(g->crealloc * mt) - mt, Requested_Trias - mt);
    dt = std::max(dt, g->nmnrealloc);
  }
  if (!(Requested_Nodes != 0 && mn >= Requested_Nodes)) {
    // The node step follows the triangle step in proportion; when the
    // triangles need no growth the nodes still grow geometrically, so that a
    // run short of nodes alone does not copy its node arrays every
    // nmnrealloc insertions.
    const INT_ follow = dt > 0 ? (mt > 0 ? round_half_away(static_cast<double>(dt) * mn / mt) : 0)
                               : round_half_away(g->crealloc * mn) - mn;
    // With 30000 triangles growing by 7500 and 15000 nodes, the proportional step is 7500 * 15000
    // / 30000 = 3750 nodes. A larger explicit request wins over it, and nmnrealloc is again the
    // least step.
    dn = std::max(Requested_Nodes - mn, follow);
    dn = std::max(dn, g->nmnrealloc);
  }
  // Quads grow to exactly the requested number, without spare room, and a smaller request never
  // shrinks the capacity.
  const INT_ nt = mt + dt, nn = mn + dn, nq = std::max(mq, Requested_Quads);

  // Grow into new blocks first so that a failure leaves everything as it was.
  INT_ error = 0;
  // One pending replacement: the address of the record's pointer, the new and old sizes in bytes,
  // and the new block. Nine slots are just enough for two triangle arrays, six node arrays and the
  // quads, so another plan call needs a larger array.
  struct Block {
    void **array;
    std::size_t bytes, old_bytes;
    void *grown;
  } blocks[9];
  int count = 0;
  // Queues an array for growth. Optional arrays that were never made are passed as not present, so
  // they stay null instead of springing into existence here.
  auto plan = [&](void *array_address, bool present, std::size_t width, std::size_t items,
                  std::size_t old_items) {
    if (present)
      blocks[count++] = Block{static_cast<void **>(array_address), width * items, width * old_items, nullptr};
  };
  const std::size_t t1 = static_cast<std::size_t>(nt) + 1, n1 = static_cast<std::size_t>(nn) + 1;
  const std::size_t ot = static_cast<std::size_t>(mt) + 1, on = static_cast<std::size_t>(mn) + 1;
  if (dt > 0) {
    plan(&g->Tria_Neighbors, true, 3 * sizeof(INT_), t1, ot);
    plan(&g->Tria_Connectivity, true, 3 * sizeof(INT_), t1, ot);
  }
  if (dn > 0) {
    plan(&g->Node_Spacing, g->Node_Spacing, sizeof(double), n1, on);
    plan(&g->Node_Bnd_Distance, g->Node_Bnd_Distance, sizeof(double), n1, on);
    plan(&g->Node_Log_Metric, g->Node_Log_Metric, 3 * sizeof(double), n1, on);
    plan(&g->Node_Metric, g->Node_Metric, 3 * sizeof(double), n1, on);
    plan(&g->Coordinates, true, 2 * sizeof(double), n1, on);
    plan(&g->Node_Eval_Hint, g->Node_Eval_Hint, sizeof(INT_), n1, on);
  }
  // When no quad array exists yet, the old item count is 0 and nothing is copied into the new
  // block.
  if (nq > mq)
    plan(&g->Quad_Connectivity, true, 4 * sizeof(INT_), static_cast<std::size_t>(nq) + 1,
         g->Quad_Connectivity ? static_cast<std::size_t>(mq) + 1 : 0);
  // Stops at the first failure. Entries not reached keep the null `grown` they were planned with,
  // so the cleanup below releases only blocks obtained in this call.
  for (int i = 0; i < count && error == 0; ++i) {
    blocks[i].grown = ug_malloc(&error, blocks[i].bytes);
    if (blocks[i].grown && *blocks[i].array)
      std::copy_n(static_cast<const char *>(*blocks[i].array), std::min(blocks[i].old_bytes, blocks[i].bytes),
                  static_cast<char *>(blocks[i].grown));
  }
  if (error != 0) {
    for (int i = 0; i < count; ++i)
      ug_free(blocks[i].grown);
    return ug_error(102108, "unable to allocate required memory");
  }
  // From here on nothing can fail, as every new block exists and is filled. Old blocks are
  // released only now, and the capacities are updated after the pointers.
  for (int i = 0; i < count; ++i) {
    ug_free(*blocks[i].array);
    *blocks[i].array = blocks[i].grown;
  }
  g->Max_Number_of_Trias = nt;
  g->Max_Number_of_Nodes = nn;
  g->Max_Number_of_Quads = nq;
  report(Message_Flag, "Memory Reallocation", nn, nt);
  return 0;
}

// Replaces the work record with one sized from the grid's current capacities, holding just the
// arrays the mode needs. On failure *Work is left null and nothing of the new record survives.
int molv2_malloc_work(INT_ Message_Flag, INT_ Mode, MOLV2_Grid_Struct *Grid, MOLV2_Work_Struct **Work,
                      UG_Param_Struct *param)
{
  // A previous record is released first, so *Work must be null or a valid record on entry, never
  // an uninitialised pointer.
  molv2_free_work(*Work);
  *Work = nullptr;
  INT_ error = 0;
  void *raw = ug_malloc(&error, sizeof(MOLV2_Work_Struct));
  if (error != 0)
    return ug_error(102104, "unable to allocate required memory");
  MOLV2_Work_Struct *w = new (raw) MOLV2_Work_Struct();
  const MOLV2_Grid_Struct *g = Grid;
  // Mode -1 on a grid that already has triangles turns into mode -2, which needs only edge scratch
  // arrays of the actual edge count.
  const INT_ mode = Mode == -1 && g->Number_of_Trias > 0 ? -2 : Mode;
  w->mode = mode;
  const INT_ mt = g->Max_Number_of_Trias, mn = g->Max_Number_of_Nodes, me = g->Max_Number_of_Bnd_Edges;
  w->Max_Number_of_Trias = mt;
  w->nmnrealloc = g->nmnrealloc;
  w->Max_Number_of_Nodes = mn;
  // A grid of 3000 triangles and 1500 nodes starts with room for 1000 candidates, 1500 spacings
  // and 3000 coordinate pairs. The latter two are larger because those arrays also serve per node
  // and per triangle.
  w->Max_Number_of_Cands = mt / 3;
  w->Max_Number_of_Cand_Spacing = std::max(mn, w->Max_Number_of_Cands);
  w->Max_Number_of_Cand_Coordinates = std::max(mt, mn);
  w->Max_Tria_Work_2 = mt;
  const int number = mode == -1 ? 102105 : mode == -2 ? 102106 : 102107;
  // The node-to-triangle list holds seven entries per node, numbered by an
  // INT_: a grid of more nodes than that allows is refused before any
  // array is made, with its size said.
  const std::size_t list = ug_entries(mn, 7);
  if (list > static_cast<std::size_t>(std::numeric_limits<INT_>::max())) {
    molv2_free_work(w);
    (void)ug_error(number, "unable to allocate required memory");
    ug_error_message(ug_sprintf("*** a grid of %i nodes needs a node-to-triangle list of %lld entries, more "
                                "than an int index can number ***",
                                mn, 7LL * mn));
    return number;
  }
  w->Max_Node_Tria_List = w->Max_Node_Tria_List_Initial = static_cast<INT_>(list);

  make(&error, &w->Node_Work, mn);
  make(&error, &w->Node_Tria_List, w->Max_Node_Tria_List);
  // The argument mn + 1 gives mn + 2 items, so that index mn + 1 exists and can close the range of
  // the last node.
  make(&error, &w->Node_Tria_Offset, mn + 1);
  if (mode == -1) {
    make(&error, &w->Bnd_Edge_Pair_Work, me, 2);
    make(&error, &w->Bnd_Edge_Work, me);
    make(&error, &w->Tria_Flag, mt);
    make(&error, &w->Tria_Work_1, mt);
    make(&error, &w->Tria_Mark, mt);
  } else if (mode == -2) {
    const INT_ nbe = g->Number_of_Bnd_Edges;
    make(&error, &w->Bnd_Edge_Work, nbe);
    make(&error, &w->Bnd_Edge_Work_2, nbe);
    make(&error, &w->Bnd_Edge_Work_3, nbe);
  } else {
    const INT_ mc = w->Max_Number_of_Cands;
    const INT_ mdf = ug_get_int_param_or("mdf", 1, param), mmet = ug_get_int_param_or("mmet", 0, param);
    const INT_ meval = ug_get_int_param_or("meval", 0, param);
    make(&error, &w->Tria_Flag, mt);
    make(&error, &w->Tria_Work_1, mt);
    make(&error, &w->Tria_Work_2, mt);
    make(&error, &w->Tria_Mark, mt);
    make(&error, &w->Tria_Cand_Offset, mt + 1);
    make(&error, &w->Cand_By_Tria, mc);
    make(&error, &w->Cand_Tria, mc);
    make(&error, &w->Cand_Group, mc);
    if (meval != 0)
      make(&error, &w->Cand_Eval_Hint, mc);
    if (mdf == 2 || mmet == 2)
      make(&error, &w->Cand_Bnd_Distance, mc);
    if (mmet > 0) {
      make(&error, &w->Cand_Log_Metric, mc, 3);
      make(&error, &w->Cand_Metric, mc, 3);
    }
    make(&error, &w->Cand_Spacing, w->Max_Number_of_Cand_Spacing);
    make(&error, &w->Cand_Coordinates, w->Max_Number_of_Cand_Coordinates, 2);
    make(&error, &w->Node_Smoothing_Weight, mn);
    make(&error, &w->Node_Double_Work, mn);
  }
  report(Message_Flag, "Memory Allocation  ", mn, mt);
  if (error != 0) {
    molv2_free_work(w);
    return ug_error(number, "unable to allocate required memory");
  }
  *Work = w;
  return 0;
}

// Raises the work capacities in separate groups, each committing its capacity only after its own
// arrays have grown. If a group fails, the later ones are skipped, and arrays already enlarged are
// merely longer than their recorded capacity.
int molv2_realloc_work(INT_ Message_Flag, INT_ Requested_Cands, INT_ Max_Number_of_Trias,
                       INT_ Max_Number_of_Nodes, MOLV2_Work_Struct *Work)
{
  MOLV2_Work_Struct *w = Work;
  const INT_ t = Max_Number_of_Trias, n = Max_Number_of_Nodes, rc = Requested_Cands;
  INT_ error = 0;
  // Every array indexed by candidate number grows with the candidate
  // capacity, which may run ahead of the request by nmnrealloc: the
  // spacing and coordinate arrays included, which also serve per node and
  // per triangle. The capacities are committed only when all have grown.
  if (rc > w->Max_Number_of_Cands) {
    // With room for 1000 candidates, nmnrealloc = 1000 and a request of 1001, the capacity becomes
    // 2000. Spacings held for 1500 must then grow too, while 3000 coordinate pairs still suffice.
    const INT_ mc = std::max(rc, w->Max_Number_of_Cands + w->nmnrealloc);
    grow(&error, &w->Cand_By_Tria, mc);
    if (w->Cand_Eval_Hint)
      grow(&error, &w->Cand_Eval_Hint, mc);
    grow(&error, &w->Cand_Tria, mc);
    grow(&error, &w->Cand_Group, mc);
    if (w->Cand_Bnd_Distance)
      grow(&error, &w->Cand_Bnd_Distance, mc);
    if (w->Cand_Log_Metric)
      grow(&error, &w->Cand_Log_Metric, mc, 3);
    if (w->Cand_Metric)
      grow(&error, &w->Cand_Metric, mc, 3);
    const bool spacing = mc > w->Max_Number_of_Cand_Spacing,
               coordinates = mc > w->Max_Number_of_Cand_Coordinates;
    if (spacing)
      grow(&error, &w->Cand_Spacing, mc);
    if (coordinates)
      grow(&error, &w->Cand_Coordinates, mc, 2);
    if (error == 0) {
      w->Max_Number_of_Cands = mc;
      if (spacing)
        w->Max_Number_of_Cand_Spacing = mc;
      if (coordinates)
        w->Max_Number_of_Cand_Coordinates = mc;
    }
  }
  // The second triangle scratch array also serves per candidate; it alone
  // follows the candidate capacity, so that growing the candidates never
  // moves the triangle flags and marks a placement method is working on.
  if (error == 0 && t > w->Max_Number_of_Trias) {
    grow(&error, &w->Tria_Work_1, t);
    grow(&error, &w->Tria_Cand_Offset, t + 1);
    grow(&error, &w->Tria_Flag, t);
    grow(&error, &w->Tria_Mark, t);
    if (error == 0)
      w->Max_Number_of_Trias = t;
  }
  // Uses the capacities just committed and not the arguments, so it covers candidates that ran
  // ahead of the request.
  const INT_ tt = std::max(w->Max_Number_of_Trias, w->Max_Number_of_Cands);
  if (error == 0 && tt > w->Max_Tria_Work_2) {
    grow(&error, &w->Tria_Work_2, tt);
    if (error == 0)
      w->Max_Tria_Work_2 = tt;
  }
  if (error == 0 && n > w->Max_Number_of_Nodes) {
    grow(&error, &w->Node_Work, n);
    grow(&error, &w->Node_Tria_Offset, n + 1);
    grow(&error, &w->Node_Smoothing_Weight, n);
    grow(&error, &w->Node_Double_Work, n);
    if (error == 0)
      w->Max_Number_of_Nodes = n;
  }
  if (error == 0 && n > w->Max_Node_Tria_List) {
    grow(&error, &w->Node_Tria_List, n);
    if (error == 0)
      w->Max_Node_Tria_List = n;
  }
  // Covers growth in nodes or triangles alone, which the candidate block above does not see. With
  // n = 2500, t = 4000 and rc = 1001, spacings need 2500 entries and coordinates 4000.
  const INT_ cs = std::max(n, rc), cc = std::max({n, t, rc});
  if (error == 0 && cs > w->Max_Number_of_Cand_Spacing) {
    grow(&error, &w->Cand_Spacing, cs);
    if (error == 0)
      w->Max_Number_of_Cand_Spacing = cs;
  }
  if (error == 0 && cc > w->Max_Number_of_Cand_Coordinates) {
    grow(&error, &w->Cand_Coordinates, cc, 2);
    if (error == 0)
      w->Max_Number_of_Cand_Coordinates = cc;
  }
  report(Message_Flag, "Memory Reallocation", n, t);
  if (error != 0)
    return ug_error(102109, "unable to allocate required memory");
  return 0;
}

// Releases the record and the arrays molv2_malloc_gg made itself. Connectivity, coordinates,
// boundary, quad, background and source arrays are left alone, so their current addresses must be
// copied out of the record before this call.
void molv2_free_gg(MOLV2_Grid_Struct *Grid)
{
  if (!Grid)
    return;
  ug_free(Grid->Tria_Neighbors);
  ug_free(Grid->Node_Spacing);
  ug_free(Grid->Node_Bnd_Distance);
  ug_free(Grid->Node_Eval_Hint);
  ug_free(Grid->Node_Log_Metric);
  ug_free(Grid->Node_Metric);
  ug_free(Grid);
}

// Accepts null, which molv2_malloc_work relies on for its first call. Every mode shares this one
// list, so an array added to the record must be added here as well.
void molv2_free_work(MOLV2_Work_Struct *Work)
{
  if (!Work)
    return;
  MOLV2_Work_Struct *w = Work;
  for (INT_ *p :
       {w->Bnd_Edge_Pair_Work, w->Bnd_Edge_Work, w->Bnd_Edge_Work_2, w->Bnd_Edge_Work_3, w->Node_Work,
        w->Node_Tria_List, w->Node_Tria_Offset, w->Tria_Flag, w->Tria_Work_1, w->Tria_Work_2, w->Tria_Mark,
        w->Tria_Cand_Offset, w->Cand_By_Tria, w->Cand_Tria, w->Cand_Group, w->Cand_Eval_Hint})
    ug_free(p);
  for (double *p : {w->Cand_Bnd_Distance, w->Cand_Log_Metric, w->Cand_Metric, w->Cand_Spacing,
                    w->Cand_Coordinates, w->Node_Smoothing_Weight, w->Node_Double_Work})
    ug_free(p);
  ug_free(w);
}
