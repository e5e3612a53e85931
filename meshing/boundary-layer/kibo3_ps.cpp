// Periodic surface pairs: the pairs' data, the pairing of the nodes on the
// boundary curves of parent and child, and the check that the whole parent
// maps onto the child. Pair i (from 0): parent PS_IDs[2i], child
// PS_IDs[2i+1]; the image of p is R p + t with R = PS_TMs[9i..9i+8] by rows
// and t = PS_XPS0s[3i..3i+2].
#include "kibo3_internal.h"
#include "ru3_bsurf.h"

#include "otb.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

// Each component starts from t[k] and adds the products of row k by fused multiply-adds, each
// rounded once. q must not overlap p: q[0] is written before p[0] is read again for q[1].
void ps_image(const double *r, const double *t, const double *p, double *q)
{
  for (int k = 0; k < 3; ++k)
    q[k] = std::fma(r[3 * k + 2], p[2], std::fma(r[3 * k + 1], p[1], std::fma(r[3 * k], p[0], t[k])));
}

// Writes each entry from 1 to nbface, so flags left by an earlier check are cleared to 0 on faces
// outside this pair.
void ps_flag_pair(INT_ nbface, const INT_ *idibf, INT_ parent, INT_ child, INT_ *ierribf)
{
  for (INT_ f = 1; f <= nbface; ++f)
    ierribf[f] = (idibf[f] == parent || idibf[f] == child) ? -1 : 0;
}

// Lets a unique_ptr free the search structure on the error returns as well as on success.
struct PsOtbDeleter {
  void operator()(OTB_Struct *o) const { otb_free(o); }
};

double ps_dist2(const double *a, const double *b)
{
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

} // namespace

// Reads the pairs and sorts them by the kind of surface they lie on. On success *npsurf is either
// the number of pairs to treat or 0, when there are none or when both sides of each pair have
// faces that are not BL intersecting.
int kibo3_set_ps(INT_ mode, INT_ nbface, INT_ *npsurf, const INT_ *ibcibf, const INT_ *idibf, INT_ *ierribf,
                 INT_ *irfibf, INT_ **ps_ids, double **ps_tms, double **ps_xps0s, UG_Param_Struct *param)
{
  INT_ n = 0;
  (void)ug_get_int_param("npsurf", &n, param);
  *npsurf = n;
  if (n <= 0)
    return 0;
  INT_ len = 0;
  // The length must match exactly: for n = 2 the three vectors hold 4 ids, 6 offsets and 18 matrix
  // entries.
  if (ug_get_int_param_vector("PS_IDs", &len, ps_ids, param) != 1 || len != 2 * n || !*ps_ids)
    return ug_error(720, "error getting periodic surface data from parameter structure");
  if (ug_get_double_param_vector("PS_XPS0s", &len, ps_xps0s, param) != 1 || len != 3 * n || !*ps_xps0s)
    return ug_error(721, "error getting periodic surface data from parameter structure");
  if (ug_get_double_param_vector("PS_TMs", &len, ps_tms, param) != 1 || len != 9 * n || !*ps_tms)
    return ug_error(722, "error getting periodic surface data from parameter structure");
  const INT_ *ids = *ps_ids;
  INT_ both = 0, any = 0;
  for (INT_ i = 0; i < n; ++i) {
    const INT_ p = ids[2 * i], c = ids[2 * i + 1];
    bool h = false, g = false;
    for (INT_ f = 1; f <= nbface; ++f) {
      // Only faces that are not BL intersecting count here, so h and g tell whether parent and
      // child have such a face.
      if (ru3_gbc_is_bl_int(ibcibf[f]))
        continue;
      h = h || idibf[f] == p;
      g = g || (c != p && idibf[f] == c);
    }
    // A surface paired with itself has one set of faces, so the child's answer is the parent's.
    if (c == p)
      g = h;
    if (h || g) {
      ++any;
      // Marks the faces to blame in case the error below is returned; the pair's BL intersecting
      // faces are reset to 0.
      for (INT_ f = 1; f <= nbface; ++f)
        if (idibf[f] == p || idibf[f] == c)
          ierribf[f] = ru3_gbc_is_bl_int(ibcibf[f]) ? 0 : -1;
    }
    if (h && g)
      ++both;
  }
  if (both == n) {
    // Pairs on solid surfaces: periodicity is not needed there.
    (void)ug_set_int_param("npsurf", 0, param);
    *npsurf = 0;
    std::fill(ierribf + 1, ierribf + nbface + 1, 0);
    return 0;
  }
  // Reached when the pairs are mixed: with n = 2 and only pair 0 on other surfaces, both = 1 and
  // any = 1. The flags set above stay for the caller.
  if (any > 0)
    return ug_error(200701, "periodic surfaces must be BL intersecting surfaces");
  for (INT_ i = 0; i < n; ++i) {
    const INT_ p = ids[2 * i], c = ids[2 * i + 1];
    bool hp = false, hc = false;
    for (INT_ f = 1; f <= nbface; ++f) {
      hp = hp || idibf[f] == p;
      hc = hc || idibf[f] == c;
    }
    // No pair has a face of the wrong kind by now, so what can still fail is an id that no face
    // carries.
    if (!hp || !hc)
      return ug_error(719, "unable to find all specified periodic surfaces");
    if (mode == 1 && irfibf)
      for (INT_ f = 1; f <= nbface; ++f)
        if (idibf[f] == p || idibf[f] == c)
          irfibf[f] = 0;
  }
  return 0;
}

// Pairs the boundary nodes in three steps: collect the child's boundary nodes as points with a
// spacing, build a search structure on them, then look up the image of each parent boundary node.
// Face and node arrays are used from index 1.
int kibo3_jnbinbps0(INT_ pair, INT_ first, INT_ nbface, INT_ nnode, INT_ nnpbchk, const INT_ *ibfibf,
                    const INT_ *idibf, const INT_ *ps_ids, INT_ *ierribf, double bdfmchk, const INT_ *inibf,
                    INT_ *ipoint, INT_ *jpsinb, double *dspoint, const double *ps_tms, const double *x,
                    double *xpoint, const double *ps_xps0s)
{
  if (pair < 0)
    return 0;
  // Cleared for the first pair only, since later pairs add their nodes to the same array.
  if (first)
    std::fill(jpsinb, jpsinb + nnode + 1, 0);
  const INT_ p = ps_ids[2 * pair], q = ps_ids[2 * pair + 1];
  // Boundary edges of a surface: across them the neighbour is absent or of
  // another surface; the edge opposite node k runs from node k+1 to k+2.
  const auto boundary = [&](INT_ f, INT_ k, INT_ id) {
    const INT_ g = ibfibf[3 * f + k];
    return idibf[f] == id && (g <= 0 || idibf[g] != id);
  };
  INT_ error = 0;
  ug_unique_ptr<INT_> point_at(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1)));
  ug_unique_ptr<INT_> end_point(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1)));
  ug_unique_ptr<INT_> mark(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1)));
  if (error)
    return ug_error(100737, "unable to allocate required memory");
  std::fill(point_at.get(), point_at.get() + nnode + 1, 0);
  std::fill(end_point.get(), end_point.get() + nnode + 1, 0);
  std::fill(mark.get(), mark.get() + nnode + 1, 0);
  INT_ np = 0;
  for (INT_ f = 1; f <= nbface; ++f) {
    for (INT_ k = 0; k < 3; ++k) {
      if (!boundary(f, k, q))
        continue;
      const INT_ a = inibf[3 * f + (k + 1) % 3], b = inibf[3 * f + (k + 2) % 3];
      ++np;
      // Each boundary edge contributes its start node only; on a closed, consistently oriented
      // curve every node starts one edge and so appears once.
      ipoint[np] = a;
      std::copy(x + 3 * a, x + 3 * a + 3, xpoint + 3 * np);
      dspoint[np] = std::sqrt(ps_dist2(x + 3 * a, x + 3 * b));
      point_at.get()[a] = np;
      end_point.get()[b] = np;
    }
  }
  // Spacing of a point: mean of its edge and the edge ending at its node.
  for (INT_ k = 1; k <= np; ++k) {
    // The length of the preceding edge is taken from the coordinates because dspoint[e] may
    // already hold a mean. Edges of length 1 and 3 meeting at a node give spacing 2.
    const INT_ e = end_point.get()[ipoint[k]];
    if (e > 0)
      dspoint[k] = 0.5 * (dspoint[k] + std::sqrt(ps_dist2(xpoint + 3 * e, xpoint + 3 * k)));
  }
  (void)point_at;
  OTB_Struct *raw = nullptr;
  if (np > 0) {
    if (const INT_ status = otb_create(0, np, nnpbchk, dspoint, xpoint, &raw, bdfmchk))
      return static_cast<int>(status);
  }
  std::unique_ptr<OTB_Struct, PsOtbDeleter> bins(raw);
  for (INT_ f = 1; f <= nbface; ++f)
    for (INT_ k = 0; k < 3; ++k)
      if (boundary(f, k, p)) {
        // Both ends are marked, and the marks make the loop below visit a node once however many
        // boundary edges share it.
        mark.get()[inibf[3 * f + (k + 1) % 3]] = 1;
        mark.get()[inibf[3 * f + (k + 2) % 3]] = 1;
      }
  bool failed = false;
  const double *r = ps_tms + 9 * pair, *t = ps_xps0s + 3 * pair;
  for (INT_ n = 1; n <= nnode; ++n) {
    if (!mark.get()[n])
      continue;
    double im[3];
    ps_image(r, t, x + 3 * n, im);
    // With no child boundary points there is no structure, and each marked parent node counts as
    // not found.
    const INT_ found = bins ? otb_find(0, 0, xpoint, bins.get(), im[0], im[1], im[2]) : 0;
    if (found <= 0) {
      failed = true;
      continue;
    }
    const INT_ c = ipoint[found];
    jpsinb[n] = c;
    // The sign tells the sides apart: parent 4 with child 9 gives jpsinb[4] = 9 and jpsinb[9] =
    // -4. A node that is its own image has one slot, which keeps the positive value.
    jpsinb[c] = c == n ? n : -n;
  }
  if (failed) {
    ps_flag_pair(nbface, idibf, p, q, ierribf);
    return ug_error(200702, "unable to locate edge points from parent periodic surface on child surface");
  }
  return 0;
}

// Pairs the boundary nodes of all surfaces, stopping at the first failure with ipsinb untouched,
// then labels the nodes of each pair by i + 1 on the parent and -(i + 1) on the child. The offset
// of 1 leaves 0 for nodes on no pair.
int kibo3_jnbinbps(INT_ nbface, INT_ nnode, INT_ nnpbchk, INT_ npsurf, const INT_ *ibfibf, const INT_ *idibf,
                   const INT_ *ps_ids, INT_ *ierribf, double bdfmchk, INT_ *ipoint, const INT_ *inibf,
                   INT_ *ipsinb, INT_ *jpsinb, double *dspoint, const double *ps_tms, const double *x,
                   double *xpoint, const double *ps_xps0s)
{
  for (INT_ i = 0; i < npsurf; ++i)
    if (const int status =
            kibo3_jnbinbps0(i, i == 0, nbface, nnode, nnpbchk, ibfibf, idibf, ps_ids, ierribf, bdfmchk, inibf,
                            ipoint, jpsinb, dspoint, ps_tms, x, xpoint, ps_xps0s))
      return status;
  std::fill(ipsinb, ipsinb + nnode + 1, 0);
  for (INT_ i = 0; i < npsurf; ++i) {
    for (INT_ f = 1; f <= nbface; ++f)
      if (idibf[f] == ps_ids[2 * i + 1])
        for (INT_ k = 0; k < 3; ++k)
          ipsinb[inibf[3 * f + k]] = -(i + 1);
    // Parents are written after children, so a node on both sides of a pair ends positive; a later
    // pair overwrites an earlier one.
    for (INT_ f = 1; f <= nbface; ++f)
      if (idibf[f] == ps_ids[2 * i])
        for (INT_ k = 0; k < 3; ++k)
          ipsinb[inibf[3 * f + k]] = i + 1;
  }
  return 0;
}

// Compares face and node counts first, which is cheap, and only then searches the child node at
// the image of each parent node. Stops at the first pair that fails.
int kibo3_blchkpsi(INT_ nbface, INT_ nnode, INT_ nnpbchk, INT_ npsurf, const INT_ *idibf, const INT_ *ps_ids,
                   INT_ *ierribf, const INT_ *inibf, double bdfmchk, double ts, INT_ *iwork, const double *df,
                   const double *ps_tms, const double *x, const double *ps_xps0s)
{
  for (INT_ i = 0; i < npsurf; ++i) {
    const INT_ p = ps_ids[2 * i], q = ps_ids[2 * i + 1];
    std::fill(iwork, iwork + nnode + 1, 0);
    INT_ fp = 0, fq = 0;
    for (INT_ f = 1; f <= nbface; ++f) {
      if (idibf[f] != p)
        continue;
      ++fp;
      for (INT_ k = 0; k < 3; ++k)
        iwork[inibf[3 * f + k]] = 1;
    }
    for (INT_ f = 1; f <= nbface; ++f) {
      if (idibf[f] != q)
        continue;
      ++fq;
      for (INT_ k = 0; k < 3; ++k) {
        INT_ &m = iwork[inibf[3 * f + k]];
        // States: 0 on neither surface, 1 parent only, 2 both, 3 child only. States 2 and 3 stay
        // as they are when another child face visits the node.
        m = m == 1 ? 2 : m == 0 ? 3 : m;
      }
    }
    INT_ only_p = 0, only_q = 0;
    for (INT_ n = 1; n <= nnode; ++n) {
      only_p += iwork[n] == 1 ? 1 : 0;
      only_q += iwork[n] == 3 ? 1 : 0;
    }
    // Shared nodes are left out of the comparison. A surface paired with itself has only shared
    // nodes and passes without a search.
    bool ok = fp == fq && only_p == only_q;
    if (ok && only_p > 0) {
      OTB_Struct *raw = nullptr;
      if (const INT_ status = otb_create(0, nnode, nnpbchk, df, x, &raw, bdfmchk))
        return static_cast<int>(status);
      std::unique_ptr<OTB_Struct, PsOtbDeleter> bins(raw);
      const double *r = ps_tms + 9 * i, *t = ps_xps0s + 3 * i;
      for (INT_ n = 1; n <= nnode && ok; ++n) {
        if (iwork[n] != 1)
          continue;
        double im[3];
        ps_image(r, t, x + 3 * n, im);
        const INT_ m = otb_find(0, 0, x, bins.get(), im[0], im[1], im[2]);
        // The structure holds all nodes, so the one found may lie elsewhere and must be child
        // only. The distance is compared squared: ts = 0.1 and df = 0.2 allow 0.02, that is
        // 0.0004.
        ok = m > 0 && iwork[m] == 3 && ps_dist2(x + 3 * m, im) <= ts * ts * df[m] * df[m];
      }
    }
    if (!ok) {
      ps_flag_pair(nbface, idibf, p, q, ierribf);
      return ug_error(200703, "parent periodic surface and child surface do not match or are not periodic");
    }
  }
  return 0;
}
