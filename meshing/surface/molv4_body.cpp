// Bodies, proximity components, the automatic far-field body and the
// absolute spacings of a set-up.
//
// A body is a set of definitions connected through their neighbour lists
// (definitions that share an edge); interface surfaces (grid BC 2, -2, 4)
// separate bodies. Bodies that hold a solid wall (|BC| 1) become proximity
// components. The spacings are the relative parameters times a reference
// length taken from the bounding boxes of the wall surfaces.
#include "molv4_geom.h"
#include "molv4_geom_internal.h"

#include "dgeom.h"
#include "surfgen.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace molv4_geom;

namespace
{

// The sign matters only for code 2: -2 counts as an interface, -4 does not. With a nonzero mode
// the body search below neither starts at such a surface nor passes through it.
bool is_interface(INT_ ibc)
{
  return ibc == 2 || ibc == -2 || ibc == 4;
}

// Axis-aligned box; empty until a first merge.
struct Box {
  double max[3] = {0.0, 0.0, 0.0}, min[3] = {0.0, 0.0, 0.0};
  // Tells an empty box from one that really lies at the origin, since both hold zeros.
  bool set = false;
  void merge(const double *bmax, const double *bmin)
  {
    // The first merge copies the limits instead of comparing them with the initial zeros. A first
    // box from 5 to 7 must stay 5 to 7; a comparison would stretch it to 0 to 7.
    for (int k = 0; k < 3; ++k) {
      max[k] = set ? std::max(max[k], bmax[k]) : bmax[k];
      min[k] = set ? std::min(min[k], bmin[k]) : bmin[k];
    }
    set = true;
  }
  double largest() const { return std::max({max[0] - min[0], max[1] - min[1], max[2] - min[2]}); }
  // Smallest axis length among those longer than tol (fallback when none).
  double smallest(double tol, double fallback) const
  {
    double l = -1.0;
    for (int k = 0; k < 3; ++k) {
      const double d = max[k] - min[k];
      // Skips axes along which the box is flat. Lengths 10, 2 and 0 with tol 0.001 give 2; with
      // tol 20 no axis qualifies, l stays negative and the fallback is returned.
      if (d > tol && (l < 0.0 || d < l))
        l = d;
    }
    return l < 0.0 ? fallback : l;
  }
};

// The query gets the address of this function's own copy of index, so a caller's loop counter
// cannot be changed through it.
int def_box(INT_ index, double *bmax, double *bmin)
{
  INT_ idef = 0;
  dgeom_def_get_idef(index, &idef);
  return dgeom_def_get_max_min_x(idef, &index, bmax, bmin);
}

// The status is dropped, so the result is 0 when the query writes nothing. That is also the
// far-field code, and molv4_set_ff_bc then acts as if a far field were already present.
INT_ def_ibc(INT_ index)
{
  INT_ idef = 0, ibc = 0;
  dgeom_def_get_idef(index, &idef);
  (void)dgeom_def_get_ibc(idef, &index, &ibc);
  return ibc;
}

} // namespace

// Flood fill: each definition still without a number starts a new body, and the queue spreads its
// number to everything reachable. Bodies are numbered from 1 in the order of their lowest index,
// and the array is addressed by definition index. With a nonzero mode interface surfaces keep 0.
// On success the caller owns the array and releases it with ug_free; on failure the outputs stay 0
// and null.
int molv4_set_body_list(INT_ mode, INT_ *nbody, INT_ **body_list)
{
  *nbody = 0;
  *body_list = nullptr;
  const INT_ ndef = dgeom_get_ndef();
  INT_ err = 0;
  INT_ *body = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(std::max<INT_>(ndef, 1)));
  if (err)
    return no_memory(102025);
  // Zero means not yet visited. The search reads entries before it writes them, so the fill has to
  // come first.
  std::fill(body, body + std::max<INT_>(ndef, 1), 0);
  ug_unique_ptr<INT_> queue(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(std::max<INT_>(ndef, 1))));
  if (err) {
    // Only body is a raw pointer and needs freeing by hand on the error paths; the queue releases
    // itself.
    ug_free(body);
    return no_memory(102025);
  }
  std::size_t capacity = static_cast<std::size_t>(std::max<INT_>(ndef, 1));
  INT_ count = 0;
  // Definition indices run from 1 to ndef - 1; entry 0 of the array is never given a body.
  for (INT_ start = 1; start < ndef; ++start) {
    if (body[start] != 0 || (mode && is_interface(def_ibc(start))))
      continue;
    ++count;
    std::size_t head = 0, tail = 0;
    queue.get()[tail++] = start;
    while (head < tail) {
      const INT_ index = queue.get()[head++];
      // The number is set when an entry leaves the queue, not when it enters, so a definition can
      // be queued twice. If 1 touches 2 and 3, which also touch each other, the queue becomes 1,
      // 2, 3, 3. The second visit just stores the same number again.
      body[index] = count;
      INT_ idef = 0, n = 0, *list = nullptr, i = index;
      dgeom_def_get_idef(index, &idef);
      (void)dgeom_def_get_idef2idef(idef, &i, &n, &list);
      for (INT_ k = 0; k < n; ++k) {
        // Neighbour lists hold idef values while body and the queue work with indices, hence the
        // lookup. One failed lookup ends the whole search.
        INT_ j = -1;
        if (int status = dgeom_def_find(list[k], &j)) {
          ug_free(body);
          return status;
        }
        if (body[j] != 0 || (mode && is_interface(def_ibc(j))))
          continue;
        // Repeated entries can take the queue beyond ndef, so it grows by ndef at a time. Elements
        // are reached through queue.get() at each use because growing may move the block.
        if (tail == capacity) {
          if (!ug_realloc_owned(&err, queue, capacity + static_cast<std::size_t>(ndef))) {
            ug_free(body);
            return no_memory(102026);
          }
          capacity += static_cast<std::size_t>(ndef);
        }
        queue.get()[tail++] = j;
      }
    }
  }
  *nbody = count;
  *body_list = body;
  return 0;
}

// Components are numbered without gaps: of three bodies with walls in the first and third, these
// become components 1 and 2. Bodies without a wall and interface surfaces get no new component
// number here.
int molv4_set_cmp()
{
  INT_ nbody = 0, *body = nullptr;
  if (int status = molv4_set_body_list(1, &nbody, &body))
    return status;
  ug_unique_ptr<INT_> owner(body);
  // A single body returns before anything is stored, so component numbers and count stay as they
  // were. With no body at all the code goes on and stores a count of 0.
  if (nbody == 1)
    return 0;
  const INT_ ndef = dgeom_get_ndef();
  INT_ ncmp = 0;
  for (INT_ b = 1; b <= nbody; ++b) {
    bool wall = false;
    for (INT_ index = 1; index < ndef && !wall; ++index)
      wall = body[index] == b && std::abs(def_ibc(index)) == 1;
    if (!wall)
      continue;
    ++ncmp;
    for (INT_ index = 1; index < ndef; ++index)
      if (body[index] == b) {
        INT_ idef = 0, i = index;
        dgeom_def_get_idef(index, &idef);
        if (int status = dgeom_def_set_icmp(idef, &i, ncmp))
          return status;
      }
  }
  // The count is stored last; a failure in the loop above leaves the old count beside definitions
  // already renumbered.
  return dgeom_set_ncmp(ncmp);
}

// Finds the body whose box equals the box of all surfaces. Surfaces with body 0 also widen the
// overall box but cannot be the answer. If several bodies match, the lowest number wins; 0 means
// none.
INT_ molv4_enclosing_body(INT_ n, const Molv4BoxedSurface *surfaces, INT_ nbody)
{
  Box all;
  for (INT_ i = 0; i < n; ++i)
    all.merge(surfaces[i].max, surfaces[i].min);
  for (INT_ b = 1; b <= nbody; ++b) {
    Box box;
    for (INT_ i = 0; i < n; ++i)
      if (surfaces[i].body == b)
        box.merge(surfaces[i].max, surfaces[i].min);
    bool equal = box.set;
    // Exact comparison works because merging only selects input coordinates and never computes new
    // ones.
    for (int k = 0; k < 3 && equal; ++k)
      equal = box.max[k] == all.max[k] && box.min[k] == all.min[k];
    if (equal)
      return b;
  }
  return 0;
}

// Surfaces with code -1 define the reference box alone if there are any; code 1 counts only when
// there are none. With a -1 surface from 0 to 1 and a 1 surface from 0 to 5, the reference is 0 to
// 1. With n not positive the outputs are left untouched.
bool molv4_reference_box(INT_ n, const Molv4BoxedSurface *surfaces, double *ref_max, double *ref_min,
                         double *global_max, double *global_min)
{
  if (n <= 0)
    return false;
  Box global, ref;
  for (INT_ i = 0; i < n; ++i) {
    global.merge(surfaces[i].max, surfaces[i].min);
    if (surfaces[i].ibc == -1)
      ref.merge(surfaces[i].max, surfaces[i].min);
  }
  if (!ref.set)
    for (INT_ i = 0; i < n; ++i)
      if (surfaces[i].ibc == 1)
        ref.merge(surfaces[i].max, surfaces[i].min);
  // Without wall surfaces the reference box is the global box, so that the
  // far-field gap stays the global length.
  if (!ref.set)
    ref = global;
  std::copy(ref.max, ref.max + 3, ref_max);
  std::copy(ref.min, ref.min + 3, ref_min);
  std::copy(global.max, global.max + 3, global_max);
  std::copy(global.min, global.min + 3, global_min);
  return true;
}

int molv4_set_ff_bc(UG_Param_Struct *param)
{
  const INT_ ndef = dgeom_get_ndef();
  bool on = ug_get_int_param_or("auto_set_ff_bc", 0, param) != 0 &&
            ug_get_int_param_or("add_ff_geom", 0, param) == 0;
  // One surface that already has code 0 is enough to switch the automatic choice off.
  for (INT_ index = 1; index < ndef && on; ++index)
    on = def_ibc(index) != 0;
  INT_ nbody = 0, *body = nullptr;
  int status = 0;
  if (on) {
    status = molv4_set_body_list(1, &nbody, &body);
    // A single body would enclose itself, and the choice would turn all its surfaces into far
    // field.
    if (status || nbody == 1)
      on = false;
  }
  ug_unique_ptr<INT_> owner(body);
  if (!on) {
    // The request is also cleared when it does not apply, but stays set after a failed body
    // search.
    if (status == 0)
      ug_set_int_param("auto_set_ff_bc", 0, param);
    return status;
  }
  // Only body and box are filled, as molv4_enclosing_body reads nothing else. Definition index
  // sits at entry index - 1.
  std::vector<Molv4BoxedSurface> surfaces(static_cast<size_t>(std::max<INT_>(ndef - 1, 0)));
  for (INT_ index = 1; index < ndef; ++index) {
    Molv4BoxedSurface &d = surfaces[static_cast<size_t>(index - 1)];
    d.body = body[index];
    if ((status = def_box(index, d.max, d.min)))
      return status;
  }
  if (const INT_ b = molv4_enclosing_body(static_cast<INT_>(surfaces.size()), surfaces.data(), nbody); b > 0)
    for (INT_ index = 1; index < ndef; ++index)
      if (body[index] == b) {
        INT_ idef = 0, i = index;
        dgeom_def_get_idef(index, &idef);
        if ((status = dgeom_def_set_ibc(idef, &i, 0)))
          return status;
      }
  // The automatic choice is made once.
  ug_set_int_param("auto_set_ff_bc", 0, param);
  return 0;
}

double molv4_ff_spacing(const double *global_max, const double *global_min, const double *ref_max,
                        const double *ref_min, double ref_len, UG_Param_Struct *param)
{
  const double ctol = ug_get_double_param_or("ctol", 0.0, param);
  const double ff_cdfr = ug_get_double_param_or("ff_cdfr", 1.0, param);
  const double max_scale = ug_get_double_param_or("max_scale", 0.0, param);
  const double min_scale = ug_get_double_param_or("min_scale", 0.0, param);
  const double sf_global = ug_get_double_param_or("sf_global", 1.0, param);
  double round_off = 0.0;
  ug_round_off_error(&round_off);
  const double tol = std::pow(round_off, ctol);
  Box global;
  global.merge(global_max, global_min);
  const double L = global.largest();
  const double l = global.smallest(tol * L, L);
  const double min_spacing = min_scale * ref_len;
  const double max_spacing = max_scale * ref_len;
  // The narrowest gap between the reference box and the far field's sides,
  // of those wider than the largest spacing.
  double gap = L;
  // Gaps no wider than max_spacing are ignored, such as a side where both boxes coincide. If no
  // side qualifies, gap stays at L.
  for (int k = 0; k < 3; ++k) {
    const double upper = global_max[k] - ref_max[k], lower = ref_min[k] - global_min[k];
    if (upper > max_spacing)
      gap = std::min(gap, upper);
    if (lower > max_spacing)
      gap = std::min(gap, lower);
  }
  // Last term of a geometric series that starts at min_spacing, grows by ff_cdfr and sums to gap.
  // For 1, 2, 4 the ratio is 2 and the sum 7, giving (1 * 7 + 1) / 2 = 4. A ratio of 1 gives
  // min_spacing.
  const double f = ((ff_cdfr - 1.0) * gap + min_spacing) / ff_cdfr;
  // The smallest global length caps the grown spacing, then max_spacing acts as the floor and wins
  // if the two conflict.
  return sf_global * std::max(max_spacing, std::min(f, l));
}

int molv4_set_spacing(INT_ message_flag, UG_Param_Struct *param)
{
  if (message_flag) {
    blank_line();
    ug_message("MOLV4    : Surface Mesh Spacing Setup");
    blank_line();
  }
  const INT_ mer_all = ug_get_int_param_or("mer_all", 0, param);
  const double abs_min_scale = ug_get_double_param_or("abs_min_scale", 0.0, param);
  double bl_thickness = ug_get_double_param_or("BL_thickness", 0.0, param);
  const double ctol = ug_get_double_param_or("ctol", 0.0, param);
  const double erw_all = ug_get_double_param_or("erw_all", 0.0, param);
  const double max_scale = ug_get_double_param_or("max_scale", 0.0, param);
  const double min_scale = ug_get_double_param_or("min_scale", 0.0, param);
  double ref_len = ug_get_double_param_or("ref_len", 0.0, param);
  const double re_l = ug_get_double_param_or("Re_l", 0.0, param);
  const double sf_global = ug_get_double_param_or("sf_global", 1.0, param);
  const double sf_min = ug_get_double_param_or("sf_min", 0.0, param);
  double round_off = 0.0;
  ug_round_off_error(&round_off);
  const double tol = std::pow(round_off, ctol);

  const INT_ ndef = dgeom_get_ndef();
  Box global, ref;
  std::vector<Molv4BoxedSurface> surfaces;
  INT_ nff = 0, mer = 0;
  for (INT_ index = 1; index < ndef; ++index) {
    INT_ idef = 0, idefc = 0, itype = 0, status = 0, i = index;
    dgeom_def_get_info(index, &idef, &idefc, &itype, &status);
    // Definitions with a negative status stay out of the boxes and the far-field count, yet their
    // scale and erw are still updated below.
    if (status >= 0) {
      Molv4BoxedSurface d;
      if (int s = dgeom_def_get_max_min_x(idef, &i, d.max, d.min))
        return s;
      d.ibc = def_ibc(index);
      if (d.ibc == 0)
        ++nff;
      surfaces.push_back(d);
    }
    double sf = 1.0, erw = 0.0;
    (void)dgeom_def_get_sf(idef, &i, &sf);
    (void)dgeom_def_get_erw(idef, &i, &erw);
    sf = molv4_surface_scale(sf, sf_min, sf_global);
    // A nonzero mer_all replaces the surface's own value. The clamp turns 1.5 into 1 and -0.2 into
    // 0, and a single positive result sets mer.
    erw = std::clamp(mer_all ? erw_all : erw, 0.0, 1.0);
    if (erw > 0.0)
      mer = 1;
    (void)dgeom_def_set_sf(idef, &i, sf);
    (void)dgeom_def_set_erw(idef, &i, erw);
  }
  // The limits are written directly, without merge, so set is raised by hand. With no surfaces
  // both boxes stay zero, and so do all lengths taken from them.
  if (molv4_reference_box(static_cast<INT_>(surfaces.size()), surfaces.data(), ref.max, ref.min, global.max,
                          global.min))
    ref.set = global.set = true;

  const double L = global.largest();
  const double l = global.smallest(tol * L, L);
  const double Lr = ref.largest();
  // The tolerance is relative to the global length, so a wall thickness negligible against the
  // whole domain does not become the reference length.
  const double lr = ref.smallest(tol * L, Lr);
  // Zero means not given. The derived length is stored, so a later call with the same parameters
  // keeps it even if the geometry has changed.
  if (ref_len == 0.0) {
    ref_len = lr;
    ug_set_double_param("ref_len", ref_len, param);
  }
  ug_set_double_param("ref_len_", ref_len, param);
  ug_set_int_param("mer", mer, param);

  const double abs_min_spacing = abs_min_scale * ref_len;
  const double min_spacing = min_scale * ref_len;
  const double max_spacing = max_scale * ref_len;
  const double ff_spacing = nff > 0
                                ? molv4_ff_spacing(global.max, global.min, ref.max, ref.min, ref_len, param)
                                : sf_global * max_spacing;
  ug_set_double_param("ff_spacing", ff_spacing, param);
  if (re_l > 0.0) {
    // The one-seventh power estimate of a turbulent boundary layer; it replaces a given
    // BL_thickness. Re_l = 1e7 has the root 10, so the thickness is 0.016 * ref_len.
    bl_thickness = 0.16 * ref_len / std::pow(re_l, 1.0 / 7.0);
    ug_set_double_param("BL_thickness", bl_thickness, param);
  }
  if (message_flag) {
    ug_message(ug_sprintf("MOLV4    : Max Bounding Box Length     = %g", L));
    ug_message(ug_sprintf("MOLV4    : Min Bounding Box Length     = %g", l));
    ug_message(ug_sprintf("MOLV4    : Max Ref Bounding Box Length = %g", Lr));
    ug_message(ug_sprintf("MOLV4    : Min Ref Bounding Box Length = %g", lr));
    ug_message(ug_sprintf("MOLV4    : Reference Length            = %g", ref_len));
    ug_message(ug_sprintf("MOLV4    : BL Thickness                = %g", bl_thickness));
    if (nff > 0)
      ug_message(ug_sprintf("MOLV4    : FarField Spacing            = %g", ff_spacing));
    ug_message(ug_sprintf("MOLV4    : Abs Min Surf Spacing        = %g", abs_min_spacing));
    ug_message(ug_sprintf("MOLV4    : Min Surf Spacing            = %g", min_spacing));
    ug_message(ug_sprintf("MOLV4    : Max Surf Spacing            = %g", max_spacing));
    ug_message(ug_sprintf("MOLV4    : Global Scale Factor         = %g", sf_global));
  }
  return 0;
}

int molv4_set_edge_data()
{
  // Edges run up to and including the count, unlike definitions, which stop at ndef - 1.
  for (INT_ iedge = 1; iedge <= dgeom_get_nedge(); ++iedge) {
    int n = 0;
    double *u = nullptr, *xyz = nullptr;
    if (int status = surfgen_get_line_tess(iedge, &n, &u, &xyz))
      return status;
    // An edge without tessellation points is skipped, which leaves its stored data as it was.
    if (n > 0)
      if (int status = dgeom_set_edge_data(iedge, n, u, xyz))
        return status;
  }
  return 0;
}
