// Kernel tessellations read into the geometry database.

#include "dgeom.h"
#include "dgeom_eval.h"
#include "egen.h"
#include "gexon_molv4_internal.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "ru3.h"
#include "ru3_file.h"
#include "surfgen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <numeric>
#include <vector>

// Kernel tessellations into the geometry database: edge points as edge data,
// face triangulations as the faces' surface grids (u, v normalised), so that
// the mesher can start from an existing tessellation.
//
// The kernel lays out a face's points boundary first, loop by loop in loop
// order, each edge use contributing its points but the last (a degenerate
// edge its copies of the pole), then the interior points. The boundary edges
// follow that chain; each loop's last one returns to the loop's first point.
namespace
{
// Arrays handed to the database; freed here unless handed over.
struct FaceArrays {
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr;
  double *u = nullptr, *x = nullptr;
  ~FaceArrays()
  {
    ug_free(idibe);
    ug_free(inibe);
    ug_free(inibf);
    ug_free(idibf);
    ug_free(u);
    ug_free(x);
  }
};

// The boundary edges of a face's tessellation, loop by loop and edge use by
// edge use in the loop's direction: signed CAD edge and the two face points
// of each segment.
//
// A face tessellation numbers its points as its maker chose (the adaptor's
// own puts the boundary points in node order, the copies of seam points
// after them), so the points of an edge use are found by their kinds, not by
// their place: the k-th point of an edge is a point of kind (k, edge), its
// ends points of kind (0, node). A seam, or a node where the face closes on
// itself, has several points of one kind; the one the use runs through is
// the one whose boundary side leads on along the use. Loops keep the face on
// their left in (u, v), as the face's triangles run once turned counter-
// clockwise there (inibf), so each use follows the triangles' boundary
// sides forwards. A degenerate edge runs through the pole's points between
// the uses before and after it.
int loop_edges(const gexon_data_struct *rec, INT_ j, ego tess, INT_ f, int npts, const int *ptype,
               const int *pindex, int ntri, const INT_ *inibf, std::vector<INT_> *ids,
               std::vector<INT_> *nodes)
{
  std::map<std::pair<INT_, INT_>, int> side_count;
  for (int t = 1; t <= ntri; ++t)
    for (int k = 0; k < 3; ++k) {
      const INT_ p = inibf[3 * t + k], q = inibf[3 * t + (k + 1) % 3];
      ++side_count[{std::min(p, q), std::max(p, q)}];
    }
  std::multimap<INT_, INT_> next; // boundary sides as the triangles run
  for (int t = 1; t <= ntri; ++t)
    for (int k = 0; k < 3; ++k) {
      const INT_ p = inibf[3 * t + k], q = inibf[3 * t + (k + 1) % 3];
      if (side_count[{std::min(p, q), std::max(p, q)}] == 1)
        next.emplace(p, q);
    }
  std::map<std::pair<int, int>, std::vector<INT_>> of_kind; // (ptype, pindex) -> points
  for (int i = 1; i <= npts; ++i)
    if (ptype[i - 1] >= 0)
      of_kind[{ptype[i - 1], pindex[i - 1]}].push_back(i);
  std::map<std::pair<INT_, INT_>, char> used;
  auto fail = [&](INT_ edge) {
    return ug_error(3262, ug_sprintf("unable to find correct edge in surface grid: edge %d of face %d",
                                     static_cast<int>(edge), static_cast<int>(f))
                              .c_str());
  };
  ego body = rec->body_list[j];
  for (INT_ k = rec->face_loop_index[f]; k < rec->face_loop_index[f + 1]; ++k) {
    GexonTopo loop;
    if (int status = gexon_topology(rec->loop_list[rec->face_loop[k] - 1], loop); status != GX_SUCCESS)
      return gexon_kernel_fail(status, "GX_getTopology");
    struct Use {
      INT_ id = 0, pole = 0;
      std::vector<INT_> chain; // face points, in the loop's direction
    };
    std::vector<Use> uses(static_cast<std::size_t>(loop.nchild));
    // Plain edges first: their chains fix where the degenerate ones start and end.
    for (int m = 0; m < loop.nchild; ++m) {
      ego edge = loop.children[m];
      const int number = GX_indexBodyTopo(body, edge);
      if (number <= 0) {
        ug_error_message(ug_error_text(UG_Error_Shape::plain, 0,
                                       ug_sprintf("EDGE ID = %d IN GX_indexBodyTopo", m + 1), "GEXON"));
        return number < 0 ? number : GX_NOTFOUND;
      }
      const INT_ global = number + rec->edge_offset[j];
      Use &use = uses[static_cast<std::size_t>(m)];
      const bool forward = !(loop.senses && loop.senses[m] < 1);
      use.id = forward ? global : -global;
      const int first = static_cast<int>(rec->edge_node[2 * global] - rec->node_offset[j]);
      const int last = static_cast<int>(rec->edge_node[2 * global + 1] - rec->node_offset[j]);
      if (rec->edge_type[global] == GX_DEGENERATE) {
        use.pole = first;
        continue;
      }
      int n = 0;
      const double *ex = nullptr, *et = nullptr;
      if (int status = GX_getTessEdge(tess, number, &n, &ex, &et); status != GX_SUCCESS)
        return gexon_kernel_fail(status, "GX_getTessEdge");
      std::vector<std::pair<int, int>> kinds;
      for (int i = 1; i <= n; ++i)
        kinds.push_back(i == 1 ? std::pair{0, first} : i == n ? std::pair{0, last} : std::pair{i, number});
      if (!forward)
        std::reverse(kinds.begin(), kinds.end());
      auto points = [&](std::size_t i) -> const std::vector<INT_> & {
        static const std::vector<INT_> none;
        auto it = of_kind.find(kinds[i]);
        return it == of_kind.end() ? none : it->second;
      };
      for (INT_ start : points(0)) {
        std::vector<INT_> chain{start};
        for (std::size_t i = 1; i < kinds.size(); ++i) {
          INT_ to = 0;
          const std::vector<INT_> &want = points(i);
          for (auto [it, stop] = next.equal_range(chain.back()); it != stop && !to; ++it)
            if (!used.count({it->first, it->second}) &&
                std::find(want.begin(), want.end(), it->second) != want.end())
              to = it->second;
          if (!to)
            break;
          chain.push_back(to);
        }
        if (chain.size() == kinds.size()) {
          use.chain = std::move(chain);
          break;
        }
      }
      if (use.chain.empty())
        return fail(global);
      for (std::size_t i = 0; i + 1 < use.chain.size(); ++i)
        used[{use.chain[i], use.chain[i + 1]}] = 1;
    }
    // Degenerate edges: from the end of the use before along the pole's points
    // to the start of the use after.
    const int nuse = loop.nchild;
    for (int m = 0; m < nuse; ++m) {
      Use &use = uses[static_cast<std::size_t>(m)];
      if (!use.chain.empty())
        continue;
      const Use &before = uses[static_cast<std::size_t>((m + nuse - 1) % nuse)];
      const Use &after = uses[static_cast<std::size_t>((m + 1) % nuse)];
      if (before.chain.empty() || after.chain.empty())
        return fail(use.id < 0 ? -use.id : use.id);
      const auto pole_it = of_kind.find({0, static_cast<int>(use.pole)});
      if (pole_it == of_kind.end())
        return fail(use.id < 0 ? -use.id : use.id);
      const std::vector<INT_> &pole = pole_it->second;
      use.chain.push_back(before.chain.back());
      while (use.chain.back() != after.chain.front() && use.chain.size() <= pole.size()) {
        INT_ to = 0;
        for (auto [it, stop] = next.equal_range(use.chain.back()); it != stop && !to; ++it)
          if (!used.count({it->first, it->second}) &&
              std::find(pole.begin(), pole.end(), it->second) != pole.end())
            to = it->second;
        if (!to)
          break;
        used[{use.chain.back(), to}] = 1;
        use.chain.push_back(to);
      }
      if (use.chain.back() != after.chain.front())
        return fail(use.id < 0 ? -use.id : use.id);
    }
    for (const Use &use : uses)
      for (std::size_t i = 0; i + 1 < use.chain.size(); ++i) {
        ids->push_back(use.id);
        nodes->push_back(use.chain[i]);
        nodes->push_back(use.chain[i + 1]);
      }
  }
  return 0;
}

int face_to_dgeom(gexon_data_struct *rec, INT_ j, ego tess, INT_ f, INT_ quads)
{
  ego face = rec->face_list[f - 1];
  const int local_face = f - rec->face_offset[j];
  double range[4];
  int periodic = 0;
  if (int status = GX_getRange(face, range, &periodic); status != GX_SUCCESS)
    return gexon_kernel_fail(status, "GX_getRange");
  int npts = 0, ntri = 0;
  const double *xyz = nullptr, *uv = nullptr;
  const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
  if (int status = GX_getTessFace(tess, local_face, &npts, &xyz, &uv, &ptype, &pindex, &ntri, &tris, &tric);
      status != GX_SUCCESS)
    return gexon_kernel_fail(status, "GX_getTessFace");

  FaceArrays a;
  INT_ error = 0;
  a.x = ug_alloc_array<double>(&error, ug_entries(npts + 1, 3));
  a.u = ug_alloc_array<double>(&error, ug_entries(npts + 1, 2));
  a.inibf = ug_alloc_array<INT_>(&error, ug_entries(ntri + 1, 3));
  if (quads > 0)
    a.idibf = ug_alloc_array<INT_>(&error, ug_entries(ntri + 1));
  if (error)
    return gexon_alloc_error(103228);
  const double du = range[1] - range[0], dv = range[3] - range[2];
  for (int i = 1; i <= npts; ++i) {
    for (int k = 0; k < 3; ++k)
      a.x[3 * i + k] = xyz[3 * (i - 1) + k];
    a.u[2 * i] = (uv[2 * (i - 1)] - range[0]) / du;
    a.u[2 * i + 1] = (uv[2 * (i - 1) + 1] - range[2]) / dv;
  }
  for (int t = 1; t <= ntri; ++t)
    for (int k = 0; k < 3; ++k)
      a.inibf[3 * t + k] = tris[3 * (t - 1) + k];
  if (a.idibf)
    for (int t = 1; t <= ntri; ++t) {
      const INT_ first_pair = ntri - 2 * quads;
      a.idibf[t] = t > first_pair ? (t - first_pair + 1) / 2 : 0;
    }
  // Orientation from the middle triangle's signed area in (u, v).
  bool swap = false;
  if (ntri > 0) {
    const int t = ntri / 2 >= 1 ? ntri / 2 : 1;
    const double *p = a.u + 2 * a.inibf[3 * t], *q = a.u + 2 * a.inibf[3 * t + 1],
                 *r = a.u + 2 * a.inibf[3 * t + 2];
    swap = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]) <= 0.0;
    if (swap)
      for (int tt = 1; tt <= ntri; ++tt)
        std::swap(a.inibf[3 * tt], a.inibf[3 * tt + 1]);
  }

  // Boundary edges along the loops, each use of a CAD edge as the chain of
  // face points it runs through.
  std::vector<INT_> ids, nodes;
  if (int status = loop_edges(rec, j, tess, f, npts, ptype, pindex, ntri, a.inibf, &ids, &nodes); status)
    return status;
  if (swap) // turned triangles: each boundary edge turns with them, keeping its id
    for (std::size_t b = 0; b < ids.size(); ++b)
      std::swap(nodes[2 * b], nodes[2 * b + 1]);
  const INT_ nbedge = static_cast<INT_>(ids.size());
  a.idibe = ug_alloc_array<INT_>(&error, ug_entries(nbedge + 1));
  a.inibe = ug_alloc_array<INT_>(&error, ug_entries(nbedge + 1, 2));
  if (error)
    return gexon_alloc_error(103229);
  for (INT_ b = 1; b <= nbedge; ++b) {
    a.idibe[b] = ids[b - 1];
    a.inibe[2 * b] = nodes[2 * (b - 1)];
    a.inibe[2 * b + 1] = nodes[2 * (b - 1) + 1];
  }
  INT_ index = -1;
  if (int status =
          dgeom_def_reset(f, &index, nbedge, ntri, npts, &a.idibe, &a.inibe, &a.inibf, &a.idibf, &a.u, &a.x);
      status)
    return status;
  a.idibe = a.inibe = a.inibf = a.idibf = nullptr;
  a.u = a.x = nullptr;
  return dgeom_def_set_status(f, &index, 2);
}
} // namespace

int gexon_molv4_tess_to_dgeom()
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec || rec->ntess == 0)
    return ug_error(3264, "no Tessellation objects in GEXON Model to copy data from");
  INT_ active = 0;
  for (INT_ j = 0; j < rec->nbody; ++j) {
    if (rec->body_flag[j] != 1)
      continue;
    // The body's own tessellation, else the active bodies' one in order.
    ego tess = nullptr;
    for (INT_ k = 0; k < rec->ntess && !tess; ++k)
      if (GXS_tessBody(rec->tess_list[k]) == rec->body_list[j])
        tess = rec->tess_list[k];
    if (!tess && active < rec->ntess)
      tess = rec->tess_list[active];
    ++active;
    if (!tess)
      continue;
    // Quads per face from ".mixed" (kernel faces of this body, 1-based).
    int atype = 0, len = 0;
    const int *mixed = nullptr;
    const double *reals = nullptr;
    const char *str = nullptr;
    if (GX_attributeRet(tess, ".mixed", &atype, &len, &mixed, &reals, &str) != GX_SUCCESS ||
        atype != GX_ATTRINT || len < 1)
      mixed = nullptr;
    long total = 0;
    for (int i = 0; mixed && i < len; ++i)
      total += mixed[i];
    for (INT_ e = rec->edge_offset[j] + 1; e <= rec->edge_offset[j + 1]; ++e) {
      if (rec->edge_flag[e] != 1 || rec->edge_type[e] == GX_DEGENERATE)
        continue;
      int n = 0;
      const double *xyz = nullptr, *t = nullptr;
      if (int status = GX_getTessEdge(tess, e - rec->edge_offset[j], &n, &xyz, &t); status != GX_SUCCESS)
        return gexon_kernel_fail(status, "GX_getTessEdge");
      INT_ error = 0;
      ug_unique_ptr<double> tt(ug_alloc_array<double>(&error, ug_entries(n + 1)));
      ug_unique_ptr<double> xx(ug_alloc_array<double>(&error, ug_entries(n + 1, 3)));
      if (error)
        return gexon_alloc_error(103227);
      for (int i = 1; i <= n; ++i) {
        tt.get()[i] = t[i - 1];
        for (int k = 0; k < 3; ++k)
          xx.get()[3 * i + k] = xyz[3 * (i - 1) + k];
      }
      if (int status = dgeom_set_edge_data(e, n, tt.get(), xx.get()); status)
        return status;
    }
    for (INT_ f = rec->face_offset[j] + 1; f <= rec->face_offset[j + 1]; ++f) {
      if (rec->face_flag[f] != 1)
        continue;
      const INT_ local = f - rec->face_offset[j];
      const INT_ quads = total > 0 && local <= len ? mixed[local - 1] : 0;
      if (int status = face_to_dgeom(rec, j, tess, f, quads); status)
        return status;
    }
  }
  return 0;
}
