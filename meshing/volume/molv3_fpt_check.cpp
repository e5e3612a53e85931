// Element marking and the filters between candidate creation and insertion:
// candidate against candidate, against existing nodes, against the boundary
// faces near its host, and the cluster check of the length-scale-ratio pass.
//
// Every filter only sets a candidate's host to 0 (molv3_fchk also merges
// pairs); dropped candidates stay in the set and every later step skips them.
// Distances are compared squared and angles as signed squared cosines, so the
// common path takes no square root or arc cosine.
#include "dftr3_ext.h"
#include "dftr3_met.h"
#include "molv3_internal.h"
#include "otb.h"
#include "ru3_quality.h"

#include <algorithm>
#include <cmath>

namespace
{

double fck_dist2(const double *a, const double *b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// -cos(A)|cos(A)| for A in degrees: an element whose largest c|c| exceeds it
// has a dihedral angle above A.
double fck_angle_limit(double A)
{
  // The factor turns degrees into radians. The limit rises steadily with A: 60 gives -0.25, 90
  // gives 0, 120 gives 0.25 and 180 gives 1, so terms and limits compare directly without an arc
  // cosine.
  const double c = std::cos(A * (M_PI / 4.0) / 45.0);
  return -c * std::fabs(c);
}

// The six terms belong to the six edges of the element, in the signed squared form of
// fck_angle_limit, so the largest one stands for the widest dihedral angle.
double fck_max_dh(const double *a, const double *b, const double *c, const double *d)
{
  double w[6];
  ru3_dh_ang_w(w, a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], d[0], d[1], d[2]);
  return *std::max_element(w, w + 6);
}

// Riemannian squared length of b - a between the end metrics ma and mb.
double fck_rie2(const double *ma, const double *mb, const double *a, const double *b)
{
  double q1 = 0.0, q2 = 0.0, q = 0.0;
  dftr3_met_crd_lensqr_rie(ma, mb, &q1, &q2, &q, b[0] - a[0], b[1] - a[1], b[2] - a[2]);
  return q;
}

// Largest dihedral term of a, b, c, d measured in metric met.
int fck_max_dh_met(const double *met, const double *a, const double *b, const double *c, const double *d,
                   double *q)
{
  double map[9], w[6];
  if (int rc = dftr3_met_map(met, map))
    return rc;
  if (int rc =
          dftr3_q_dh_angle_w(1, 0, 0, &w[0], &w[1], &w[2], &w[3], &w[4], a[0], a[1], a[2], b[0], b[1], b[2],
                             c[0], c[1], c[2], d[0], d[1], d[2], &w[5], met, map, nullptr, nullptr))
    return rc;
  *q = *std::max_element(w, w + 6);
  return 0;
}

} // namespace

// Decides which elements still need points: one with an edge too long for F or a dihedral angle
// above A stays active, while one that passes both tests gets flag 0. A test whose limit is not
// positive is left out, so with both left out each element examined ends at 0.
int molv3_fmadd(INT_ first, INT_ mmet, INT_ nelem, const INT_ *iniel, INT_ *flag, const double *df,
                const double *logmet, const double *x, double A, double F)
{
  if (nelem < first)
    return 0;
  const bool metric = mmet != 0 && logmet;
  static const int edges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  // The 4 in f2 absorbs the halving of the mean spacing, because the loop uses the plain sum of
  // two spacings. With F = 1.5 and spacings 1 and 3, f2 is 0.5625 and the bound is 0.5625 * 16 =
  // 9, the square of 1.5 * 2.
  const double qa = fck_angle_limit(A), f2 = F * F / 4.0;
  for (INT_ e = std::max<INT_>(first, 1); e <= nelem; ++e) {
    // Flag 0 is final here: such an element is not tested again, whatever its shape.
    if (flag[e] == 0)
      continue;
    // An active element keeps its value (2 and up: tried and barren, see
    // molv3_fadd2).
    if (flag[e] < 1)
      flag[e] = 1;
    const INT_ *n = &iniel[4 * e];
    // In metric space the nodes' metrics come from their log-metrics.
    double m[4][6];
    if (metric && (F > 0.0 || A > 0.0))
      for (int i = 0; i < 4; ++i)
        if (int rc = dftr3_met_log2met(&logmet[6 * n[i]], m[i], nullptr, nullptr))
          return rc;
    if (F > 0.0) {
      bool long_edge = false;
      for (const auto &ed : edges) {
        const INT_ i = n[ed[0]], j = n[ed[1]];
        if (metric) {
          // A metric length is already relative to the wanted spacing, so F is compared directly
          // and df plays no part.
          long_edge = fck_rie2(m[ed[0]], m[ed[1]], &x[3 * i], &x[3 * j]) > F * F;
        } else {
          const double d = df[i] + df[j];
          long_edge = fck_dist2(&x[3 * i], &x[3 * j]) - f2 * d * d > 0.0;
        }
        if (long_edge)
          break;
      }
      // One long edge settles the matter, so the dearer angle test runs just for elements whose
      // edges are all short enough.
      if (long_edge)
        continue;
    }
    if (A > 0.0) {
      double q = 0.0;
      if (metric) {
        double mean[6];
        int rc = dftr3_met_eval_interpol(&logmet[6 * n[0]], m[0], 0.5);
        if (rc == 0)
          rc = dftr3_met_eval_interpol(&logmet[6 * n[1]], m[1], 0.5);
        if (rc == 0)
          rc = dftr3_met_get_eval_interpol(mean, nullptr, nullptr, nullptr);
        if (rc != 0)
          return rc;
        if (int rc = fck_max_dh_met(mean, &x[3 * n[0]], &x[3 * n[1]], &x[3 * n[2]], &x[3 * n[3]], &q))
          return rc;
      } else {
        q = fck_max_dh(&x[3 * n[0]], &x[3 * n[1]], &x[3 * n[2]], &x[3 * n[3]]);
      }
      if (q > qa)
        continue;
    }
    // Reached when neither test asked for refinement.
    flag[e] = 0;
  }
  return 0;
}

// Thins out candidates that lie too close together. Each live candidate i looks in the oct-tree
// leaves around it for later candidates j. A close pair with equal tags, when mpp is 2 or 3, is
// merged into i; otherwise i is dropped and j stays to be compared in its own turn.
int molv3_fchk(INT_ mmsg, INT_ mpp, INT_ mmet, INT_ n, INT_ *host, const INT_ *tag, double *s, double *logmet,
               double cdfn, double *met, double *cx, OTB_Struct *otb)
{
  const bool metric = mmet != 0 && met && logmet;
  INT_ averaged = 0, rejected = 0;
  const bool tags = mpp == 2 || mpp == 3;
  for (INT_ i = 1; n >= 2 && i <= n; ++i) {
    if (host[i] <= 0)
      continue;
    // Points into cx, so a merge moves the candidate in place and later pairs are measured from
    // the new position. The leaves found by the search below are not looked up again after such a
    // move.
    double *pi = &cx[3 * i];
    INT_ count = 0;
    // The sign of s is a mark read by molv3_fchkb, not part of the spacing, hence the absolute
    // value here and below.
    otb_srch(2, 1, &count, otb, 1.0, std::fabs(s[i]), pi[0], pi[1], pi[2]);
    bool dropped = false;
    for (INT_ b = 0; b < count && !dropped; ++b) {
      INT_ lo = 0, hi = 0;
      otb_leaf_range(otb, otb->ibin_found[b], &lo, &hi);
      // A leaf lists its candidates in ascending order: those up to i
      // (each pair is met once, from its lower candidate) come first.
      const INT_ *leaf = otb->inode_bin;
      // For i = 7 and a leaf holding 3, 7, 12, 20 this moves lo to the entry 12. The binary search
      // relies on the ascending order.
      lo = static_cast<INT_>(std::upper_bound(leaf + lo, leaf + hi, i) - leaf);
      for (INT_ q = lo; q < hi; ++q) {
        const INT_ j = leaf[q];
        if (host[j] <= 0)
          continue;
        if (metric) {
          if (fck_rie2(&met[6 * i], &met[6 * j], pi, &cx[3 * j]) >= cdfn * cdfn)
            continue;
        } else {
          // The limit is cdfn times the mean of the two spacings: with cdfn = 0.7 and spacings 1
          // and 2 it is 1.05. A pair exactly at the limit is kept.
          const double lim = cdfn * (std::fabs(s[i]) + std::fabs(s[j])) / 2.0;
          if (fck_dist2(pi, &cx[3 * j]) >= lim * lim)
            continue;
        }
        if (!tags || tag[i] != tag[j]) {
          host[i] = 0;
          ++rejected;
          dropped = true;
          break;
        }
        // Candidate j is absorbed and i lives on, so i can absorb more. Each merge halves what
        // came before: points at 0, 0.4 and 0.6 along a line give 0.2 and then 0.4, not their
        // common mean of 1/3.
        host[j] = 0;
        for (int c = 0; c < 3; ++c)
          pi[c] = (pi[c] + cx[3 * j + c]) / 2.0;
        // The result is never negative, so a merged candidate loses its mark and a later
        // molv3_fchkb tests it against the boundary faces.
        s[i] = (std::fabs(s[i]) + std::fabs(s[j])) / 2.0;
        if (metric) {
          // Both inputs are taken in before the result overwrites entry i. The metric and its
          // logarithm are written together, because later pairs read one for distances and the
          // other for merging.
          int rc = dftr3_met_eval_interpol(&logmet[6 * i], &met[6 * i], 0.5);
          if (rc == 0)
            rc = dftr3_met_eval_interpol(&logmet[6 * j], &met[6 * j], 0.5);
          if (rc == 0)
            rc = dftr3_met_get_eval_interpol(&met[6 * i], &logmet[6 * i], nullptr, nullptr);
          if (rc != 0)
            return rc;
        }
        ++averaged;
      }
    }
  }
  if (mmsg == 2) {
    if (mpp == 3)
      ug_message(ug_sprintf("Checking Cand-Cand : CandidatesAveraged=%10i", averaged));
    ug_message(ug_sprintf("Checking Cand-Cand : CandidatesRejected=%10i", rejected));
  }
  return 0;
}

// Loops over the existing nodes and searches the candidates' oct-tree around each of them,
// dropping candidates that crowd the node. It does nothing unless mfchkn is 1.
void molv3_fchkn(INT_ mfchkn, INT_ mmsg, INT_ mmet, INT_ n, INT_ nnode, INT_ *host, const double *s,
                 const double *cmet, double cdfn, const double *cx, const double *df, const double *met,
                 const double *x, OTB_Struct *otb)
{
  const bool metric = mmet != 0 && cmet && met;
  if (mfchkn != 1 || n < 1)
    return;
  INT_ rejected = 0;
  for (INT_ m = 1; m <= nnode; ++m) {
    const double *xm = &x[3 * m];
    INT_ count = 0;
    otb_srch(2, 1, &count, otb, 1.0, df[m], xm[0], xm[1], xm[2]);
    for (INT_ b = 0; b < count; ++b) {
      INT_ lo = 0, hi = 0;
      otb_leaf_range(otb, otb->ibin_found[b], &lo, &hi);
      for (INT_ q = lo; q < hi; ++q) {
        const INT_ c = otb->inode_bin[q];
        // Skipping dropped candidates also keeps the count right when several nodes lie close to
        // the same one.
        if (host[c] <= 0)
          continue;
        const double lim = cdfn * (df[m] + std::fabs(s[c])) / 2.0;
        const bool near = metric ? fck_rie2(&met[6 * m], &cmet[6 * c], xm, &cx[3 * c]) < cdfn * cdfn
                                 : fck_dist2(xm, &cx[3 * c]) < lim * lim;
        if (near) {
          host[c] = 0;
          ++rejected;
        }
      }
    }
  }
  if (mmsg == 2)
    ug_message(ug_sprintf("Checking Cand-Node : CandidatesRejected=%10i", rejected));
}

// Drops a candidate that would form a too flat element with a nearby boundary face. For each live
// candidate it walks the elements around the four nodes of its host, and a face counts only if the
// candidate is near its plane and projects onto it within ftol.
int molv3_fchkb(INT_ J, INT_ mmsg, INT_ mmet, INT_ n, INT_ nelem, const INT_ *ibcibf, INT_ *host,
                const INT_ *ieliel, double angqmax, double cdfn, double ftol, const INT_ *ielin,
                const INT_ *ielin_index, const INT_ *iniel, INT_ *marks, double *s, const double *clogmet,
                const double *cmet, const double *cx, const double *df, const double *logmet,
                const double *met, const double *x)
{
  (void)ibcibf;
  const bool metric = mmet != 0 && clogmet && cmet && logmet && met;
  // Candidate numbers start at 1, so a cleared entry matches no stamp.
  std::fill(marks + 1, marks + nelem + 1, 0);
  const double qa = fck_angle_limit(angqmax);
  INT_ rejected = 0;
  for (INT_ l = 1; l <= n; ++l) {
    const INT_ H = host[l];
    if (H <= 0)
      continue;
    if (s[l] < 0.0) {
      // Made inside its own element: nothing of the boundary lies between.
      s[l] = -s[l];
      continue;
    }
    const double *P = &cx[3 * l];
    bool dropped = false;
    for (int v = 0; v < 4 && !dropped; ++v) {
      const INT_ node = iniel[4 * H + v];
      // The elements around a node fill ielin from its own index up to the next node's index, so
      // ielin_index needs one entry past the last node.
      for (INT_ q = ielin_index[node]; q < ielin_index[node + 1] && !dropped; ++q) {
        const INT_ E = ielin[q];
        // Stamped per candidate: a second candidate in the same host is
        // checked against the same faces too.
        if (E < 1 || E > nelem || marks[E] == l)
          continue;
        marks[E] = l;
        for (int f = 0; f < 4 && !dropped; ++f) {
          const INT_ nb = ieliel[4 * E + f];
          // A face is tested when it has no neighbour or its neighbour lies below J. With J = 100,
          // neighbour 250 is skipped while 40, 0 and negative values go on.
          if (nb > 0 && nb >= J)
            continue;
          const INT_ *en = &iniel[4 * E];
          // Face f consists of the three nodes other than node f: for f = 1 they are nodes 2, 3
          // and 0.
          const INT_ a = en[(f + 1) % 4], b = en[(f + 2) % 4], c = en[(f + 3) % 4];
          const double *p = &x[3 * a], *q2 = &x[3 * b], *r = &x[3 * c];
          const double u[3] = {q2[0] - p[0], q2[1] - p[1], q2[2] - p[2]};
          const double w[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
          const double N[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                               u[0] * w[1] - u[1] * w[0]};
          const double nn = N[0] * N[0] + N[1] * N[1] + N[2] * N[2];
          // A face without area has no normal, and nn is the divisor below.
          if (nn <= 0.0)
            continue;
          // t * N is the vector from P to its foot on the face's plane. With N = (0, 0, 2), the
          // face at z = 0 and P at z = 3, t is -6 / 4 = -1.5 and t * N is (0, 0, -3).
          const double t = (N[0] * (p[0] - P[0]) + N[1] * (p[1] - P[1]) + N[2] * (p[2] - P[2])) / nn;
          // The face's metric with the candidate's (weights 1/4, through the
          // log-metrics).
          double fm[6];
          if (metric) {
            int rc = dftr3_met_eval_interpol(&clogmet[6 * l], &cmet[6 * l], 0.25);
            for (const INT_ k : {a, b, c})
              if (rc == 0)
                rc = dftr3_met_eval_interpol(&logmet[6 * k], &met[6 * k], 0.25);
            if (rc == 0)
              rc = dftr3_met_get_eval_interpol(fm, nullptr, nullptr, nullptr);
            if (rc != 0)
              return rc;
            double q = 0.0;
            dftr3_met_crd_lensqr_euc(fm, &q, t * N[0], t * N[1], t * N[2]);
            if (q > cdfn * cdfn)
              continue;
          } else {
            const double d2 = t * t * nn;
            // The largest of the four spacings sets the reach, so a fine face is still tested
            // against a coarse candidate.
            const double h = std::max({s[l], df[a], df[b], df[c]});
            if (d2 > cdfn * cdfn * h * h)
              continue;
          }
          // Barycentric measures of the projection (times |N|^2).
          auto measure = [&](const double *A, const double *B) {
            const double a1[3] = {A[0] - P[0], A[1] - P[1], A[2] - P[2]};
            const double b1[3] = {B[0] - P[0], B[1] - P[1], B[2] - P[2]};
            return N[0] * (a1[1] * b1[2] - a1[2] * b1[1]) + N[1] * (a1[2] * b1[0] - a1[0] * b1[2]) +
                   N[2] * (a1[0] * b1[1] - a1[1] * b1[0]);
          };
          // The three measures add up to nn, which gives the third by subtraction. P need not be
          // projected first, since its offset along N drops out of the product with N. A foot
          // slightly outside the face passes: ftol = 0.1 admits barycentric values down to -0.1.
          const double alpha = measure(q2, r), beta = measure(r, p), lim = -ftol * nn;
          if (alpha < lim || beta < lim || nn - alpha - beta < lim)
            continue;
          double q = 0.0;
          if (metric) {
            if (int rc = fck_max_dh_met(fm, p, q2, r, P, &q))
              return rc;
          } else {
            q = fck_max_dh(p, q2, r, P);
          }
          if (q > qa) {
            host[l] = 0;
            ++rejected;
            dropped = true;
          }
        }
      }
    }
  }
  if (mmsg == 2 && rejected != 0)
    ug_message(ug_sprintf("Checking Cand-BNode: Nodes Rejected    =%10i", rejected));
  return 0;
}

// Keeps a cluster whole or drops it all, so it has to follow the filters that drop single
// candidates. A cluster is a run of neighbouring equal tags; a run of one needs no action.
void molv3_fchk0(INT_ mmsg, INT_ n, INT_ *host, const INT_ *tag)
{
  auto dropped = [&]() {
    INT_ d = 0;
    for (INT_ i = 1; i <= n; ++i)
      d += host[i] < 1;
    return d;
  };
  // Earlier losses are subtracted from the message. Tags 4 4 4 9 with hosts 12 0 7 5 start with
  // one dropped and end with three, so two are reported.
  const INT_ before = dropped();
  for (INT_ i = 1; i <= n;) {
    INT_ j = i;
    bool lost = false;
    for (; j <= n && tag[j] == tag[i]; ++j)
      lost = lost || host[j] < 1;
    if (lost && j - i > 1)
      for (INT_ m = i; m < j; ++m)
        host[m] = 0;
    i = j;
  }
  if (mmsg == 2)
    ug_message(ug_sprintf("Checking Clusters  : Nodes Rejected    =%10i", dropped() - before));
}

namespace
{

// Sorting makes the key independent of node order, so an element is recognised however its nodes
// are listed.
std::array<INT_, 4> fck_key(const INT_ *n)
{
  std::array<INT_, 4> k{n[0], n[1], n[2], n[3]};
  std::sort(k.begin(), k.end());
  return k;
}

} // namespace

// Records the elements by their nodes for molv3_check_work_list. The keys are sorted for its
// binary search, so a key's position says nothing about the element number.
void molv3_elem_keys(INT_ nelem, const INT_ *iniel, MOLV3_Elem_Keys *keys)
{
  keys->clear();
  // Without the lower bound a negative nelem would turn into a huge unsigned size.
  keys->reserve(static_cast<std::size_t>(std::max<INT_>(nelem, 0)));
  for (INT_ e = 1; e <= nelem; ++e)
    keys->push_back(fck_key(&iniel[4 * e]));
  std::sort(keys->begin(), keys->end());
}

// Checks that each element absent from the earlier keys is marked. An unmarked element that merely
// changed its number still matches by its nodes; the first one that matches nothing ends the check
// with an error.
int molv3_check_work_list(const MOLV3_Elem_Keys &before, INT_ nelem, const INT_ *iniel, const INT_ *mark)
{
  for (INT_ e = 1; e <= nelem; ++e) {
    if (mark[e] != 0)
      continue;
    const std::array<INT_, 4> k = fck_key(&iniel[4 * e]);
    if (std::binary_search(before.begin(), before.end(), k))
      continue;
    const INT_ *n = &iniel[4 * e];
    return ug_error(MOLV3_ERR_WORK_LIST,
                    ug_sprintf("element %i (nodes %i %i %i %i) was made by a field-point pass but is missing "
                               "from its work list",
                               e, n[0], n[1], n[2], n[3])
                        .c_str());
  }
  return 0;
}
