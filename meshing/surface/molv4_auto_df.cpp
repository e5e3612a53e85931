// Refinement and smoothing of the automatic background spacing.
//
// Smoothing limits the growth of the spacing from node to node: a node may
// not be larger than a neighbour's spacing plus (ratio - 1) times their
// distance. It runs first along the line edges (so that lines, which are
// re-spaced from this field, get a consistent distribution) and then across
// the trias for nodes inside surfaces. Spacings are only ever lowered, and a
// lowered value is used at once by the next edge of the same sweep.
//
// Refinement splits every grid edge that is more than twice as long as the
// larger spacing at its ends at its midpoint, once; a tria with one, two or
// three split sides becomes two, three or four trias. Edges are numbered
// once for the whole grid (molv4_auto_get_edges), so a midpoint is shared by
// the trias on both sides of its edge. The new nodes stay on the flat trias
// of the background grid; their spacing is the mean of the two ends.
#include "molv4_auto.h"
#include "molv4_geom_internal.h"

#include "ru3_surf.h"
#include "ug2.h"

#include <algorithm>
#include <cmath>

using namespace molv4_geom;

namespace
{

double distance(const double *x, INT_ i, INT_ k)
{
  const double dx = x[3 * k] - x[3 * i], dy = x[3 * k + 1] - x[3 * i + 1], dz = x[3 * k + 2] - x[3 * i + 2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Lowers the larger spacing of the pair (i, k) to the smaller one plus
// (ratio - 1) times their distance when `may_lower` allows it for that
// node (node i is the one tested on a tie). True when it lowered.
template <class Allow>
bool limit_pair(INT_ i, INT_ k, const double *x, double *df, double ratio, Allow may_lower)
{
  const INT_ j = df[i] < df[k] ? k : i;
  const double a = std::min(df[i], df[k]);
  const double allowed = a + (ratio - 1.0) * distance(x, i, k);
  if (df[j] > allowed && may_lower(j)) {
    df[j] = allowed;
    return true;
  }
  return false;
}

// Node pairs of the sides of a tria in smoothing order.
constexpr int Side_Pair[3][2] = {{0, 1}, {0, 2}, {1, 2}};

// Node k of side s of a tria (side s is opposite node s).
constexpr int Side_Node[3][2] = {{1, 2}, {2, 0}, {0, 1}};

} // namespace

INT_ molv4_auto_smooth_df(INT_ ntria, const INT_ *inibf, INT_ nline, const INT_ *inil, const double *x,
                          double *df, double cdfr, const INT_ *mark)
{
  auto line_node = [&](INT_ j) { return mark[j] == -2; };
  for (int sweep = 1; sweep <= 10; ++sweep) {
    bool lowered = false;
    for (INT_ e = 1; e <= nline; ++e)
      lowered |= limit_pair(inil[2 * e], inil[2 * e + 1], x, df, cdfr, line_node);
    if (!lowered)
      break;
  }
  auto inner_node = [&](INT_ j) { return mark[j] > 0; };
  INT_ sweep = 1;
  for (; sweep <= 20; ++sweep) {
    bool lowered = false;
    for (INT_ t = 1; t <= ntria; ++t)
      for (const auto &p : Side_Pair)
        lowered |= limit_pair(inibf[3 * t + p[0]], inibf[3 * t + p[1]], x, df, cdfr, inner_node);
    if (!lowered)
      break;
  }
  return sweep;
}

INT_ molv4_auto_smooth_df_extra(INT_ ntria, const INT_ *inibf, const double *x, double *df, const INT_ *mark)
{
  bool lowered = false;
  auto any = [](INT_) { return true; };
  for (INT_ t = 1; t <= ntria; ++t)
    for (const auto &p : Side_Pair) {
      const INT_ i = inibf[3 * t + p[0]], k = inibf[3 * t + p[1]];
      if (mark[i] < 0 || mark[k] < 0)
        lowered |= limit_pair(i, k, x, df, 2.0, any);
    }
  return lowered ? 2 : 1;
}

INT_ molv4_auto_smooth_df_general(INT_ i, INT_ k, const double *x, double *df)
{
  return limit_pair(i, k, x, df, 2.0, [](INT_) { return true; }) ? 1 : 0;
}

int molv4_auto_get_edges(INT_ ntria, INT_ nnode, const INT_ *ibcibf, INT_ *inibf, INT_ *nedge, INT_ **iniedge,
                         INT_ **ibfiedge, const double *x)
{
  (void)nnode;
  *nedge = 0;
  *iniedge = *ibfiedge = nullptr;
  INT_ *nbr_raw = nullptr;
  const int status = ru3_ibfibf2(0, 0, 1, 1, ntria, ibcibf, inibf, nullptr, nullptr, &nbr_raw, nullptr, x);
  ug_unique_ptr<INT_> nbr_owner(nbr_raw);
  if (status)
    return status;
  const INT_ *nbr = nbr_raw;
  INT_ open = 0, shared = 0;
  for (INT_ t = 1; t <= ntria; ++t)
    for (int k = 0; k < 3; ++k)
      ++(nbr[3 * t + k] > 0 ? shared : open);
  const INT_ count = open + shared / 2;
  INT_ err = 0;
  ug_unique_ptr<INT_> edges(ug_alloc_array<INT_>(&err, ug_entries(count + 1, 2)));
  if (err)
    return no_memory(103008);
  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&err, ug_entries(ntria + 1, 3)));
  if (err)
    return no_memory(103027);
  INT_ *e = edges.get(), *m = map.get();
  std::fill(m, m + 3 * (ntria + 1), 0);
  e[0] = e[1] = 0;
  INT_ n = 0;
  for (INT_ t = 1; t <= ntria; ++t)
    for (int k = 0; k < 3; ++k) {
      const INT_ j = nbr[3 * t + k];
      if (j > 0 && j < t)
        continue;
      if (++n > count)
        return ug_error(3009, "error in number of boundary edges found");
      e[2 * n] = inibf[3 * t + Side_Node[k][0]];
      e[2 * n + 1] = inibf[3 * t + Side_Node[k][1]];
      m[3 * t + k] = n;
      if (j > 0)
        for (int q = 0; q < 3; ++q)
          if (nbr[3 * j + q] == t)
            m[3 * j + q] = n;
    }
  if (n != count)
    return ug_error(3009, "error in number of boundary edges found");
  *nedge = n;
  *iniedge = edges.release();
  *ibfiedge = map.release();
  return 0;
}

namespace
{

// Grows a caller's array to n entries, replacing the pointer only on
// success.
template <class T> bool grow(INT_ *err, T **array, std::size_t n)
{
  const INT_ before = *err;
  T *grown = ug_realloc_array<T>(err, *array, n);
  if (*err != before)
    return false;
  *array = grown;
  return true;
}

// The children of a tria with nodes n[0..2] and side midpoints m[0..2] (0
// where the side is not split): node triples, the first reusing the tria.
int split_pattern(const INT_ *n, const INT_ *m, INT_ (*child)[3])
{
  auto set = [&](int c, INT_ a, INT_ b, INT_ d) { child[c][0] = a, child[c][1] = b, child[c][2] = d; };
  const bool s0 = m[0] != 0, s1 = m[1] != 0, s2 = m[2] != 0;
  if (s0 && s1 && s2) {
    set(0, n[0], m[2], m[1]), set(1, m[2], n[1], m[0]), set(2, m[2], m[0], m[1]), set(3, m[1], m[0], n[2]);
    return 4;
  }
  if (s0 && s1) {
    set(0, m[1], m[0], n[2]), set(1, n[1], m[0], m[1]), set(2, n[0], n[1], m[1]);
    return 3;
  }
  if (s0 && s2) {
    set(0, m[2], n[1], m[0]), set(1, m[2], m[0], n[2]), set(2, n[0], m[2], n[2]);
    return 3;
  }
  if (s1 && s2) {
    set(0, n[0], m[2], m[1]), set(1, m[2], n[1], m[1]), set(2, m[1], n[1], n[2]);
    return 3;
  }
  if (s0) {
    set(0, n[0], n[1], m[0]), set(1, n[0], m[0], n[2]);
    return 2;
  }
  if (s1) {
    set(0, n[0], n[1], m[1]), set(1, m[1], n[1], n[2]);
    return 2;
  }
  if (s2) {
    set(0, n[0], m[2], n[2]), set(1, m[2], n[1], n[2]);
    return 2;
  }
  return 0;
}

} // namespace

int molv4_auto_refine_bg_surf(INT_ *ntria, INT_ *nnode, INT_ *nline, INT_ **icmp, INT_ **ibcibf,
                              INT_ **idefibf, INT_ **inibf, double **x, double **df, INT_ **jbfibf,
                              INT_ **inil, INT_ **idil, INT_ **mark, INT_ **inner)
{
  const INT_ nt = *ntria, nn = *nnode, nl = *nline;
  INT_ ne = 0, *edges_raw = nullptr, *map_raw = nullptr;
  if (int status = molv4_auto_get_edges(nt, nn, *ibcibf, *inibf, &ne, &edges_raw, &map_raw, *x))
    return status;
  ug_unique_ptr<INT_> edges(edges_raw), map(map_raw);

  // Line id and inner-line flag of every grid edge, through the line edges
  // at its first node.
  INT_ err = 0;
  ug_unique_ptr<INT_> eid(ug_alloc_array<INT_>(&err, ug_entries(ne + 1)));
  ug_unique_ptr<INT_> eflag(ug_alloc_array<INT_>(&err, ug_entries(ne + 1)));
  ug_unique_ptr<INT_> lindex(ug_alloc_array<INT_>(&err, ug_entries(nn + 2)));
  if (err)
    return no_memory(103028);
  INT_ max_len = 0, len = 0, *llist_raw = nullptr;
  const int lstatus = ug2_ibein(nl, &max_len, nn, &len, *inil, &llist_raw, lindex.get());
  ug_unique_ptr<INT_> llist(llist_raw);
  if (lstatus)
    return lstatus;
  const INT_ *le = *inil;
  for (INT_ e = 1; e <= ne; ++e) {
    const INT_ a = edges.get()[2 * e], b = edges.get()[2 * e + 1];
    eid.get()[e] = eflag.get()[e] = 0;
    for (INT_ p = lindex.get()[a]; p < lindex.get()[a + 1]; ++p) {
      const INT_ l = llist.get()[p];
      if ((le[2 * l] == a && le[2 * l + 1] == b) || (le[2 * l] == b && le[2 * l + 1] == a)) {
        eid.get()[e] = *idil ? (*idil)[l] : 0;
        eflag.get()[e] = *inner ? (*inner)[l] : 0;
        break;
      }
    }
  }

  // Split numbers.
  ug_unique_ptr<INT_> split(ug_alloc_array<INT_>(&err, ug_entries(ne + 1)));
  if (err)
    return no_memory(103029);
  INT_ nsplit = 0;
  {
    const INT_ *c = *icmp;
    const double *d = *df;
    for (INT_ e = 1; e <= ne; ++e) {
      const INT_ a = edges.get()[2 * e], b = edges.get()[2 * e + 1];
      split.get()[e] = c[a] > 0 && c[b] > 0 && distance(*x, a, b) > 2.0 * std::max(d[a], d[b]) ? ++nsplit : 0;
    }
  }
  if (nsplit == 0)
    return 0;

  // Every array is grown before anything changes.
  INT_ nt_new = nt;
  for (INT_ t = 1; t <= nt; ++t)
    for (int k = 0; k < 3; ++k)
      nt_new += split.get()[map.get()[3 * t + k]] ? 1 : 0;
  const INT_ nn_new = nn + nsplit, ne_new = ne + nsplit;
  if (!grow(&err, x, ug_entries(nn_new + 1, 3)) || !grow(&err, df, ug_entries(nn_new + 1)) ||
      !grow(&err, icmp, ug_entries(nn_new + 1)) || !grow(&err, mark, ug_entries(nn_new + 1)))
    return no_memory(103030);
  if (!grow(&err, inibf, ug_entries(nt_new + 1, 3)) || !grow(&err, ibcibf, ug_entries(nt_new + 1)) ||
      !grow(&err, idefibf, ug_entries(nt_new + 1)) ||
      (*jbfibf && !grow(&err, jbfibf, ug_entries(nt_new + 1))))
    return no_memory(103031);
  {
    INT_ *e = edges.release(), *i = eid.release(), *f = eflag.release();
    const bool ok = grow(&err, &e, ug_entries(ne_new + 1, 2)) && grow(&err, &i, ug_entries(ne_new + 1)) &&
                    grow(&err, &f, ug_entries(ne_new + 1));
    edges.reset(e), eid.reset(i), eflag.reset(f);
    if (!ok)
      return no_memory(103028);
  }
  INT_ nl_new = 0;
  for (INT_ e = 1; e <= ne; ++e)
    nl_new += eid.get()[e] > 0 ? (split.get()[e] ? 2 : 1) : 0;
  ug_unique_ptr<INT_> new_inil(ug_alloc_array<INT_>(&err, ug_entries(nl_new + 1, 2)));
  ug_unique_ptr<INT_> new_idil(ug_alloc_array<INT_>(&err, ug_entries(nl_new + 1)));
  ug_unique_ptr<INT_> new_inner(*inner ? ug_alloc_array<INT_>(&err, ug_entries(nl_new + 1)) : nullptr);
  if (err)
    return no_memory(103032);

  // Midpoint nodes and the second halves of the split edges.
  INT_ *E = edges.get(), *Id = eid.get(), *Fl = eflag.get(), *C = *icmp, *M = *mark;
  double *X = *x, *D = *df;
  for (INT_ e = 1; e <= ne; ++e) {
    const INT_ s = split.get()[e];
    if (!s)
      continue;
    const INT_ i = E[2 * e], k = E[2 * e + 1], n = nn + s;
    for (int c = 0; c < 3; ++c)
      X[3 * n + c] = 0.5 * (X[3 * i + c] + X[3 * k + c]);
    D[n] = 0.5 * (D[i] + D[k]);
    C[n] = std::max(C[i], C[k]);
    M[n] = Id[e] != 0 ? -2 : (M[i] < 0 && M[k] < 0 ? 0 : std::max(M[i], M[k]));
    E[2 * e + 1] = n;
    const INT_ e2 = ne + s;
    E[2 * e2] = n, E[2 * e2 + 1] = k;
    Id[e2] = Id[e], Fl[e2] = Fl[e];
  }

  // Children of the split trias.
  INT_ *T = *inibf, *B = *ibcibf, *S = *idefibf, *J = *jbfibf;
  INT_ next = nt;
  for (INT_ t = 1; t <= nt; ++t) {
    INT_ n[3], m[3], child[4][3];
    for (int k = 0; k < 3; ++k) {
      n[k] = T[3 * t + k];
      const INT_ s = split.get()[map.get()[3 * t + k]];
      m[k] = s ? nn + s : 0;
    }
    const int nc = split_pattern(n, m, child);
    for (int c = 0; c < nc; ++c) {
      const INT_ to = c == 0 ? t : ++next;
      std::copy(child[c], child[c] + 3, T + 3 * to);
      B[to] = B[t], S[to] = S[t];
      if (J)
        J[to] = J[t];
    }
  }

  // Midpoints inside surfaces take the surface of their first tria.
  for (INT_ t = 1; t <= nt_new; ++t)
    for (int k = 0; k < 3; ++k) {
      const INT_ n = T[3 * t + k];
      if (n > nn && M[n] == 0)
        M[n] = S[t];
    }

  // Line edges again: the grid edges on lines, in edge order.
  INT_ l = 0;
  new_inil.get()[0] = new_inil.get()[1] = new_idil.get()[0] = 0;
  if (new_inner)
    new_inner.get()[0] = 0;
  for (INT_ e = 1; e <= ne_new; ++e) {
    if (Id[e] <= 0)
      continue;
    ++l;
    new_inil.get()[2 * l] = E[2 * e], new_inil.get()[2 * l + 1] = E[2 * e + 1];
    new_idil.get()[l] = Id[e];
    if (new_inner)
      new_inner.get()[l] = Fl[e];
  }
  ug_free(*inil), ug_free(*idil), ug_free(*inner);
  *inil = new_inil.release();
  *idil = new_idil.release();
  *inner = new_inner.release();
  *ntria = nt_new, *nnode = nn_new, *nline = l;
  return 0;
}
