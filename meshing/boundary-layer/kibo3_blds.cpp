// First-layer heights ds and layer thicknesses del of the surface nodes:
// from the input grid, per-surface lists, global values or the flat-plate
// relations along each streamwise group.
#include "bl1.h"
#include "kibo3_internal.h"
#include "ru3_bsurf.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// A registry list, or n 0 when absent.
INT_ blds_int_list(const char *name, INT_ **values, UG_Param_Struct *param)
{
  INT_ n = 0;
  *values = nullptr;
  if (ug_get_int_param_vector(name, &n, values, param) != 1 || !*values)
    return 0;
  return n;
}
INT_ blds_real_list(const char *name, double **values, UG_Param_Struct *param)
{
  INT_ n = 0;
  *values = nullptr;
  if (ug_get_double_param_vector(name, &n, values, param) != 1 || !*values)
    return 0;
  return n;
}

double blds_dot(const double *a, const double *b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

// Writes the BL_DS and BL_DEL entries to the nodes of the faces whose surface ID stands at the
// same position in BC_IDs. Entries that are not positive leave the node as it is, and a node
// shared by two listed surfaces takes the value listed later.
void kibo3_reset_blds(INT_ nbface, const INT_ *idibf, const INT_ *inibf, double *del, double *ds,
                      UG_Param_Struct *param)
{
  INT_ *ids = nullptr;
  double *bl_ds = nullptr, *bl_del = nullptr;
  const INT_ n = blds_int_list("BC_IDs", &ids, param);
  if (n <= 0)
    return;
  // The values are indexed by position in BC_IDs, so a list of another length is dropped as a
  // whole.
  if (blds_real_list("BL_DS", &bl_ds, param) != n)
    bl_ds = nullptr;
  if (blds_real_list("BL_DEL", &bl_del, param) != n)
    bl_del = nullptr;
  if (!bl_ds && !bl_del)
    return;
  bool set = false;
  for (INT_ i = 0; i < n; ++i) {
    for (INT_ f = 1; f <= nbface; ++f) {
      if (idibf[f] != ids[i])
        continue;
      for (INT_ k = 0; k < 3; ++k) {
        const INT_ node = inibf[3 * f + k];
        if (bl_ds && bl_ds[i] > 0.0) {
          ds[node] = bl_ds[i];
          set = true;
        }
        if (bl_del && bl_del[i] > 0.0) {
          del[node] = bl_del[i];
          set = true;
        }
      }
    }
  }
  // The parameter is touched only when a value was really written; IDs that match no face leave it
  // alone.
  if (set)
    (void)ug_set_int_param("mblidsmth", 1, param);
}

// Keeps a positive refx. Otherwise takes the largest extent found over the objects that have
// BL-generating faces, measured along v, or along the coordinate axes when v is zero. Without such
// faces refx ends as 0.
void kibo3_set_refx(const double v[3], INT_ nbface, INT_ nobj, const INT_ *ibcibf, const INT_ *iboibf,
                    const INT_ *inibf, double *refx, const double *x)
{
  if (*refx > 0.0)
    return;
  *refx = 0.0;
  const double len = std::sqrt(blds_dot(v, v));
  for (INT_ o = 1; o <= nobj; ++o) {
    double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::max()};
    double hi[3] = {-lo[0], -lo[1], -lo[2]};
    bool any = false;
    for (INT_ f = 1; f <= nbface; ++f) {
      if (iboibf[f] != o || !ru3_gbc_is_bl_gen(ibcibf[f]))
        continue;
      any = true;
      for (INT_ k = 0; k < 3; ++k) {
        const double *p = x + 3 * inibf[3 * f + k];
        if (len > 0.0) {
          // Dividing by the length of v makes s a distance whatever the size of v: with v = (2, 0,
          // 0) a point at x = 3 gives 6 / 2 = 3.
          const double s = blds_dot(v, p) / len;
          lo[0] = std::min(lo[0], s);
          hi[0] = std::max(hi[0], s);
        } else {
          for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], p[c]);
            hi[c] = std::max(hi[c], p[c]);
          }
        }
      }
    }
    if (!any)
      continue;
    *refx = std::max(*refx, hi[0] - lo[0]);
    // Entries 1 and 2 are filled only when v is zero; otherwise they still hold their inverted
    // start values.
    if (len == 0.0)
      *refx = std::max({*refx, hi[1] - lo[1], hi[2] - lo[2]});
  }
}

// Groups are numbered without gaps in object order: if objects 1 and 3 have BL-generating faces
// and object 2 has none, they become groups 1 and 2. Other faces keep 0.
void kibo3_set_iblgibf(INT_ nbface, INT_ nobj, const INT_ *ibcibf, INT_ *iblgibf, const INT_ *iboibf)
{
  std::fill(iblgibf, iblgibf + nbface + 1, 0);
  INT_ group = 0;
  for (INT_ o = 1; o <= nobj; ++o) {
    bool any = false;
    for (INT_ f = 1; f <= nbface; ++f) {
      if (iboibf[f] == o && ru3_gbc_is_bl_gen(ibcibf[f])) {
        if (!any) {
          any = true;
          ++group;
        }
        iblgibf[f] = group;
      }
    }
  }
}

// BLG_IDs is a flat list of blocks, each a count followed by that many surface IDs: 2, 5, 7, 1, 9
// puts surfaces 5 and 7 in group 1 and surface 9 in group 2. A well-formed list replaces all
// earlier groups, and surfaces it does not name get 0.
void kibo3_reset_iblgibf(INT_ nbface, const INT_ *idibf, INT_ *iblgibf, UG_Param_Struct *param)
{
  INT_ *g = nullptr;
  const INT_ n = blds_int_list("BLG_IDs", &g, param);
  if (n <= 0)
    return;
  INT_ at = 0;
  // Walks the blocks once before anything is changed. A negative count, or a last block that does
  // not end exactly at n, leaves the existing groups in place.
  while (at < n) {
    if (g[at] < 0)
      return;
    at += g[at] + 1;
  }
  if (at != n)
    return;
  std::fill(iblgibf, iblgibf + nbface + 1, 0);
  INT_ group = 0;
  for (at = 0; at < n; at += g[at] + 1) {
    ++group;
    for (INT_ k = 1; k <= g[at]; ++k)
      for (INT_ f = 1; f <= nbface; ++f)
        if (idibf[f] == g[at + k])
          iblgibf[f] = group;
  }
}

// Estimates the values whose default is still 0. With v zero it only sets the global defaults from
// refx; with a direction it writes del and ds node by node and leaves the defaults at 0.
void kibo3_bldsi(double blre, double blyp, double cbldel, double cblxlim, double refx, const double v[3],
                 INT_ mblreseti, INT_ mbltype, INT_ nbface, INT_ nnode, INT_ *iwork, const INT_ *iblgibf,
                 const INT_ *inibf, double *deldef, double *dsdef, const double *bv, double *del, double *ds,
                 const double *x)
{
  if (mbltype != 1 && mbltype != 2)
    return;
  bool del_zero = true, ds_zero = true;
  for (INT_ i = 1; i <= nnode; ++i) {
    del_zero = del_zero && del[i] == 0.0;
    ds_zero = ds_zero && ds[i] == 0.0;
  }
  if (*deldef != 0.0 && *dsdef != 0.0)
    return;
  const double len = std::sqrt(blds_dot(v, v));
  if (len == 0.0) {
    if (*deldef == 0.0)
      *deldef = bl1_del(mbltype, blre, refx, 0.0);
    if (*dsdef == 0.0)
      *dsdef = bl1_y_yp(mbltype, blre, refx, blyp);
    return;
  }
  // Node values already present are replaced only when mblreseti is 1; a stands for the thickness,
  // b for the first height.
  const bool a = *deldef == 0.0 && (del_zero || mblreseti == 1);
  const bool b = *dsdef == 0.0 && (ds_zero || mblreseti == 1);
  if (mblreseti != 1 && !a && !b)
    return;
  const double u[3] = {v[0] / len, v[1] / len, v[2] / len};
  std::fill(iwork, iwork + nnode + 1, 0);
  if (a)
    std::fill(del, del + nnode + 1, 0.0);
  if (b)
    std::fill(ds, ds + nnode + 1, 0.0);
  INT_ groups = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    groups = std::max(groups, iblgibf[f]);
  for (INT_ g = 1; g <= groups; ++g) {
    // The faces are passed first because the group's full extent along the flow must be known
    // before any node can be placed in it. The same pass marks the group's nodes in iwork, so each
    // is computed once however many faces share it.
    double s0 = std::numeric_limits<double>::max(), s1 = -s0;
    for (INT_ f = 1; f <= nbface; ++f) {
      if (iblgibf[f] != g)
        continue;
      for (INT_ k = 0; k < 3; ++k) {
        const INT_ node = inibf[3 * f + k];
        iwork[node] = g;
        const double s = blds_dot(u, x + 3 * node);
        s0 = std::min(s0, s);
        s1 = std::max(s1, s);
      }
    }
    for (INT_ node = 1; node <= nnode; ++node) {
      if (iwork[node] != g)
        continue;
      const double s = blds_dot(u, x + 3 * node);
      // For a group from 2 to 6 along u, a node at 3 passes length 4 and distance 1. A group with
      // no extent falls back to refx.
      const double xr = s1 > s0 ? bl1_xm(cblxlim, s1 - s0, 0.0, s - s0) : refx;
      if (a) {
        // Only the part of bv that points along the flow thickens the layer: with cbldel 0.5 and c
        // 0.8 the factor is 1 + 0.5 * 0.64 = 1.32, and a node facing upstream gets 1.
        const double c = std::max(blds_dot(u, bv + 3 * node), 0.0);
        const double d = bl1_del(mbltype, blre, xr, 0.0) * (1.0 + cbldel * c * c);
        // A positive value here comes from an earlier group, as del was cleared above, so a node
        // on the seam of two groups gets their mean.
        del[node] = del[node] > 0.0 ? 0.5 * (del[node] + d) : d;
      }
      if (b) {
        const double y = bl1_y_yp(mbltype, blre, xr, blyp);
        ds[node] = ds[node] > 0.0 ? 0.5 * (ds[node] + y) : y;
      }
    }
  }
}

// Overwrites every node: the height is a fixed fraction of df and the thickness is cleared.
void kibo3_bldsisl(double cdfslm, INT_ nnode, const double *df, double *del, double *ds)
{
  for (INT_ i = 1; i <= nnode; ++i) {
    del[i] = 0.0;
    ds[i] = cdfslm * df[i];
  }
}

// The steps build on each other: default, multiplier, cap at df, then the tolerance test on the
// final heights of the BL-generating faces.
int kibo3_bldschk(double dsdef, double dsmul, double tc, INT_ mblreseti, INT_ nbface, INT_ nnode,
                  const INT_ *ibcibf, const INT_ *inibf, const double *df, double *ds)
{
  // The first nonzero entry speaks for the whole array. If it is negative or NaN, or if there is
  // none, a positive dsdef replaces all entries, good ones included.
  INT_ first = 0;
  for (INT_ i = 1; i <= nnode && !first; ++i)
    if (ds[i] != 0.0)
      first = i;
  if (dsdef > 0.0 && (first == 0 || !(ds[first] > 0.0) || mblreseti == 1))
    std::fill(ds + 1, ds + nnode + 1, dsdef);
  if (dsmul > 0.0)
    for (INT_ i = 1; i <= nnode; ++i)
      ds[i] *= dsmul;
  // With ds as its first argument std::min returns a NaN height unchanged, so the test below still
  // sees it.
  for (INT_ i = 1; i <= nnode; ++i)
    if (df[i] > 0.0)
      ds[i] = std::min(ds[i], df[i]);
  for (INT_ f = 1; f <= nbface; ++f) {
    if (!ru3_gbc_is_bl_gen(ibcibf[f]))
      continue;
    const INT_ *n = inibf + 3 * f;
    // The limit scales with the face: tc 1e-6 and df values 1, 1 and 2 give 4e-6.
    const double l = tc * (df[n[0]] + df[n[1]] + df[n[2]]);
    // Written so that a NaN spacing fails too.
    if (!(ds[n[0]] > l) || !(ds[n[1]] > l) || !(ds[n[2]] > l))
      return ug_error(701, "initial normal spacing less than tolerance");
  }
  return 0;
}

// Starts from deldef and raises it to the height at which the layer spacing first reaches cblmnr
// times the smallest df of a face, taken over all BL-generating faces. *delmax is left untouched
// if deldef is not positive or dsdef is 0.
void kibo3_bldelmax(double cblmnr, double cblsmax, double deldef, double dsdef, INT_ nbface, INT_ nbl,
                    const INT_ *ibcibf, const INT_ *inibf, double *delmax, const double *df)
{
  if (!(deldef > 0.0) || dsdef == 0.0)
    return;
  *delmax = deldef;
  for (INT_ f = 1; f <= nbface; ++f) {
    if (!ru3_gbc_is_bl_gen(ibcibf[f]))
      continue;
    const INT_ *n = inibf + 3 * f;
    const double e = cblmnr * std::min({df[n[0]], df[n[1]], df[n[2]]});
    for (INT_ j = 1; j <= nbl; ++j) {
      double sp = 0.0, h = 0.0;
      // A positive return ends the search for this face without raising *delmax.
      if (bl1_ds(j, 0, &sp, &h, nullptr, deldef, dsdef, e, cblsmax * deldef) > 0)
        break;
      if (sp >= e) {
        *delmax = std::max(*delmax, h);
        break;
      }
    }
  }
}

// Uses the first-nonzero rule of kibo3_bldschk, but fills in deldef even when that is 0, then
// limits each thickness to between 0 and the largest side of the box round the nodes.
void kibo3_bldelchk(double deldef, INT_ mblreseti, INT_ nnode, double *del, const double *x)
{
  INT_ first = 0;
  for (INT_ i = 1; i <= nnode && !first; ++i)
    if (del[i] != 0.0)
      first = i;
  if (first == 0 || !(del[first] > 0.0) || mblreseti == 1)
    std::fill(del + 1, del + nnode + 1, deldef);
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (INT_ i = 1; i <= nnode; ++i) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = i == 1 ? x[3 * i + c] : std::min(lo[c], x[3 * i + c]);
      hi[c] = i == 1 ? x[3 * i + c] : std::max(hi[c], x[3 * i + c]);
    }
  }
  const double e = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  for (INT_ i = 1; i <= nnode; ++i)
    // A NaN thickness is no thickness.
    del[i] = std::isnan(del[i]) ? 0.0 : std::min(std::max(del[i], 0.0), e);
}
