// The quality-improvement phase ("MOLV3 QI"): small-edge removal, then
// passes of local reconnection and node smoothing, with sliver deletion as
// the last resort, a best-grid checkpoint while field-sliver deletion has
// added nodes, and a closing connectivity and volume check.
#include "molv3_internal.h"

#include "dftr3_met.h"
#include "molv3_qual_internal.h"
#include "rec3.h"
#include "ru3.h"
#include "ru3_quality.h"
#include "ru3_surf.h"
#include "ru3_vgrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

using namespace molv3_qual_detail;

namespace
{

constexpr INT_ qual_code = 5;
// Sweeps of the closing relocation of the nodes of flat elements.
constexpr int qual_flat_sweeps = 3;
// Rounds of apex nodes and relocation for the flat elements left on the
// frozen boundary.
constexpr int qual_apex_rounds = 2;
// Rounds of edge splits for the flat elements the apex nodes left.
constexpr int qual_split_rounds = 6;
// The splits' way is tried only when no more flat elements with an interior
// node are left after the apex nodes than its splits can take on (each
// mends the few elements around one node, qual_split_rounds of them on
// either side of the apex rounds): a grid with thousands left (a floor of
// long thin faces) would only pay for the apex rounds twice.
constexpr INT_ qual_split_way_most = 4 * qual_split_rounds;
// Where along an edge its split is tried (from the interior node).
constexpr double qual_split_at[] = {0.5, 0.3, 0.7};
// Sweeps of the closing relocation for radius ratios.
constexpr int qual_round_sweeps = 3;
// Reconnection method around the apex nodes: the largest angles lowered
// (the radius ratios of the elements there fare better than by method 3).
constexpr INT_ qual_apex_reconnect = 2;

const char *const qual_timers[] = {"molv3_fmadd", "molv3_qcheck", "molv3_qdbs",  "molv3_qdfs", "molv3_qdse",
                                   "molv3_smth",  "molv3_vsmth",  "rec3_vol",    "rec3_vol4",  "ru3_chk",
                                   "ru3_chkq",    "ru3_msd_elem", "ru3_reorder0"};

void qual_counts(INT_ mmsg, const MOLV3_GG_Struct &g)
{
  if (mmsg == 1)
    molv3_message(qual_code, g.nelem, g.nnode);
  else if (mmsg == 2)
    ug_message(ug_sprintf("Quality            : Nodes, Elements   =%10i%10i", static_cast<int>(g.nnode),
                          static_cast<int>(g.nelem)));
}

// True when an element from first to nelem has a dihedral angle below
// 180 - A degrees: a flat element whose large angles may all stay below A.
bool qual_small_angle(INT_ first, INT_ nelem, const INT_ *iniel, const double *x, double A)
{
  const double lim = -qd_angle_term(A);
  for (INT_ e = std::max<INT_>(first, 1); e <= nelem; ++e) {
    double q[6];
    qd_dh_terms(iniel + 4 * e, x, q);
    if (*std::min_element(q, q + 6) < lim)
      return true;
  }
  return false;
}

// The number of elements from first to nelem whose four nodes are boundary
// nodes and that have a dihedral angle below 180 - A or above A degrees.
INT_ qual_surface_slivers(INT_ first, INT_ nelem, INT_ nnodeb, const INT_ *iniel, const double *x, double A)
{
  const double lim = qd_angle_term(A);
  INT_ n = 0;
  for (INT_ e = std::max<INT_>(first, 1); e <= nelem; ++e) {
    const INT_ *m = iniel + 4 * e;
    if (std::max({m[0], m[1], m[2], m[3]}) > nnodeb)
      continue;
    double q[6];
    qd_dh_terms(m, x, q);
    n += *std::min_element(q, q + 6) < -lim || qd_max_term(q) > lim;
  }
  return n;
}

// A copy of the elements and nodes of a grid (without a metric), to go back
// to after a way of mending its flat elements that fared worse.
struct QualGridCopy {
  INT_ nelem = 0, nnode = 0;
  std::vector<INT_> iniel, ieliel;
  std::vector<double> x, df, df2;
  void save(const MOLV3_GG_Struct &g)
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
  // The arrays of g hold at least as many elements and nodes as when saved
  // (they only grow).
  void restore(MOLV3_GG_Struct &g) const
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
};

// The flat elements with an interior node (of `region`'s nodes, when given)
// among elements first to nelem: their shortfall (the sum, in degrees, of
// what their smallest angles lack of 180 - A); the smallest and the largest
// dihedral term of all those elements; and the worst flat element whose
// sorted nodes are not among `skip`; how many flat elements there are.
struct QualFlatState {
  double shortfall = 0, low = 1e300, high = -1e300;
  INT_ worst = 0, count = 0;
};
// Over the elements of `only` (ascending) from first to nelem instead, when
// given.
QualFlatState qual_flat_state(INT_ first, INT_ nelem, INT_ nnodeb, const INT_ *iniel, const double *x,
                              double A, const char *region, const std::vector<std::array<INT_, 4>> &skip,
                              const std::vector<INT_> *only = nullptr)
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

// The elements around node v, from element `from` that holds it, by walks
// across the faces at v (boundary faces have no element across).
void qual_ball(INT_ v, INT_ from, const INT_ *ieliel, const INT_ *iniel, std::vector<INT_> &ball)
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

// What one split trial changes, saved to undo it: the rows of the elements
// around the split edge and of their neighbours (the elements appended go
// with the element count), and the coordinates of the nodes that may move.
struct QualTrialUndo {
  INT_ nelem = 0, nnode = 0;
  std::vector<INT_> rows, nodes;
  std::vector<std::array<INT_, 8>> saved;
  std::vector<std::array<double, 3>> x;
  void save_rows(const MOLV3_GG_Struct &g, const std::vector<INT_> &shell)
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
  void save_node(const MOLV3_GG_Struct &g, INT_ v)
  {
    nodes.push_back(v);
    x.push_back({g.x[3 * v], g.x[3 * v + 1], g.x[3 * v + 2]});
  }
  void restore(MOLV3_GG_Struct &g) const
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
};

} // namespace

void molv3_qcheck(INT_ First, INT_ Message_Flag, INT_ mmet, INT_ nbface, INT_ nelem, INT_ nnode,
                  INT_ *nelem_dst, INT_ *nnode_dst, const INT_ *ieliel, const INT_ *inibf, const INT_ *iniel,
                  const INT_ *irfibf, INT_ *ieliel_dst, INT_ *inibf_dst, INT_ *iniel_dst, INT_ *irfibf_dst,
                  double *Angle, double *Angle_Best, const double *df, const double *met, const double *x,
                  double *df_dst, double *met_dst, double *x_dst)
{
  *Angle = qd_max_angle(First, nelem, iniel, x);
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Checking Quality   : Max Dihedral Angle=%10g", *Angle));
  if (*Angle_Best != 0.0 && !(*Angle < *Angle_Best))
    return;
  *Angle_Best = *Angle;
  *nelem_dst = nelem;
  *nnode_dst = nnode;
  std::copy(inibf + 3, inibf + 3 * (nbface + 1), inibf_dst + 3);
  std::copy(irfibf + 1, irfibf + nbface + 1, irfibf_dst + 1);
  std::copy(ieliel + 4, ieliel + 4 * (nelem + 1), ieliel_dst + 4);
  std::copy(iniel + 4, iniel + 4 * (nelem + 1), iniel_dst + 4);
  std::copy(df + 1, df + nnode + 1, df_dst + 1);
  std::copy(x + 3, x + 3 * (nnode + 1), x_dst + 3);
  if (mmet && met && met_dst)
    std::copy(met + 6, met + 6 * (nnode + 1), met_dst + 6);
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Saving             : Nodes, Elements   =%10i%10i", static_cast<int>(nnode),
                          static_cast<int>(nelem)));
}

int molv3_qual(INT_ mmsg, MOLV3_GG_Struct *gg, MOLV3_Work_Struct **work, UG_Param_Struct *param)
{
  const INT_ nqual = ug_get_int_param_or("nqual", 2, param);
  if (nqual == 0)
    return 0;
  const INT_ nqualf = ug_get_int_param_or("nqualf", 1, param), mdbs = ug_get_int_param_or("mdbs", 1, param);
  const INT_ mdfs = ug_get_int_param_or("mdfs", 1, param), nsmth = ug_get_int_param_or("nsmth", 3, param);
  const INT_ nlayer_sd = ug_get_int_param_or("nlayer_sd", 2, param),
             mmet = ug_get_int_param_or("mmet", 0, param);
  const INT_ meval = ug_get_int_param_or("meval", 0, param), mpp = ug_get_int_param_or("mpp", 1, param);
  const INT_ mlsr = ug_get_int_param_or("mlsr", 0, param), mchkvol = ug_get_int_param_or("mchkvol", 1, param);
  const bool timers = ug_get_int_param_or("cpu_timer", 0, param) != 0;
  INT_ mrecqm = ug_get_int_param_or("mrecqm", 2, param), mrecqmf = ug_get_int_param_or("mrecqmf", 3, param);
  INT_ mdse = ug_get_int_param_or("mdse", 0, param), msmth = ug_get_int_param_or("msmth", 1, param);
  const double angqmax = ug_get_double_param_or("angqmax", 160, param),
               angqual = ug_get_double_param_or("angqual", 120, param);
  const double cdfn_se = ug_get_double_param_or("cdfn_se", 0.5, param),
               cdfn = ug_get_double_param_or("cdfn", 0.7, param);
  const double cdff2 = ug_get_double_param_or("cdff2", 2, param),
               angdbs = ug_get_double_param_or("angdbs", 160, param);
  const double angrbfdd = ug_get_double_param_or("angrbfdd", 150, param),
               angrbfmxp = ug_get_double_param_or("angrbfmxp", 140, param);
  const double angdfs = ug_get_double_param_or("angdfs", 165, param),
               vsmthb = ug_get_double_param_or("vsmthb", 0.5, param);
  const double ctol = ug_get_double_param_or("ctol", 0.94, param);
  double cdff = ug_get_double_param_or("cdff", 1.5, param),
         csmth = ug_get_double_param_or("csmth", 0.5, param);

  if (timers)
    for (const char *t : qual_timers)
      ug_cpu_timer("create", t);
  // Runs one call under its timer.
  auto timed = [&](const char *name, auto &&call) {
    if (timers)
      ug_cpu_timer("start", name);
    auto result = call();
    if (timers)
      ug_cpu_timer("stop", name);
    return result;
  };

  if (meval != 0 || mpp == 3)
    cdff = std::max(cdff, cdff2);
  if (mmet != 0) {
    mrecqm = std::min<INT_>(mrecqm, 2);
    mrecqmf = std::min<INT_>(mrecqmf, 2);
  }
  if (mlsr != 0)
    mdse = 0;
  if (mpp == 3)
    msmth = 0;
  else if (mmet != 0 && msmth != 0)
    msmth = 2;

  double eps = 0;
  ug_round_off_error(&eps);
  const double tol = std::pow(eps, ctol);

  if (const int st = molv3_malloc_work(mmsg, MOLV3_WORK_QUALITY, gg, work, param); st != 0)
    return st;
  MOLV3_Work_Struct *w = *work;
  const INT_ first0 = gg->ielem_start;
  qual_counts(mmsg, *gg);

  auto logmet_all = [&]() -> int {
    if (mmet == 0 || !gg->met)
      return 0;
    DFTR3_Met *lm = reinterpret_cast<DFTR3_Met *>(w->nodemet);
    const INT_ st = dftr3_logmet(gg->nnode, gg->mnode, reinterpret_cast<const DFTR3_Met *>(gg->met), &lm);
    w->nodemet = reinterpret_cast<double *>(lm);
    return static_cast<int>(st);
  };
  if (const int st = logmet_all(); st != 0)
    return st;

  bool subdomain = false;
  for (INT_ f = 1; f <= gg->nbface; ++f)
    subdomain = subdomain || gg->ibcibf[f] >= 990;

  // With interface faces only the elements near them are open to change,
  // from the first operation on (also small-edge removal and the first
  // reconnection). Each later application starts from the current start
  // index, so that an element once frozen stays exactly as it came (from
  // the phase's own start index, the layers of a changed grid could reach
  // and re-open elements far from the interface).
  bool frozen_once = false;
  auto subdomain_rule = [&]() -> int {
    if (!subdomain)
      return 0;
    const INT_ base = frozen_once ? gg->ielem_start : first0;
    frozen_once = true;
    gg->ielem_start = base;
    INT_ list_size = 0, *list = nullptr, *index = nullptr;
    const int st = timed("ru3_msd_elem", [&] {
      return ru3_msd_elem(base, 990, gg->nbface, gg->nelem, nlayer_sd, gg->nnode, &list_size, gg->inibf,
                          gg->iniel, gg->ibcibf, &list, &index, &w->el[0]);
    });
    ug_free(list);
    ug_free(index);
    if (st != 0)
      return st;
    INT_ first = base;
    timed("ru3_reorder0", [&] {
      ru3_reorder0(&first, base, gg->nelem, gg->ieliel, gg->iniel, w->el[1], w->el[0], 0.0);
      return 0;
    });
    gg->ielem_start = first;
    return 0;
  };

  if (const int st = subdomain_rule(); st != 0)
    return st;

  {
    INT_ nelem = gg->nelem, nnode = gg->nnode, length = 0;
    const int st = timed("molv3_qdse", [&] {
      return molv3_qdse(gg->ielem_start, qual_code, mdse, mmsg, mmet, &nelem, &length, &w->mlist, &nnode,
                        cdff, cdfn, cdfn_se, tol, gg->nnodeb, gg->ielem_srch, gg->ieliel, &w->list, gg->iniel,
                        w->el[1], w->node[0], w->nodehead[0], gg->df, w->nodemet, gg->met, gg->x, gg->df2,
                        gg->trv, gg->trv2);
    });
    gg->nelem = nelem;
    gg->nnode = nnode;
    if (st != 0)
      return st;
  }

  // Grows both records after a reconnection enlarged its element arrays.
  auto follow = [&](INT_ melem) -> int {
    if (melem <= gg->melem)
      return 0;
    if (const int st = molv3_realloc_gg(mmsg, 0, melem, 0, gg); st != 0)
      return st;
    return molv3_realloc_work(mmsg, 0, 0, gg->melem, 0, 0, 0, w);
  };

  // Reconnection of the active elements, or of those with a node from
  // `from_node` on only (0: all).
  auto reconnect = [&](INT_ method, INT_ from_node = 0) -> int {
    INT_ *mark = w->el[0];
    for (INT_ e = 1; e <= gg->nelem; ++e) {
      const INT_ *n = gg->iniel + 4 * e;
      mark[e] =
          e < gg->ielem_start || (from_node > 0 && std::max({n[0], n[1], n[2], n[3]}) < from_node) ? 0 : 1;
    }
    if (from_node > 0) {
      // And those that share a node with them.
      std::vector<char> near(static_cast<std::size_t>(gg->nnode) + 1, 0);
      for (INT_ e = gg->ielem_start; e <= gg->nelem; ++e)
        if (mark[e] != 0)
          for (int k = 0; k < 4; ++k)
            near[static_cast<std::size_t>(gg->iniel[4 * e + k])] = 1;
      for (INT_ e = gg->ielem_start; e <= gg->nelem; ++e)
        for (int k = 0; k < 4; ++k)
          if (near[static_cast<std::size_t>(gg->iniel[4 * e + k])])
            mark[e] = 1;
    }
    timed("molv3_fmadd", [&] {
      qd_mark_poor(gg->ielem_start, gg->nelem, gg->iniel, mark, gg->x, angqual);
      return 0;
    });
    for (int four = 0; four < 2; ++four) {
      INT_ start = gg->ielem_start, nelem = gg->nelem, melem = gg->melem;
      const int st = timed(four ? "rec3_vol4" : "rec3_vol", [&] {
        auto fn = four ? rec3_vol4 : rec3_vol;
        return fn(&start, gg->ielem_start, qual_code, mmsg, four ? mrecqm : method, mmet, 0, 0, gg->crealloc,
                  tol, &nelem, &melem, gg->nmnrealloc, gg->nnode, &gg->ieliel, &gg->iniel, &w->el[0], nullptr,
                  &w->el[1], &w->el[2], gg->met, nullptr, nullptr, nullptr, gg->x, molv3_message);
      });
      gg->nelem = nelem;
      if (st != 0)
        return st;
      if (const int g = follow(melem); g != 0)
        return g;
    }
    return 0;
  };

  // The metric of the best grid (only with a metric), grown with the nodes.
  ug_unique_ptr<double> best_met;
  INT_ best_met_rows = 0, best_nelem = 0, best_nnode = 0;
  double angle = 0, angle_best = 0;
  auto checkpoint = [&](bool restore) -> int {
    if (!restore && mmet != 0 && gg->met && best_met_rows < gg->nnode) {
      INT_ err = 0;
      if (!ug_realloc_owned(&err, best_met, ug_entries(gg->mnode + 1, 6)) || err != 0)
        return ug_error(100164, "unable to allocate required memory");
      best_met_rows = gg->mnode;
    }
    return timed("molv3_qcheck", [&] {
      if (!restore) {
        molv3_qcheck(gg->ielem_start, mmsg, mmet, gg->nbface, gg->nelem, gg->nnode, &best_nelem, &best_nnode,
                     gg->ieliel, gg->inibf, gg->iniel, gg->irfibf, w->el4[0], w->bf3[0], w->el4[1], w->bf[0],
                     &angle, &angle_best, gg->df, gg->met, gg->x, w->noded[0], best_met.get(), w->noded3[0]);
      } else {
        INT_ ne = gg->nelem, nn = gg->nnode;
        molv3_qcheck(gg->ielem_start, mmsg, mmet, gg->nbface, best_nelem, best_nnode, &ne, &nn, w->el4[0],
                     w->bf3[0], w->el4[1], w->bf[0], gg->ieliel, gg->inibf, gg->iniel, gg->irfibf,
                     &angle_best, &angle, w->noded[0], best_met.get(), w->noded3[0], gg->df, gg->met, gg->x);
        gg->nelem = ne;
        gg->nnode = nn;
      }
      return 0;
    });
  };

  // Field-sliver deletion; flat elements that only their smallest angle
  // shows are taken too.
  auto delete_field_slivers = [&](INT_ mode) -> int {
    INT_ nelem = gg->nelem, nnode = gg->nnode;
    if (mode == 0 && mdfs != 0 && timed("ru3_chkq", [&] {
          return qual_small_angle(gg->ielem_start, gg->nelem, gg->iniel, gg->x, angdfs);
        }))
      mode = 1;
    const int st = timed("molv3_qdfs", [&] {
      return molv3_qdfs(angdfs, tol, gg->ielem_start, qual_code, mdfs, mode, mmsg, mmet, &nelem, &nnode, gg,
                        w);
    });
    gg->nelem = nelem;
    gg->nnode = nnode;
    return st;
  };

  // Boundary- and field-sliver deletion; a deletion that added nodes starts
  // save mode with a checkpoint of the grid it left.
  auto delete_slivers = [&](bool &save) -> int {
    INT_ nelem = gg->nelem;
    int st = timed("molv3_qdbs", [&] {
      return molv3_qdbs(gg->ielem_start, qual_code, mdbs, mmsg, mmet, &nelem, gg->nnode, gg->ieliel, angdbs,
                        angrbfdd, angrbfmxp, gg->inibf, gg->iniel, gg->irfibf, w->el[1], w->nodemet, gg->met,
                        gg->x);
    });
    gg->nelem = nelem;
    if (st != 0)
      return st;
    const INT_ nnode0 = gg->nnode;
    if (st = delete_field_slivers(0); st != 0)
      return st;
    if (gg->nnode > nnode0) {
      angle_best = 0;
      if (const int c = checkpoint(false); c != 0)
        return c;
      save = true;
    }
    return 0;
  };

  // True when an active element has an angle below 180 - angdfs.
  auto flat_left = [&]() {
    return timed("ru3_chkq",
                 [&] { return qual_small_angle(gg->ielem_start, gg->nelem, gg->iniel, gg->x, angdfs); });
  };
  // Relocation of the interior nodes of flat elements (Euclidean grids with
  // smoothing on).
  auto relocate_flat = [&]() {
    if (mmet == 0 && msmth != 0 && nsmth != 0)
      timed("molv3_smth", [&] {
        return molv3_qflat(gg->ielem_start, gg->nnodeb, gg->nelem, gg->nnode, gg->iniel, gg->x, tol, angdfs,
                           qual_flat_sweeps);
      });
  };

  // Splits of edges of the flat elements left with an interior node, worst
  // first: every edge of the element from an interior node is split at a
  // few places and the nodes of flat elements near the new node move
  // (molv3_qflat_near), each trial undone by putting back what it changed
  // (a trial costs what the new node's neighbourhood costs); the split
  // whose flat elements fall least short of 180 - angdfs is made again and
  // kept, only when that shortfall shrinks, the smallest angle of the
  // elements near the new node does not fall and no largest angle there
  // grows past both angdfs and the largest before. An element no split
  // helps is passed over.
  auto split_flat = [&]() -> int {
    std::vector<std::array<INT_, 4>> tried;
    QualTrialUndo undo;
    const double tlim = qd_angle_term(angdfs);
    // The region's nodes are marked in `region` and those that may move in
    // `movable` (both cleared after each split); `seeds` and `near` list
    // the nodes with an element of theirs to walk from.
    std::vector<char> region, movable;
    std::vector<INT_> elems, shell, ball;
    std::vector<std::pair<INT_, INT_>> seeds, near;
    for (int round = 0; round < qual_split_rounds; ++round) {
      const QualFlatState before =
          qual_flat_state(gg->ielem_start, gg->nelem, gg->nnodeb, gg->iniel, gg->x, angdfs, nullptr, tried);
      if (before.worst == 0)
        break;
      const INT_ e = before.worst;
      std::array<INT_, 4> nodes = {gg->iniel[4 * e], gg->iniel[4 * e + 1], gg->iniel[4 * e + 2],
                                   gg->iniel[4 * e + 3]};
      // The split of edge (a, b) of e at t; then the nodes near the new one
      // (those of the elements that share a node with its elements: the
      // region) move, over the elements with a node in the region. With
      // `keep` false what it changes is saved in `undo` first.
      auto split = [&](INT_ a, INT_ b, double t, bool keep, bool &done) -> int {
        const INT_ first = std::max<INT_>(gg->ielem_start, 1);
        if (!keep) {
          if (e < first || e > gg->nelem ||
              !qd_shell(e, a, b, first, gg->nelem, gg->ieliel, gg->iniel, shell))
            shell.clear();
          undo.save_rows(*gg, shell);
        }
        INT_ ne = gg->nelem, nn = gg->nnode;
        const INT_ nelem0 = gg->nelem;
        const int st = timed("molv3_qdfs", [&] {
          return molv3_qsplit(e, a, b, t, tol, gg->ielem_start, mmsg, mmet, &ne, &nn, gg, w, &done);
        });
        gg->nelem = ne;
        gg->nnode = nn;
        if (st != 0 || !done)
          return st;
        const INT_ p = gg->nnode;
        if (region.size() < static_cast<std::size_t>(p) + 1) {
          region.resize(static_cast<std::size_t>(p) + 1, 0);
          movable.resize(static_cast<std::size_t>(p) + 1, 0);
        }
        // The seeds: the nodes of the new node's elements (an appended one
        // holds it).
        seeds.clear();
        near.clear();
        auto add = [&](std::vector<std::pair<INT_, INT_>> &list, INT_ v, INT_ m) {
          if (std::none_of(list.begin(), list.end(), [&](const auto &s) { return s.first == v; }))
            list.emplace_back(v, m);
        };
        qual_ball(p, nelem0 + 1, gg->ieliel, gg->iniel, ball);
        for (const INT_ m : ball)
          if (m >= first)
            for (int k = 0; k < 4; ++k)
              add(seeds, gg->iniel[4 * m + k], m);
        for (const auto &[v, from] : seeds) {
          qual_ball(v, from, gg->ieliel, gg->iniel, ball);
          for (const INT_ m : ball)
            if (m >= first)
              for (int k = 0; k < 4; ++k) {
                const INT_ r = gg->iniel[4 * m + k];
                if (!region[r]) {
                  region[r] = 1;
                  near.emplace_back(r, m);
                }
              }
        }
        // Only the region's nodes in no frozen element move.
        elems.clear();
        for (const auto &[v, from] : near) {
          qual_ball(v, from, gg->ieliel, gg->iniel, ball);
          bool frozen = false;
          for (const INT_ m : ball)
            if (m >= first)
              elems.push_back(m);
            else
              frozen = true;
          movable[static_cast<std::size_t>(v)] = frozen ? 0 : 1;
          if (!keep && v < p)
            undo.save_node(*gg, v);
        }
        std::sort(elems.begin(), elems.end());
        elems.erase(std::unique(elems.begin(), elems.end()), elems.end());
        timed("molv3_smth", [&] {
          return molv3_qflat_near(gg->ielem_start, gg->nnodeb, gg->nelem, gg->nnode, gg->iniel, gg->x, tol,
                                  angdfs, qual_flat_sweeps, elems, movable.data());
        });
        return 0;
      };
      // Clears the marks of the region's nodes.
      auto clear_region = [&]() {
        for (const auto &nv : near)
          region[static_cast<std::size_t>(nv.first)] = movable[static_cast<std::size_t>(nv.first)] = 0;
        near.clear();
      };
      // One trial: the shortfall after the split of edge (i, j) at t, and
      // whether the split is allowed (false when it cannot be made).
      auto trial = [&](int i, int j, double t, double &shortfall, bool &allowed) -> int {
        bool done = false;
        allowed = false;
        if (const int st = split(nodes[i], nodes[j], t, false, done); st != 0 || !done)
          return st;
        // Only the elements with a node in the region changed: those after
        // the split, and the same but for the appended ones before it.
        const QualFlatState near_after = qual_flat_state(gg->ielem_start, gg->nelem, gg->nnodeb, gg->iniel,
                                                         gg->x, angdfs, region.data(), {}, &elems);
        undo.restore(*gg);
        const QualFlatState near_before = qual_flat_state(gg->ielem_start, gg->nelem, gg->nnodeb, gg->iniel,
                                                          gg->x, angdfs, region.data(), {}, &elems);
        clear_region();
        shortfall = before.shortfall - near_before.shortfall + near_after.shortfall;
        allowed = near_after.low >= near_before.low && near_after.high <= std::max(near_before.high, tlim);
        return 0;
      };
      // Every edge from an interior node at its middle; then the best of
      // them at the other places.
      int best_a = -1, best_b = -1, edge_a = -1, edge_b = -1;
      double best_t = 0, best_shortfall = before.shortfall, edge_shortfall = 1e300;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          if (i == j || nodes[i] <= gg->nnodeb || (nodes[j] > gg->nnodeb && j < i) || !(best_shortfall > 0.0))
            continue;
          double shortfall = 0;
          bool allowed = false;
          if (const int st = trial(i, j, qual_split_at[0], shortfall, allowed); st != 0)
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
            best_t = qual_split_at[0];
          }
        }
      for (std::size_t k = 1; edge_a >= 0 && best_shortfall > 0.0 && k < std::size(qual_split_at); ++k) {
        double shortfall = 0;
        bool allowed = false;
        if (const int st = trial(edge_a, edge_b, qual_split_at[k], shortfall, allowed); st != 0)
          return st;
        if (allowed && shortfall < best_shortfall) {
          best_shortfall = shortfall;
          best_a = edge_a;
          best_b = edge_b;
          best_t = qual_split_at[k];
        }
      }
      if (best_a < 0) {
        std::sort(nodes.begin(), nodes.end());
        tried.push_back(nodes);
        continue;
      }
      bool done = false;
      if (const int st = split(nodes[best_a], nodes[best_b], best_t, true, done); st != 0)
        return st;
      clear_region();
    }
    return 0;
  };

  INT_ smooth_result = 0, chk = -1;
  for (INT_ r = 0;;) {
    INT_ p = 1;
    for (;;) {
      chk = -1;
      bool save = false;
      for (INT_ i = 0;;) {
        if ((p == 1 && r == 0 && i == 0) || save)
          if (const int st = reconnect(mrecqm); st != 0)
            return st;
        if (const int st = subdomain_rule(); st != 0)
          return st;
        if (save)
          if (const int c = checkpoint(false); c != 0)
            return c;
        if (gg->ielem_start <= gg->nelem && msmth != 0 && nsmth != 0) {
          timed("molv3_vsmth", [&] {
            molv3_vsmth(gg->ielem_start, gg->nnodeb + 1, qual_code, mmsg, gg->nelem, gg->nnode, nsmth, csmth,
                        vsmthb, gg->iniel, w->noded[1]);
            return 0;
          });
          if (smooth_result >= 2)
            csmth *= 0.5;
          const int st = timed("molv3_smth", [&] {
            return molv3_smth(gg->ielem_start, gg->nnodeb + 1, qual_code, mmsg, &msmth, mmet, gg->nelem,
                              gg->nnode, csmth, tol, nsmth, &smooth_result, gg->iniel, w->noded[1], gg->met,
                              gg->x, w->noded[2], w->noded3[1], w->noded3[2]);
          });
          if (st != 0)
            return st;
          if (save)
            if (const int c = checkpoint(false); c != 0)
              return c;
        }
        if (const int st = reconnect(p < nqual ? mrecqm : mrecqmf); st != 0)
          return st;
        if (const int st = subdomain_rule(); st != 0)
          return st;
        if (save) {
          if (const int c = checkpoint(false); c != 0)
            return c;
        } else {
          chk = timed("ru3_chkq", [&] {
            return ru3_chkq(gg->ielem_start, 0, mmsg, gg->nelem, gg->iniel, nullptr, gg->x, angqmax);
          });
          // The largest angles alone miss a flat element whose large angles
          // stay below the bound: one with an angle below the complement of
          // the field-sliver angle first has its nodes moved, and when one
          // is left, goes to the sliver deletion made for it at once, as in
          // the last pass (further passes would only reshape the rest of the
          // grid).
          if (chk == 0 && mdfs != 0 && gg->ielem_start <= gg->nelem && flat_left()) {
            relocate_flat();
            if (flat_left()) {
              chk = -1;
              p = nqual;
              r = nqualf;
            }
          }
        }
        if (chk == -1 && p == nqual && r == nqualf && !save && gg->ielem_start <= gg->nelem) {
          if (const int st = delete_slivers(save); st != 0)
            return st;
        } else if (save) {
          if (angle_best < angle) {
            (void)checkpoint(true); // a restore allocates nothing
            if (mmet != 0 && w->nodemet)
              if (const int st = logmet_all(); st != 0)
                return st;
          }
          save = false;
        }
        ++i;
        if (!(i < nqualf || save))
          break;
      }
      ++p;
      if (!(p <= nqual && chk == -1))
        break;
    }
    ++r;
    if (!(r <= nqualf && chk == -1))
      break;
  }

  // Flat elements the passes left: their interior nodes move where the
  // smallest angles around them grow.
  if (mdfs != 0 && gg->ielem_start <= gg->nelem && flat_left()) {
    const INT_ nnode_closing = gg->nnode;
    const std::vector<double> x_closing(gg->x, gg->x + 3 * (nnode_closing + 1));
    relocate_flat();
    // A flat element left on a frozen boundary face whose fourth node is
    // the apex of other such faces too (a node caught between thin faces
    // that meet at a sharp angle) gets an apex node of its own; the elements
    // around the new nodes are reconnected (largest angles lowered) and the
    // nodes move again.
    auto apex_rounds = [&]() -> int {
      for (int round = 0; round < qual_apex_rounds && mmet == 0 && flat_left(); ++round) {
        const INT_ nnode0 = gg->nnode;
        if (const int st = delete_field_slivers(2); st != 0)
          return st;
        if (gg->nnode == nnode0)
          break;
        if (const int st = reconnect(qual_apex_reconnect, nnode0 + 1); st != 0)
          return st;
        relocate_flat();
      }
      return 0;
    };
    // When flat elements are left after them, a node that thin boundary
    // faces pull different ways (no place of it raises all of them) may be
    // the cause: on the grid as it was before the apex nodes, edges from
    // such nodes are split (split_flat), then the apex nodes come and the
    // splits again for what is left. That way is kept only when its flat
    // elements fall less short of 180 - angdfs than with the apex nodes
    // alone and its smallest angle is no smaller.
    // The copy is taken only when there is something to mend: on a grid
    // whose elements all pass it would add a third to the peak memory.
    const bool splits = mmet == 0 && msmth != 0 && nsmth != 0 && flat_left();
    QualGridCopy before_apex;
    if (splits)
      before_apex.save(*gg);
    if (const int st = apex_rounds(); st != 0)
      return st;
    if (splits && flat_left()) {
      const QualFlatState apex_only =
          qual_flat_state(gg->ielem_start, gg->nelem, gg->nnodeb, gg->iniel, gg->x, angdfs, nullptr, {});
      if (apex_only.shortfall > 0.0 && apex_only.count <= qual_split_way_most) {
        QualGridCopy kept;
        kept.save(*gg);
        before_apex.restore(*gg);
        if (const int st = split_flat(); st != 0)
          return st;
        if (const int st = apex_rounds(); st != 0)
          return st;
        if (flat_left())
          if (const int st = split_flat(); st != 0)
            return st;
        const QualFlatState split_first =
            qual_flat_state(gg->ielem_start, gg->nelem, gg->nnodeb, gg->iniel, gg->x, angdfs, nullptr, {});
        if (!(split_first.shortfall < apex_only.shortfall) || split_first.low < apex_only.low)
          kept.restore(*gg);
      }
    }
    // When apex nodes were made, the nodes this step made or moved go where
    // the radius ratios of their elements are largest (the apex nodes'
    // elements, more than those they replace and most less round than the
    // grid's mean, would otherwise lower it), no element's smallest angle
    // falling below the complement of the field-sliver angle or its own,
    // none's largest growing past that angle or its own. Without apex nodes
    // the grid stays as the relocation of flat elements left it.
    if (mmet == 0 && gg->nnode > nnode_closing && msmth != 0 && nsmth != 0) {
      std::vector<char> moved(static_cast<std::size_t>(gg->nnode) + 1, 0);
      for (INT_ v = gg->nnodeb + 1; v <= gg->nnode; ++v)
        moved[static_cast<std::size_t>(v)] =
            v > nnode_closing || !std::equal(gg->x + 3 * v, gg->x + 3 * v + 3, x_closing.begin() + 3 * v);
      timed("molv3_smth", [&] {
        return molv3_qround(gg->ielem_start, gg->nnodeb, gg->nelem, gg->nnode, gg->iniel, gg->x, tol, angdfs,
                            180.0 - angdfs, moved.data(), qual_round_sweeps);
      });
    }
  }
  // Slivers whose four nodes all lie on the frozen boundary cannot go
  // without changing it: they are counted and reported.
  if (mmsg == 2)
    if (const INT_ n = qual_surface_slivers(gg->ielem_start, gg->nelem, gg->nnodeb, gg->iniel, gg->x, angdfs);
        n > 0)
      ug_message(ug_sprintf("Surface-Slivers    : Elements          =%10i", static_cast<int>(n)));
  qual_counts(mmsg, *gg);
  const int check = timed("ru3_chk", [&] {
    return ru3_chk(1, 1, mchkvol == 2 ? 3 : mmsg, gg->nelem, gg->nnode, gg->ieliel, tol, gg->iniel, gg->x);
  });
  if (check > 0 && mchkvol != 2)
    return check;
  if (check < 0 && mmsg == 1)
    molv3_message(qual_code, check, gg->nnode);
  if (timers) {
    ug_message("");
    ug_message("MOLV3 QI : CPU USAGE SUMMARY");
    ug_message("");
    for (const char *t : qual_timers)
      ug_cpu_timer("output", t);
  }
  return 0;
}
