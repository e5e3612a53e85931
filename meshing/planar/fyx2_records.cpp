// Records, progress messages and version fields of the interior quad core.
#include "fyx2_internal.h"
#include "ug2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#ifndef MOLV2_COMPILE_OS
// Allocates, resizes and frees the records of the interior core, prints its progress lines and
// fills its version fields. The boundary and search records own their work arrays but only borrow
// the mesh arrays handed to them. Mesh arrays get one entry more than their count, because nodes,
// edges and cells are numbered from 1. Several allocations share one error variable that is tested
// afterwards, and failure paths hand the partly filled record to the ordinary free function.
// Messages depend on the order of calls through one process-wide state.
#define MOLV2_COMPILE_OS "unknown"
#endif

namespace
{

// Message state, process-wide for the life of the process: the type of the
// last stage (999 while a run has just started), whether the heading block
// has been printed (cleared by a failure), and the items of the last item
// line.
struct MessageState {
  INT_ previous_type = 999;
  bool heading = false;
  INT_ previous_item1 = 0;
  INT_ previous_item2 = 0;
};
MessageState g_fyx2_msg;

void line(const std::string &text)
{
  ug_message(text.size() > 80 ? text.substr(0, 80) : text);
}

// The target needs 41 characters. strncpy writes no terminator when the source has 40 or more, so
// the last one is set by hand.
void copy_field(char *to, const char *from)
{
  std::strncpy(to, from, 40);
  to[40] = '\0';
}

// The count is widened to 64 bits before the extra entry is added, so the addition cannot overflow
// INT_.
template <class T> T *alloc(INT_ *error, INT_ n)
{
  return ug_alloc_array<T>(error, ug_entries(static_cast<std::int64_t>(n) + 1));
}

template <class T> void release(T *&p)
{
  ug_free(p);
  p = nullptr;
}

// A block factor of 1 is the neutral value: fyx2_add_root_ic_struct divides by the root's factor.
void make_empty(FYX2_IC_Struct &r)
{
  r = FYX2_IC_Struct{};
  r.isf = 1;
}

// The boundary sides of a triangulation (neighbour entry 0 or below) in
// horizontal strips for the ray test of fyx2_srch; false when the arrays
// cannot be had.
bool ray_strips(INT_ ntria, const INT_ *neighbors, const INT_ *tria, const double *xy, FYX2_Srch_Struct *s)
{
  std::vector<double> side;
  double y0 = 0.0, y1 = 0.0;
  for (INT_ t = 1; t <= ntria; ++t)
    for (int k = 0; k < 3; ++k) {
      if (neighbors[3 * t + k] > 0)
        continue;
      // Neighbour entry k belongs to the side opposite corner k, so its ends are the other two
      // corners: k = 2 gives corners 0 and 1.
      const INT_ a = tria[3 * t + (k + 1) % 3], b = tria[3 * t + (k + 2) % 3];
      side.insert(side.end(), {xy[2 * a], xy[2 * a + 1], xy[2 * b], xy[2 * b + 1]});
      const double lo = std::min(xy[2 * a + 1], xy[2 * b + 1]), hi = std::max(xy[2 * a + 1], xy[2 * b + 1]);
      // A size of 4 means the first side was just stored; it seeds the range in place of the 0.0
      // start values.
      y0 = side.size() == 4 ? lo : std::min(y0, lo);
      y1 = side.size() == 4 ? hi : std::max(y1, hi);
    }
  const INT_ nside = static_cast<INT_>(side.size() / 4);
  // About one side per strip: most sides are short against the domain, so
  // a strip holds a few sides.
  const INT_ strips = std::clamp<INT_>(nside, 1, INT_{1} << 20);
  // With no sides, or all of them at one height, the step falls back to 1.0 so that strip never
  // divides by zero.
  const double dy = y1 > y0 ? (y1 - y0) / static_cast<double>(strips) : 1.0;
  auto strip = [&](double y) {
    // The clamp keeps the top end in the last strip: for y from 0 to 10 in 5 strips, y = 10 gives
    // 5 and becomes 4.
    return std::clamp<INT_>(static_cast<INT_>(std::floor((y - y0) / dy)), 0, strips - 1);
  };
  // Counts are stored one place up, so that the running sum turns them into start positions: 2, 0
  // and 3 sides give 0, 2, 2, 5, and the third strip holds entries 2 to 4.
  std::vector<INT_> count(static_cast<std::size_t>(strips) + 1, 0);
  for (INT_ e = 0; e < nside; ++e) {
    const double *p = side.data() + 4 * e;
    for (INT_ b = strip(std::min(p[1], p[3])); b <= strip(std::max(p[1], p[3])); ++b)
      ++count[static_cast<std::size_t>(b) + 1];
  }
  for (INT_ b = 0; b < strips; ++b)
    count[static_cast<std::size_t>(b) + 1] += count[static_cast<std::size_t>(b)];
  INT_ error = 0;
  s->ray_start = alloc<INT_>(&error, strips);
  // A side is stored once in every strip it crosses, so the total can exceed nside. On failure the
  // caller frees whatever s already holds.
  s->ray_side = ug_alloc_array<double>(&error, ug_entries(static_cast<std::int64_t>(count.back()) + 1, 4));
  if (error != 0)
    return false;
  // The starts must be copied before the fill below, which advances count as its write position.
  std::copy(count.begin(), count.end(), s->ray_start);
  for (INT_ e = 0; e < nside; ++e) {
    const double *p = side.data() + 4 * e;
    for (INT_ b = strip(std::min(p[1], p[3])); b <= strip(std::max(p[1], p[3])); ++b)
      std::copy(p, p + 4, s->ray_side + 4 * count[static_cast<std::size_t>(b)]++);
  }
  s->ray_strips = strips, s->ray_y0 = y0, s->ray_dy = dy;
  return true;
}

} // namespace

extern "C" void fyx2_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number)
{
  copy_field(Compile_Date, ug_compile_date(UG_Date_Form::compiler, __DATE__, __TIME__).c_str());
  copy_field(Compile_OS, MOLV2_COMPILE_OS);
  copy_field(Version_Date, "12/14/26 @ 03:00PM");
  copy_field(Version_Number, "2.6.12");
}

void fyx2_message(INT_ type, INT_ item1, INT_ item2, INT_ item3)
{
  MessageState &s = g_fyx2_msg;
  // Both codes restart the stage tracking and print nothing of their own; only -999 also lets the
  // heading appear again.
  if (type == -999 || type == -998) {
    if (type == -999)
      s.heading = false;
    s.previous_type = 999;
    s.previous_item1 = s.previous_item2 = 0;
    ug_cpu_message("reset");
    return;
  }
  if (type == 999) {
    s.previous_type = 999;
    ug_cpu_message("reset");
  } else if (type == 990) {
    s.previous_type = 999;
  }
  if (!s.heading) {
    const bool mark = type != 0 && type != 990;
    if (type != 0)
      line(" ");
    if (mark)
      ug_cpu_message("");
    char date[41], os[41], vdate[41], number[41];
    fyx2_version(date, os, vdate, number);
    line(" ");
    line("FYX2     : ---------------------------------------");
    line("FYX2     : FYX2 LIBRARY");
    line("FYX2     : INTERIOR CORE MESH GENERATION");
    line(ug_sprintf("FYX2     : Version Number %s", number));
    line(ug_sprintf("FYX2     : Version Date   %s", vdate));
    line(ug_sprintf("FYX2     : Compile OS     %s", os));
    line(ug_sprintf("FYX2     : Compile Date   %s", date));
    line("FYX2     : ---------------------------------------");
    line(" ");
    if (mark)
      ug_cpu_message("");
    s.heading = true;
  }
  if (type == 990 || type == 999)
    return;
  // Right after a start, type 0 prints the totals instead of DONE. previous_type stays 999, so a
  // further call of type 0 prints totals again.
  if (type == 0 && s.previous_type == 999) {
    line(ug_sprintf("FYX2     : Nodes,Quads,Levels=%10i%10i%10i", static_cast<int>(item1),
                    static_cast<int>(item2), static_cast<int>(item3)));
    return;
  }
  if (type != s.previous_type) {
    if (type == 900) {
      line(" ");
      ug_cpu_message("FYX2     :");
    } else {
      ug_cpu_message("");
      line(" ");
      switch (type) {
      case 0:
        line("FYX2     : DONE");
        break;
      case 1:
        line("FYX2     : SET REFINEMENT LEVEL LENGTH SCALES");
        line("FYX2     : Length_Scale_i = Length_Scale_1 / SizeFactor");
        break;
      case 2:
        line("FYX2     : SET IC MESH ELEMENTS FOR BASE LEVEL");
        break;
      case 3:
        line("FYX2     : SET IC MESH ELEMENTS FOR REFINEMENT LEVELS");
        break;
      case 4:
        line("FYX2     : SET IC MESH DATA FOR REFINEMENT LEVELS");
        break;
      case 5:
        line("FYX2     : SET IC GROUPS FOR MOLV MESH GENERATION");
        break;
      default:
        break;
      }
      if (type != 0)
        line(" ");
    }
    // Cleared items mean that a call with items 0 and 0, such as fyx2_message(3, 0, 0, 0), prints
    // the stage title without an item line.
    s.previous_item1 = s.previous_item2 = 0;
  }
  // An item line equal to the last one in its first two items is dropped; item3 is not compared.
  if (type >= 1 && type <= 5 && (item1 != s.previous_item1 || item2 != s.previous_item2)) {
    const int a = static_cast<int>(item1), b = static_cast<int>(item2);
    if (type == 1)
      line(ug_sprintf("FYX2     : SizeFactor, Level =%10i%10i", a, b));
    else if (type == 2 || type == 3)
      line(ug_sprintf("FYX2     : CoreElements,Level=%10i%10i", a, b));
    else if (type == 4)
      line(ug_sprintf("FYX2     : Nodes,Quads,Level =%10i%10i%10i", a, b, static_cast<int>(item3)));
    else if (b > 0)
      line(ug_sprintf("FYX2     : Group, Object     =%10i%10i", a, b));
    else
      line(ug_sprintf("FYX2     : Group, FYX Obj ID =%10i%10i", a, -b));
    // Type 5 stores zeros, so repeated group lines still print. There the sign of item2 picks the
    // text: 7 is printed as an object, -7 as FYX object ID 7.
    s.previous_item1 = type == 5 ? 0 : item1;
    s.previous_item2 = type == 5 ? 0 : item2;
  }
  s.previous_type = type;
}

int fyx2_malloc_bmesh_struct(INT_ Number_of_Bnd_Edges, INT_ *Bnd_Edge_Grid_BC_Flag, INT_ *Bnd_Edge_ID_Flag,
                             INT_ **Bnd_Edge_Error_Flag, INT_ *Bnd_Edge_Connectivity, double *Coordinates,
                             double cdfn, FYX2_BMesh_Struct **bmesh)
{
  *bmesh = nullptr;
  INT_ nb = 0;
  ug2_nnodeb(Number_of_Bnd_Edges, &nb, Bnd_Edge_Connectivity);
  INT_ error = 0;
  auto *b = static_cast<FYX2_BMesh_Struct *>(ug_malloc(&error, sizeof(FYX2_BMesh_Struct)));
  if (!b)
    return ug_error(102400, "unable to allocate required memory");
  *b = FYX2_BMesh_Struct{};
  b->Number_of_Bnd_Edges = b->Number_of_Init_Bnd_Edges = Number_of_Bnd_Edges;
  b->Number_of_Bnd_Nodes = b->Number_of_Init_Bnd_Nodes = nb;
  // These arrays stay the caller's: the record keeps only their addresses, and
  // fyx2_free_bmesh_struct leaves them alone.
  b->Bnd_Edge_Grid_BC_Flag = Bnd_Edge_Grid_BC_Flag;
  b->Bnd_Edge_ID_Flag = Bnd_Edge_ID_Flag;
  b->Bnd_Edge_Connectivity = Bnd_Edge_Connectivity;
  b->Coordinates = Coordinates;
  b->cdfn = cdfn;
  b->Bnd_Edge_Object = alloc<INT_>(&error, Number_of_Bnd_Edges);
  b->bev = ug_alloc_array<double>(&error, ug_entries(static_cast<std::int64_t>(Number_of_Bnd_Edges) + 1, 2));
  b->bv = ug_alloc_array<double>(&error, ug_entries(static_cast<std::int64_t>(nb) + 1, 2));
  b->df = alloc<double>(&error, nb);
  if (error == 0) {
    // The caller's flag array is resized last, once the record's own arrays exist. The caller's
    // pointer is replaced only on success, and the array remains the caller's to free.
    INT_ *grown = ug_realloc_array<INT_>(&error, *Bnd_Edge_Error_Flag,
                                         ug_entries(static_cast<std::int64_t>(Number_of_Bnd_Edges) + 1));
    if (error == 0) {
      *Bnd_Edge_Error_Flag = grown;
      b->Bnd_Edge_Error_Flag = grown;
    }
  }
  if (error != 0) {
    fyx2_free_bmesh_struct(b);
    return ug_error(102400, "unable to allocate required memory");
  }
  std::fill(b->df, b->df + nb + 1, 0.0);
  std::fill(b->bev, b->bev + 2 * (Number_of_Bnd_Edges + 1), 0.0);
  std::fill(b->bv, b->bv + 2 * (nb + 1), 0.0);
  *bmesh = b;
  return 0;
}

int fyx2_malloc_srch_struct(INT_ Number_of_Trias, INT_ Number_of_Nodes, INT_ *Tria_Neighbors,
                            INT_ *Tria_Connectivity, double *Coordinates, double tol, FYX2_Srch_Struct **srch)
{
  *srch = nullptr;
  INT_ error = 0;
  auto *s = static_cast<FYX2_Srch_Struct *>(ug_malloc(&error, sizeof(FYX2_Srch_Struct)));
  if (s) {
    *s = FYX2_Srch_Struct{};
    s->imark = alloc<INT_>(&error, Number_of_Trias);
  }
  if (error != 0) {
    fyx2_free_srch_struct(s);
    return ug_error(102407, "unable to allocate required memory");
  }
  // The strips come after the record was cleared, so a failure inside leaves only null or owned
  // pointers to free.
  if (!ray_strips(Number_of_Trias, Tria_Neighbors, Tria_Connectivity, Coordinates, s)) {
    fyx2_free_srch_struct(s);
    return ug_error(102407, "unable to allocate required memory");
  }
  s->isrch = 1;
  s->Number_of_Trias = Number_of_Trias;
  s->Number_of_Nodes = Number_of_Nodes;
  s->tol_srch = s->tol_srch2 = tol;
  // The mesh arrays are borrowed and must outlive the record. The strips hold copied coordinates,
  // so moving nodes later does not update them.
  s->Tria_Neighbors = Tria_Neighbors;
  s->Tria_Connectivity = Tria_Connectivity;
  s->Coordinates = Coordinates;
  std::fill(s->imark, s->imark + Number_of_Trias + 1, 0);
  *srch = s;
  return 0;
}

int fyx2_malloc_ic_struct(INT_ n, FYX2_IC_Struct **ic)
{
  INT_ error = 0;
  *ic = alloc<FYX2_IC_Struct>(&error, n);
  if (error != 0)
    return ug_error(102401, "unable to allocate required memory");
  // Records run from 0 to n. Record 0 carries the level count that the walks and
  // fyx2_free_ic_struct read.
  for (INT_ k = 0; k <= n; ++k) {
    make_empty((*ic)[k]);
    (*ic)[k].nlevel = n;
  }
  return 0;
}

// Replaces only the parts whose counts are not zero and leaves the others as they are. Old
// contents are discarded, not carried over. After a failure the counts may already be set while an
// array is absent, so the level may only be released.
int fyx2_realloc_ic_struct(INT_ level, INT_ ni, INT_ nj, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes,
                           INT_ Number_of_Bnd_Nodes, INT_ Number_of_Quads, FYX2_IC_Struct *ic)
{
  FYX2_IC_Struct &r = ic[level];
  INT_ error = 0;
  if (ni != 0 && nj != 0) {
    release(r.iflag);
    release(r.inode);
    r.ni = ni, r.nj = nj;
    r.iflag = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(ni) * nj + 1));
    // Corners number one more than cells each way: a 4 by 3 grid gets 13 entries for iflag and 21
    // for inode.
    r.inode = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(ni + 1) * (nj + 1) + 1));
  }
  if (Number_of_Bnd_Edges != 0) {
    for (INT_ **p : {&r.Bnd_Edge_Grid_BC_Flag, &r.Bnd_Edge_Object, &r.Bnd_Edge_ID_Flag})
      release(*p), *p = alloc<INT_>(&error, Number_of_Bnd_Edges);
    release(r.Bnd_Edge_Connectivity);
    r.Bnd_Edge_Connectivity =
        ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(Number_of_Bnd_Edges) + 1, 2));
    r.Number_of_Bnd_Edges = Number_of_Bnd_Edges;
  }
  if (Number_of_Nodes != 0) {
    release(r.Coordinates);
    r.Coordinates =
        ug_alloc_array<double>(&error, ug_entries(static_cast<std::int64_t>(Number_of_Nodes) + 1, 2));
    r.Number_of_Nodes = Number_of_Nodes;
  }
  if (Number_of_Bnd_Nodes != 0)
    r.Number_of_Bnd_Nodes = Number_of_Bnd_Nodes;
  if (Number_of_Quads != 0) {
    release(r.Quad_Connectivity);
    r.Quad_Connectivity =
        ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(Number_of_Quads) + 1, 4));
    r.Number_of_Quads = Number_of_Quads;
  }
  if (error != 0)
    return ug_error(102403, "unable to allocate required memory");
  return 0;
}

// Drops only the cell and corner grids; the zero extents make loops over cells run empty. Finer
// levels may still borrow this iflag as iflag_root, so they must be finished with it first.
void fyx2_free_ic_flag_i(INT_ level, FYX2_IC_Struct *ic)
{
  release(ic[level].iflag);
  release(ic[level].inode);
  ic[level].ni = ic[level].nj = 0;
}

void fyx2_free_ic_struct_i(INT_ level, FYX2_IC_Struct *ic)
{
  FYX2_IC_Struct &r = ic[level];
  for (INT_ **p : {&r.iflag, &r.inode, &r.Bnd_Edge_Grid_BC_Flag, &r.Bnd_Edge_Object, &r.Bnd_Edge_ID_Flag,
                   &r.Bnd_Edge_Connectivity, &r.Quad_Connectivity})
    release(*p);
  release(r.Coordinates);
  // Clearing the record also forgets the borrowed iflag_root, which is not freed here because it
  // belongs to the root level.
  make_empty(r);
}

void fyx2_free_ic_struct(FYX2_IC_Struct *ic)
{
  if (!ic)
    return;
  // The count is read before the loop, since releasing record 0 clears it. fyx2_set_ref_flag
  // lowers the count only in records from 1 up, so unused levels are released here too.
  const INT_ n = std::max<INT_>(ic[0].nlevel, 0);
  for (INT_ k = 0; k <= n; ++k)
    fyx2_free_ic_struct_i(k, ic);
  ug_free(ic);
}

void fyx2_free_bmesh_struct(FYX2_BMesh_Struct *bmesh)
{
  if (!bmesh)
    return;
  ug_free(bmesh->Bnd_Edge_Object);
  ug_free(bmesh->bev);
  ug_free(bmesh->bv);
  ug_free(bmesh->df);
  ug_free(bmesh);
}

void fyx2_free_srch_struct(FYX2_Srch_Struct *srch)
{
  if (!srch)
    return;
  ug_free(srch->imark);
  ug_free(srch->ray_start);
  ug_free(srch->ray_side);
  ug_free(srch);
}
