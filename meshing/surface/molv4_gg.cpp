// Surface grid record and generation work record: initial sizes, geometric
// growth and release.
#include "molv4_gg.h"
#include "dftr2.h"
#include "ug2_srch.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3, whatever the floating-point rounding
// mode.
INT_ round_half_away(double x)
{
  return static_cast<INT_>(std::lround(x));
}

// Negative counts become 0, since a plain conversion to an unsigned size would wrap to a huge
// request.
std::size_t sz(INT_ n)
{
  return static_cast<std::size_t>(n < 0 ? 0 : n);
}

// Grows *p to hold n entries of `stride` elements each plus the unused entry
// 0 (that is stride * (n + 1) elements); failures count in *err and leave
// the old block.
template <class T> void grow(INT_ *err, T *&p, INT_ n, INT_ stride = 1)
{
  // Entry k begins at p[stride * k]. For n = 100 and stride 3 the block has 303 elements and the
  // last entry is 300 to 302.
  p = ug_realloc_array<T>(err, p, sz(stride) * (sz(n) + 1));
}

// New size of an array of current size m for requirement r.
INT_ grown_size(INT_ m, INT_ r, double crealloc, INT_ nmnrealloc)
{
  // A requirement of 0 or less skips this exit and asks for growth regardless. With m = 1000,
  // crealloc = 1.5 and nmnrealloc = 100, both r = 1200 and r = 0 give 1500, while r = 900 keeps
  // 1000.
  if (r > 0 && m >= r)
    return m;
  const INT_ inc = std::max({round_half_away(crealloc * m) - m, r - m, nmnrealloc});
  return m + inc;
}

// Points the shared slots of a generation record at their owners.
void share_slots(MOLV4_Work_Struct *w)
{
  // These slots are second names for the same block, so data written through one overwrites the
  // other. The function must run again after an owner has grown, because reallocation can move the
  // block.
  w->W26 = w->W25;
  w->W9 = w->W18;
  w->W15 = w->W18;
  w->W12 = w->W19;
  w->W17 = w->W13;
  w->W29 = w->W37;
  w->W32 = w->W39;
  w->W34 = w->W39;
  w->W33 = w->W40;
  w->W38 = w->W40;
}

// Size of W18, shared with the candidate visit marks (one per candidate).
INT_ w18_size(const MOLV4_Work_Struct *w)
{
  // Depends on two sizes, so the old value must be taken before either of them is updated.
  return std::max(w->Face_Size, w->Small_Size);
}

} // namespace

// Creates the grid record and enlarges the caller's boundary and node arrays, keeping their
// contents. Record and caller then point to the same blocks. If an array can't be allocated, *Grid
// still holds the record.
int molv4_malloc_gg(INT_ Metric_Flag, INT_ Message_Flag, INT_ Quad_Flag, INT_ nmnrealloc,
                    INT_ Number_of_Bnd_Edges, INT_ Number_of_Bnd_Nodes, double crealloc, INT_ **Bnd_Edge_ID,
                    INT_ **Bnd_Edge_Connectivity, double **Node_UV, double **Node_XYZ,
                    MOLV4_Grid_Struct **Grid)
{
  MOLV4_Grid_Struct *g = nullptr;
  try {
    g = new MOLV4_Grid_Struct;
  } catch (const std::bad_alloc &) {
    *Grid = nullptr;
    return ug_error(102034, "unable to allocate required memory");
  }
  *Grid = g;
  const INT_ n = Number_of_Bnd_Nodes, e = Number_of_Bnd_Edges;
  g->nmnrealloc = nmnrealloc;
  g->crealloc = crealloc;
  // Boundary nodes are counted by the edges, as in closed loops with one node per edge. Free nodes
  // thus begin at e + 1, even where Number_of_Nodes, set from n, is larger.
  g->First_Free_Node = e + 1;
  g->Number_of_Bnd_Edges = e;
  g->Number_of_Nodes = n;
  g->Number_of_Bnd_Nodes = e;
  // For n = e = 200 this gives 600 triangles, 300 nodes and 400 boundary edges. For n = e = 10 the
  // floor of 100 applies to all three.
  g->Max_Number_of_Trias = std::max(3 * n, INT_{100});
  g->Max_Number_of_Quads = Quad_Flag ? g->Max_Number_of_Trias : 0;
  g->Max_Number_of_Nodes = std::max({INT_{100}, round_half_away(1.5 * n), g->Max_Number_of_Trias / 2});
  g->Max_Number_of_Bnd_Edges = std::max(g->Max_Number_of_Nodes, round_half_away(2.0 * e));

  // Failures add up in err through all the calls below and are tested once at the end.
  INT_ err = 0;
  grow(&err, *Bnd_Edge_ID, g->Max_Number_of_Bnd_Edges);
  grow(&err, *Bnd_Edge_Connectivity, g->Max_Number_of_Bnd_Edges, 2);
  grow(&err, *Node_UV, g->Max_Number_of_Nodes, 2);
  grow(&err, *Node_XYZ, g->Max_Number_of_Nodes, 3);
  g->Bnd_Edge_ID = *Bnd_Edge_ID;
  g->Bnd_Edge_Connectivity = *Bnd_Edge_Connectivity;
  g->Node_UV = *Node_UV;
  g->Node_XYZ = *Node_XYZ;
  grow(&err, g->Tria_Connectivity, g->Max_Number_of_Trias, 3);
  grow(&err, g->Tria_Neighbors, g->Max_Number_of_Trias, 3);
  if (Quad_Flag)
    grow(&err, g->Quad_Connectivity, g->Max_Number_of_Quads, 4);
  grow(&err, g->Node_Spacing, g->Max_Number_of_Nodes);
  // Allocated on request; molv4_realloc_gg later looks at the pointers to decide whether to grow
  // them.
  if (Metric_Flag) {
    grow(&err, g->Node_Metric1, g->Max_Number_of_Nodes, 6);
    grow(&err, g->Node_Metric2, g->Max_Number_of_Nodes, 6);
  }
  if (err)
    return ug_error(102035, "unable to allocate required memory");
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Memory Allocation  : Nodes, Faces      =%10i%10i", g->Max_Number_of_Nodes,
                          g->Max_Number_of_Trias));
  return 0;
}

// Grows triangles, nodes and quads in turn, and raises a maximum just when all arrays of its group
// have succeeded, so it doesn't exceed what they hold. Node_UV and Node_XYZ may move, and the new
// addresses are stored in the record alone; pointers kept elsewhere must be refreshed from it.
int molv4_realloc_gg(INT_ Message_Flag, INT_ Required_Trias, INT_ Required_Nodes, INT_ Required_Quads,
                     MOLV4_Grid_Struct *g)
{
  INT_ err = 0;
  // A requirement of 0 means grow anyway here and for the nodes, so a caller wanting to enlarge
  // one of them must pass a positive count for the other.
  const INT_ mbface = grown_size(g->Max_Number_of_Trias, Required_Trias, g->crealloc, g->nmnrealloc);
  if (mbface > g->Max_Number_of_Trias) {
    grow(&err, g->Tria_Connectivity, mbface, 3);
    grow(&err, g->Tria_Neighbors, mbface, 3);
    if (!err)
      g->Max_Number_of_Trias = mbface;
  }
  const INT_ mnode = grown_size(g->Max_Number_of_Nodes, Required_Nodes, g->crealloc, g->nmnrealloc);
  if (!err && mnode > g->Max_Number_of_Nodes) {
    grow(&err, g->Node_Spacing, mnode);
    if (g->Node_Metric1)
      grow(&err, g->Node_Metric1, mnode, 6);
    if (g->Node_Metric2)
      grow(&err, g->Node_Metric2, mnode, 6);
    grow(&err, g->Node_UV, mnode, 2);
    grow(&err, g->Node_XYZ, mnode, 3);
    if (!err)
      g->Max_Number_of_Nodes = mnode;
  }
  // Quads grow to exactly the requirement, and 0 leaves them as they are.
  const INT_ mquad = std::max(g->Max_Number_of_Quads, Required_Quads);
  if (!err && mquad > g->Max_Number_of_Quads) {
    grow(&err, g->Quad_Connectivity, mquad, 4);
    if (!err)
      g->Max_Number_of_Quads = mquad;
  }
  if (err)
    return ug_error(102036, "unable to allocate required memory");
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Memory Reallocation: Nodes, Faces      =%10i%10i", g->Max_Number_of_Nodes,
                          g->Max_Number_of_Trias));
  return 0;
}

// Frees the record and the four arrays private to it. Coordinates, boundary edges and the triangle
// and quad connectivity are left alone, so their pointers must be taken from the record before
// this call.
void molv4_free_gg(MOLV4_Grid_Struct *g)
{
  if (!g)
    return;
  ug_free(g->Tria_Neighbors);
  ug_free(g->Node_Spacing);
  ug_free(g->Node_Metric1);
  ug_free(g->Node_Metric2);
  delete g;
}

// Releases the record already in *Work, so that pointer must be null or valid on entry. Sizes come
// from the grid maxima, hence molv4_malloc_gg has to run first.
int molv4_malloc_work(INT_ BG_Flag, INT_ mpp, INT_ Metric_Flag, INT_ /*Message_Flag*/, INT_ Quad_Flag,
                      INT_ Mode, INT_ List_Size, const MOLV4_Grid_Struct *Grid, MOLV4_Work_Struct **Work)
{
  molv4_free_work(*Work);
  *Work = nullptr;
  MOLV4_Work_Struct *w = nullptr;
  try {
    w = new MOLV4_Work_Struct;
  } catch (const std::bad_alloc &) {
    return ug_error(102038, "unable to allocate required memory");
  }
  *Work = w;
  const INT_ mbface = Grid->Max_Number_of_Trias, mnode = Grid->Max_Number_of_Nodes;
  const INT_ mbedge = Grid->Max_Number_of_Bnd_Edges;
  w->Mode = Mode;
  w->Face_Size = mbface;
  w->nmnrealloc = Grid->nmnrealloc;
  // With 600 triangles and 300 nodes, Small_Size is 200, Mixed_Size 300 and Wide_Size 600, and
  // List_Size is at least 600.
  w->Mixed_Size = std::max(mnode, mbface / 3);
  w->Node_Size = mnode;
  w->Wide_Size = std::max(mnode, mbface);
  w->List_Size = std::max(List_Size, mbface);
  w->Small_Size = mbface / 3;

  INT_ err = 0;
  // This mode needs a smaller set with its own sharing. W17 is a separate block here, not a second
  // name for W13, and molv4_free_work checks Mode for that reason.
  if (Mode == -1) {
    grow(&err, w->W6, mbedge, 2);
    grow(&err, w->W8, mbedge);
    grow(&err, w->W14, w->Face_Size);
    grow(&err, w->W17, w->Face_Size);
    grow(&err, w->W19, w->List_Size);
    grow(&err, w->W23, w->Node_Size);
    grow(&err, w->W25, w->Node_Size + 1);
    w->W12 = w->W19;
    w->W16 = w->W14;
    w->W24 = w->W25;
    if (err)
      return ug_error(102039, "unable to allocate required memory");
    return 0;
  }
  grow(&err, w->W1, w->Small_Size);
  grow(&err, w->W2, w->Small_Size);
  if (BG_Flag)
    grow(&err, w->W3, w->Small_Size);
  grow(&err, w->W4, w->Small_Size);
  if (mpp == 3)
    grow(&err, w->W5, w->Small_Size);
  grow(&err, w->W7, mbedge);
  grow(&err, w->W8, mbedge);
  if (Quad_Flag)
    grow(&err, w->W10, w->Face_Size);
  // W13 and W25 hold one entry more than their nominal size; molv4_realloc_work keeps the same
  // extra entry.
  grow(&err, w->W13, w->Face_Size + 1);
  grow(&err, w->W14, w->Face_Size);
  grow(&err, w->W18, w18_size(w));
  grow(&err, w->W19, w->List_Size);
  grow(&err, w->W20, w->Node_Size);
  grow(&err, w->W21, w->Node_Size);
  if (BG_Flag)
    grow(&err, w->W22, w->Node_Size);
  grow(&err, w->W23, w->Node_Size);
  grow(&err, w->W25, w->Node_Size + 1);
  if (Metric_Flag) {
    grow(&err, w->W30, w->Small_Size, 6);
    grow(&err, w->W31, w->Small_Size, 6);
  }
  grow(&err, w->W35, w->Node_Size, 2);
  grow(&err, w->W36, w->Node_Size);
  grow(&err, w->W37, w->Mixed_Size);
  grow(&err, w->W39, w->Wide_Size, 2);
  grow(&err, w->W40, w->Wide_Size, 3);
  // Done before the error test so that the shared slots match their owners on either return.
  share_slots(w);
  if (err)
    return ug_error(102040, "unable to allocate required memory");
  return 0;
}

// Serves the full set of arrays, not the Mode -1 set, since share_slots resets W17 and W12 at the
// end. Small, face and node groups grow first, then the arrays sized by a combination of them. As
// in molv4_realloc_gg, a size is raised after its arrays have succeeded.
int molv4_realloc_work(INT_ Message_Flag, INT_ Required_Small, INT_ Required_Faces, INT_ Required_Nodes,
                       MOLV4_Work_Struct *w)
{
  INT_ err = 0;
  // Becomes the size really given to the small arrays, so that the mixed and wide arrays below
  // keep up with it.
  INT_ R = Required_Small;
  bool w18 = false;
  // Taken before any size changes, to tell which marks of W18 are new. If Face_Size is 600 and
  // Small_Size goes from 200 to 300, the result stays 600 and nothing needs clearing.
  const INT_ w18_old = w18_size(w);
  if (w->Small_Size < Required_Small) {
    // Grows by at least nmnrealloc: from 200 with a step of 100, a need of 210 gives 300 and a
    // need of 500 gives 500.
    const INT_ small = std::max(w->Small_Size + w->nmnrealloc, Required_Small);
    grow(&err, w->W1, small);
    grow(&err, w->W2, small);
    grow(&err, w->W4, small);
    if (w->W3)
      grow(&err, w->W3, small);
    if (w->W5)
      grow(&err, w->W5, small);
    if (w->W30)
      grow(&err, w->W30, small, 6);
    if (w->W31)
      grow(&err, w->W31, small, 6);
    if (!err)
      w->Small_Size = small;
    R = small;
    w18 = true;
  }
  if (!err && w->Face_Size < Required_Faces) {
    const INT_ face = Required_Faces;
    grow(&err, w->W13, face + 1);
    grow(&err, w->W14, face);
    if (w->W10)
      grow(&err, w->W10, face);
    if (!err)
      w->Face_Size = face;
    w18 = true;
    // List_Size can start above Face_Size, so W19 may already be long enough when the face arrays
    // are not.
    if (!err && w->List_Size < Required_Faces) {
      grow(&err, w->W19, Required_Faces);
      if (!err) {
        // New marks start clear, below any stamp in use.
        std::fill(w->W19 + w->List_Size + 1, w->W19 + Required_Faces + 1, 0);
        w->List_Size = Required_Faces;
      }
    }
  }
  if (!err && w18) {
    const INT_ old_size = w18_old;
    grow(&err, w->W18, w18_size(w));
    // New marks start clear, below any stamp in use.
    if (!err && w18_size(w) > old_size)
      std::fill(w->W18 + old_size + 1, w->W18 + w18_size(w) + 1, 0);
  }
  if (!err && w->Node_Size < Required_Nodes) {
    const INT_ node = Required_Nodes;
    grow(&err, w->W20, node);
    grow(&err, w->W21, node);
    grow(&err, w->W23, node);
    grow(&err, w->W25, node + 1);
    grow(&err, w->W35, node, 2);
    grow(&err, w->W36, node);
    if (w->W22)
      grow(&err, w->W22, node);
    if (!err)
      w->Node_Size = node;
  }
  if (!err) {
    const INT_ mixed = std::max({w->Mixed_Size, Required_Nodes, R});
    if (mixed > w->Mixed_Size) {
      grow(&err, w->W37, mixed);
      if (!err)
        w->Mixed_Size = mixed;
    }
  }
  if (!err) {
    const INT_ wide = std::max({Required_Faces, Required_Nodes, R});
    if (wide > w->Wide_Size) {
      grow(&err, w->W39, wide, 2);
      grow(&err, w->W40, wide, 3);
      if (!err)
        w->Wide_Size = wide;
    }
  }
  // Needed after a failure too, because some owners may have moved before it and the old shared
  // pointers would then be dangling.
  share_slots(w);
  if (err)
    return ug_error(102041, "unable to allocate required memory");
  if (Message_Flag == 2)
    ug_message(
        ug_sprintf("Memory Reallocation: Nodes, Faces      =%10i%10i", Required_Nodes, Required_Faces));
  return 0;
}

// Lists the owning slots; adding a shared one such as W9 or W12 would free its block twice.
void molv4_free_work(MOLV4_Work_Struct *w)
{
  if (!w)
    return;
  for (INT_ *p : {w->W1,  w->W2,  w->W3,  w->W4,  w->W5,  w->W6,  w->W7,  w->W8,  w->W10, w->W11, w->W13,
                  w->W14, w->W18, w->W19, w->W20, w->W21, w->W22, w->W23, w->W25, w->W27, w->W28})
    ug_free(p);
  if (w->Mode == -1)
    ug_free(w->W17); // generation mode: W17 shares W13
  for (double *p : {w->W30, w->W31, w->W35, w->W36, w->W37, w->W39, w->W40})
    ug_free(p);
  delete w;
}

// Wraps the caller's background arrays without copying them, so they must outlive the record. Work
// must come from molv4_malloc_work with BG_Flag set, which is what allocates W22. A failure after
// the record is made leaves it in *BG for the caller to release.
int molv4_malloc_bg(INT_ BG_Flag, INT_ *Metric_Flag, INT_ Number_of_BG_Trias, INT_ Number_of_BG_Nodes,
                    INT_ nnpbeval, INT_ *BG_Tria_Connectivity, double bdfmeval, double Search_Tolerance,
                    double Overall_Tolerance, double *BG_Spacing, DFTR2_Met *BG_Metric, double *BG_UV,
                    double *BG_XYZ, MOLV4_BG_Struct **BG, const MOLV4_Grid_Struct *Grid,
                    MOLV4_Work_Struct *Work)
{
  *BG = nullptr;
  // Comes before the allocation, so an error here leaves *BG null.
  if (int status = ug2_sign(Number_of_BG_Trias, BG_Tria_Connectivity, BG_UV))
    return status;
  MOLV4_BG_Struct *b = nullptr;
  try {
    b = new MOLV4_BG_Struct;
  } catch (const std::bad_alloc &) {
    return ug_error(102032, "unable to allocate required memory");
  }
  *BG = b;
  b->Number_of_Trias = Number_of_BG_Trias;
  b->Number_of_Nodes = Number_of_BG_Nodes;
  b->Tria_Connectivity = BG_Tria_Connectivity;
  b->Node_Spacing = BG_Spacing;
  b->Node_Metric = BG_Metric;
  b->Node_UV = BG_UV;
  b->Node_XYZ = BG_XYZ;
  INT_ *neighbors = nullptr; // made and kept by the evaluator
  if (int status =
          dftr2_eval_inl(0, BG_Flag, Metric_Flag, Number_of_BG_Trias, Number_of_BG_Nodes, nnpbeval, 0,
                         &neighbors, BG_Tria_Connectivity, BG_Spacing, BG_Metric, BG_UV, nullptr, nullptr,
                         nullptr, bdfmeval, 0.0, 0.0, 0.0, Search_Tolerance, Overall_Tolerance))
    return status;
  // Each search starts from the triangle found for the previous node. A failed search resets the
  // start to triangle 1, and that value is also what W22 stores for the node.
  INT_ hint = 1;
  for (INT_ i = 1; i <= Grid->Number_of_Nodes; ++i) {
    double spacing = 0.0;
    const int found =
        dftr2_bg_eval(&hint, &spacing, nullptr, nullptr, Grid->Node_UV[2 * i], Grid->Node_UV[2 * i + 1]);
    if (found != 0 || hint < 1)
      hint = 1;
    Work->W22[i] = hint;
  }
  return 0;
}

// Releases the evaluator's data and the record, not the wrapped arrays. The evaluator is freed
// without naming a grid, so its data is not tied to one record. Null does nothing.
void molv4_free_bg(MOLV4_BG_Struct *BG)
{
  if (BG)
    dftr2_eval_free();
  delete BG;
}
