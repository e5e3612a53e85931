// Source nodes: the evaluator, the source check, transparent faces into
// sources, length-scale-ratio sources and the transfers to the grid's nodes.
#include "molv3_src.h"

#include "dftr3.h"
#include "dftr3_ext.h"
#include "molv3_gg.h"
#include "molv3_internal.h"
#include "ru3.h"
#include "ru3_bsurf.h"
#include "ru3_df.h"
#include "ru3_surf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace
{

// The source evaluator, process-wide: from molv3_src_eval_inl to
// molv3_src_eval_free. It refers to the caller's source arrays (never copies
// them) and owns only its bins.
struct Molv3SrcEvalState {
  OTB_Struct *otb = nullptr;
  INT_ n = 0;
  INT_ mmet = 0;
  double *x = nullptr;
  DFTR3_Met *met = nullptr;
  double *df = nullptr;
  // W weighs the source value in the blend of molv3_src_eval and R also caps the growth there; R
  // and X are handed on to the per-source calls of molv3_otb_eval. molv3_src_eval_inl overwrites
  // all three.
  double R = 1.2, X = 2.0, W = 0.8;
};
Molv3SrcEvalState g_molv3_src_eval;

void molv3_msg_line(INT_ mmsg, const char *format, INT_ value)
{
  if (mmsg == 2)
    ug_message(ug_sprintf(format, value));
}

// Nodes of the leaves the last search of otb found, in the order found.
template <class F> void molv3_for_found_nodes(const OTB_Struct *otb, INT_ count, F &&f)
{
  // The callback answers true to go on; false ends the whole walk, not just the current leaf. The
  // leaves come from otb->ibin_found, so this has to run before another search of the same tree.
  for (INT_ k = 0; k < count; ++k) {
    INT_ first = 0, last = 0;
    otb_leaf_range(otb, otb->ibin_found[k], &first, &last);
    for (INT_ pos = first; pos < last; ++pos)
      if (!f(otb->inode_bin[pos]))
        return;
  }
}

double molv3_dist2(const double *a, const double *b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// d^T M d for the upper-triangle metric M (11 12 13 22 23 33).
double molv3_met_len2(const double *m, const double *a, const double *b)
{
  const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  // The metric is symmetric and stores each off-diagonal term once, hence the factor 2 on those
  // three products.
  return m[0] * d[0] * d[0] + m[3] * d[1] * d[1] + m[5] * d[2] * d[2] +
         2.0 * (m[1] * d[0] * d[1] + m[2] * d[0] * d[2] + m[4] * d[1] * d[2]);
}

void molv3_iso_met(double *m, double s)
{
  // The metric of spacing s gives an edge of length s the squared length 1: for s = 2 the diagonal
  // is 0.25, and 4 * 0.25 = 1. A spacing of zero or less gives the zero metric, which molv3_srcchk
  // reads as not set.
  const double d = s > 0.0 ? 1.0 / (s * s) : 0.0;
  m[0] = m[3] = m[5] = d;
  m[1] = m[2] = m[4] = 0.0;
}

// The source check's two comparisons, over the nodes the last search of
// otb found (count leaves); f is the closeness factor, f2 its square. Both
// answer whether source i (at xi, spacing si >= 0) is too close.

// Sources against themselves: a source j other than i, not gone and of
// non-zero spacing, nearer than f times the larger spacing of the two; in
// metric space (metric), a mean Riemannian squared length from the two
// metrics below f2.
bool molv3_otb_chk_n(INT_ i, INT_ count, bool metric, double f, double f2, double si, const double *xi,
                     const INT_ *gone, const double *dfsrc, const double *metsrc, const double *xsrc,
                     const OTB_Struct *otb)
{
  bool close = false;
  molv3_for_found_nodes(otb, count, [&](INT_ j) {
    // Skipping sources already gone keeps one of a close pair. If 1 and 2 are too near each other,
    // 1 is tested while 2 still counts and goes; the test of 2 then skips 1, and 2 stays.
    if (j == i || gone[j] != 0 || dfsrc[j] == 0.0)
      return true;
    const double *xj = xsrc + 3 * j;
    if (metric) {
      const double l2 =
          0.5 * (molv3_met_len2(metsrc + 6 * i, xi, xj) + molv3_met_len2(metsrc + 6 * j, xi, xj));
      close = l2 < f2;
    } else {
      const double d = f * std::max(si, dfsrc[j]);
      close = molv3_dist2(xi, xj) < d * d;
    }
    // The first source that is too close settles the answer and ends the walk. Without this stop,
    // a later source further away would set close back to false.
    return !close;
  });
  return close;
}

// Sources against the reference nodes: one outside their box (nothing
// found), or nearer a reference node u than f times the larger of |dfref[u]|
// and si. Only the source's own metric is known here, so the check is made
// with the spacings in metric space too.
bool molv3_otb_chk(INT_ count, double f, double si, const double *xi, const double *dfref, const double *xref,
                   const OTB_Struct *otb)
{
  // The search found no leaf around the source, so it counts as outside the reference nodes and is
  // rejected like one that is too close.
  if (count == 0)
    return true;
  bool close = false;
  molv3_for_found_nodes(otb, count, [&](INT_ u) {
    const double d = f * std::max(std::abs(dfref[u]), si);
    close = molv3_dist2(xi, xref + 3 * u) < d * d;
    return !close;
  });
  return close;
}

} // namespace

// ---------------------------------------------------------------------------
// Source evaluator
// ---------------------------------------------------------------------------

int molv3_src_eval_inl(INT_ Message_Flag, INT_ Metric_Flag, INT_, INT_, INT_ Bin_Node_Limit,
                       INT_ Number_of_Sources, double *Source_Spacing, DFTR3_Met *Source_Metric, double d1,
                       double d2, double d3, double d4, double, double, INT_, INT_,
                       double *Source_Coordinates)
{
  (void)molv3_src_eval_free(); // a new set-up replaces the one before
  // With no sources the state stays empty after the free above, and molv3_src_eval then leaves the
  // spacing and metric it is given unchanged.
  if (Number_of_Sources <= 0)
    return 0;
  // The tree is built into a local pointer and the state is filled only on success, so a failure
  // leaves no half-made evaluator behind. The caller's arrays must stay in place until the
  // evaluator is freed or set up again.
  OTB_Struct *otb = nullptr;
  if (const INT_ status = otb_create(Message_Flag, Number_of_Sources, Bin_Node_Limit, Source_Spacing,
                                     Source_Coordinates, &otb, d1);
      status != 0)
    return static_cast<int>(status);
  Molv3SrcEvalState &s = g_molv3_src_eval;
  s.otb = otb;
  s.n = Number_of_Sources;
  s.mmet = Metric_Flag;
  s.x = Source_Coordinates;
  s.met = Metric_Flag != 0 ? Source_Metric : nullptr;
  s.df = Source_Spacing;
  s.R = d2;
  s.X = d3;
  s.W = d4;
  return 0;
}

int molv3_src_eval(double *Spacing, double *Metric, double *Map, double *, double *, double x, double y,
                   double z)
{
  // Blends the source field into the spacing and metric the caller already holds, so both are
  // input as well as output. Without a set-up evaluator they come back as they were, with status
  // 0.
  const Molv3SrcEvalState &s = g_molv3_src_eval;
  if (!s.otb)
    return 0;
  const bool metric = s.mmet != 0 && s.met && Metric;
  double s_src = 0.0, m_src[6] = {0, 0, 0, 0, 0, 0};
  // The source metric starts as the incoming one. When the search finds nothing, molv3_otb_eval
  // does not write it, and the blend below then combines two equal metrics instead of pulling in a
  // zero one.
  if (metric)
    std::copy(Metric, Metric + 6, m_src);
  int status = molv3_otb_eval(metric ? 1 : 0, s.n, &s_src, metric ? m_src : nullptr, s.R, s.X, x, y, z, s.x,
                              s.met, s.df, s.otb);
  if (status != 0)
    return status;
  // A source lowers the spacing without limit, raises it at most R times.
  if (s_src > 0.0)
    *Spacing = std::min((1.0 - s.W) * *Spacing + s.W * s_src, s.R * *Spacing);
  if (metric) {
    double local[6];
    std::copy(Metric, Metric + 6, local);
    // The incoming metric goes in with weight 1 - W and the source metric with W, the same weights
    // as for the spacing. The closing get call then writes the combined result to Metric and Map,
    // so it must come after both.
    if ((status = dftr3_tr_eval_mm(1, 0, 0, nullptr, local, nullptr, nullptr, 1.0 - s.W)) != 0 ||
        (status = dftr3_tr_eval_mm(1, 0, 0, nullptr, m_src, nullptr, nullptr, s.W)) != 0)
      return status;
    status = dftr3_tr_get_eval_mm(1, 0, 0, Metric, Map, nullptr, nullptr, nullptr);
  }
  return status;
}

int molv3_src_eval_free()
{
  otb_free(g_molv3_src_eval.otb);
  // Resetting the whole state drops the pointers to the caller's arrays without freeing them, and
  // the null tree turns later evaluations into no-ops.
  g_molv3_src_eval = Molv3SrcEvalState{};
  return 0;
}

void molv3_src_eval_get_data(double **Source_Coordinates, DFTR3_Met **Source_Metric, double **Unused1,
                             double **Unused2, double **Source_Spacing, OTB_Struct **otb)
{
  // The pointers handed out are borrowed: the tree dies with the next set-up or free, and the
  // arrays belong to whoever passed them in. Before any set-up they are all null.
  const Molv3SrcEvalState &s = g_molv3_src_eval;
  *Source_Coordinates = s.x;
  *Source_Metric = s.met;
  *Unused1 = nullptr;
  *Unused2 = nullptr;
  *Source_Spacing = s.df;
  *otb = s.otb;
}

int molv3_otb_eval(INT_ Metric_Flag, INT_ Number_of_Sources, double *Spacing, double *Metric, double R,
                   double X, double x, double y, double z, const double *Source_Coordinates,
                   const DFTR3_Met *Source_Metric, const double *Source_Spacing, OTB_Struct *otb)
{
  *Spacing = 0.0;
  INT_ count = 0;
  // Finding no leaf is not an error: the function returns 0 with a spacing of 0 and Metric
  // untouched, and molv3_src_eval relies on both.
  otb_srch(2, 0, &count, otb, 16.0, 0.0, x, y, z);
  if (count == 0)
    return 0;
  const bool metric = Metric_Flag != 0 && Metric && Source_Metric;
  // The rows of six are passed on as one flat array, indexed by source number in the call below.
  const double *met = metric ? Source_Metric[0] : nullptr;
  INT_ found = 0;
  int status = 0;
  // Each found source is fed to ru3_df_gr, which keeps its running result between calls;
  // ru3_df_gr_get reads it once the walk is over. The metric follows the same pattern of feeding
  // and then getting. A metric error stops the walk at that source.
  molv3_for_found_nodes(otb, count, [&](INT_ j) {
    ++found;
    ru3_df_gr(j, Number_of_Sources, Source_Spacing, nullptr, Source_Coordinates, R, X, 1.0, x, y, z);
    if (metric)
      status = dftr3_tr_eval_gr(j, 1, 0, 0, Number_of_Sources, Source_Spacing, nullptr, met, R, X, 1.0, x, y,
                                z, nullptr, nullptr, Source_Coordinates);
    return status == 0;
  });
  INT_ nearest = 0;
  double distance = 0.0;
  ru3_df_gr_get(&nearest, Spacing, &distance);
  if (status != 0 || found == 0 || !metric)
    return status;
  // The nearest source and its distance come from the spacing result above, so this call has to
  // follow ru3_df_gr_get.
  return dftr3_tr_get_eval_gr(&nearest, 1, 0, 0, &distance, Metric, nullptr, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Source check
// ---------------------------------------------------------------------------

int molv3_srcchk(INT_ mmsg, INT_ mmet, INT_ nref, INT_ nnpbchk, INT_ *nsrc, INT_ *nsrc_pos, double *dfref,
                 double *xref, double bdfmchk, double f, double *dfsrc, double *metsrc, double *xsrc)
{
  // Removes sources that lie too close to each other or to the reference nodes, then orders the
  // rest with negative spacings last. On return *nsrc counts the survivors and *nsrc_pos the
  // leading ones whose spacing is not negative.
  const INT_ n = *nsrc;
  *nsrc_pos = n;
  if (nref == 1 || n <= 0)
    return 0;
  // Passing the source coordinates as the reference is what selects the check of the sources
  // against themselves. The test is on the pointer, so an equal copy of the array would be checked
  // as foreign nodes.
  const bool self = xref == xsrc;
  const bool metric = mmet != 0 && metsrc;

  INT_ error = 0;
  // The arrays are 1-based, so row 0 is allocated and copied along but holds no source.
  ug_unique_ptr<double> saved(ug_alloc_array<double>(&error, ug_entries(std::int64_t{n} + 1)));
  ug_unique_ptr<INT_> gone(ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{n} + 1)));
  // Room for the partition of the survivors by sign.
  std::vector<INT_> order;
  std::vector<double> df_tmp, x_tmp, met_tmp;
  // The vectors report failure by throwing and the arrays through error; both end in the one
  // return below, before any source data has been changed.
  try {
    order.reserve(static_cast<std::size_t>(n));
    df_tmp.resize(static_cast<std::size_t>(n) + 1);
    x_tmp.resize(3 * (static_cast<std::size_t>(n) + 1));
    met_tmp.resize(metric ? 6 * (static_cast<std::size_t>(n) + 1) : 0);
  } catch (const std::bad_alloc &) {
    error = 1;
  }
  if (error != 0)
    return ug_error(100123, "unable to allocate required memory");
  // The signs are needed again for the final order, while the closeness tests compare sizes, so
  // the spacings are saved before they are made positive.
  std::copy(dfsrc, dfsrc + n + 1, saved.get());
  std::fill(gone.get(), gone.get() + n + 1, 0);

  // Spacings by size for the checks; the signs come back at the end.
  const double *smin = std::min_element(dfsrc + 1, dfsrc + n + 1);
  if (*smin < 0.0)
    for (INT_ i = 1; i <= n; ++i)
      dfsrc[i] = std::abs(dfsrc[i]);
  // A first entry of zero marks a metric that was not set; it is filled from the spacing, which is
  // positive by now. This filling stays in metsrc after the check, unlike the change of signs.
  if (metric)
    for (INT_ i = 1; i <= n; ++i)
      if (metsrc[6 * i] == 0.0)
        molv3_iso_met(metsrc + 6 * i, dfsrc[i]);
  auto restore = [&] {
    for (INT_ i = 1; i <= n; ++i)
      dfsrc[i] = saved.get()[i];
  };

  OTB_Struct *otb = nullptr;
  if (const INT_ status = otb_create(0, nref, nnpbchk, dfref, xref, &otb, bdfmchk); status != 0) {
    // The caller gets its signed spacings back on this path too.
    restore();
    return static_cast<int>(status);
  }
  const double f2 = f * f;
  INT_ deleted = 0;
  for (INT_ i = 1; i <= n; ++i) {
    const double *xi = xsrc + 3 * i, si = dfsrc[i];
    INT_ count = 0;
    otb_srch(2, 1, &count, otb, 1.0, si, xi[0], xi[1], xi[2]);
    // Of two sources too close together the lower-numbered goes; one that is
    // gone no longer counts.
    const bool close =
        self ? molv3_otb_chk_n(i, count, metric, f, f2, si, xi, gone.get(), dfsrc, metsrc, xsrc, otb)
             : molv3_otb_chk(count, f, si, xi, dfref, xref, otb);
    if (close) {
      gone.get()[i] = 1;
      ++deleted;
    }
  }
  otb_free(otb);

  // Survivors in order, with their signs back; negative spacings last.
  restore();
  INT_ kept = 0;
  auto move = [&](INT_ from, INT_ to, double *df, double *met, double *x) {
    df[to] = dfsrc[from];
    if (metric)
      std::copy(metsrc + 6 * from, metsrc + 6 * from + 6, met + 6 * to);
    std::copy(xsrc + 3 * from, xsrc + 3 * from + 3, x + 3 * to);
  };
  // Compaction in place works because kept + 1 is at most i, so no row is overwritten before it
  // has been read. If source 2 of 4 is gone, 3 moves to 2 and 4 to 3.
  for (INT_ i = 1; i <= n; ++i)
    if (gone.get()[i] == 0)
      move(i, ++kept, dfsrc, metsrc, xsrc);
  INT_ npos = kept;
  // Both groups keep their inner order. Spacings 1, -2, 3 give the order 1, 3, 2 and npos = 2;
  // without negative spacings npos equals kept and nothing moves.
  if (std::any_of(dfsrc + 1, dfsrc + kept + 1, [](double v) { return v < 0.0; })) {
    for (INT_ i = 1; i <= kept; ++i)
      if (dfsrc[i] >= 0.0)
        order.push_back(i);
    npos = static_cast<INT_>(order.size());
    for (INT_ i = 1; i <= kept; ++i)
      if (dfsrc[i] < 0.0)
        order.push_back(i);
    // The reordering can move rows either way, so it reads from copies instead of working in
    // place.
    std::copy(dfsrc, dfsrc + kept + 1, df_tmp.begin());
    std::copy(xsrc, xsrc + 3 * (kept + 1), x_tmp.begin());
    if (metric)
      std::copy(metsrc, metsrc + 6 * (kept + 1), met_tmp.begin());
    for (INT_ k = 1; k <= kept; ++k) {
      const INT_ from = order[static_cast<std::size_t>(k - 1)];
      dfsrc[k] = df_tmp[static_cast<std::size_t>(from)];
      if (metric)
        std::copy(met_tmp.begin() + 6 * from, met_tmp.begin() + 6 * from + 6, metsrc + 6 * k);
      std::copy(x_tmp.begin() + 3 * from, x_tmp.begin() + 3 * from + 3, xsrc + 3 * k);
    }
  }
  *nsrc = kept;
  *nsrc_pos = npos;
  molv3_msg_line(mmsg, "Checking Candidates: Accepted Src-Nodes=%10i", kept);
  molv3_msg_line(mmsg, "Checking Src-Nodes : Deleted Src-Nodes =%10i", deleted);
  return 0;
}

// ---------------------------------------------------------------------------
// Transparent faces into sources
// ---------------------------------------------------------------------------

namespace
{

// The new code of a transparent face under mtransp (the code itself when
// it does not change).
INT_ molv3_transp_code(INT_ mtransp, INT_ code)
{
  // Code 3 is the one that molv3_tbf2src1 acts on. Modes 1 to 4 turn it into 5 or 6, so no face is
  // left with it; modes 5 and -1 to -3 turn 5, 6 or both into 3. Any other mode changes nothing.
  // For example, code 6 becomes 3 under mode -2 but stays 6 under -1.
  switch (mtransp) {
  case 1:
    return code == 3 ? 5 : code;
  case 2:
    return code == 3 ? 6 : code;
  case 3:
    return code == 3 || code == 6 ? 5 : code;
  case 4:
    return code == 3 || code == 5 ? 6 : code;
  case 5:
  case -3:
    return code == 5 || code == 6 ? 3 : code;
  case -1:
    return code == 5 ? 3 : code;
  case -2:
    return code == 6 ? 3 : code;
  default:
    return code;
  }
}

template <class T> void molv3_permute(T *a, int width, INT_ n, const std::vector<INT_> &old_of_new)
{
  // Optional arrays may be null and are then skipped. Row k takes the data of old row
  // old_of_new[k]; entry 0 of that list is a filler, as the rows count from 1.
  if (!a)
    return;
  std::vector<T> copy(a, a + width * (n + 1));
  for (INT_ k = 1; k <= n; ++k)
    std::copy(copy.begin() + width * old_of_new[static_cast<std::size_t>(k)],
              copy.begin() + width * (old_of_new[static_cast<std::size_t>(k)] + 1), a + width * k);
}

} // namespace

int molv3_tbf2src1(INT_ mmsg, INT_ mmet, INT_ msource, INT_ mtransp, INT_ *nbface, INT_ *nbnode, INT_ *nsrc,
                   INT_ *ibcibf, INT_ *idibf, INT_ *ierribf, INT_ *inibf, INT_ *iqibf, INT_ *irfibf,
                   double *del, double *ds, double *df, double *met, double *x, double **dfsrc,
                   double **metsrc, double **xsrc)
{
  const INT_ nf = *nbface, nb = *nbnode;
  auto recode = [&] {
    for (INT_ j = 1; j <= nf; ++j)
      ibcibf[j] = molv3_transp_code(mtransp, ibcibf[j]);
  };
  // Faces are counted by the code they will get, not the one they have, because the arrays must
  // stay unchanged until the last allocation has succeeded.
  INT_ nf3 = 0;
  for (INT_ j = 1; j <= nf; ++j)
    nf3 += molv3_transp_code(mtransp, ibcibf[j]) == 3 ? 1 : 0;
  // Modes 1 to 4 leave no face with code 3, so nothing has to move and only the codes are
  // rewritten.
  if ((mtransp >= 1 && mtransp <= 4) || nf3 == 0) {
    recode();
    return 0;
  }
  // The codes change only once every array could be had.
  auto is3 = [&](INT_ j) { return molv3_transp_code(mtransp, ibcibf[j]) == 3; };

  // Work first (nothing changes on failure): the new order of faces and
  // nodes.
  std::vector<INT_> face_order, node_order, new_of_old, use;
  try {
    face_order.reserve(static_cast<std::size_t>(nf) + 1);
    node_order.reserve(static_cast<std::size_t>(nb) + 1);
    new_of_old.assign(static_cast<std::size_t>(nb) + 1, 0);
    use.assign(static_cast<std::size_t>(nb) + 1, 0);
  } catch (const std::bad_alloc &) {
    return ug_error(100107, "unable to allocate required memory");
  }
  face_order.push_back(0);
  // Two passes make a stable split: pass 0 takes the faces that stay, pass 1 those that get code
  // 3. If only face 2 of 4 gets code 3, the order is 1, 3, 4, 2.
  for (int pass = 0; pass < 2; ++pass)
    for (INT_ j = 1; j <= nf; ++j)
      if (is3(j) == (pass == 1))
        face_order.push_back(j);
  // use: 1 by a face of another code, 2 by code-3 faces only.
  for (INT_ j = 1; j <= nf; ++j)
    for (int k = 0; k < 3; ++k) {
      // A mark of 1 wins whatever the order of the faces, so a node shared with a face that stays
      // is kept. A node of no face keeps 0 and is sorted with those that stay.
      INT_ &u = use[static_cast<std::size_t>(inibf[3 * j + k])];
      if (!is3(j))
        u = 1;
      else if (u == 0)
        u = 2;
    }
  node_order.push_back(0);
  for (int pass = 0; pass < 2; ++pass)
    for (INT_ i = 1; i <= nb; ++i)
      if ((use[static_cast<std::size_t>(i)] == 2) == (pass == 1))
        node_order.push_back(i);
  const INT_ nmoved = static_cast<INT_>(std::count(use.begin() + 1, use.end(), 2));
  // node_order gives the old number for a new one, which suits moving data; the faces hold old
  // numbers and need this inverse.
  for (INT_ k = 1; k <= nb; ++k)
    new_of_old[static_cast<std::size_t>(node_order[static_cast<std::size_t>(k)])] = k;

  // When converting, the nodes are added as sources but *nbface and *nbnode keep their values, and
  // molv3_tbf2src2 cuts them later. Otherwise both counts are cut here and no source is made.
  const bool convert = msource != 0 && mtransp != 5;
  if (convert) {
    const std::int64_t rows = std::int64_t{*nsrc} + nmoved + 1;
    INT_ error = 0;
    // Each pointer is stored as soon as its array has grown. If a later one fails, the caller
    // still holds valid pointers, *nsrc is unchanged, and the faces and nodes have not been
    // touched.
    auto grow = [&](double **a, int width) {
      double *g = ug_realloc_array<double>(&error, *a, ug_entries(rows, width));
      if (error == 0)
        *a = g;
    };
    grow(dfsrc, 1);
    if (error == 0)
      grow(xsrc, 3);
    if (error == 0 && mmet != 0)
      grow(metsrc, 6);
    if (error != 0)
      return ug_error(100108, "unable to allocate required memory");
  }

  // Faces of code 3 behind the others; nodes only they use behind the other
  // boundary nodes, their data with them.
  recode();
  for (INT_ *a : {ibcibf, idibf, ierribf, iqibf, irfibf})
    molv3_permute(a, 1, nf, face_order);
  molv3_permute(inibf, 3, nf, face_order);
  for (INT_ j = 3; j < 3 * (nf + 1); ++j)
    if (inibf[j] <= nb)
      inibf[j] = new_of_old[static_cast<std::size_t>(inibf[j])];
  for (double *a : {del, ds, df})
    molv3_permute(a, 1, nb, node_order);
  molv3_permute(met, 6, nb, node_order);
  molv3_permute(x, 3, nb, node_order);

  if (convert) {
    INT_ n = *nsrc;
    // The moved nodes now fill the end of the boundary range: with nb = 10 and nmoved = 3, nodes
    // 8, 9 and 10 become the next three sources in that order. molv3_tbf2src2 depends on this
    // order.
    for (INT_ i = nb - nmoved + 1; i <= nb; ++i) {
      ++n;
      (*dfsrc)[n] = df ? df[i] : 0.0;
      std::copy(x + 3 * i, x + 3 * i + 3, *xsrc + 3 * n);
      if (mmet != 0) {
        double *m = *metsrc + 6 * n;
        if (met)
          std::copy(met + 6 * i, met + 6 * i + 6, m);
        else
          std::fill(m, m + 6, 0.0);
      }
    }
    *nsrc = n;
    molv3_msg_line(mmsg, "Convert Transp-BF  : BFaces Marked     =%10i", nf3);
    molv3_msg_line(mmsg, "Convert Transp-BF  : BNodes Marked     =%10i", nmoved);
    molv3_msg_line(mmsg, "Convert Transp-BF  : Sources Added     =%10i", nmoved);
  } else {
    *nbface = nf - nf3;
    *nbnode = nb - nmoved;
    molv3_msg_line(mmsg, "Delete Transp-BF   : BFaces Deleted    =%10i", nf3);
    molv3_msg_line(mmsg, "Delete Transp-BF   : BNodes Deleted    =%10i", nmoved);
  }
  return 0;
}

void molv3_tbf2src2(INT_ mmsg, INT_ mmet, INT_ msource, INT_ mtransp, INT_ *nbface, INT_ *nbnode, INT_ nsrc,
                    const INT_ *ibcibf, const INT_ *inibf, const double *df, const double *met, double *dfsrc,
                    double *metsrc)
{
  // Second half of the conversion begun by molv3_tbf2src1: it copies the current spacings and
  // metrics of the transparent nodes to their sources, then cuts those faces and nodes off. The
  // modes it leaves at once are those in which the first half converted nothing.
  if (msource == 0 || mtransp > 0)
    return;
  INT_ first = 0;
  // The faces of code 3 must still stand behind all others, as the first half left them:
  // everything from the first one on is dropped.
  for (INT_ j = 1; j <= *nbface && first == 0; ++j)
    if (ibcibf[j] == 3)
      first = j;
  if (first == 0)
    return;
  const INT_ nf = first - 1, nb_old = *nbnode;
  INT_ nb = 0;
  // The number of boundary nodes is taken again from the remaining faces alone; the nodes above it
  // belong to the dropped faces.
  ru3_nnodeb(nf, 0, &nb, inibf, nullptr);
  const INT_ ndropped = nb_old - nb;
  // The dropped nodes are the last sources added, in the same order.
  for (INT_ k = 1; k <= ndropped && k <= nsrc; ++k) {
    // With nb = 7, three dropped nodes and 20 sources, nodes 8, 9, 10 go to sources 18, 19, 20.
    // This holds as long as no source was added or removed behind them since the conversion.
    const INT_ node = nb + k, src = nsrc - ndropped + k;
    if (src < 1)
      continue;
    dfsrc[src] = df[node];
    if (mmet != 0 && met && metsrc)
      std::copy(met + 6 * node, met + 6 * node + 6, metsrc + 6 * src);
  }
  molv3_msg_line(mmsg, "Convert Transp-BF  : BFaces Deleted    =%10i", *nbface - nf);
  molv3_msg_line(mmsg, "Convert Transp-BF  : BNodes Deleted    =%10i", ndropped);
  *nbface = nf;
  *nbnode = nb;
}

// ---------------------------------------------------------------------------
// Length-scale-ratio sources
// ---------------------------------------------------------------------------

namespace
{
int molv3_lsrgen_body(INT_ mmsg, INT_ nbface, INT_ *nnew, INT_ nlsrgen, INT_ nbnode, const INT_ *ibcibf,
                      INT_ *ibfgrp, INT_ *ingrp, double cdfr, double lsrcdf, double lsrlimit, double lsrszmin,
                      const INT_ *ibfibf, const INT_ *inibf, const double *x, const double *df,
                      MOLV3_Work_Struct *work)
{
  *nnew = 0;
  // Fills the gap between small inner surfaces and a distant outer one with nested cubes of
  // candidate nodes, working from the outside in. A limit of 0 turns it off.
  if (lsrlimit == 0.0)
    return 0;

  // Surfaces: faces connected through their neighbours, numbered in the
  // order of their first face; faces of codes -2, 2, 4 take no part.
  auto left_out = [&](INT_ j) { return ibcibf[j] == -2 || ibcibf[j] == 2 || ibcibf[j] == 4; };
  std::fill(ibfgrp, ibfgrp + nbface + 1, 0);
  INT_ ngroup = 0;
  std::vector<INT_> stack;
  for (INT_ j = 1; j <= nbface; ++j) {
    if (ibfgrp[j] != 0 || left_out(j))
      continue;
    // A face gets its group when it is pushed, not when it is popped, so none enters the stack
    // twice.
    ibfgrp[j] = ++ngroup;
    stack.assign(1, j);
    while (!stack.empty()) {
      const INT_ f = stack.back();
      stack.pop_back();
      for (int k = 0; k < 3; ++k) {
        const INT_ g = ibfibf[3 * f + k];
        if (g > 0 && g <= nbface && ibfgrp[g] == 0 && !left_out(g)) {
          ibfgrp[g] = ngroup;
          stack.push_back(g);
        }
      }
    }
  }
  // With a single surface there is no inner and outer size to compare; -1 tells the caller so and
  // is distinct from success and from the positive error codes.
  if (ngroup <= 1)
    return -1;
  // Nodes used by left-out faces alone keep group 0 and are passed over in the boxes and means
  // below.
  std::fill(ingrp, ingrp + nbnode + 1, 0);
  for (INT_ j = 1; j <= nbface; ++j)
    if (ibfgrp[j] != 0)
      for (int k = 0; k < 3; ++k)
        ingrp[inibf[3 * j + k]] = ibfgrp[j];

  // The outer surface: the group of the last node that raised a running
  // maximum of x, y or z; it becomes group 1.
  INT_ outer = 0;
  double xmax[3] = {0, 0, 0};
  bool first = true;
  for (INT_ i = 1; i <= nbnode; ++i) {
    if (ingrp[i] == 0)
      continue;
    // The last node to raise a maximum holds the largest value of that coordinate over all grouped
    // nodes, so its surface reaches the edge of the common box, as the enclosing one does.
    bool raised = first;
    for (int k = 0; k < 3; ++k)
      if (first || x[3 * i + k] > xmax[k]) {
        xmax[k] = x[3 * i + k];
        raised = true;
      }
    first = false;
    if (raised)
      outer = ingrp[i];
  }
  // Exchanging the two numbers keeps the groups distinct: with outer = 3, group 3 becomes 1, group
  // 1 becomes 3 and group 2 stays. Faces and nodes are both renumbered so that they agree.
  auto swap12 = [&](INT_ &gr) {
    if (gr == outer)
      gr = 1;
    else if (gr == 1)
      gr = outer;
  };
  for (INT_ j = 1; j <= nbface; ++j)
    swap12(ibfgrp[j]);
  for (INT_ i = 1; i <= nbnode; ++i)
    swap12(ingrp[i]);

  // Boxes and mean spacings of the outer surface and of all inner ones.
  double out_lo[3], out_hi[3], in_lo[3], in_hi[3];
  for (int k = 0; k < 3; ++k) {
    out_lo[k] = in_lo[k] = HUGE_VAL;
    out_hi[k] = in_hi[k] = -HUGE_VAL;
  }
  double t = 0.0, s_in = 0.0;
  INT_ n_out = 0, n_in = 0;
  for (INT_ i = 1; i <= nbnode; ++i) {
    if (ingrp[i] == 0)
      continue;
    const bool is_outer = ingrp[i] == 1;
    double *lo = is_outer ? out_lo : in_lo, *hi = is_outer ? out_hi : in_hi;
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], x[3 * i + k]);
      hi[k] = std::max(hi[k], x[3 * i + k]);
    }
    (is_outer ? t : s_in) += df[i];
    ++(is_outer ? n_out : n_in);
  }
  // Sums become means here; the divisor is at least 1, so a group without nodes gives 0 and not a
  // division by zero.
  t /= static_cast<double>(std::max<INT_>(n_out, 1));
  s_in /= static_cast<double>(std::max<INT_>(n_in, 1));
  double E_in = 0.0, E_out = 0.0, centre[3];
  for (int k = 0; k < 3; ++k) {
    E_in = std::max(E_in, in_hi[k] - in_lo[k]);
    E_out = std::max(E_out, out_hi[k] - out_lo[k]);
    centre[k] = 0.5 * (in_lo[k] + in_hi[k]);
  }
  if (mmsg == 2)
    ug_message(ug_sprintf("Length Scale Ratio : Minimum Ratio     =%10g", s_in / E_out));

  double prev_lo[3], prev_hi[3];
  std::copy(out_lo, out_lo + 3, prev_lo);
  std::copy(out_hi, out_hi + 3, prev_hi);
  INT_ total = 0;
  for (INT_ pass = 1; pass <= nlsrgen; ++pass) {
    // J is the cube size, in units of the inner extent, at which the spacing M two lines down
    // equals lsrlimit * E_out. With E_in = 1, s_in = 0.1, cdfr = 1.2, lsrcdf = 1, E_out = 100 and
    // lsrlimit = 0.01 it is 0.9 / 0.1 + 1 = 10, and M is 1. lsrszmin is the lower bound of the
    // size.
    const double J = (lsrlimit * E_out - lsrcdf * s_in) / ((cdfr - 1.0) * lsrcdf * E_in / 2.0) + 1.0;
    const double L = std::max(lsrszmin, J);
    const double M = lsrcdf * ((cdfr - 1.0) * (L - 1.0) * E_in / 2.0 + s_in);
    INT_ N = std::max<INT_>(static_cast<INT_>(std::lround(E_in * L / M)), 1);
    // N, the points along a side, becomes odd and at least 3: 1 gives 3, 10 gives 11, 11 gives 13.
    // An odd N makes the first and last rows of a side unshifted, so they lie on the cube's edges.
    N += N % 2 == 0 ? 1 : 2;
    const INT_ m = N - 2;
    const std::int64_t room = 2 * (std::int64_t{m} * m + std::int64_t{m + N} * N);
    if (const int status =
            molv3_realloc_work(mmsg, 0, static_cast<INT_>(work->ncarried + room), 0, 0, 0, 0, work);
        status != 0)
      return status;

    // The six sides at spacing M in staggered rows: every second row moves
    // M/2 along the row and M/2 inward. Points are kept on a lattice of M/2
    // steps so that a point two sides share is made once.
    const double side = static_cast<double>(N - 1) * M;
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
      lo[k] = centre[k] - side / 2.0;
      hi[k] = centre[k] + side / 2.0;
    }
    const INT_ h = 2 * (N - 1); // half steps across a side
    std::set<std::array<INT_, 3>> made;
    INT_ added = 0;
    auto add = [&](std::array<INT_, 3> q) {
      // The integer lattice position is the key, so points shared by two sides match exactly,
      // which computed coordinates might not.
      if (!made.insert(q).second)
        return;
      double p[3];
      for (int k = 0; k < 3; ++k) {
        p[k] = lo[k] + 0.5 * M * static_cast<double>(q[k]);
        // Points must lie at least t inside the box of the layer before, where t is that layer's
        // spacing. In the first pass this is the outer surface with its mean spacing; later it is
        // the previous cube.
        if (p[k] < prev_lo[k] + t || p[k] > prev_hi[k] - t)
          return;
      }
      // The new points are appended behind the candidates already carried, with spacing M and a
      // zero metric that stands for not set.
      const INT_ n = work->ncarried + 1;
      work->ncarried = n;
      std::copy(p, p + 3, work->candd3 + 3 * n);
      work->candd[0][n] = M;
      work->cand[0][n] = 0;
      if (work->candmet[0])
        std::fill(work->candmet[0] + 6 * n, work->candmet[0] + 6 * n + 6, 0.0);
      ++added;
    };
    for (int axis = 0; axis < 3; ++axis)
      for (int end = 0; end < 2; ++end) {
        const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
        for (INT_ r = 0; r < N; ++r) {
          const bool shifted = r % 2 == 1;
          for (INT_ c = 0; c < (shifted ? N - 1 : N); ++c) {
            std::array<INT_, 3> q;
            // For N = 3, h is 4: rows 0 and 2 lie on the side with points at 0, 2, 4, and row 1
            // lies one half step inward with points at 1 and 3. On the opposite side inward means
            // h - 1.
            q[axis] = end == 0 ? (shifted ? 1 : 0) : (shifted ? h - 1 : h);
            q[a1] = 2 * c + (shifted ? 1 : 0);
            q[a2] = 2 * r;
            add(q);
          }
        }
      }
    total += added;
    if (mmsg == 2) {
      ug_message(ug_sprintf("Length Scale Ratio : Pass              =%10i", pass));
      ug_message(ug_sprintf("Length Scale Ratio : Improved Ratio    =%10g", s_in / side));
      ug_message(ug_sprintf("Length Scale Ratio : New Nodes         =%10i", total));
    }
    // The cube just made takes the place of the outer surface, so the next pass starts from its
    // box, spacing and extent.
    std::copy(lo, lo + 3, prev_lo);
    std::copy(hi, hi + 3, prev_hi);
    t = M;
    E_out = side;
    // L - 1 has fallen below twice lsrszmin - 1, so another cube would come close to the smallest
    // size allowed. With lsrszmin = 3 the loop ends once L is below 5.
    if (L < 2.0 * lsrszmin - 1.0)
      break;
  }
  *nnew = total;
  return 0;
}

} // namespace

int molv3_lsrgen(INT_ mmsg, INT_ nbface, INT_ *nnew, INT_ nlsrgen, INT_ nbnode, const INT_ *ibcibf,
                 INT_ *ibfgrp, INT_ *ingrp, double cdfr, double lsrcdf, double lsrlimit, double lsrszmin,
                 const INT_ *ibfibf, const INT_ *inibf, const double *x, const double *df,
                 MOLV3_Work_Struct *work)
{
  // The stack and the set of lattice points allocate as they grow and report failure by throwing;
  // here that becomes an error code, so no exception reaches the caller.
  try {
    return molv3_lsrgen_body(mmsg, nbface, nnew, nlsrgen, nbnode, ibcibf, ibfgrp, ingrp, cdfr, lsrcdf,
                             lsrlimit, lsrszmin, ibfibf, inibf, x, df, work);
  } catch (const std::bad_alloc &) {
    return ug_error(100106, "unable to allocate required memory");
  }
}

// ---------------------------------------------------------------------------
// Transfers to the grid's nodes
// ---------------------------------------------------------------------------

void molv3_dfsrc(INT_ n, const INT_ *inode, double *df, const double *dflist)
{
  // Entry i of the list belongs to grid node inode[i]; an entry of 0 or less has no node and is
  // skipped. If two entries name the same node, the later one stands.
  for (INT_ i = 1; i <= n; ++i)
    if (inode[i] > 0)
      df[inode[i]] = dflist[i];
}

void molv3_trsrc(INT_ mode, INT_ mmet, INT_ n, const INT_ *inode, const double *df, double *met,
                 const double *metlist)
{
  if (mmet == 0 || n <= 0 || !met)
    return;
  for (INT_ i = 1; i <= n; ++i) {
    const INT_ node = inode[i];
    if (node <= 0)
      continue;
    // Mode 1 copies the listed metrics, mode 0 builds isotropic ones from df, which must therefore
    // already hold the nodes' spacings. Mode 1 without a list changes nothing.
    if (mode == 1 && metlist)
      std::copy(metlist + 6 * i, metlist + 6 * i + 6, met + 6 * node);
    else if (mode == 0)
      molv3_iso_met(met + 6 * node, df[node]);
  }
}

int molv3_trsrcb(INT_ mmsg, INT_ nbface, INT_ nnode, INT_ *nsrc, INT_ *ibcibf, INT_ *iqibf, INT_ *irfibf,
                 INT_ *inibf, double *ds, double *x, double **dfsrc, double **xsrc, double **metsrc,
                 UG_Param_Struct *param)
{
  INT_ mmetsrcb = 0;
  ug_get_int_param("mmetsrcb", &mmetsrcb, param);
  if (mmetsrcb == 0)
    return 0;
  INT_ mbl = 0, msource = 1, mmet = 0, nnpbeval = 10;
  double cartrm = 0.866, cbltrm = 1.0, cdf2 = 1.2, trmmax = 100.0;
  double bdfmeval = 1.0, cdfrsrc = 1.2, cdfssrc = 2.0, csrcw = 0.8;
  ug_get_int_param("mbl", &mbl, param);
  ug_get_int_param("msource", &msource, param);
  ug_get_int_param("mmet", &mmet, param);
  ug_get_double_param("cartrm", &cartrm, param);
  ug_get_double_param("cbltrm", &cbltrm, param);
  ug_get_double_param("cdf2", &cdf2, param);
  ug_get_double_param("trmmax", &trmmax, param);
  // The new source mode is written to the parameters, so code that reads them later sees it too.
  if (msource != 2)
    ug_set_int_param("msource", 2, param);

  const std::int64_t faces = std::int64_t{nbface} + 1;
  INT_ error = 0;
  ug_unique_ptr<INT_> nbr(ug_alloc_array<INT_>(&error, ug_entries(faces, 3)));
  ug_unique_ptr<INT_> work1(ug_alloc_array<INT_>(&error, ug_entries(faces)));
  ug_unique_ptr<INT_> work2(ug_alloc_array<INT_>(&error, ug_entries(faces)));
  ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{nnode} + 2)));
  if (error != 0)
    return ug_error(100114, "unable to allocate required memory");
  INT_ max_list = 0, length = 0, *list_ptr = nullptr;
  // The faces around each node come first, because the search for face neighbours below reads that
  // list and its index.
  int status = ru3_ibfin(nbface, &max_list, nnode, &length, inibf, &list_ptr, index.get());
  // The list is taken over before the status is tested, so it is released on the error path as
  // well.
  ug_unique_ptr<INT_> list(list_ptr);
  if (status > 0)
    return status;
  if ((status = ru3_ibfibf(0, mmsg, 1, 0, nbface, ibcibf, list.get(), inibf, irfibf, nullptr, index.get(),
                           work1.get(), work2.get(), nbr.get(), nullptr, x)) > 0)
    return status;

  // Sources that had no metric get the isotropic one of their spacing.
  const INT_ nold = *nsrc;
  const bool had_met = *metsrc != nullptr;
  INT_ mmetsrc = mmetsrcb, mnrm = mbl != 0 && ds ? mmetsrcb : 0, mpair = mmetsrcb;
  double *trv1 = nullptr, *trv2 = nullptr;
  status = dftr3_trsrcb(&mmetsrc, &mnrm, &mpair, nbface, nsrc, ibcibf, nbr.get(), iqibf, cartrm, cbltrm, cdf2,
                        trmmax, inibf, ds, x, dfsrc, xsrc, metsrc, &trv1, &trv2);
  // The two by-product arrays are not used here and are freed before the status test, so an error
  // does not leak them.
  ug_free(trv1);
  ug_free(trv2);
  if (status > 0)
    return status;
  // Only the sources that were there before are filled, as the new ones come with metrics from the
  // call. The size is taken because a spacing can carry a negative sign.
  if (!had_met && *metsrc)
    for (INT_ i = 1; i <= nold; ++i)
      molv3_iso_met(*metsrc + 6 * i, std::abs((*dfsrc)[i]));
  if (mmet != 2)
    ug_set_int_param("mmet", 2, param);

  // The arrays may have moved: the evaluator is set up again over them.
  if (g_molv3_src_eval.otb || dftr3_eval_check() == DFTR3_MODE_SOURCE) {
    ug_get_int_param("nnpbeval", &nnpbeval, param);
    ug_get_double_param("bdfmeval", &bdfmeval, param);
    ug_get_double_param("cdfrsrc", &cdfrsrc, param);
    ug_get_double_param("cdfssrc", &cdfssrc, param);
    ug_get_double_param("csrcw", &csrcw, param);
    if ((status = molv3_src_eval_inl(mmsg, 2, 0, 0, nnpbeval, *nsrc, *dfsrc,
                                     reinterpret_cast<DFTR3_Met *>(*metsrc), bdfmeval, cdfrsrc, cdfssrc,
                                     csrcw, 0.0, 0.0, 0, 0, *xsrc)) != 0)
      return status;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Spacing field at the grid's nodes
// ---------------------------------------------------------------------------

int molv3_dftr3_eval_n(INT_ mode, INT_ level_limit, INT_ nnode, INT_ *ielem_srch, const INT_ *ielin,
                       const INT_ *ielin_index, INT_ *ifront, const INT_ *iniel, const double *x, double *df,
                       double *met, double *lmet)
{
  if (mode == 0)
    return 0;
  // A node not yet evaluated holds -1 as its search index: each node is
  // evaluated once and enters the front list once, whatever the field
  // answers.
  std::fill(ielem_srch + 1, ielem_srch + nnode + 1, -1);
  INT_ nfront = 0, next = 1;
  // hint is a copy: the evaluation starts its search from it and leaves its result there. That
  // result is stored as at least 0, because a negative one would mark the node as not evaluated
  // and bring it up again.
  auto evaluate = [&](INT_ node, INT_ hint) {
    const double *p = x + 3 * node;
    const int status = dftr3_eval(&hint, &df[node], met ? met + 6 * node : nullptr,
                                  lmet ? lmet + 9 * node : nullptr, nullptr, nullptr, p[0], p[1], p[2]);
    ielem_srch[node] = std::max<INT_>(hint, 0);
    ifront[++nfront] = node;
    // A negative status becomes the error 126; a positive one is passed on, and either ends the
    // whole sweep.
    return status < 0 ? 126 : status;
  };
  while (true) {
    // A new start node is the lowest one not yet evaluated. This also reaches nodes in no element
    // and parts of the grid not connected to the first. next never has to go back, as an evaluated
    // node stays so.
    while (next <= nnode && ielem_srch[next] >= 0)
      ++next;
    if (next > nnode)
      break;
    INT_ begin = nfront + 1;
    if (const int status = evaluate(next, 1); status != 0)
      return status;
    for (INT_ level = 1; level <= level_limit && begin <= nfront; ++level) {
      // The end is fixed before the layer is walked, since evaluate appends to the same list;
      // nodes added now form the next layer.
      const INT_ end = nfront;
      for (INT_ k = begin; k <= end; ++k) {
        const INT_ from = ifront[k];
        for (INT_ e = ielin_index[from]; e < ielin_index[from + 1]; ++e) {
          const INT_ *v = iniel + 4 * ielin[e];
          for (int j = 0; j < 4; ++j)
            if (ielem_srch[v[j]] < 0)
              if (const int status = evaluate(v[j], ielem_srch[from]); status != 0)
                return status;
        }
      }
      begin = end + 1;
    }
  }
  return 0;
}
