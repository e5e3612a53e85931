// Source nodes of a planar meshing run: the spacing blend that sources add
// to the spacing field (installed in the planar evaluator's source slots),
// and the removal of sources that lie too close to the grid.
//
// Both work through quad-tree bins, so that a point visits only the sources
// or grid nodes near it. The evaluator's state is one set per process.
#include "dftr2.h"
#include "dftr2_qual.h"
#include "molv2_internal.h"
#include "qtb.h"
#include "ug2_df.h"

#include <algorithm>
#include <cmath>

namespace
{

// Evaluator state: the arrays are borrowed from the grid record, the bins
// are owned.
const double *dfsrc_ = nullptr;
const double *metsrc_ = nullptr;
const double *xsrc_ = nullptr;
QTB_Struct *qtb_struct_ptr_ = nullptr;
// These initial values hold until molv2_src_eval_inl replaces them, and molv2_src_eval_free leaves
// the last ones in place.
double cdfrsrc_ = 1.2;
double cdfssrc_ = 2.0;
double csrcw_ = 0.8;
INT_ mmet_ = 0;

const DFTR2_Met *as_met(const double *p)
{
  // The state keeps metrics as a flat run of doubles, three per node, so node n starts at entry 3
  // * n; the cast restores the per-node view.
  return reinterpret_cast<const DFTR2_Met *>(p);
}

} // namespace

// Installs a source set for molv2_src_eval. The three arrays are kept by pointer, so they must
// outlive the evaluations, up to the next install or molv2_src_eval_free. The two unnamed
// arguments are ignored.
int molv2_src_eval_inl(INT_ Message_Flag, INT_ Metric_Flag, INT_ nnpbeval, INT_ Number_of_Source_Nodes,
                       double *Source_Spacing, DFTR2_Met *Source_Metric, double bdfmeval, double cdfrsrc,
                       double cdfssrc, double csrcw, double, double, double *Source_Coordinates)
{
  QTB_Struct *bins = nullptr;
  const INT_ status = qtb_create(Message_Flag, Number_of_Source_Nodes, nnpbeval, Source_Spacing,
                                 Source_Coordinates, &bins, bdfmeval);
  // The new bins are built before any state changes, so a failed build leaves the previous source
  // set in force.
  if (status != 0)
    return static_cast<int>(status);
  qtb_free(qtb_struct_ptr_);
  qtb_struct_ptr_ = bins;
  dfsrc_ = Source_Spacing;
  metsrc_ = Source_Metric ? &Source_Metric[0][0] : nullptr;
  xsrc_ = Source_Coordinates;
  cdfrsrc_ = cdfrsrc;
  cdfssrc_ = cdfssrc;
  csrcw_ = csrcw;
  mmet_ = Metric_Flag;
  return 0;
}

// Releases the owned bins and merely forgets the borrowed arrays, which stay with their owner.
int molv2_src_eval_free()
{
  qtb_free(qtb_struct_ptr_);
  qtb_struct_ptr_ = nullptr;
  dfsrc_ = nullptr;
  metsrc_ = nullptr;
  xsrc_ = nullptr;
  return 0;
}

// The pointers are views of the current state: the next successful install or molv2_src_eval_free
// releases the bins handed out here.
void molv2_src_eval_get_data(const double **Source_Spacing, const double **Source_Metric,
                             const double **Source_Coordinates, QTB_Struct **Bins)
{
  *Source_Spacing = dfsrc_;
  *Source_Metric = metsrc_;
  *Source_Coordinates = xsrc_;
  *Bins = qtb_struct_ptr_;
}

// Feeds each source in the bins found to the accumulators behind ug2_df_gr and dftr2_tr_eval_gr,
// then reads the result back through their get calls. If no source is in reach it still returns 0,
// with Spacing untouched and Metric[0] zero, which is how the caller recognises the case.
int molv2_qtb_eval(INT_ Message_Flag, INT_ Metric_Flag, double *Spacing, double *Metric, double *Log_Metric,
                   const double *Source_Spacing, double cdfrsrc, double cdfssrc, double x, double y,
                   const double *Source_Metric, const double *Source_Coordinates, QTB_Struct *Bins)
{
  if (Metric_Flag != 0)
    Metric[0] = 0.0;
  const INT_ met_flag = Source_Metric ? Metric_Flag : 0;
  INT_ nfound = 0, nvisited = 0, nbins = 0;
  // The search widens bins by 1, 2, 4, 8 and 16 times their reach, and the
  // widest search that reaches a source decides. The boxes of a wider
  // search contain those of the narrower ones, so the widest search alone
  // gives that result.
  for (double factor = 16.0; factor <= 16.0; factor *= 2.0) {
    // The bins found are left in Bins->ibin_found, so each search overwrites the result of the
    // last one and a set of bins serves one search at a time.
    qtb_srch(2, 0, &nfound, Bins, factor, 0.0, x, y);
    INT_ visited = 0, with_nodes = 0;
    for (INT_ k = 0; k < nfound; ++k) {
      INT_ first = 0, last = 0;
      qtb_leaf_range(Bins, Bins->ibin_found[k], &first, &last);
      if (last > first)
        ++with_nodes;
      // The range is half open: an empty leaf has first equal to last, adds no source and is left
      // out of the reported bin count.
      for (INT_ pos = first; pos < last; ++pos) {
        const INT_ n = Bins->inode_bin[pos];
        ug2_df_gr(n, n, Source_Spacing, nullptr, Source_Coordinates, cdfrsrc, cdfssrc, 1.0, x, y);
        if (met_flag != 0) {
          const int status = dftr2_tr_eval_gr(n, met_flag, nullptr, as_met(Source_Metric), Source_Coordinates,
                                              cdfrsrc, cdfssrc, 1.0, x, y);
          if (status != 0)
            return status;
        }
        ++visited;
      }
    }
    if (visited == 0)
      continue;
    nvisited = visited;
    nbins = with_nodes;
    INT_ nearest = 0;
    double distance = 0.0, s = 0.0;
    const INT_ df_status = ug2_df_gr_get(&nearest, &s, &distance);
    // Returning here leaves the caller's spacing as it was. A metric failure further down returns
    // after the spacing has been stored, which molv2_src_eval absorbs by passing local copies.
    if (df_status != 0)
      return static_cast<int>(df_status);
    *Spacing = s;
    if (met_flag != 0) {
      double *log_out = Log_Metric;
      double scratch[3];
      const int status =
          dftr2_tr_get_eval_gr(&nearest, met_flag, &distance, Metric, log_out ? log_out : scratch, nullptr);
      if (status != 0)
        return status;
    }
  }
  if (Message_Flag == 2) {
    if (nvisited > 0) {
      ug_message(ug_sprintf("Given location is contained in at least %i bins", static_cast<int>(nbins)));
      ug_message(ug_sprintf("Evaluation based on %i nodes", static_cast<int>(nvisited)));
    } else {
      ug_message("Given coordinate location is NOT within any bin");
    }
  }
  return 0;
}

// Spacing and Metric are both input and output: they arrive with the local field's values and
// leave blended with the sources.
int molv2_src_eval(double *Spacing, double *Metric, double *Log_Metric, double x, double y)
{
  const double w = 1.0 - csrcw_;
  const double s_local = *Spacing;
  double m_local[3] = {0.0, 0.0, 0.0}, m_src[3] = {0.0, 0.0, 0.0}, log_src[3] = {0.0, 0.0, 0.0};
  if (mmet_ != 0)
    std::copy(Metric, Metric + 3, m_local);
  // Starting from the local value makes the blend neutral when no source is in reach, because w
  // and csrcw_ add up to 1.
  double s_src = s_local;
  std::copy(m_local, m_local + 3, m_src);
  int status = molv2_qtb_eval(0, mmet_, &s_src, m_src, log_src, dfsrc_, cdfrsrc_, cdfssrc_, x, y, metsrc_,
                              xsrc_, qtb_struct_ptr_);
  if (status != 0)
    return status;
  // With the initial factors 0.8 and 1.2 and a local spacing of 1, a source spacing of 0.5 gives
  // 0.2 + 0.4 = 0.6. A source spacing of 2 gives 0.2 + 1.6 = 1.8, which the cap brings down to
  // 1.2.
  if (s_src > 0.0)
    *Spacing = std::min(w * s_local + csrcw_ * s_src, cdfrsrc_ * s_local);
  // With no source in reach the source metric is no metric (its first entry
  // was cleared): the local metric is kept, as the spacing is.
  if (mmet_ != 0 && m_src[0] != 0.0) {
    // Both metrics are added with their weights before the single read. If either addition fails
    // the read is skipped and Metric keeps its input.
    status = dftr2_tr_eval_i(mmet_, nullptr, m_local, w);
    if (status == 0)
      status = dftr2_tr_eval_i(mmet_, nullptr, m_src, csrcw_);
    double log_out[3];
    if (status == 0)
      status = dftr2_tr_get_eval_i(mmet_, Metric, Log_Metric ? Log_Metric : log_out, nullptr);
    if (status != 0)
      return status;
  }
  return 0;
}

// Tests a point against the nodes in the bins that contain it and stops at the first conflict.
// Returns 0 if the point may stay, -1 if it is too close to a node, -2 if no bin contains it and
// -3 if a metric evaluation fails.
int molv2_qtb_chk(INT_ Point_Index, INT_ Message_Flag, INT_ Metric_Flag, const double *Point_Log_Metric,
                  const double *Point_Metric, const double *Node_Spacing, double c1, double c2, double g,
                  double s_p, double x, double y, const double *Node_Log_Metric, const double *Node_Metric,
                  const double *Coordinates, QTB_Struct *Bins)
{
  INT_ nfound = 0;
  qtb_srch(2, 1, &nfound, Bins, 1.0, s_p, x, y);
  if (nfound == 0) {
    if (Message_Flag == 2)
      ug_message("Given coordinate location is NOT within any bin");
    return -2;
  }
  const bool use_met =
      Metric_Flag != 0 && (Point_Metric || Point_Log_Metric || Node_Metric || Node_Log_Metric);
  const double ag = std::fabs(g);
  int result = 0;
  INT_ compared = 0;
  for (INT_ k = 0; k < nfound && result == 0; ++k) {
    INT_ first = 0, last = 0;
    qtb_leaf_range(Bins, Bins->ibin_found[k], &first, &last);
    for (INT_ pos = first; pos < last && result == 0; ++pos) {
      const INT_ n = Bins->inode_bin[pos];
      const double s_n = Node_Spacing[n];
      const double nx = Coordinates[2 * n], ny = Coordinates[2 * n + 1];
      // Zero spacing marks a deleted node. The point skips itself only if index and coordinates
      // both match, so another node at the same place is still compared, at distance zero.
      if (s_n == 0.0 || (Point_Index > 0 && n == Point_Index && nx == x && ny == y))
        continue;
      ++compared;
      const double dx = x - nx, dy = y - ny;
      if (use_met) {
        int status = 0;
        const bool node_has = Node_Metric || Node_Log_Metric, point_has = Point_Metric || Point_Log_Metric;
        // When both sides carry a metric each counts half; when only one does, it counts in full.
        const double wn = point_has ? 0.5 : 1.0, wp = node_has ? 0.5 : 1.0;
        if (node_has)
          status = dftr2_tr_eval_i(1, Node_Log_Metric ? &Node_Log_Metric[3 * n] : nullptr,
                                   Node_Metric ? &Node_Metric[3 * n] : nullptr, wn);
        if (status == 0 && point_has)
          status = dftr2_tr_eval_i(1, Point_Log_Metric, Point_Metric, wp);
        double met[3], logmet[3];
        if (status == 0)
          status = dftr2_tr_get_eval_i(1, met, logmet, nullptr);
        if (status != 0) {
          result = -3;
          break;
        }
        double l2 = 0.0;
        dftr2_met_crd_lensqr_euc(met, &l2, dx, dy);
        // Length in the metric is already relative to the spacing, so c1 is compared without a
        // spacing factor. The tests with c2 and g apply only without metrics.
        if (l2 - c1 * c1 < 0.0)
          result = -1;
        continue;
      }
      const double d2 = dx * dx + dy * dy, s_min = std::min(s_p, s_n);
      if (d2 < (c1 * s_min) * (c1 * s_min)) {
        result = -1;
        continue;
      }
      // A negative index makes the second test use the smaller spacing as well. Otherwise, with
      // spacings 1 and 0.5 and c1 = c2 = 0.7, the first limit is 0.35 and the second 0.7.
      const double K = Point_Index < 0 ? s_min : std::max(s_p, s_n);
      if (d2 < (c2 * K) * (c2 * K)) {
        result = -1;
        continue;
      }
      // A g above 1 applies this test to every pair, one below -1 only where the node's spacing
      // exceeds the point's, and values between switch it off; ag - 1 is therefore positive in the
      // division. With g = 1.5, c1 = 0.7 and spacings 0.5 and 1 (K = 1), r is (max(0.675, 1) -
      // 0.5) / 0.5 = 1. For equal spacings and positive c1, r reduces to c1 times the spacing.
      if (g > 1.0 || (g < -1.0 && s_n > s_p)) {
        const double r = (std::max((ag * c1 + 1.0 - c1) * s_min, K) - s_min) / (ag - 1.0);
        if (d2 < r * r)
          result = -1;
      }
    }
  }
  if (Message_Flag == 2) {
    ug_message(
        ug_sprintf("Given coordinate location is contained in at least %i bins", static_cast<int>(nfound)));
    ug_message(ug_sprintf("Given coordinate location compared to %i nodes", static_cast<int>(compared)));
  }
  return result;
}

void molv2_qtb_chk_n(INT_ Metric_Flag, INT_ *Number_Deleted, INT_ Number_of_Nodes, double *Spacing,
                     const double *Log_Metric, const double *Metric, const double *Coordinates, double c1,
                     double c2, double g, QTB_Struct *Bins)
{
  *Number_Deleted = 0;
  // Deletions take effect at once, so the result depends on index order: of two coincident nodes
  // the lower index is deleted, and the higher one then skips it and can stay.
  for (INT_ i = 1; i <= Number_of_Nodes; ++i) {
    const double s_i = Spacing[i];
    if (s_i == 0.0)
      continue;
    // The second test compares with the larger spacing: a positive index.
    const int r =
        molv2_qtb_chk(i, 0, Metric_Flag, Log_Metric ? &Log_Metric[3 * i] : nullptr,
                      Metric ? &Metric[3 * i] : nullptr, Spacing, c1, c2, g, s_i, Coordinates[2 * i],
                      Coordinates[2 * i + 1], Log_Metric, Metric, Coordinates, Bins);
    // Only a real conflict deletes a node here; the codes -2 and -3 keep it.
    if (r == -1) {
      Spacing[i] = 0.0;
      ++*Number_Deleted;
    }
  }
}

// Deletes sources by setting their spacing to zero, then closes the gaps and updates the count.
// Node and source arrays are 1-based. With a single grid node or no sources, nothing is changed.
int molv2_srcchk(INT_ Message_Flag, INT_ Metric_Flag, INT_ *msource, INT_ Number_of_Nodes, INT_ nnpbchk,
                 INT_ *Number_of_Source_Nodes, double bdfmchk, double cdfn, double *Node_Spacing,
                 double *Node_Metric, double *Coordinates, double *Source_Spacing, double *Source_Metric,
                 double *Source_Coordinates)
{
  const INT_ ns = *Number_of_Source_Nodes;
  if (Number_of_Nodes == 1 || ns <= 0)
    return 0;
  QTB_Struct *bins = nullptr;
  const INT_ status =
      qtb_create(Message_Flag, Number_of_Nodes, nnpbchk, Node_Spacing, Coordinates, &bins, bdfmchk);
  if (status != 0) {
    qtb_free(bins);
    return static_cast<int>(status);
  }
  INT_ deleted = 0;
  // Identical arrays mean the sources are the grid nodes themselves, so they are thinned against
  // one another instead of being tested against a separate grid.
  if (Node_Spacing == Source_Spacing && Coordinates == Source_Coordinates && Number_of_Nodes == ns) {
    molv2_qtb_chk_n(Metric_Flag, &deleted, ns, Source_Spacing, nullptr, Source_Metric, Source_Coordinates,
                    cdfn, cdfn, 0.0, bins);
  } else {
    for (INT_ i = 1; i <= ns; ++i) {
      const int r = molv2_qtb_chk(-1, Message_Flag, Metric_Flag, nullptr,
                                  Source_Metric ? &Source_Metric[3 * i] : nullptr, Node_Spacing, cdfn, cdfn,
                                  0.0, Source_Spacing[i], Source_Coordinates[2 * i],
                                  Source_Coordinates[2 * i + 1], nullptr, Node_Metric, Coordinates, bins);
      // Unlike molv2_qtb_chk_n, any non-zero code deletes, so a source that lies in no bin of the
      // grid goes too.
      if (r != 0) {
        Source_Spacing[i] = 0.0;
        ++deleted;
      }
    }
  }
  // The bins refer to nodes by index, and in the identical-array case the compaction below
  // renumbers those nodes.
  qtb_free(bins);
  INT_ kept = ns;
  if (deleted > 0) {
    kept = 0;
    for (INT_ i = 1; i <= ns; ++i) {
      if (Source_Spacing[i] == 0.0)
        continue;
      // Since kept never exceeds i, entries only move down and none is overwritten before it is
      // read: spacings 0.5, 0, 0.3 become 0.5, 0.3 with kept = 2.
      ++kept;
      Source_Spacing[kept] = Source_Spacing[i];
      Source_Coordinates[2 * kept] = Source_Coordinates[2 * i];
      Source_Coordinates[2 * kept + 1] = Source_Coordinates[2 * i + 1];
      if (Metric_Flag != 0 && Source_Metric)
        std::copy(&Source_Metric[3 * i], &Source_Metric[3 * i] + 3, &Source_Metric[3 * kept]);
    }
    *Number_of_Source_Nodes = kept;
    if (kept == 0)
      *msource = 0;
  }
  if (Message_Flag == 2) {
    ug_message(ug_sprintf("Checking Candidates: Accepted Src-Nodes=%10i", static_cast<int>(kept)));
    ug_message(ug_sprintf("Checking Src-Nodes : Deleted Src-Nodes =%10i", static_cast<int>(deleted)));
  }
  return 0;
}
