// The interior-core road for one body in a box, driven from the tests: the
// volume mesher's pipeline builds the search and background grids, the core
// mesher fills the inside with hexahedra, every gap group is cut out and
// meshed with tetrahedra by the volume mesher, and the groups are glued onto
// the core one after the other. The result is the combined grid with the
// split records the glue kept up to date, and the per-group volumes for the
// balance checks.
//
// All arrays are 1-based like the libraries'.
#ifndef FYX3_CORE_ROAD_H
#define FYX3_CORE_ROAD_H

#include "dftr3.h"
#include "fyx3.h"
#include "molv3_run_fixture.h"
#include "ru3_vgrid.h"
#include "ug.h"
#include "ug_param.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fyx3_road
{

template <class T> T *road_copy(const T *p, std::size_t n)
{
  if (p == nullptr)
    return nullptr;
  INT_ err = 0;
  T *c = ug_alloc_array<T>(&err, n);
  if (c != nullptr)
    std::memcpy(c, p, sizeof(T) * n);
  return c;
}

// A grid in counted arrays as fyx3_glue takes it (trias, quads, the four
// element kinds, split records).
struct RoadGrid {
  INT_ nt = 0, nn = 0, nq = 0, ne[4] = {0, 0, 0, 0}, ns = 0, ms = 0, nnodeb = 0;
  INT_ *pf[4] = {nullptr, nullptr, nullptr, nullptr};
  INT_ *tri = nullptr, *quad = nullptr, *conn[4] = {nullptr, nullptr, nullptr, nullptr};
  INT_ *qhex = nullptr, *qface = nullptr, *qsplit = nullptr, *shex = nullptr, *sface = nullptr,
       *srec = nullptr;
  double *r1 = nullptr, *r2 = nullptr, *x = nullptr;
  RoadGrid() = default;
  RoadGrid(const RoadGrid &) = delete;
  RoadGrid &operator=(const RoadGrid &) = delete;
  ~RoadGrid()
  {
    for (INT_ *p : {pf[0], pf[1], pf[2], pf[3], tri, quad, conn[0], conn[1], conn[2], conn[3], qhex, qface,
                    qsplit, shex, sface, srec})
      ug_free(p);
    for (double *p : {r1, r2, x})
      ug_free(p);
  }
  volume_oracle::Grid oracle() const
  {
    volume_oracle::Grid g;
    g.nnode = nn;
    g.x = x;
    g.ntet = ne[0];
    g.tet = conn[0];
    g.npyr = ne[1];
    g.pyr = conn[1];
    g.npri = ne[2];
    g.pri = conn[2];
    g.nhex = ne[3];
    g.hex = conn[3];
    return g;
  }
};

// Glues b onto a (b's arrays are freed on success).
[[nodiscard]] inline int road_glue(RoadGrid &a, RoadGrid &b, double tol)
{
  return fyx3_glue(1, 1, 0, 1, &a.nt, &a.nn, &a.nnodeb, &a.nq, 10.0, tol, &a.ne[0], &a.ne[1], &a.ne[2],
                   &a.ne[3], 10, &a.ns, &a.ms, &b.nt, &b.nn, &b.nq, &b.ne[0], &b.ne[1], &b.ne[2], &b.ne[3],
                   &b.ns, 10, &a.pf[0], &a.pf[1], &a.pf[2], &a.pf[3], &a.tri, &a.quad, &a.conn[0], &a.conn[1],
                   &a.conn[2], &a.conn[3], &a.qhex, &a.qface, &a.qsplit, &a.shex, &a.sface, &a.srec, &b.pf[0],
                   &b.pf[1], &b.pf[2], &b.pf[3], &b.tri, &b.quad, &b.conn[0], &b.conn[1], &b.conn[2],
                   &b.conn[3], &b.qhex, &b.qface, &b.qsplit, &b.shex, &b.sface, &b.srec, &a.r1, &a.r2, &a.x,
                   &b.r1, &b.r2, &b.x);
}

// The quad of each tria of a meshed group (0 for input trias), from the
// group surface's trias and their quads: the pipeline discards the tria-pair
// map of a surface run and may swap the diagonal of a core quad, so a tria
// belongs to the quad whose nodes hold all three of its nodes.
inline INT_ *road_quad_map(const volume_fixtures::Surface &gs, const std::vector<INT_> &quad_of, INT_ nbface,
                           const INT_ *inibf)
{
  std::map<INT_, std::set<INT_>> quad_nodes; // quad -> its nodes
  std::map<INT_, std::set<INT_>> quads_at;   // node -> its quads
  for (INT_ f = 1; f <= gs.nbface && f < static_cast<INT_>(quad_of.size()); ++f)
    if (quad_of[f] > 0)
      for (int m = 0; m < 3; ++m) {
        quad_nodes[quad_of[f]].insert(gs.inibf[3 * f + m]);
        quads_at[gs.inibf[3 * f + m]].insert(quad_of[f]);
      }
  std::vector<INT_> map(static_cast<std::size_t>(nbface) + 1, 0);
  for (INT_ f = 1; f <= nbface; ++f) {
    const auto at = quads_at.find(inibf[3 * f]);
    if (at == quads_at.end())
      continue;
    for (const INT_ q : at->second) {
      const std::set<INT_> &n = quad_nodes[q];
      if (n.count(inibf[3 * f + 1]) > 0 && n.count(inibf[3 * f + 2]) > 0) {
        map[f] = q;
        break;
      }
    }
  }
  return road_copy(map.data(), map.size());
}

// What the road leaves behind.
struct RoadResult {
  int status = -1;
  std::string step;                                   // the step that failed (and its group)
  INT_ nhex = 0, ngroup = 0;                          // of the core
  INT_ nsplit_core = 0;                               // split records the core saved
  RoadGrid grid;                                      // the combined grid
  std::vector<double> group_volume, group_enclosed;   // per group (index g - 1)
  std::vector<volume_oracle::FaceReport> group_faces; // each group's tetrahedra against its surface
};

using Spacing = std::function<double(double, double, double)>;

// Runs the road on surface s (normals into the domain). spacing replaces the
// spacing of the generated background grid at its nodes; core_words are
// extra settings of the core (name=value, ints or reals as written).
inline void core_road(const volume_fixtures::Surface &s, const Spacing &spacing,
                      const std::vector<std::pair<std::string, double>> &core_settings, RoadResult *out)
{
  RoadResult &r = *out;
  // Search and background grids: the pipeline stops after the initial grid
  // and keeps the elements outside the boundary (inside ones first).
  Molv3FxGrid srch(s);
  UG_Param_Struct *sp = nullptr;
  {
    Argv a({"ngen=0", "nqual=0", "mbackgen=4", "msrchgen=1", "msave_ieliel=1"});
    if (molv3_setup_param(0, a.argc, a.get(), &sp) != 0) {
      r.step = "search parameters";
      ug_free_param(sp);
      return;
    }
  }
  INT_ mext = -1;
  INT_ *ieliel = nullptr, *iqibf = nullptr;
  double *df = nullptr, *df2 = nullptr, *met = nullptr;
  r.status = molv3_grid_generator_i(0, 0, 1, &srch.nbface, &srch.nelem, &srch.nelemc5, &mext, &srch.nnode,
                                    &srch.nquad, &srch.nelembg, &srch.nnodebg, &srch.nnodesrc, &srch.ibcibf,
                                    &srch.idibf, &ieliel, &srch.ierribf, &srch.inibf, &srch.iniel,
                                    &srch.inielc5, &srch.iniq, &iqibf, &srch.irfibf, &srch.ielielbg,
                                    &srch.inielbg, &df, &df2, &met, &srch.x, &srch.del, &srch.ds, &srch.dfbg,
                                    &srch.metbg, &srch.xbg, &srch.dfsrc, &srch.metsrc, &srch.xsrc, sp);
  // The kept neighbours belong to the pipeline's store; the core builds its
  // own.
  molv3_save_ieliel_free();
  ug_free(iqibf);
  ug_free(df2);
  ug_free_param(sp);
  dftr3_eval_free();
  if (r.status != 0 || mext <= 0 || srch.nelembg <= 0) {
    r.step = "search grid";
    if (r.status == 0)
      r.status = -2;
    return;
  }

  // The spacing field on the background grid.
  std::vector<double> dfbg(static_cast<std::size_t>(srch.nnodebg) + 1, 0.0);
  for (INT_ i = 1; i <= srch.nnodebg; ++i)
    dfbg[i] = spacing(srch.xbg[3 * i], srch.xbg[3 * i + 1], srch.xbg[3 * i + 2]);
  INT_ *nbr = nullptr;
  {
    INT_ m = 0, d1 = 0, d2 = 0;
    r.status = dftr3_eval_inl(0, DFTR3_MODE_BG, &m, &d1, &d2, srch.nelembg, srch.nnodebg, 0, 0, &nbr,
                              srch.inielbg, dfbg.data(), nullptr, nullptr, nullptr, srch.xbg, nullptr,
                              nullptr, 0, 0, nullptr, 0, 0, 0, 0, 1e-10, 1e-12);
  }
  if (r.status != 0) {
    r.step = "background";
    dftr3_eval_free();
    ug_free(nbr);
    return;
  }

  // The core.
  UG_Param_Struct *cp = nullptr;
  if (ug_malloc_param(&cp) != 0 || fyx3_initialize_param(cp) != 0) {
    r.step = "core parameters";
    r.status = -3;
    ug_free_param(cp);
    dftr3_eval_free();
    ug_free(nbr);
    return;
  }
  for (const auto &[name, v] : core_settings)
    if (ug_set_double_param(name.c_str(), v, cp) != 1)
      (void)ug_set_int_param(name.c_str(), static_cast<INT_>(v), cp);
  const std::size_t nf = static_cast<std::size_t>(s.nbface) + 1;
  INT_ nbface = s.nbface, ngroup = 0, nnode = s.nnode, nquad = 0, nelem_srch = srch.nelem,
       nelem_srch_dom = mext, nbface_core = 0, nhex = 0, nnode_core = 0, nquad_core = 0;
  INT_ *ibcibf = road_copy(s.ibcibf.data(), nf), *idibf = road_copy(s.idibf.data(), nf),
       *iwrkbf = road_copy(std::vector<INT_>(nf, 0).data(), nf), *igrpbf = nullptr,
       *inibf = road_copy(s.inibf.data(), 3 * nf), *iniq = nullptr,
       *iqibf_s = road_copy(std::vector<INT_>(nf, 0).data(), nf), *irfibf = road_copy(s.irfibf.data(), nf),
       *ieliel_srch = nullptr, *iniel_srch = srch.iniel, *idq = nullptr, *idt = nullptr, *iqt = nullptr,
       *inibfc = nullptr, *inielc8 = nullptr, *iniqc = nullptr;
  double *rnode = nullptr, *x = road_copy(s.x.data(), 3 * (static_cast<std::size_t>(s.nnode) + 1)),
         *x_srch = srch.x, *xc = nullptr;
  srch.iniel = nullptr;
  srch.x = nullptr;
  srch.nelem = 0;
  r.status = fyx3_mesh_generator(0, &nbface, &ngroup, &nnode, &nquad, &nelem_srch, &nelem_srch_dom,
                                 &nbface_core, &nhex, &nnode_core, &nquad_core, &ibcibf, &idibf, &iwrkbf,
                                 &igrpbf, &inibf, &iniq, &iqibf_s, &irfibf, &ieliel_srch, &iniel_srch, &idq,
                                 &idt, &iqt, &inibfc, &inielc8, &iniqc, &rnode, &x, &x_srch, &xc, cp);
  ug_free_param(cp);
  dftr3_eval_free();
  ug_free(nbr);
  ug_free(ieliel_srch);
  ug_free(iniel_srch);
  ug_free(x_srch);
  auto free_gap = [&] {
    for (INT_ *p : {ibcibf, idibf, iwrkbf, igrpbf, inibf, iniq, iqibf_s, irfibf})
      ug_free(p);
    for (double *p : {rnode, x})
      ug_free(p);
  };
  if (r.status != 0) {
    r.step = "core";
    free_gap();
    ru3_free_split_data();
    return;
  }
  r.nhex = nhex;
  r.ngroup = ngroup;

  // The combined grid starts as the core, its surface carried by the trias.
  RoadGrid &A = r.grid;
  A.nt = nbface_core;
  A.tri = inibfc;
  A.pf[1] = idt;
  A.pf[2] = iqt; // a core tria's quad: removed once its nodes are matched
  A.nn = nnode_core;
  A.x = xc;
  A.ne[3] = nhex;
  A.conn[3] = inielc8;
  ug_free(idq);
  ug_free(iniqc);
  {
    INT_ count = 0, *h = nullptr, *f = nullptr;
    RU3_Split_Face_Nodes *n = nullptr;
    ru3_get_split_data(&count, &h, &f, &n);
    const std::size_t m = static_cast<std::size_t>(count) + 1;
    A.ns = A.ms = count;
    r.nsplit_core = count;
    A.shex = road_copy(h, m);
    A.sface = road_copy(f, m);
    A.srec = road_copy(n != nullptr ? &n[0][0] : nullptr, 9 * m);
    ru3_free_split_data();
  }

  // Every gap group meshed and glued on.
  double tol = 1e-6;
  for (INT_ g = 1; g <= ngroup && r.status == 0; ++g) {
    INT_ nt_g = 0, nn_g = 0, nq_g = 0, ns_g = 0;
    INT_ *bc_g = nullptr, *id_g = nullptr, *tri_g = nullptr, *q_g = nullptr, *sp_g = nullptr, *rf_g = nullptr,
         *a4_g = nullptr, *qs_g = nullptr;
    double *r1_g = nullptr, *r2_g = nullptr, *x_g = nullptr;
    r.status = fyx3_extract_surf(g, nbface, nnode, nquad, 0, &nt_g, &nn_g, &nq_g, &ns_g, ibcibf, idibf,
                                 igrpbf, inibf, iniq, nullptr, iqibf_s, irfibf, nullptr, &bc_g, &id_g, &tri_g,
                                 &q_g, &sp_g, &rf_g, &a4_g, &qs_g, nullptr, nullptr, x, &r1_g, &r2_g, &x_g);
    if (r.status != 0) {
      r.step = "extract";
      break;
    }
    volume_fixtures::Surface gs;
    for (INT_ i = 1; i <= nn_g; ++i)
      gs.add_node(x_g[3 * i], x_g[3 * i + 1], x_g[3 * i + 2]);
    for (INT_ i = 1; i <= nt_g; ++i) {
      gs.add_tria(tri_g[3 * i], tri_g[3 * i + 1], tri_g[3 * i + 2], id_g[i]);
      gs.ibcibf[i] = bc_g != nullptr ? bc_g[i] : 1;
      gs.irfibf[i] = a4_g != nullptr ? a4_g[i] : 0;
    }
    INT_ *iqibf_g = rf_g; // array 3: the quad of each core tria
    rf_g = nullptr;
    for (INT_ *p : {bc_g, id_g, tri_g, q_g, sp_g, rf_g, a4_g, qs_g})
      ug_free(p);
    for (double *p : {r1_g, r2_g, x_g})
      ug_free(p);
    if (nq_g != 0) {
      ug_free(iqibf_g);
      r.status = -4;
      r.step = "group with quads";
      break;
    }
    // The pipeline, as the road runs it: the quad of each core tria is
    // carried through the face swaps.
    Molv3FxGrid tet(gs);
    const std::vector<INT_> quad_of(iqibf_g, iqibf_g + (iqibf_g != nullptr ? gs.nbface + 1 : 0));
    INT_ mext_g = -1;
    INT_ *ieliel_g = nullptr;
    double *df_g = nullptr, *df2_g = nullptr, *met_g = nullptr;
    UG_Param_Struct *gp = nullptr;
    {
      Argv a({"nqual=0", "mquadp=0"});
      r.status = molv3_setup_param(0, a.argc, a.get(), &gp);
    }
    if (r.status == 0)
      r.status = molv3_grid_generator_i(
          0, 0, 1, &tet.nbface, &tet.nelem, &tet.nelemc5, &mext_g, &tet.nnode, &tet.nquad, &tet.nelembg,
          &tet.nnodebg, &tet.nnodesrc, &tet.ibcibf, &tet.idibf, &ieliel_g, &tet.ierribf, &tet.inibf,
          &tet.iniel, &tet.inielc5, &tet.iniq, &iqibf_g, &tet.irfibf, &tet.ielielbg, &tet.inielbg, &df_g,
          &df2_g, &met_g, &tet.x, &tet.del, &tet.ds, &tet.dfbg, &tet.metbg, &tet.xbg, &tet.dfsrc, &tet.metsrc,
          &tet.xsrc, gp);
    molv3_save_ieliel_free();
    ug_free(df2_g);
    ug_free_param(gp);
    dftr3_eval_free();
    if (r.status != 0) {
      ug_free(iqibf_g);
      r.step = "group mesh " + std::to_string(g) + " of " + std::to_string(ngroup);
      break;
    }
    volume_oracle::Grid v;
    v.nnode = tet.nnode;
    v.x = tet.x;
    v.ntet = tet.nelem;
    v.tet = tet.iniel;
    r.group_volume.push_back(volume_oracle::grid_volume(v));
    // The mesher turns the core trias to face into the group.
    r.group_enclosed.push_back(
        volume_oracle::surface_volume({tet.nbface, tet.inibf, 0, nullptr, nullptr}, tet.x));
    {
      volume_oracle::Surface os;
      os.nbface = tet.nbface;
      os.inibf = tet.inibf;
      r.group_faces.push_back(volume_oracle::match_faces(v, &os));
    }
    RoadGrid B;
    B.nt = tet.nbface;
    B.tri = tet.inibf;
    B.pf[0] = tet.ibcibf;
    B.pf[1] = tet.idibf;
    ug_free(iqibf_g);
    B.pf[2] = road_quad_map(gs, quad_of, tet.nbface, tet.inibf);
    B.pf[3] = tet.irfibf;
    B.nn = tet.nnode;
    B.x = tet.x;
    B.ne[0] = tet.nelem;
    B.conn[0] = tet.iniel;
    tet.inibf = tet.ibcibf = tet.idibf = tet.irfibf = tet.iniel = nullptr;
    tet.x = nullptr;
    if (A.pf[0] == nullptr)
      A.pf[0] = road_copy(std::vector<INT_>(static_cast<std::size_t>(A.nt) + 1, 0).data(),
                          static_cast<std::size_t>(A.nt) + 1);
    if (A.pf[3] == nullptr)
      A.pf[3] = road_copy(std::vector<INT_>(static_cast<std::size_t>(A.nt) + 1, 0).data(),
                          static_cast<std::size_t>(A.nt) + 1);
    r.status = road_glue(A, B, tol);
    if (r.status != 0)
      r.step = "glue " + std::to_string(g);
  }
  free_gap();
}

} // namespace fyx3_road

#endif
