// The closing step of the quality phase, for the flat elements the passes
// left (elements with an angle below 180 - angdfs whose large angles may all
// stay below the quality bound), in this order:
//   1. relocation: the interior nodes of flat elements move where the
//      smallest angles around them grow (molv3_qflat);
//   2. apex rounds: a flat element left on a frozen boundary face whose
//      fourth node is the apex of other such faces too (a node caught
//      between thin faces that meet at a sharp angle) gets an apex node of
//      its own (field-sliver deletion, mode 2); the elements around the new
//      nodes are reconnected (largest angles lowered) and the nodes move
//      again; up to two rounds, the second only when the first raised the
//      grid's worst smallest angle or its mean radius ratio;
//   3. the splits' way, when flat elements are left and few enough: a node
//      that thin boundary faces pull different ways (no place of it raises
//      all of them) may be the cause. On the grid as it was before the apex
//      rounds, edges of the flat elements are split (QualSplitFlat: each
//      split tried at a few places and undone, the best made again and
//      kept), then the apex rounds come and the splits again for what is
//      left. That way is kept only when its flat elements fall less short
//      of 180 - angdfs than with the apex rounds alone and its smallest
//      angle is no smaller; else the grid goes back to the apex rounds'.
//   4. radius-ratio placement: when apex nodes were made, the nodes this
//      step made or moved go where the radius ratios of their elements are
//      largest (molv3_qround).
// Euclidean grids only, with smoothing on, for steps 2 to 4.
#include "molv3_internal.h"

#include "molv3_qual_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

namespace molv3_qual_detail
{

namespace
{

// Rounds of apex nodes and relocation for the flat elements left on the
// frozen boundary.
constexpr int close_apex_rounds = 2;
// Rounds of edge splits for the flat elements the apex nodes left.
constexpr int close_split_rounds = 6;
// The splits' way is tried only when no more flat elements with an interior
// node are left after the apex nodes than its splits can take on (each
// mends the few elements around one node, close_split_rounds of them on
// either side of the apex rounds): a grid with thousands left (a floor of
// long thin faces) would only pay for the apex rounds twice.
constexpr INT_ close_split_way_most = 4 * close_split_rounds;
// Where along an edge its split is tried (from the interior node).
constexpr double close_split_at[] = {0.5, 0.3, 0.7};
// Sweeps of the closing relocation for radius ratios.
constexpr int close_round_sweeps = 3;
// Reconnection method around the apex nodes: the largest angles lowered
// (the radius ratios of the elements there fare better than by method 3).
constexpr INT_ close_apex_reconnect = 2;

// The elements around node v, from element `from` that holds it, by walks
// across the faces at v (boundary faces have no element across).
void close_ball(INT_ v, INT_ from, const INT_ *ieliel, const INT_ *iniel, std::vector<INT_> &ball)
{
  ball.assign(1, from);
  for (std::size_t i = 0; i < ball.size(); ++i) {
    const INT_ m = ball[i];
    for (int k = 0; k < 4; ++k) {
      const INT_ across = ieliel[4 * m + k];
      if (iniel[4 * m + k] != v && across > 0 && std::find(ball.begin(), ball.end(), across) == ball.end())
        ball.push_back(across);
    }
  }
}

// The worst smallest dihedral term and the mean radius ratio of the active
// elements: what a round of the closing step must better to be followed by
// another.
struct CloseQuality {
  double worst = 1e300, mean = 0;
};

CloseQuality close_quality(const MOLV3_GG_Struct &g)
{
  CloseQuality c;
  const INT_ first = std::max<INT_>(g.ielem_start, 1);
  double sum = 0;
  for (INT_ e = first; e <= g.nelem; ++e) {
    const INT_ *n = g.iniel + 4 * e;
    double q[6];
    qd_dh_terms(n, g.x, q);
    c.worst = std::min(c.worst, *std::min_element(q, q + 6));
    const double *p[4] = {g.x + 3 * n[0], g.x + 3 * n[1], g.x + 3 * n[2], g.x + 3 * n[3]};
    sum += qd_radius_ratio(p);
  }
  c.mean = g.nelem >= first ? sum / static_cast<double>(g.nelem - first + 1) : 0.0;
  return c;
}

// The apex rounds (step 2). A round that raised neither the grid's worst
// smallest angle nor its mean radius ratio is the last: on a grid whose
// worst elements the rounds cannot reach (slivers of four boundary nodes
// inside a finely meshed sphere without field points) each further round
// costs as much as the first and changes nothing that counts.
int close_apex(QualRun &run)
{
  MOLV3_GG_Struct *gg = run.gg;
  for (int round = 0; round < close_apex_rounds && run.mmet == 0 && run.flat_left(); ++round) {
    const bool more = round + 1 < close_apex_rounds;
    const CloseQuality before = more ? close_quality(*gg) : CloseQuality();
    const INT_ nnode0 = gg->nnode;
    if (const int st = run.delete_field_slivers(2); st != 0)
      return st;
    if (gg->nnode == nnode0)
      break;
    if (const int st = run.reconnect(close_apex_reconnect, nnode0 + 1); st != 0)
      return st;
    run.relocate_flat();
    if (more) {
      const CloseQuality after = close_quality(*gg);
      if (!(after.worst > before.worst) && !(after.mean > before.mean))
        break;
    }
  }
  return 0;
}

} // namespace

QualFlatState qual_flat_state(INT_ first, INT_ nelem, INT_ nnodeb, const INT_ *iniel, const double *x,
                              double A, const char *region, const std::vector<std::array<INT_, 4>> &skip,
                              const std::vector<INT_> *only)
{
  QualFlatState f;
  const double lim = -qd_angle_term(A);
  double worst_low = 1e300;
  first = std::max<INT_>(first, 1);
  const std::size_t count =
      only ? only->size() : static_cast<std::size_t>(std::max<INT_>(nelem - first + 1, 0));
  for (std::size_t i = 0; i < count; ++i) {
    const INT_ e = only ? (*only)[i] : first + static_cast<INT_>(i);
    if (e < first || e > nelem)
      continue;
    const INT_ *n = iniel + 4 * e;
    if (std::max({n[0], n[1], n[2], n[3]}) <= nnodeb)
      continue;
    if (region && !region[n[0]] && !region[n[1]] && !region[n[2]] && !region[n[3]])
      continue;
    double q[6];
    qd_dh_terms(n, x, q);
    const double low = *std::min_element(q, q + 6);
    f.low = std::min(f.low, low);
    f.high = std::max(f.high, qd_max_term(q));
    if (!(low < lim))
      continue;
    const double c = low >= 0.0 ? -std::sqrt(low) : std::sqrt(-low);
    f.shortfall += 180.0 - A - std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / M_PI;
    ++f.count;
    std::array<INT_, 4> key = {n[0], n[1], n[2], n[3]};
    std::sort(key.begin(), key.end());
    if (low < worst_low && std::find(skip.begin(), skip.end(), key) == skip.end()) {
      worst_low = low;
      f.worst = e;
    }
  }
  return f;
}

void QualGridCopy::save(const MOLV3_GG_Struct &g)
{
  nelem = g.nelem;
  nnode = g.nnode;
  iniel.assign(g.iniel, g.iniel + 4 * (nelem + 1));
  ieliel.assign(g.ieliel, g.ieliel + 4 * (nelem + 1));
  x.assign(g.x, g.x + 3 * (nnode + 1));
  df.assign(g.df, g.df + nnode + 1);
  if (g.df2)
    df2.assign(g.df2, g.df2 + nnode + 1);
}

void QualGridCopy::restore(MOLV3_GG_Struct &g) const
{
  g.nelem = nelem;
  g.nnode = nnode;
  std::copy(iniel.begin(), iniel.end(), g.iniel);
  std::copy(ieliel.begin(), ieliel.end(), g.ieliel);
  std::copy(x.begin(), x.end(), g.x);
  std::copy(df.begin(), df.end(), g.df);
  if (g.df2)
    std::copy(df2.begin(), df2.end(), g.df2);
}

void QualTrialUndo::save_rows(const MOLV3_GG_Struct &g, const std::vector<INT_> &shell)
{
  nelem = g.nelem;
  nnode = g.nnode;
  rows.clear();
  nodes.clear();
  x.clear();
  for (const INT_ m : shell) {
    rows.push_back(m);
    for (int k = 0; k < 4; ++k)
      if (g.ieliel[4 * m + k] > 0)
        rows.push_back(g.ieliel[4 * m + k]);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  saved.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (int k = 0; k < 4; ++k) {
      saved[i][k] = g.iniel[4 * rows[i] + k];
      saved[i][4 + k] = g.ieliel[4 * rows[i] + k];
    }
}

void QualTrialUndo::save_node(const MOLV3_GG_Struct &g, INT_ v)
{
  nodes.push_back(v);
  x.push_back({g.x[3 * v], g.x[3 * v + 1], g.x[3 * v + 2]});
}

void QualTrialUndo::restore(MOLV3_GG_Struct &g) const
{
  g.nelem = nelem;
  g.nnode = nnode;
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (int k = 0; k < 4; ++k) {
      g.iniel[4 * rows[i] + k] = saved[i][k];
      g.ieliel[4 * rows[i] + k] = saved[i][4 + k];
    }
  for (std::size_t i = 0; i < nodes.size(); ++i)
    std::copy(x[i].begin(), x[i].end(), g.x + 3 * nodes[i]);
}

// The split of edge (a, b) of e at t; then the nodes near the new one
// (those of the elements that share a node with its elements: the region)
// move, over the elements with a node in the region.
int QualSplitFlat::split(INT_ e, INT_ a, INT_ b, double t, bool keep, bool &done)
{
  MOLV3_GG_Struct *gg = run_.gg;
  const INT_ first = std::max<INT_>(gg->ielem_start, 1);
  if (!keep) {
    if (e < first || e > gg->nelem || !qd_shell(e, a, b, first, gg->nelem, gg->ieliel, gg->iniel, shell_))
      shell_.clear();
    undo_.save_rows(*gg, shell_);
  }
  INT_ ne = gg->nelem, nn = gg->nnode;
  const INT_ nelem0 = gg->nelem;
  const int st = run_.timed("molv3_qdfs", [&] {
    return molv3_qsplit(e, a, b, t, run_.tol, gg->ielem_start, run_.mmsg, run_.mmet, &ne, &nn, gg, run_.w,
                        &done);
  });
  gg->nelem = ne;
  gg->nnode = nn;
  if (st != 0 || !done)
    return st;
  const INT_ p = gg->nnode;
  if (region_.size() < static_cast<std::size_t>(p) + 1) {
    region_.resize(static_cast<std::size_t>(p) + 1, 0);
    movable_.resize(static_cast<std::size_t>(p) + 1, 0);
  }
  // The seeds: the nodes of the new node's elements (an appended one holds
  // it).
  seeds_.clear();
  near_.clear();
  auto add = [&](std::vector<std::pair<INT_, INT_>> &list, INT_ v, INT_ m) {
    if (std::none_of(list.begin(), list.end(), [&](const auto &s) { return s.first == v; }))
      list.emplace_back(v, m);
  };
  close_ball(p, nelem0 + 1, gg->ieliel, gg->iniel, ball_);
  for (const INT_ m : ball_)
    if (m >= first)
      for (int k = 0; k < 4; ++k)
        add(seeds_, gg->iniel[4 * m + k], m);
  for (const auto &[v, from] : seeds_) {
    close_ball(v, from, gg->ieliel, gg->iniel, ball_);
    for (const INT_ m : ball_)
      if (m >= first)
        for (int k = 0; k < 4; ++k) {
          const INT_ r = gg->iniel[4 * m + k];
          if (!region_[r]) {
            region_[r] = 1;
            near_.emplace_back(r, m);
          }
        }
  }
  // Only the region's nodes in no frozen element move.
  elems_.clear();
  for (const auto &[v, from] : near_) {
    close_ball(v, from, gg->ieliel, gg->iniel, ball_);
    bool frozen = false;
    for (const INT_ m : ball_)
      if (m >= first)
        elems_.push_back(m);
      else
        frozen = true;
    movable_[static_cast<std::size_t>(v)] = frozen ? 0 : 1;
    if (!keep && v < p)
      undo_.save_node(*gg, v);
  }
  std::sort(elems_.begin(), elems_.end());
  elems_.erase(std::unique(elems_.begin(), elems_.end()), elems_.end());
  run_.timed("molv3_smth", [&] {
    return molv3_qflat_near(gg->ielem_start, gg->nnodeb, gg->nelem, gg->nnode, gg->iniel, gg->x, run_.tol,
                            run_.angdfs, qual_flat_sweeps, elems_, movable_.data());
  });
  return 0;
}

// Clears the marks of the region's nodes.
void QualSplitFlat::clear_region()
{
  for (const auto &nv : near_)
    region_[static_cast<std::size_t>(nv.first)] = movable_[static_cast<std::size_t>(nv.first)] = 0;
  near_.clear();
}

int QualSplitFlat::trial(INT_ e, INT_ a, INT_ b, double t, double before, double &shortfall, bool &allowed)
{
  MOLV3_GG_Struct *gg = run_.gg;
  bool done = false;
  allowed = false;
  if (const int st = split(e, a, b, t, false, done); st != 0 || !done)
    return st;
  // Only the elements with a node in the region changed: those after the
  // split, and the same but for the appended ones before it.
  const QualFlatState near_after = qual_flat_state(gg->ielem_start, gg->nelem, gg->nnodeb, gg->iniel, gg->x,
                                                   run_.angdfs, region_.data(), {}, &elems_);
  undo_.restore(*gg);
  const QualFlatState near_before = qual_flat_state(gg->ielem_start, gg->nelem, gg->nnodeb, gg->iniel, gg->x,
                                                    run_.angdfs, region_.data(), {}, &elems_);
  clear_region();
  shortfall = before - near_before.shortfall + near_after.shortfall;
  allowed = near_after.low >= near_before.low &&
            near_after.high <= std::max(near_before.high, qd_angle_term(run_.angdfs));
  return 0;
}

// Splits of edges of the flat elements left with an interior node, worst
// first: every edge of the element from an interior node is split at a few
// places and the nodes of flat elements near the new node move
// (molv3_qflat_near), each trial undone by putting back what it changed (a
// trial costs what the new node's neighbourhood costs); the split whose
// flat elements fall least short of 180 - angdfs is made again and kept,
// only when that shortfall shrinks, the smallest angle of the elements near
// the new node does not fall and no largest angle there grows past both
// angdfs and the largest before. An element no split helps is passed over.
int QualSplitFlat::rounds()
{
  MOLV3_GG_Struct *gg = run_.gg;
  std::vector<std::array<INT_, 4>> tried;
  for (int round = 0; round < close_split_rounds; ++round) {
    const QualFlatState before = qual_flat_state(gg->ielem_start, gg->nelem, gg->nnodeb, gg->iniel, gg->x,
                                                 run_.angdfs, nullptr, tried);
    if (before.worst == 0)
      break;
    const INT_ e = before.worst;
    std::array<INT_, 4> nodes = {gg->iniel[4 * e], gg->iniel[4 * e + 1], gg->iniel[4 * e + 2],
                                 gg->iniel[4 * e + 3]};
    // Every edge from an interior node at its middle; then the best of them
    // at the other places.
    int best_a = -1, best_b = -1, edge_a = -1, edge_b = -1;
    double best_t = 0, best_shortfall = before.shortfall, edge_shortfall = 1e300;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        if (i == j || nodes[i] <= gg->nnodeb || (nodes[j] > gg->nnodeb && j < i) || !(best_shortfall > 0.0))
          continue;
        double shortfall = 0;
        bool allowed = false;
        if (const int st =
                trial(e, nodes[i], nodes[j], close_split_at[0], before.shortfall, shortfall, allowed);
            st != 0)
          return st;
        if (!allowed)
          continue;
        if (shortfall < edge_shortfall) {
          edge_shortfall = shortfall;
          edge_a = i;
          edge_b = j;
        }
        if (shortfall < best_shortfall) {
          best_shortfall = shortfall;
          best_a = i;
          best_b = j;
          best_t = close_split_at[0];
        }
      }
    for (std::size_t k = 1; edge_a >= 0 && best_shortfall > 0.0 && k < std::size(close_split_at); ++k) {
      double shortfall = 0;
      bool allowed = false;
      if (const int st =
              trial(e, nodes[edge_a], nodes[edge_b], close_split_at[k], before.shortfall, shortfall, allowed);
          st != 0)
        return st;
      if (allowed && shortfall < best_shortfall) {
        best_shortfall = shortfall;
        best_a = edge_a;
        best_b = edge_b;
        best_t = close_split_at[k];
      }
    }
    if (best_a < 0) {
      std::sort(nodes.begin(), nodes.end());
      tried.push_back(nodes);
      continue;
    }
    bool done = false;
    if (const int st = split(e, nodes[best_a], nodes[best_b], best_t, true, done); st != 0)
      return st;
    clear_region();
  }
  return 0;
}

int qual_close_splits_way(QualRun &run, const QualGridCopy &before_apex, const QualFlatState &apex_only,
                          bool *kept)
{
  MOLV3_GG_Struct *gg = run.gg;
  *kept = false;
  QualGridCopy apex_grid;
  apex_grid.save(*gg);
  before_apex.restore(*gg);
  if (const int st = QualSplitFlat(run).rounds(); st != 0)
    return st;
  if (const int st = close_apex(run); st != 0)
    return st;
  if (run.flat_left())
    if (const int st = QualSplitFlat(run).rounds(); st != 0)
      return st;
  const QualFlatState split_first =
      qual_flat_state(gg->ielem_start, gg->nelem, gg->nnodeb, gg->iniel, gg->x, run.angdfs, nullptr, {});
  if (!(split_first.shortfall < apex_only.shortfall) || split_first.low < apex_only.low)
    apex_grid.restore(*gg);
  else
    *kept = true;
  return 0;
}

int molv3_qual_close(QualRun &run)
{
  MOLV3_GG_Struct *gg = run.gg;
  if (!(run.mdfs != 0 && gg->ielem_start <= gg->nelem && run.flat_left()))
    return 0;
  const INT_ nnode_closing = gg->nnode;
  const std::vector<double> x_closing(gg->x, gg->x + 3 * (nnode_closing + 1));
  run.relocate_flat();
  // The copy is taken only when there is something to mend: on a grid
  // whose elements all pass it would add a third to the peak memory.
  const bool smoothing = run.msmth != 0 && run.nsmth != 0;
  const bool splits = run.mmet == 0 && smoothing && run.flat_left();
  QualGridCopy before_apex;
  if (splits)
    before_apex.save(*gg);
  if (const int st = close_apex(run); st != 0)
    return st;
  if (splits && run.flat_left()) {
    const QualFlatState apex_only =
        qual_flat_state(gg->ielem_start, gg->nelem, gg->nnodeb, gg->iniel, gg->x, run.angdfs, nullptr, {});
    if (apex_only.shortfall > 0.0 && apex_only.count <= close_split_way_most) {
      bool kept = false;
      if (const int st = qual_close_splits_way(run, before_apex, apex_only, &kept); st != 0)
        return st;
    }
  }
  // When apex nodes were made, the nodes this step made or moved go where
  // the radius ratios of their elements are largest (the apex nodes'
  // elements, more than those they replace and most less round than the
  // grid's mean, would otherwise lower it), no element's smallest angle
  // falling below the complement of the field-sliver angle or its own,
  // none's largest growing past that angle or its own. Without apex nodes
  // the grid stays as the relocation of flat elements left it.
  if (run.mmet == 0 && gg->nnode > nnode_closing && smoothing) {
    std::vector<char> moved(static_cast<std::size_t>(gg->nnode) + 1, 0);
    for (INT_ v = gg->nnodeb + 1; v <= gg->nnode; ++v)
      moved[static_cast<std::size_t>(v)] =
          v > nnode_closing || !std::equal(gg->x + 3 * v, gg->x + 3 * v + 3, x_closing.begin() + 3 * v);
    run.timed("molv3_smth", [&] {
      return molv3_qround(gg->ielem_start, gg->nnodeb, gg->nelem, gg->nnode, gg->iniel, gg->x, run.tol,
                          run.angdfs, 180.0 - run.angdfs, moved.data(), close_round_sweeps);
    });
  }
  return 0;
}

} // namespace molv3_qual_detail
