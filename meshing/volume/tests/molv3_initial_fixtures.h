// A boundary surface in the volume mesher's records, triangulated inside its
// hull by boundary-node insertion, for the tests of the steps that follow
// (recovery check, exterior removal). No GoogleTest here.
#ifndef MOLV3_INITIAL_FIXTURES_H
#define MOLV3_INITIAL_FIXTURES_H

#include "molv3_gg.h"
#include "molv3_internal.h"
#include "ru3_vgrid.h"
#include "ug_param.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace initial_fixtures
{

struct HullRun {
  volume_fixtures::Surface s;
  UG_Param_Struct *param = nullptr;
  MOLV3_GG_Struct *gg = nullptr;
  MOLV3_Work_Struct *w = nullptr;
  int status = 0;
  INT_ nhull = 0;
  std::vector<INT_> src_list, emb_list, ibfel;
  std::vector<double> src_x;

  // Sources (nsrc, coordinates set in src_x before hull()) go after the
  // boundary nodes.
  HullRun(const volume_fixtures::Surface &surface, const std::string &words, INT_ nsrc = 0) : s(surface)
  {
    INT_ argc = 0;
    char **argv = nullptr;
    status = static_cast<int>(ug_add_list_arg(words.c_str(), &argc, &argv));
    if (!status)
      status = molv3_setup_param(0, argc, argv, &param);
    ug_free_argv(argv);
    if (status)
      return;
    INT_ e = 0, *ierribf = nullptr, *iniel = nullptr;
    double *df = ug_alloc_array<double>(&e, ug_entries(s.nnode + 1)), *df2 = nullptr, *met = nullptr;
    double *x = ug_alloc_array<double>(&e, ug_entries(s.nnode + 1, 3));
    std::copy(s.x.begin(), s.x.end(), x);
    std::vector<double> sum(s.nnode + 1, 0.0);
    std::vector<int> cnt(s.nnode + 1, 0);
    for (INT_ f = 1; f <= s.nbface; ++f)
      for (int k = 0; k < 3; ++k) {
        const INT_ a = s.inibf[3 * f + k], b = s.inibf[3 * f + (k + 1) % 3];
        const double d =
            std::hypot(x[3 * a] - x[3 * b], x[3 * a + 1] - x[3 * b + 1], x[3 * a + 2] - x[3 * b + 2]);
        sum[a] += d, sum[b] += d, ++cnt[a], ++cnt[b];
      }
    for (INT_ n = 1; n <= s.nnode; ++n)
      df[n] = cnt[n] ? sum[n] / cnt[n] : 1.0;
    status =
        molv3_malloc_gg(1, 0, s.nbface, 0, s.nnode + nsrc, 0, 0, nsrc, s.ibcibf.data(), s.idibf.data(),
                        &ierribf, s.inibf.data(), &iniel, nullptr, s.irfibf.data(), nullptr, nullptr, &df,
                        &df2, &met, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &gg, param);
    if (status) {
      for (void *p : {static_cast<void *>(ierribf), static_cast<void *>(iniel), static_cast<void *>(df),
                      static_cast<void *>(df2), static_cast<void *>(met), static_cast<void *>(x)})
        ug_free(p);
      return;
    }
    gg->nnode = s.nnode;
    status = molv3_malloc_work(0, MOLV3_WORK_INSERT, gg, &w, param);
    src_list.assign(nsrc + 1, 0);
    src_x.assign(3 * (nsrc + 1), 0.0);
    emb_list.assign(1, 0);
  }
  ~HullRun()
  {
    molv3_free_work(1, w);
    if (gg) {
      ug_free(gg->x);
      ug_free(gg->iniel);
      ug_free(gg->ierribf);
      molv3_free_gg(1, 1, 0, 1, 1, gg);
    }
    ug_free_param(param);
  }
  HullRun(const HullRun &) = delete;
  HullRun &operator=(const HullRun &) = delete;

  INT_ get_int(const char *name)
  {
    INT_ v = 0;
    ug_get_int_param(name, &v, param);
    return v;
  }
  double get_double(const char *name)
  {
    double v = 0;
    ug_get_double_param(name, &v, param);
    return v;
  }
  INT_ nsrc() const { return static_cast<INT_>(src_list.size()) - 1; }
  // The hull around the boundary and source nodes (sources after the
  // boundary nodes), with the order list of the boundary nodes.
  void hull()
  {
    molv3_bjnin(get_int("nbngrp"), gg->nnodeb, gg->nnodeb + nsrc(), w->node[0]);
    molv3_binl(get_double("cbidx"), 0, 0, nsrc(), get_int("nelhull"), &gg->nnode, &gg->nelem, &nhull, 0,
               gg->ieliel, src_list.data(), gg->iniel, emb_list.data(), w->node[0], gg->df, gg->met, gg->trv,
               gg->x, src_x.data(), nullptr);
    for (INT_ i = 1; i <= nsrc(); ++i)
      gg->df[src_list[i]] = 0.1;
  }
  // Insertion of the boundary and source nodes into the hull.
  int insert()
  {
    return molv3_bnins(gg->nnodeb + nsrc(), nsrc(), src_list.data(), 0, 0, emb_list.data(), 0, 0, 0, 0,
                       get_int("mrecim"), get_int("ninsmax"), nhull, get_double("cbmv1"), get_double("cbmv2"),
                       get_double("cbmvm"), get_double("cdvtol"), get_double("cdvtolr"), get_double("dvtol0"),
                       get_double("csmin"), get_double("csmini"), 0, gg, w, param);
  }
  int triangulate()
  {
    hull();
    return insert();
  }
  // The volume of the hull: (n/3) R^3 sin(2 pi/n) for n = nhull - 2 nodes
  // on its equator (R from the two apexes).
  double hull_volume() const
  {
    const INT_ n = nhull - 2, top = gg->nnode - n - 1;
    const double R = gg->x[3 * top + 2] - gg->x[3 * (top + 1) + 2];
    return n / 3.0 * std::pow(R / 2.0, 3) * std::sin(2.0 * M_PI / n);
  }
  // The element of each boundary face and its entry -f on the domain side;
  // returns the number of unrecovered faces (or -1 on error).
  INT_ find_faces()
  {
    ibfel.assign(gg->nbface + 1, 0);
    std::vector<INT_> fw(gg->nbface + 1, 0), nw(gg->nnode + 1, 0);
    INT_ nunrec = 0;
    if (ru3_ielibf(1, 0, gg->nbface, gg->nelem, gg->nnode, &nunrec, gg->ibcibf, gg->ieliel, gg->inibf,
                   gg->iniel, fw.data(), nw.data(), ibfel.data(), nullptr) != 0)
      return -1;
    return nunrec;
  }
  volume_oracle::Grid view() const
  {
    volume_oracle::Grid v;
    v.nnode = gg->nnode;
    v.x = gg->x;
    v.ntet = gg->nelem;
    v.tet = gg->iniel;
    return v;
  }
  volume_oracle::Surface surface() const
  {
    volume_oracle::Surface o;
    o.nbface = s.nbface;
    o.inibf = s.inibf.data();
    return o;
  }
};

} // namespace initial_fixtures

#endif
