// The quality re-generation phase ("MOLV3 QRG"): regions of poor elements
// are cut out as sub-grids, meshed again from their boundary by an inner
// pipeline run with a fresh parameter set and a falling spacing multiplier,
// and put back only when their largest dihedral angle fell far enough.
#include "molv3_internal.h"

#include "dftr3.h"
#include "molv3_qual_internal.h"
#include "ru3.h"
#include "ru3_file.h"
#include "ru3_surf.h"
#include "ru3_vgrid.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace molv3_qual_detail;

namespace
{

constexpr INT_ qrg_code = 6;
// Inner grids tried per region: the spacing factor steps down by dcdfqrg
// from cdfqrg to cdfqrgmin, which the table's limits would let run to
// millions of inner runs; the default steps take six.
constexpr INT_ qrg_max_attempts = 10;

void qrg_line(const char *text, double v)
{
  ug_message(ug_sprintf("Quality Re-Gen     : %s=%10g", text, v));
}

void qrg_line(const char *text, INT_ a)
{
  ug_message(ug_sprintf("Quality Re-Gen     : %s=%10i", text, static_cast<int>(a)));
}

void qrg_line(const char *text, INT_ a, INT_ b)
{
  ug_message(ug_sprintf("Quality Re-Gen     : %s=%10i%10i", text, static_cast<int>(a), static_cast<int>(b)));
}

// The message and error channels switched off for an inner run and on
// again on every way out.
struct QrgQuiet {
  bool on = false;
  explicit QrgQuiet(bool quiet) : on(quiet)
  {
    if (on) {
      ug_message("TURN_OFF_ug_message_OUTPUT");
      ug_error_message("TURN_OFF_ug_error_message_OUTPUT");
    }
  }
  ~QrgQuiet()
  {
    if (on) {
      ug_message("TURN_ON_ug_message_OUTPUT");
      ug_error_message("TURN_ON_ug_error_message_OUTPUT");
    }
  }
  QrgQuiet(const QrgQuiet &) = delete;
  QrgQuiet &operator=(const QrgQuiet &) = delete;
};

// The arrays of one inner run (each ug_malloc'd or null), freed at the end.
struct QrgInner {
  INT_ nbface = 0, nelem = 0, nelemc5 = 0, mext = 0, nnode = 0, nquad = 0, nelembg = 0, nnodebg = 0,
       nnodesrc = 0;
  INT_ *ibcibf = nullptr, *idibf = nullptr, *ieliel = nullptr, *ierribf = nullptr, *inibf = nullptr,
       *iniel = nullptr, *inielc5 = nullptr, *iniq = nullptr, *iqibf = nullptr, *irfibf = nullptr,
       *ielielbg = nullptr, *inielbg = nullptr;
  double *df = nullptr, *df2 = nullptr, *met = nullptr, *x = nullptr, *del = nullptr, *ds = nullptr,
         *dfbg = nullptr, *metbg = nullptr, *xbg = nullptr, *dfsrc = nullptr, *metsrc = nullptr,
         *xsrc = nullptr;
  QrgInner() = default;
  ~QrgInner() { release(); }
  QrgInner(const QrgInner &) = delete;
  QrgInner &operator=(const QrgInner &) = delete;
  void release()
  {
    for (INT_ **p : {&ibcibf, &idibf, &ieliel, &ierribf, &inibf, &iniel, &inielc5, &iniq, &iqibf, &irfibf,
                     &ielielbg, &inielbg}) {
      ug_free(*p);
      *p = nullptr;
    }
    for (double **p : {&df, &df2, &met, &x, &del, &ds, &dfbg, &metbg, &xbg, &dfsrc, &metsrc, &xsrc}) {
      ug_free(*p);
      *p = nullptr;
    }
  }
};

// A region's sub-grid as extracted from the grid.
struct QrgSub {
  INT_ nbface = 0, ngridfaces = 0, nelem = 0, nnodeb = 0, nnode = 0;
  ug_unique_ptr<INT_> ibcibf, idibf, inibf, irfibf, iniel, node_map;
  ug_unique_ptr<double> x;
};

template <class T> bool qrg_alloc(ug_unique_ptr<T> &p, std::size_t n)
{
  INT_ err = 0;
  p.reset(ug_alloc_array<T>(&err, n));
  return err == 0 && p;
}

template <class T> bool qrg_grow(ug_unique_ptr<T> &p, std::size_t n)
{
  INT_ err = 0;
  return ug_realloc_owned(&err, p, n) && err == 0;
}

int qrg_nomem()
{
  return ug_error(100165, "unable to allocate required memory");
}

// The fresh parameters of the inner runs, owned by the phase.
struct QrgParams {
  UG_Param_Struct *p = nullptr;
  QrgParams() = default;
  ~QrgParams() { ug_free_param(p); }
  QrgParams(const QrgParams &) = delete;
  QrgParams &operator=(const QrgParams &) = delete;
};

// One run of the phase: its settings, the parameters of the inner runs and
// the work arrays the iterations share.
struct QrgRun {
  QrgRun(INT_ mmsg_, INT_ mmet_, MOLV3_GG_Struct *gg_, MOLV3_Work_Struct **work_, UG_Param_Struct *param_)
      : mmsg(mmsg_), mmet(mmet_), gg(gg_), work(work_), param(param_)
  {
  }
  QrgRun(const QrgRun &) = delete;
  QrgRun &operator=(const QrgRun &) = delete;

  const INT_ mmsg, mmet;
  MOLV3_GG_Struct *const gg;
  MOLV3_Work_Struct **const work;
  UG_Param_Struct *const param;
  const INT_ mchkvol = ug_get_int_param_or("mchkvol", 1, param),
             mrecqmf = ug_get_int_param_or("mrecqmf", 3, param);
  const INT_ nbfmqrgen = ug_get_int_param_or("nbfmqrgen", 100, param),
             nlayer_sd = ug_get_int_param_or("nlayer_sd", 2, param);
  const INT_ nqrgadd = ug_get_int_param_or("nqrgadd", 100, param),
             nqrgen = ug_get_int_param_or("nqrgen", 2, param);
  const INT_ nqual = ug_get_int_param_or("nqual", 2, param), nqualf = ug_get_int_param_or("nqualf", 1, param);
  const double angqrgen = ug_get_double_param_or("angqrgen", 165, param),
               cdf = ug_get_double_param_or("cdf", 1, param);
  const double cdfqrg = ug_get_double_param_or("cdfqrg", 1, param),
               cdfqrgmin = ug_get_double_param_or("cdfqrgmin", 0.5, param);
  const double ctol = ug_get_double_param_or("ctol", 0.94, param),
               dangqrgen = ug_get_double_param_or("dangqrgen", 1, param);
  const double dcdfqrg = ug_get_double_param_or("dcdfqrg", 0.1, param);

  double tol = 0, last_angle = 0;
  QrgParams fresh;
  INT_ inner_mmsg = 0;
  bool subdomain = false;
  ug_unique_ptr<INT_> region, elem_work, node_mark, node_flag, face_counter, index;
  INT_ list_size = 0, list_length = 0;
  INT_ *list_raw = nullptr;
  struct ListOwner {
    INT_ **p;
    ~ListOwner() { ug_free(*p); }
  } list_owner{&list_raw};

  int start();
  int fresh_params();
  int interface_first();
  int mark_regions(INT_ iteration, INT_ *nregion);
  int regen_region(INT_ reg, INT_ iteration, INT_ *accepted, double *iteration_angle);
  int extract(INT_ reg, QrgSub *sub);
  void write_debug_surface(INT_ reg, INT_ iteration, const QrgSub &sub) const;
  int remesh(const QrgSub &sub, double old_angle, QrgInner *in, double *new_angle, bool *ok);
  int load_boundary(const QrgSub &sub, QrgInner *in) const;
  int run_inner(QrgInner *in);
  int insert(INT_ reg, const QrgSub &sub, QrgInner *in);
  void carry_node_data(const QrgSub &sub, const INT_ *mark_before, INT_ nnode_before);
  void fill_new_nodes(const QrgSub &sub, const QrgInner &in, const INT_ *node_map_new);
  int finish();
};

// The tolerance of the final check, the work arrays, the inner runs'
// parameters and whether the grid has sub-domain interfaces.
int QrgRun::start()
{
  double eps = 0;
  ug_round_off_error(&eps);
  tol = std::pow(eps, ctol);
  if (const int st = molv3_malloc_work(mmsg, MOLV3_WORK_REGEN, gg, work, param); st != 0)
    return st;
  if (mmsg == 1)
    molv3_message(qrg_code, gg->nelem, gg->nnode);
  else if (mmsg == 2)
    qrg_line("Nodes, Elements   ", gg->nnode, gg->nelem);

  if (const int st = fresh_params(); st != 0)
    return st;
  inner_mmsg = mmsg != 0 ? -1 : 0;
  for (INT_ f = 1; f <= gg->nbface; ++f)
    subdomain = subdomain || gg->ibcibf[f] >= 990;
  return 0;
}

// A fresh parameter set for the inner runs, quiet and with no phases of
// their own that would come back here.
int QrgRun::fresh_params()
{
  INT_ st = ug_malloc_param(&fresh.p);
  if (st == 0)
    st = ug_initialize_molv_param(3, fresh.p);
  if (st == 0)
    st = molv3_initialize_param(fresh.p);
  if (st != 0)
    return static_cast<int>(st);
  const std::pair<const char *, INT_> ints[] = {{"mdse", 0},
                                                {"meval", 0},
                                                {"mmsg", mmsg != 0 ? -1 : 0},
                                                {"mqrgen", 0},
                                                {"mquadp", 0},
                                                {"mrecm", mrecqmf},
                                                {"mrecqm", mrecqmf},
                                                {"mw_fail", 0},
                                                {"nqual", std::max<INT_>(nqual, 4)},
                                                {"nqualf", std::max<INT_>(nqualf, 2)}};
  for (const auto &[name, value] : ints)
    (void)ug_set_int_param(name, value, fresh.p); // a name the tables lack keeps its default
  (void)ug_set_double_param("cbmv1", 0.0, fresh.p);
  (void)ug_set_double_param("cbmv2", 0.0, fresh.p);
  return 0;
}

// The elements near a sub-domain interface moved ahead of the start index,
// out of reach of the regions.
int QrgRun::interface_first()
{
  INT_ ls = 0, *l = nullptr, *ix = nullptr, *mark = nullptr;
  const int st = ru3_msd_elem(gg->ielem_start, 990, gg->nbface, gg->nelem, nlayer_sd, gg->nnode, &ls,
                              gg->inibf, gg->iniel, gg->ibcibf, &l, &ix, &mark);
  ug_free(l);
  ug_free(ix);
  ug_unique_ptr<INT_> mark_owner(mark);
  if (st != 0)
    return st;
  // The marked elements (near the interface) go ahead of the start
  // index: flags inverted so that the reordering puts them first.
  ug_unique_ptr<INT_> map;
  if (!qrg_alloc(map, ug_entries(gg->nelem + 1)))
    return qrg_nomem();
  for (INT_ e = 1; e <= gg->nelem; ++e)
    mark[e] = e >= gg->ielem_start && mark[e] == 0 ? 1 : 0;
  INT_ first = gg->ielem_start;
  ru3_reorder0(&first, gg->ielem_start, gg->nelem, gg->ieliel, gg->iniel, map.get(), mark, 0.0);
  gg->ielem_start = first;
  return 0;
}

// The regions of poor elements of this iteration, numbered from 1 in
// `region` (none when the marking finds none).
int QrgRun::mark_regions(INT_ iteration, INT_ *nregion)
{
  const std::size_t ne = ug_entries(gg->melem + 1), nn = ug_entries(gg->mnode + 2);
  if (!qrg_grow(region, ne) || !qrg_grow(elem_work, ne) || !qrg_grow(node_mark, nn) ||
      !qrg_grow(node_flag, nn) || !qrg_grow(index, nn) || !qrg_grow(face_counter, ug_entries(gg->nbface + 1)))
    return qrg_nomem();
  if (const int st = ru3_ielin(1, gg->nelem, &list_size, gg->nnode, &list_length, gg->iniel, nullptr,
                               &list_raw, index.get());
      st != 0)
    return st;
  *nregion = 0;
  if (molv3_qmrgen(gg->ielem_start, mmsg, mmet, gg->nelem, gg->nnode, iteration, gg->ieliel, list_raw,
                   angqrgen, gg->iniel, index.get(), node_flag.get(), region.get(), gg->df, gg->met,
                   gg->x) == 0) {
    // Elements ahead of the start index stay out of the regions.
    for (INT_ e = 1; e < gg->ielem_start && e <= gg->nelem; ++e)
      region.get()[e] = 0;
    *nregion = 1;
    ru3_iviel(gg->nelem, nregion, gg->ieliel, elem_work.get(), region.get());
  }
  if (mmsg == 2) {
    qrg_line("Iteration         ", iteration);
    qrg_line("Nodes, Elements   ", gg->nnode, gg->nelem);
    qrg_line("Max. Angle        ", last_angle);
    qrg_line("Low-Qual. Regions ", *nregion);
  }
  return 0;
}

// One region: its sub-grid cut out, meshed again and put back when its
// largest angle fell far enough. Counts the region in `accepted` then, and
// raises `iteration_angle` to the largest angle the region keeps.
int QrgRun::regen_region(INT_ reg, INT_ iteration, INT_ *accepted, double *iteration_angle)
{
  QrgSub sub;
  std::fill(node_mark.get(), node_mark.get() + gg->nnode + 1, 0);
  ru3_subgrid(reg, 1, gg->nbface, &sub.nbface, &sub.ngridfaces, gg->nelem, &sub.nelem, gg->nnode, &sub.nnodeb,
              &sub.nnode, gg->ibcibf, gg->idibf, gg->ieliel, gg->iniel, nullptr, gg->irfibf, region.get(),
              nullptr, nullptr, nullptr, nullptr, node_mark.get(), nullptr, face_counter.get(), gg->x,
              nullptr);
  if (sub.ngridfaces > nbfmqrgen) {
    if (mmsg == 2)
      qrg_line("REJECTED B-Faces  ", sub.ngridfaces);
    return 0;
  }
  if (const int st = extract(reg, &sub); st != 0)
    return st;
  const double old_angle = qd_max_angle(1, sub.nelem, sub.iniel.get(), sub.x.get());
  if (mmsg == 2) {
    qrg_line("Sub-Grid          ", reg);
    qrg_line("Max. Angle        ", old_angle);
    qrg_line("Nodes, Elements   ", sub.nnode, sub.nelem);
    qrg_line("B-Nodes, B-Faces  ", sub.nnodeb, sub.nbface);
    qrg_line("True B-Faces      ", sub.ngridfaces);
  }
  if (old_angle < angqrgen) {
    if (mmsg == 2)
      ug_message("Quality Re-Gen     : SKIPPED");
    *iteration_angle = std::max(*iteration_angle, old_angle);
    return 0;
  }
  for (INT_ f = 1; f <= sub.nbface; ++f)
    sub.irfibf.get()[f] = 7;
  if (mmsg == 2)
    write_debug_surface(reg, iteration, sub);
  double new_angle = old_angle;
  bool ok = false;
  QrgInner in;
  if (const int st = remesh(sub, old_angle, &in, &new_angle, &ok); st != 0)
    return st;
  const bool accept = ok && old_angle - new_angle >= dangqrgen;
  if (accept) {
    ++*accepted;
    if (const int st = insert(reg, sub, &in); st != 0)
      return st;
  } else if (mmsg == 2)
    ug_message(ok ? "Quality Re-Gen     : REJECTED" : "Quality Re-Gen     : FAILED");
  *iteration_angle = std::max(*iteration_angle, accept ? new_angle : old_angle);
  return 0;
}

// The region's sub-grid, its sizes counted by the first pass.
int QrgRun::extract(INT_ reg, QrgSub *sub)
{
  if (!qrg_alloc(sub->ibcibf, ug_entries(sub->nbface + 1)) ||
      !qrg_alloc(sub->idibf, ug_entries(sub->nbface + 1)) ||
      !qrg_alloc(sub->irfibf, ug_entries(sub->nbface + 1)) ||
      !qrg_alloc(sub->inibf, ug_entries(sub->nbface + 1, 3)) ||
      !qrg_alloc(sub->iniel, ug_entries(sub->nelem + 1, 4)) ||
      !qrg_alloc(sub->node_map, ug_entries(sub->nnode + 1)) ||
      !qrg_alloc(sub->x, ug_entries(sub->nnode + 1, 3)))
    return qrg_nomem();
  ru3_subgrid(reg, 2, gg->nbface, &sub->nbface, &sub->ngridfaces, gg->nelem, &sub->nelem, gg->nnode,
              &sub->nnodeb, &sub->nnode, gg->ibcibf, gg->idibf, gg->ieliel, gg->iniel, sub->node_map.get(),
              gg->irfibf, region.get(), sub->ibcibf.get(), sub->idibf.get(), sub->inibf.get(),
              sub->iniel.get(), node_mark.get(), sub->irfibf.get(), face_counter.get(), gg->x, sub->x.get());
  return 0;
}

// The region's boundary as a surface grid file, for debugging.
void QrgRun::write_debug_surface(INT_ reg, INT_ iteration, const QrgSub &sub) const
{
  std::string name = "DEBUG";
  ug_case_name(name);
  std::string file = ug_sprintf("%s_%i_%i", name.c_str(), static_cast<int>(reg), static_cast<int>(iteration));
  (void)ru3_write_surf_grid_file(file, 0, sub.nnodeb, 0, sub.nbface, sub.ibcibf.get(), sub.idibf.get(),
                                 nullptr, sub.irfibf.get(), sub.inibf.get(),
                                 sub.x.get()); // a debugging copy: a failed write changes nothing
}

// Inner grids of the region's boundary at a falling spacing factor, while
// they stay too poor, then once more at the factor that gained most. `ok`
// tells whether the last one kept the boundary, `new_angle` is its largest
// angle.
int QrgRun::remesh(const QrgSub &sub, double old_angle, QrgInner *in, double *new_angle, bool *ok)
{
  double mult = std::min(cdfqrg, cdf), best = 0, best_mult = mult;
  const INT_ target = sub.nnodeb + nqrgadd;
  bool extra = false;
  for (INT_ attempt = 1;; ++attempt) {
    mult = std::max(mult, cdfqrgmin);
    (void)ug_set_double_param("cdf", mult, fresh.p); // defined by the mesher's table
    if (const int st = load_boundary(sub, in); st != 0)
      return st;
    const int run = run_inner(in);
    if (mmsg == 1)
      molv3_message(qrg_code, gg->nelem, gg->nnode);
    // The inner grid must keep the sub-grid's boundary as it was.
    *ok = run == 0 && in->nelem > 0 && in->nbface == sub.nbface && in->nnode >= sub.nnodeb && in->iniel &&
          in->x && std::equal(in->x + 3, in->x + 3 * (sub.nnodeb + 1), sub.x.get() + 3) &&
          std::equal(in->inibf + 3, in->inibf + 3 * (sub.nbface + 1), sub.inibf.get() + 3);
    if (*ok) {
      *new_angle = qd_max_angle(1, in->nelem, in->iniel, in->x);
      const double gain = old_angle - *new_angle;
      if (gain > best) {
        best = gain;
        best_mult = mult;
      }
      if (mmsg == 2) {
        qrg_line("Max. Angle        ", *new_angle);
        qrg_line("Nodes, Elements   ", in->nnode, in->nelem);
      }
    }
    mult -= dcdfqrg;
    if (!*ok || extra)
      break;
    if ((attempt == 1 || mult >= cdfqrgmin) && attempt < qrg_max_attempts && in->nnode <= target &&
        *new_angle > angqrgen)
      continue;
    if (best >= dangqrgen) {
      extra = true;
      mult = best_mult;
      continue;
    }
    break;
  }
  return 0;
}

// The sub-grid's boundary as the input of an inner run, fresh for every
// attempt.
int QrgRun::load_boundary(const QrgSub &sub, QrgInner *in) const
{
  in->release();
  INT_ e = 0;
  in->nbface = sub.nbface;
  in->nnode = sub.nnodeb;
  in->nelem = 0;
  in->ibcibf = ug_alloc_array<INT_>(&e, ug_entries(sub.nbface + 1));
  in->idibf = ug_alloc_array<INT_>(&e, ug_entries(sub.nbface + 1));
  in->irfibf = ug_alloc_array<INT_>(&e, ug_entries(sub.nbface + 1));
  in->inibf = ug_alloc_array<INT_>(&e, ug_entries(sub.nbface + 1, 3));
  in->x = ug_alloc_array<double>(&e, ug_entries(sub.nnodeb + 1, 3));
  in->df = ug_alloc_array<double>(&e, ug_entries(sub.nnodeb + 1));
  if (e != 0)
    return qrg_nomem();
  std::copy(sub.ibcibf.get(), sub.ibcibf.get() + sub.nbface + 1, in->ibcibf);
  std::copy(sub.idibf.get(), sub.idibf.get() + sub.nbface + 1, in->idibf);
  std::copy(sub.irfibf.get(), sub.irfibf.get() + sub.nbface + 1, in->irfibf);
  std::copy(sub.inibf.get(), sub.inibf.get() + 3 * (sub.nbface + 1), in->inibf);
  std::copy(sub.x.get(), sub.x.get() + 3 * (sub.nnodeb + 1), in->x);
  for (INT_ j = 1; j <= sub.nnodeb; ++j)
    in->df[j] = gg->df[sub.node_map.get()[j]];
  return 0;
}

// One inner run of the mesher on `in`, quiet unless the phase talks in
// full, with the evaluator's state suspended around it. Its status.
int QrgRun::run_inner(QrgInner *in)
{
  const QrgQuiet quiet(mmsg != 2);
  const bool suspended = dftr3_eval_reset(0) == 0;
  const int run = molv3_grid_generator_i(
      0, inner_mmsg, 1, &in->nbface, &in->nelem, &in->nelemc5, &in->mext, &in->nnode, &in->nquad,
      &in->nelembg, &in->nnodebg, &in->nnodesrc, &in->ibcibf, &in->idibf, &in->ieliel, &in->ierribf,
      &in->inibf, &in->iniel, &in->inielc5, &in->iniq, &in->iqibf, &in->irfibf, &in->ielielbg, &in->inielbg,
      &in->df, &in->df2, &in->met, &in->x, &in->del, &in->ds, &in->dfbg, &in->metbg, &in->xbg, &in->dfsrc,
      &in->metsrc, &in->xsrc, fresh.p);
  if (suspended)
    (void)dftr3_eval_reset(1); // back to the state suspended above
  return run;
}

// The accepted inner grid in place of the region's elements, the node
// data following the renumbered nodes.
int QrgRun::insert(INT_ reg, const QrgSub &sub, QrgInner *in)
{
  if (const int st = molv3_realloc_gg(mmsg, 0, gg->nelem + in->nelem, gg->nnode + in->nnode, gg); st != 0)
    return st;
  if (const int st = molv3_realloc_work(mmsg, 0, 0, gg->melem, 0, gg->mnode, 0, *work); st != 0)
    return st;
  const std::size_t ne2 = ug_entries(gg->melem + 1), nn2 = ug_entries(gg->mnode + 2);
  if (!qrg_grow(region, ne2) || !qrg_grow(node_mark, nn2))
    return qrg_nomem();
  if (const int st = ru3_ieliel2(in->nelem, in->nnode, in->iniel, &in->ieliel); st != 0)
    return st;
  ug_unique_ptr<INT_> elem_of_face, face_work, elem_map, node_map_new;
  if (!qrg_alloc(elem_of_face, ug_entries(in->nbface + 1)) ||
      !qrg_alloc(face_work, ug_entries(in->nbface + 1)) ||
      !qrg_alloc(elem_map, ug_entries(gg->nelem + in->nelem + 1)) ||
      !qrg_alloc(node_map_new, ug_entries(in->nnode + 1)))
    return qrg_nomem();
  if (const int st = ru3_ieliel3b(in->nbface, in->nelem, in->nnode, in->ibcibf, in->inibf, in->iniel,
                                  elem_of_face.get(), in->ieliel);
      st != 0)
    return st;
  // The insertion renumbers the nodes (x moves with them): the other
  // node data follow, from the marks as they were.
  ug_unique_ptr<INT_> mark_before;
  if (!qrg_alloc(mark_before, ug_entries(gg->nnode + 1)))
    return qrg_nomem();
  std::copy(node_mark.get(), node_mark.get() + gg->nnode + 1, mark_before.get());
  const INT_ nnode_before = gg->nnode;
  ru3_sgins(reg, gg->nbface, sub.nbface, &gg->nelem, in->nelem, sub.nelem, &gg->nnode, sub.nnodeb, in->nnode,
            sub.nnode, gg->ieliel, face_work.get(), elem_map.get(), gg->inibf, gg->iniel, node_map_new.get(),
            region.get(), elem_of_face.get(), in->ieliel, node_mark.get(), in->iniel, face_counter.get(),
            gg->x, in->x);
  carry_node_data(sub, mark_before.get(), nnode_before);
  fill_new_nodes(sub, *in, node_map_new.get());
  if (mmsg == 1)
    molv3_message(qrg_code, gg->nelem, gg->nnode);
  else if (mmsg == 2) {
    ug_message("Quality Re-Gen     : ACCEPTED");
    qrg_line("Nodes, Elements   ", gg->nnode, gg->nelem);
  }
  return 0;
}

// The node data other than x after the insertion's renumbering: each kept
// node's moved to its new number.
void QrgRun::carry_node_data(const QrgSub &sub, const INT_ *mark_before, INT_ nnode_before)
{
  auto move = [&](double *a, int width, INT_ from, INT_ to) {
    if (a)
      std::copy(a + width * from, a + width * from + width, a + width * to);
  };
  for (INT_ v = 1; v <= nnode_before; ++v) {
    const INT_ to = node_mark.get()[v], was = mark_before[v];
    const bool replaced = was > sub.nnodeb && was <= sub.nnode;
    if (to == 0 || to == v || replaced)
      continue;
    move(gg->df, 1, v, to);
    move(gg->df2, 1, v, to);
    move(gg->met, 6, v, to);
    move(gg->trv, 4, v, to);
    move(gg->trv2, 4, v, to);
    if (gg->ielem_srch)
      gg->ielem_srch[to] = gg->ielem_srch[v];
  }
}

// The new interior nodes: the mean spacing of the region's boundary
// nodes, an isotropic metric of it, no stretching.
void QrgRun::fill_new_nodes(const QrgSub &sub, const QrgInner &in, const INT_ *node_map_new)
{
  double dfm = 0;
  for (INT_ j = 1; j <= sub.nnodeb; ++j)
    dfm += gg->df[node_map_new[j]] / static_cast<double>(sub.nnodeb);
  for (INT_ j = sub.nnodeb + 1; j <= in.nnode; ++j) {
    const INT_ k = node_map_new[j];
    if (k <= 0)
      continue;
    gg->df[k] = dfm;
    if (gg->df2)
      gg->df2[k] = dfm;
    if (gg->met) {
      const double m = 1.0 / (dfm * dfm), iso[6] = {m, 0, 0, m, 0, m};
      std::copy(iso, iso + 6, gg->met + 6 * k);
    }
    for (double *t : {gg->trv, gg->trv2})
      if (t) {
        const double id[4] = {1, 0, 0, 1};
        std::copy(id, id + 4, t + 4 * k);
      }
    if (gg->ielem_srch)
      gg->ielem_srch[k] = 0;
  }
}

// The grid checked once more, and the closing lines.
int QrgRun::finish()
{
  // As at the end of the quality phase: an element not positive beyond
  // rounding is named first.
  if (mchkvol != 2)
    if (const int st = molv3_chk_positive(gg->nbface, gg->inibf, gg->nelem, gg->iniel, gg->x); st != 0)
      return st;
  const int check =
      ru3_chk(1, 1, mchkvol == 2 ? 3 : mmsg, gg->nelem, gg->nnode, gg->ieliel, tol, gg->iniel, gg->x);
  if (check > 0 && mchkvol != 2)
    return check;
  if (check < 0 && mmsg == 1)
    molv3_message(qrg_code, check, gg->nnode);
  if (mmsg == 1)
    molv3_message(qrg_code, gg->nelem, gg->nnode);
  else if (mmsg == 2) {
    qrg_line("Nodes, Elements   ", gg->nnode, gg->nelem);
    qrg_line("Max. Angle        ", last_angle);
  }
  return 0;
}

} // namespace

int molv3_qrgen(INT_ mmsg, MOLV3_GG_Struct *gg, MOLV3_Work_Struct **work, UG_Param_Struct *param)
{
  const INT_ mqrgen = ug_get_int_param_or("mqrgen", 1, param), mmet = ug_get_int_param_or("mmet", 0, param);
  if (mqrgen == 0 || mmet != 0)
    return 0;
  QrgRun run(mmsg, mmet, gg, work, param);
  const double angle = qd_max_angle(gg->ielem_start, gg->nelem, gg->iniel, gg->x);
  if (!(angle > run.angqrgen))
    return 0;
  if (const int st = run.start(); st != 0)
    return st;
  run.last_angle = angle;
  for (INT_ iteration = 1;; ++iteration) {
    if (run.subdomain)
      if (const int st = run.interface_first(); st != 0)
        return st;
    INT_ nregion = 0;
    if (const int st = run.mark_regions(iteration, &nregion); st != 0)
      return st;
    INT_ accepted = 0;
    double iteration_angle = 0;
    for (INT_ reg = 1; reg <= nregion; ++reg)
      if (const int st = run.regen_region(reg, iteration, &accepted, &iteration_angle); st != 0)
        return st;
    run.last_angle = iteration_angle;
    const INT_ next = iteration + 1;
    if (!(next <= run.nqrgen && nregion > 0 && iteration_angle > run.angqrgen && (next <= 2 || accepted > 0)))
      break;
  }
  return run.finish();
}
