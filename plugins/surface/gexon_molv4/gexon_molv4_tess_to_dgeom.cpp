// Kernel tessellations into the geometry database: edge points as edge data,
// face triangulations as the faces' surface grids (u, v normalised), so that
// the mesher can start from an existing tessellation.
//
// The kernel lays out a face's points boundary first, loop by loop in loop
// order, each edge use contributing its points but the last (a degenerate
// edge its copies of the pole), then the interior points. The boundary edges
// follow that chain; each loop's last one returns to the loop's first point.

#include "dgeom.h"
#include "gexon_molv4_internal.h"

#include <cstdlib>
#include <vector>

namespace
{
int kernel_fail(int status, const char *call)
{
  ug_error_message(ug_sprintf("*** GEXON ERROR %d IN %s ***", status, call));
  return status;
}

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

int face_to_dgeom(gexon_data_struct *rec, INT_ j, ego tess, INT_ f, INT_ quads)
{
  ego face = rec->face_list[f - 1];
  ego body = rec->body_list[j];
  const int local_face = f - rec->face_offset[j];
  double range[4];
  int periodic = 0;
  if (int status = GX_getRange(face, range, &periodic); status != GX_SUCCESS)
    return kernel_fail(status, "GX_getRange");
  int npts = 0, ntri = 0;
  const double *xyz = nullptr, *uv = nullptr;
  const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
  if (int status = GX_getTessFace(tess, local_face, &npts, &xyz, &uv, &ptype, &pindex, &ntri, &tris, &tric);
      status != GX_SUCCESS)
    return kernel_fail(status, "GX_getTessFace");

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

  // Boundary edges along the loops.
  std::vector<INT_> ids, nodes;
  int g = 0; // boundary points so far (0-based local index of the next)
  for (INT_ k = rec->face_loop_index[f]; k < rec->face_loop_index[f + 1]; ++k) {
    GexonTopo loop;
    if (int status = gexon_topology(rec->loop_list[rec->face_loop[k] - 1], loop); status != GX_SUCCESS)
      return kernel_fail(status, "GX_getTopology");
    const int loop_start = g;
    const std::size_t first_edge = ids.size();
    for (int m = 0; m < loop.nchild; ++m) {
      ego edge = loop.children[m];
      const int number = GX_indexBodyTopo(body, edge);
      if (number <= 0) {
        ug_error_message(ug_sprintf("*** GEXON ERROR EDGE ID = %d IN GX_indexBodyTopo ***", m + 1));
        return number < 0 ? number : GX_NOTFOUND;
      }
      const INT_ global = number + rec->edge_offset[j];
      int count = 0;
      if (rec->edge_type[global] == GX_DEGENERATE) {
        const int pole = rec->edge_node[2 * global] - rec->node_offset[j];
        while (g + count < npts && ptype[g + count] == 0 && pindex[g + count] == pole)
          ++count;
      } else {
        int n = 0;
        const double *ex = nullptr, *et = nullptr;
        if (int status = GX_getTessEdge(tess, number, &n, &ex, &et); status != GX_SUCCESS)
          return kernel_fail(status, "GX_getTessEdge");
        count = n - 1;
      }
      const INT_ signed_id = loop.senses && loop.senses[m] < 1 ? -global : global;
      for (int c = 0; c < count; ++c) {
        ids.push_back(signed_id);
        nodes.push_back(g + 1);
        nodes.push_back(g + 2);
        ++g;
      }
    }
    if (g > loop_start)
      nodes.back() = loop_start + 1;
    if (swap) {
      // Turned triangles: each boundary edge turns with them, keeping its id.
      for (std::size_t b = first_edge; b < ids.size(); ++b)
        std::swap(nodes[2 * b], nodes[2 * b + 1]);
    }
  }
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
        return kernel_fail(status, "GX_getTessEdge");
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
