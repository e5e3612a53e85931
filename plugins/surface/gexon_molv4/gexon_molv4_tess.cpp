// The kernel's tessellation made from the finished surface mesh, with the
// checks of its coordinates and triangle orientation against the kernel
// geometry and the spacing measures they use. The read-back of tessellations
// into the geometry database (gexon_molv4_readback.cpp), the face grids and
// edge chains cut out of the merged surface grid (gexon_molv4_cut.cpp) and
// the uv map (gexon_molv4_uvmap.cpp) are beside it.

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

int gexon_kernel_fail(int status, const char *call)
{
  ug_error_message(ug_error_text(UG_Error_Shape::plain, status, std::string("IN ") + call, "GEXON"));
  return status;
}

// Kernel tessellations from the finished surface mesh: one tessellation per
// active body, on a copy of the body, gathered with the copies into a new
// model that replaces the record's.
//
// Grids come from one of two places. After a single-zone surface run every
// face keeps its own generated grid in the geometry database and every CAD
// edge its line points in the line/surface layer. After a multi-zone run
// (or for volume-mesher data) only the merged surface grid of definition 0
// is left, and each face grid and edge chain is cut out of it.
//
// Every edge is set first with its chain, then every face with its nodes
// (boundary nodes first, as the face grid numbers them), u, v mapped back to
// the kernel's parameter range and its triangles. Coordinates are compared
// with the kernel geometry against a local length scale, and each face's
// triangles are turned, when needed, so that they face as the face's normal.
namespace
{
double distance(const double *p, const double *q)
{
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// One face grid, 1-based as the database and the grid cutter hand it out.
struct FaceInput {
  INT_ nbedge = 0, ntri = 0, nnode = 0;
  const INT_ *inibe = nullptr, *inibf = nullptr, *iqibf = nullptr;
  const INT_ *node_map = nullptr;
  const double *uv = nullptr, *x = nullptr;
  // Arrays cut from the merged grid (the database's grids are its own).
  ug_unique_ptr<INT_> own_idibe, own_idibf, own_inibe, own_inibf, own_iqibf, own_map;
  ug_unique_ptr<double> own_uv, own_x;
};

// Copies of the bodies and their tessellations not yet handed to a model.
struct NewChildren {
  gexon_unique_ptr<ego> list;
  INT_ nbody = 0, ntess = 0;
  ~NewChildren()
  {
    if (!list)
      return;
    for (INT_ k = 0; k < ntess; ++k)
      if (list.get()[nbody + k])
        (void)GX_deleteObject(list.get()[nbody + k]); // clean-up: one still in use goes with its context
    for (INT_ j = nbody - 1; j >= 0; --j)
      if (list.get()[j])
        (void)GX_deleteObject(list.get()[j]); // clean-up: one still in use goes with its context
  }
  void release() { list.release(); }
};

// Points the record's face, edge, loop and node lists at the same entities
// of the body copies (the copies keep the kernel's numbering), so that the
// lists stay valid once the old model is gone.
int repoint_lists(gexon_data_struct *rec, ego *copies)
{
  ego *lists[4] = {rec->face_list, rec->edge_list, rec->loop_list, rec->node_list};
  const INT_ *offsets[4] = {rec->face_offset, rec->edge_offset, rec->loop_offset, rec->node_offset};
  const int classes[4] = {GX_FACE, GX_EDGE, GX_LOOP, GX_NODE};
  for (int k = 0; k < 4; ++k) {
    if (!lists[k] || !offsets[k])
      continue;
    for (INT_ j = 0; j < rec->nbody; ++j) {
      const INT_ want = offsets[k][j + 1] - offsets[k][j];
      if (want <= 0)
        continue;
      const int bclass = gexon_body_class(copies[j]);
      int n = 0;
      ego *topos = nullptr;
      if (bclass < 0 ||
          GX_getEffBodyTopos(copies[j], bclass, nullptr, classes[k], &n, &topos) != GX_SUCCESS || n < want) {
        GX_free(topos);
        return gexon_error(3212, "unable to get body topology");
      }
      std::copy(topos, topos + want, lists[k] + offsets[k][j]);
      GX_free(topos);
    }
  }
  return 0;
}

// Debug surface files of one face: xyz and (u, v, 0), triangles marked along
// the boundary edges.
int write_debug_face(const gexon_data_struct *rec, INT_ iface, const FaceInput &g, const INT_ *idibe)
{
  INT_ *ids = nullptr;
  if (int status = molv4_idibf_be(iface, rec->nedge, rec->nface, g.nbedge, g.ntri, g.nnode, idibe, nullptr,
                                  &ids, g.inibe, g.inibf);
      status)
    return status;
  ug_unique_ptr<INT_> own_ids(ids);
  INT_ error = 0;
  ug_unique_ptr<INT_> ibc(ug_alloc_array<INT_>(&error, ug_entries(g.ntri + 1)));
  ug_unique_ptr<double> puv(ug_alloc_array<double>(&error, ug_entries(g.nnode + 1, 3)));
  if (error)
    return gexon_alloc_error(103233);
  std::fill(ibc.get(), ibc.get() + g.ntri + 1, 1);
  for (INT_ n = 1; n <= g.nnode; ++n) {
    puv.get()[3 * n] = g.uv[2 * n];
    puv.get()[3 * n + 1] = g.uv[2 * n + 1];
    puv.get()[3 * n + 2] = 0.0;
  }
  std::string case_name;
  ug_case_name(case_name);
  std::string file = case_name + ug_sprintf("_tess_%i.mesh", static_cast<int>(iface));
  if (int status = ru3_write_surf_grid_file(file, 0, g.nnode, 0, g.ntri, ibc.get(), ids, nullptr, nullptr,
                                            g.inibf, g.x);
      status)
    return status;
  file = case_name + ug_sprintf("_tess_uv_%i.mesh", static_cast<int>(iface));
  return ru3_write_surf_grid_file(file, 0, g.nnode, 0, g.ntri, ibc.get(), ids, nullptr, nullptr, g.inibf,
                                  puv.get());
}

// The merged surface grid of definition 0.
struct MergedGrid {
  INT_ nbedge = 0, nbface = 0, nnode = 0;
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr, *idefibf = nullptr;
  double *u = nullptr, *x = nullptr;
};

// The line points of CAD edge e (of body j) as the tessellation's edge:
// from the merged grid or from the line layer, checked against the kernel's
// curve (a deviation is noted in *deviation, not fatal).
int set_tess_edge(INT_ message_flag, bool merged_source, const MergedGrid &m, gexon_data_struct *rec, INT_ j,
                  INT_ e, ego tess, bool *first_line_, bool *deviation)
{
  bool &first_line = *first_line_;
  if (message_flag) {
    if (first_line)
      ug_message("");
    first_line = false;
    ug_message(ug_sprintf("GEXON    : CREATING TESSELLATION FOR BODY %d EDGE %d", static_cast<int>(j),
                          static_cast<int>(e)));
  }
  INT_ n = 0;
  const double *t = nullptr, *xc = nullptr;
  ug_unique_ptr<INT_> pos;
  ug_unique_ptr<double> own_t, own_x;
  if (merged_source) {
    INT_ *p = nullptr;
    double *tt = nullptr, *xx = nullptr;
    const int status =
        gexon_molv4_get_bedge_coord(e, m.nbedge, m.nnode, &n, m.idibe, m.inibe, &p, m.x, &tt, &xx);
    pos.reset(p);
    own_t.reset(tt);
    own_x.reset(xx);
    if (status)
      return status;
    t = tt;
    xc = xx;
  } else {
    int ni = 0;
    double *tt = nullptr, *xx = nullptr;
    if (int status = surfgen_get_line_tess(static_cast<int>(e), &ni, &tt, &xx); status)
      return status;
    n = ni;
    t = tt;
    xc = xx;
  }
  if (n < 2 || !t || !xc)
    return gexon_kernel_fail(GX_NODATA, "GX_setTessEdge");
  INT_ error = 0;
  ug_unique_ptr<double> spacing(ug_alloc_array<double>(&error, ug_entries(n + 1)));
  if (error)
    return gexon_alloc_error(103222);
  if (int status = gexon_molv4_get_edge_spacing(n, spacing.get(), xc); status)
    return status;
  std::vector<double> kt, kx;
  try {
    kt.assign(t + 1, t + n + 1);
    kx.assign(xc + 3, xc + 3 * (n + 1));
  } catch (const std::bad_alloc &) {
    return gexon_kernel_status(GX_MALLOC);
  }
  const int check = gexon_molv4_check_tess_coord(e - 1, 0, n, 0, 1, rec->edge_list[e - 1], spacing.get(),
                                                 kt.data(), kx.data());
  if (check == 3299)
    *deviation = true;
  else if (check)
    return gexon_kernel_status(check);
  if (int status = GX_setTessEdge(tess, static_cast<int>(e - rec->edge_offset[j]), static_cast<int>(n),
                                  kx.data(), kt.data());
      status != GX_SUCCESS)
    return gexon_kernel_fail(status, "GX_setTessEdge");
  return 0;
}

// The face as the kernel reads it back: the debug files of the face grid,
// and the node map of the read-back points (each corner of a read-back
// triangle is the same corner of the face grid's triangle, whose node names
// a merged node).
int read_back_face(bool debug, bool maps, gexon_data_struct *rec, INT_ f, const FaceInput &g,
                   const INT_ *face_idibe, ego tess, int local_face, const std::vector<int> &ktri)
{
  INT_ error = 0;
  int npts = 0, ntri = 0;
  const double *rx = nullptr, *ruv = nullptr;
  const int *ptype = nullptr, *pindex = nullptr, *rtris = nullptr, *rtric = nullptr;
  if (int status = GX_getTessFace(tess, local_face, &npts, &rx, &ruv, &ptype, &pindex, &ntri, &rtris, &rtric);
      status != GX_SUCCESS)
    return gexon_kernel_fail(status, "GX_getTessFace");
  if (debug)
    if (int status = write_debug_face(rec, f, g, face_idibe); status)
      return status;
  if (maps && g.node_map) {
    // Each corner of the read-back triangles is the same corner of
    // the face grid's triangle, whose node names a merged node.
    INT_ *map = ug_alloc_array<INT_>(&error, ug_entries(npts + 1));
    if (error) {
      ug_free(map);
      return gexon_alloc_error(103230);
    }
    std::fill(map, map + npts + 1, 0);
    for (int t = 0; t < ntri && t < g.ntri; ++t)
      for (int k = 0; k < 3; ++k) {
        const int local = rtris[3 * t + k];
        const INT_ node = ktri[3 * t + k];
        if (local >= 1 && local <= npts && node >= 1 && node <= g.nnode)
          map[local] = g.node_map[node];
      }
    gexon_face_node_map_set(f, npts, map);
  }
  return 0;
}

// The grid of CAD face f (of body j) as the tessellation's face: from the
// merged grid (turned for the outer body) or from the face's own grid, uv
// mapped to the kernel's parameter range, checked (a deviation is noted in
// *deviation), its quads counted for the body's ".mixed" attribute.
int set_tess_face(INT_ message_flag, bool merged_source, bool maps, bool debug, const MergedGrid &m,
                  gexon_data_struct *rec, INT_ j, INT_ f, INT_ outer, ego tess,
                  std::vector<int> &quads_of_face, bool *any_quads_, bool *first_line_, bool *deviation)
{
  bool &first_line = *first_line_, &any_quads = *any_quads_;
  if (message_flag) {
    if (first_line)
      ug_message("");
    first_line = false;
    ug_message(ug_sprintf("GEXON    : CREATING TESSELLATION FOR BODY %d FACE %d", static_cast<int>(j),
                          static_cast<int>(f)));
  }
  ego face = rec->face_list[f - 1];
  int oclass = 0, sense = 0;
  if (int status = GX_getInfo(face, &oclass, &sense, nullptr, nullptr, nullptr); status != GX_SUCCESS)
    return gexon_kernel_fail(status, "GX_getInfo");
  double range[4];
  int periodic = 0;
  if (int status = GX_getRange(face, range, &periodic); status != GX_SUCCESS)
    return gexon_kernel_status(status);

  FaceInput g;
  const INT_ *face_idibe = nullptr;
  if (merged_source) {
    INT_ *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *q = nullptr, *mp = nullptr;
    double *uv = nullptr, *xx = nullptr;
    const int status =
        gexon_molv4_get_surf_grid(j == outer ? -sense : sense, f, maps ? 1 : 0, m.nnode, m.nbedge, m.nbface,
                                  &g.nnode, &g.nbedge, &g.ntri, m.idibe, m.idefibf, m.inibe, m.inibf, m.idibf,
                                  &a, &b, &c, &d, &q, maps ? &mp : nullptr, m.x, &uv, &xx);
    g.own_idibe.reset(a);
    g.own_idibf.reset(b);
    g.own_inibe.reset(c);
    g.own_inibf.reset(d);
    g.own_iqibf.reset(q);
    g.own_map.reset(mp);
    g.own_uv.reset(uv);
    g.own_x.reset(xx);
    if (status)
      return status;
    face_idibe = a;
    g.inibe = c;
    g.inibf = d;
    g.iqibf = q;
    g.node_map = mp;
    g.uv = uv;
    g.x = xx;
  } else {
    INT_ index = -1, *idefibf = nullptr, *idibe = nullptr, *inibe = nullptr, *inibf = nullptr,
         *idibf = nullptr;
    double *u = nullptr, *x = nullptr;
    if (int status = dgeom_def_get_gen(f, &index, &g.nbedge, &g.ntri, &g.nnode, &idefibf, &idibe, &inibe,
                                       &inibf, &idibf, &u, &x);
        status)
      return status;
    face_idibe = idibe;
    g.inibe = inibe;
    g.inibf = inibf;
    g.iqibf = idibf;
    g.uv = u;
    g.x = x;
  }
  if (g.ntri < 1 || g.nnode < 3 || !g.inibf || !g.uv || !g.x)
    return gexon_kernel_fail(GX_NODATA, "GX_setTessFace");
  // The pair map is checked on a copy: the check may reorder triangles.
  std::vector<INT_> tri;
  try {
    tri.assign(g.inibf, g.inibf + 3 * (g.ntri + 1));
  } catch (const std::bad_alloc &) {
    return gexon_kernel_status(GX_MALLOC);
  }
  if (int status = molv4_check_iqibf(1, g.ntri, tri.data(), g.iqibf); status)
    return std::abs(status);
  const INT_ nquad = molv4_nquad(g.ntri, g.iqibf);
  if (nquad > 0) {
    quads_of_face[static_cast<std::size_t>(f - rec->face_offset[j] - 1)] = static_cast<int>(nquad);
    any_quads = true;
  }
  INT_ error = 0;
  ug_unique_ptr<double> spacing(ug_alloc_array<double>(&error, ug_entries(g.nnode + 1)));
  if (error) {
    ug_error_message(ug_error_text(UG_Error_Shape::tight, 103223, "unable to allocate required memory"));
    return 103223;
  }
  if (int status = gexon_molv4_get_face_spacing(g.nnode, g.ntri, g.inibf, spacing.get(), g.x); status)
    return status;
  std::vector<double> kx, kuv;
  std::vector<int> ktri;
  try {
    kx.assign(g.x + 3, g.x + 3 * (g.nnode + 1));
    kuv.resize(static_cast<std::size_t>(2 * g.nnode));
    ktri.resize(static_cast<std::size_t>(3 * g.ntri));
  } catch (const std::bad_alloc &) {
    return gexon_kernel_status(GX_MALLOC);
  }
  for (INT_ n = 1; n <= g.nnode; ++n) {
    kuv[2 * (n - 1)] = range[0] + (range[1] - range[0]) * g.uv[2 * n];
    kuv[2 * (n - 1) + 1] = range[2] + (range[3] - range[2]) * g.uv[2 * n + 1];
  }
  for (INT_ k = 0; k < 3 * g.ntri; ++k)
    ktri[k] = static_cast<int>(g.inibf[3 + k]);
  // Boundary nodes come first; they are checked on their edges.
  INT_ nbnode = 0;
  for (INT_ b = 1; b <= g.nbedge; ++b)
    nbnode = std::max({nbnode, g.inibe[2 * b], g.inibe[2 * b + 1]});
  int check =
      gexon_molv4_check_tess_coord(f - 1, nbnode, g.nnode, 0, 2, face, spacing.get(), kuv.data(), kx.data());
  if (check == 3299)
    *deviation = true;
  else if (check)
    return gexon_kernel_status(check);
  check = gexon_molv4_check_tess_ordering(nbnode, nquad, g.ntri, face, ktri.data(), kuv.data(), kx.data());
  if (check == 3299)
    *deviation = true;
  else if (check)
    return gexon_kernel_status(check);
  const int local_face = static_cast<int>(f - rec->face_offset[j]);
  if (int status = GX_setTessFace(tess, local_face, static_cast<int>(g.nnode), kx.data(), kuv.data(),
                                  static_cast<int>(g.ntri), ktri.data());
      status != GX_SUCCESS)
    return gexon_kernel_fail(status, "GX_setTessFace");

  if (debug || maps)
    if (int status = read_back_face(debug, maps, rec, f, g, face_idibe, tess, local_face, ktri))
      return status;
  return 0;
}

int run(INT_ message_flag, INT_ mode, INT_ node_map_flag, gexon_data_struct *rec, bool *deviation)
{
  const bool volume_data = std::abs(mode) >= 2;
  const bool merged_source = volume_data || dgeom_get_nzone() != 0;
  const bool debug = mode < 0;
  const bool maps = node_map_flag && merged_source;

  // A body with a transparent source face gets no tessellation.
  if (merged_source)
    for (INT_ j = 0; j < rec->nbody; ++j) {
      if (rec->body_flag[j] != 1)
        continue;
      for (INT_ f = rec->face_offset[j] + 1; f <= rec->face_offset[j + 1]; ++f) {
        INT_ index = -1, ibc = 0;
        if (rec->face_flag[f] == 1 && dgeom_def_get_ibc(f, &index, &ibc) == 0 &&
            std::abs(ibc) == TRANSP_SRC_RU3_GBC) {
          rec->body_flag[j] = 0;
          break;
        }
      }
    }
  INT_ nactive = 0;
  for (INT_ j = 0; j < rec->nbody; ++j)
    nactive += rec->body_flag[j] == 1;

  NewChildren fresh;
  fresh.list.reset(
      static_cast<ego *>(GX_alloc(sizeof(ego) * static_cast<std::size_t>(rec->nbody + nactive + 1))));
  if (!fresh.list)
    return gexon_kernel_status(GX_MALLOC);
  ego *children = fresh.list.get();
  std::fill(children, children + rec->nbody + nactive + 1, nullptr);
  fresh.nbody = rec->nbody;
  const INT_ nplain = rec->nbody - rec->nebody;
  for (INT_ j = 0; j < rec->nbody; ++j) {
    ego other = j >= nplain ? children[j - rec->nebody] : nullptr;
    if (int status = GX_copyObject(rec->body_list[j], other, &children[j]); status != GX_SUCCESS)
      return gexon_kernel_status(status);
  }
  ego *tess_slots = children + rec->nbody;

  MergedGrid m;
  if (debug || merged_source) {
    INT_ index = -1, itype = 0;
    if (int status = dgeom_def_get(0, &index, &itype, &m.nbedge, &m.nbface, &m.nnode, &m.idibe, &m.inibe,
                                   &m.inibf, &m.idibf, &m.u, &m.x);
        status)
      return status;
    INT_ *jbfibf = nullptr;
    if (int status = dgeom_def_get_idefibf(0, &index, &m.idefibf, &jbfibf); status)
      return status;
    if (maps)
      if (int status = gexon_face_node_map_setup(rec->nface); status)
        return status;
    if (debug)
      if (int status = molv4_write_surf_grid_file_be_idef("tess", 0, rec->nedge, rec->nface, message_flag,
                                                          m.nbedge, m.nbface, m.nnode, m.idibe, m.idefibf,
                                                          m.inibe, m.inibf, m.u, m.x);
          status)
        return status;
  }

  // The outer body: the largest bounding box.
  INT_ outer = -1;
  double outer_volume = -1.0;
  for (INT_ j = 0; j < rec->nbody; ++j) {
    if (rec->body_flag[j] != 1)
      continue;
    double box[6];
    if (int status = GX_getBoundingBox(children[j], box); status != GX_SUCCESS)
      return gexon_kernel_status(status);
    const double volume = (box[3] - box[0]) * (box[4] - box[1]) * (box[5] - box[2]);
    if (volume > outer_volume) {
      outer_volume = volume;
      outer = j;
    }
  }

  bool any_quads = false;
  for (INT_ j = 0; j < rec->nbody; ++j) {
    if (rec->body_flag[j] != 1)
      continue;
    ego &tess = tess_slots[fresh.ntess];
    if (int status = GX_initTessBody(children[j], &tess); status != GX_SUCCESS)
      return gexon_kernel_fail(status, "GX_initTessBody");
    ++fresh.ntess;
    bool first_line = true;

    for (INT_ e = rec->edge_offset[j] + 1; e <= rec->edge_offset[j + 1]; ++e) {
      if (rec->edge_flag[e] != 1 || rec->edge_type[e] == GX_DEGENERATE)
        continue;
      if (int status = set_tess_edge(message_flag, merged_source, m, rec, j, e, tess, &first_line, deviation))
        return status;
    }

    const INT_ nface_body = rec->face_offset[j + 1] - rec->face_offset[j];
    std::vector<int> quads_of_face;
    try {
      quads_of_face.assign(static_cast<std::size_t>(std::max<INT_>(nface_body, 1)), 0);
    } catch (const std::bad_alloc &) {
      return gexon_kernel_status(GX_MALLOC);
    }
    for (INT_ f = rec->face_offset[j] + 1; f <= rec->face_offset[j + 1]; ++f) {
      if (rec->face_flag[f] != 1)
        continue;
      if (int status = set_tess_face(message_flag, merged_source, maps, debug, m, rec, j, f, outer, tess,
                                     quads_of_face, &any_quads, &first_line, deviation))
        return status;
    }

    if (any_quads && nface_body > 0)
      if (int status = GX_attributeAdd(tess, ".mixed", GX_ATTRINT, static_cast<int>(nface_body),
                                       quads_of_face.data(), nullptr, nullptr);
          status != GX_SUCCESS)
        return gexon_kernel_status(status);

    int state = 0, npts = 0;
    ego owner = nullptr;
    const int status = GX_statusTessBody(tess, &owner, &state, &npts);
    if (status == 1)
      ug_error_message(
          ug_sprintf("GEXON    : TESSELLATION CREATED FOR BODY %i IS OPEN !!!", static_cast<int>(j)));
    else if (status != GX_SUCCESS)
      return gexon_kernel_fail(status, "GX_statusTessBody");
  }

  // The new model in the old one's context.
  ego context = nullptr;
  if (int status = GX_getContext(rec->model, &context); status != GX_SUCCESS)
    return gexon_kernel_status(status);
  ego model = nullptr;
  if (int status = GX_makeTopology(context, nullptr, GX_MODEL, static_cast<int>(rec->nbody + fresh.ntess),
                                   nullptr, static_cast<int>(nplain), children, nullptr, &model);
      status != GX_SUCCESS)
    return gexon_kernel_status(status);
  // The model owns the copies and tessellations from here on.
  const INT_ ntess = fresh.ntess;
  fresh.release();
  if (int status = GX_attributeDup(rec->model, model); status != GX_SUCCESS) {
    (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
    GX_free(children);
    return gexon_kernel_status(status);
  }
  if (int status = repoint_lists(rec, children); status) {
    (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
    GX_free(children);
    return status;
  }
  if (rec->own_body_list)
    GX_free(rec->body_list);
  (void)GX_deleteObject(rec->model); // clean-up: one still in use goes with its context
  rec->model = model;
  rec->body_list = children;
  rec->tess_list = children + rec->nbody;
  rec->ntess = ntess;
  rec->own_body_list = 1;
  return 0;
}
} // namespace

int gexon_molv4_get_edge_spacing(INT_ nnode, double *spacing, const double *x)
{
  if (!spacing) {
    return ug_error(103222, "unable to allocate required memory");
  }
  for (INT_ n = 1; n <= nnode; ++n) {
    const double before = n > 1 ? distance(x + 3 * (n - 1), x + 3 * n) : 0.0;
    const double after = n < nnode ? distance(x + 3 * n, x + 3 * (n + 1)) : 0.0;
    spacing[n] = n == 1 ? after : n == nnode ? before : 0.5 * (before + after);
  }
  return 0;
}

int gexon_molv4_get_face_spacing(INT_ nnode, INT_ ntri, const INT_ *inibf, double *spacing, const double *x)
{
  INT_ error = 0;
  ug_unique_ptr<INT_> count(ug_alloc_array<INT_>(&error, ug_entries(nnode + 1)));
  if (error || !spacing) {
    ug_error_message(ug_error_text(UG_Error_Shape::tight, 103223, "unable to allocate required memory"));
    return 103223;
  }
  std::fill(spacing, spacing + nnode + 1, 0.0);
  std::fill(count.get(), count.get() + nnode + 1, 0);
  for (INT_ t = 1; t <= ntri; ++t)
    for (int k = 0; k < 3; ++k) {
      const INT_ a = inibf[3 * t + k], b = inibf[3 * t + (k + 1) % 3];
      const double d = distance(x + 3 * a, x + 3 * b);
      spacing[a] += d;
      spacing[b] += d;
      ++count.get()[a];
      ++count.get()[b];
    }
  for (INT_ n = 1; n <= nnode; ++n)
    if (count.get()[n] > 0)
      spacing[n] /= static_cast<double>(count.get()[n]);
  return 0;
}

int gexon_molv4_check_tess_coord(INT_ index, INT_ first, INT_ end, INT_ offset, INT_ kind, ego entity,
                                 const double *spacing, const double *params, const double *xyz)
{
  if (kind != 1 && kind != 2)
    return 0;
  const int npar = kind == 1 ? 1 : 2;
  INT_ nbad = 0, worst = -1;
  double worst_dev = 0.0, worst_tol = 0.0, worst_eval[3] = {0, 0, 0};
  for (INT_ i = first + offset; i < end + offset; ++i) {
    double result[18];
    if (int status = GX_evaluate(entity, params + npar * i, result); status != GX_SUCCESS)
      return status;
    const double dev = distance(result, xyz + 3 * i);
    const double tol = 0.01 * spacing[i + 1];
    if (dev > tol) {
      ++nbad;
      if (worst < 0 || dev > worst_dev) {
        worst = i;
        worst_dev = dev;
        worst_tol = tol;
        std::copy(result, result + 3, worst_eval);
      }
    }
  }
  if (nbad == 0)
    return 0;
  ug_error_message(ug_sprintf("         : XYZ DEVIATION > TOLERANCE AT %i NODES ON %s %i",
                              static_cast<int>(nbad), kind == 1 ? "EDGE" : "FACE",
                              static_cast<int>(index + 1)));
  ug_error_message(ug_sprintf("         : MAX XYZ DEVIATION %g TOLERANCE %g AT NODE %i", worst_dev, worst_tol,
                              static_cast<int>(worst)));
  if (kind == 1)
    ug_error_message(ug_sprintf("         : INPUT EDGE COORDINATE T     %10g", params[worst]));
  else
    ug_error_message(ug_sprintf("         : INPUT FACE U,V COORDINATES  %10g, %10g", params[2 * worst],
                                params[2 * worst + 1]));
  const double *p = xyz + 3 * worst;
  ug_error_message(ug_sprintf("         : INPUT X,Y,Z COORDINATES     %10g, %10g, %10g", p[0], p[1], p[2]));
  ug_error_message(ug_sprintf("         : EVALUATED X,Y,Z COORDINATES %10g, %10g, %10g", worst_eval[0],
                              worst_eval[1], worst_eval[2]));
  return 3299;
}

int gexon_molv4_normal_dot_product(INT_ a, INT_ b, INT_ c, INT_ *sign, ego face, const double *uv,
                                   const double *xyz)
{
  double centre[2] = {(uv[2 * a] + uv[2 * b] + uv[2 * c]) / 3.0,
                      (uv[2 * a + 1] + uv[2 * b + 1] + uv[2 * c + 1]) / 3.0};
  double normal[3];
  if (int status = gexon_eval_norm_at_uv_(face, centre, normal); status)
    return status;
  const double *pa = xyz + 3 * a, *pb = xyz + 3 * b, *pc = xyz + 3 * c;
  const double s[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  const double r[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
  const double cross[3] = {s[1] * r[2] - s[2] * r[1], s[2] * r[0] - s[0] * r[2], s[0] * r[1] - s[1] * r[0]};
  *sign = cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2] > 0.0 ? 1 : -1;
  return 0;
}

int gexon_molv4_check_tess_ordering(INT_ nbnode, INT_ nquad, INT_ ntri, ego face, int *tris, const double *uv,
                                    const double *xyz)
{
  if (ntri < 1)
    return 0;
  INT_ sign = 0;
  INT_ inner = -1;
  for (INT_ t = 0; t < ntri && inner < 0; ++t)
    if (tris[3 * t] - 1 > nbnode && tris[3 * t + 1] - 1 > nbnode && tris[3 * t + 2] - 1 > nbnode)
      inner = t;
  int result = 0;
  if (inner >= 0) {
    if (int status = gexon_molv4_normal_dot_product(tris[3 * inner] - 1, tris[3 * inner + 1] - 1,
                                                    tris[3 * inner + 2] - 1, &sign, face, uv, xyz);
        status)
      return status;
  } else {
    INT_ sum = 0;
    for (INT_ t = 0; t < ntri; ++t) {
      if (int status = gexon_molv4_normal_dot_product(tris[3 * t] - 1, tris[3 * t + 1] - 1,
                                                      tris[3 * t + 2] - 1, &sign, face, uv, xyz);
          status)
        return status;
      sum += sign;
    }
    if (std::abs(sum) != ntri) {
      ug_error_message("GEXON    : TRIAS FOUND WITH NON-MATCHING NORMALS !!!");
      result = 3299;
    }
  }
  if (sign > 0)
    return result;
  const INT_ unpaired = ntri - 2 * nquad;
  for (INT_ t = 0; t < unpaired; ++t)
    std::swap(tris[3 * t], tris[3 * t + 1]);
  for (INT_ t = unpaired; t + 1 < ntri; t += 2) {
    std::swap(tris[3 * t], tris[3 * t + 2]);
    std::swap(tris[3 * (t + 1)], tris[3 * (t + 1) + 1]);
  }
  return result;
}

int gexon_molv4_get_faceOrder(INT_ iface, INT_ itri, INT_ *sign, const INT_ *inibf, const double *uv,
                              const double *x)
{
  const gexon_data_struct *rec = gexon_get_data();
  if (!gexon_face_ok(rec, iface))
    return gexon_error(3265, "unable to evaluate FACE normal at tria-face centroid");
  ego face = rec->face_list[iface - 1];
  double range[4];
  int periodic = 0;
  const INT_ a = inibf[3 * itri], b = inibf[3 * itri + 1], c = inibf[3 * itri + 2];
  double centre[2] = {(uv[2 * a] + uv[2 * b] + uv[2 * c]) / 3.0,
                      (uv[2 * a + 1] + uv[2 * b + 1] + uv[2 * c + 1]) / 3.0};
  double normal[3];
  if (GX_getRange(face, range, &periodic) != GX_SUCCESS ||
      (centre[0] = range[0] + (range[1] - range[0]) * centre[0],
       centre[1] = range[2] + (range[3] - range[2]) * centre[1],
       gexon_eval_norm_at_uv_(face, centre, normal)))
    return gexon_error(3265, "unable to evaluate FACE normal at tria-face centroid");
  const double *pa = x + 3 * a, *pb = x + 3 * b, *pc = x + 3 * c;
  const double s[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  const double r[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
  const double cross[3] = {s[1] * r[2] - s[2] * r[1], s[2] * r[0] - s[0] * r[2], s[0] * r[1] - s[1] * r[0]};
  *sign = cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2] > 0.0 ? 1 : -1;
  return 0;
}

int gexon_molv4_create_tess(INT_ message_flag, INT_ mode, INT_ node_map_flag)
{
  if (message_flag) {
    ug_message("");
    ug_message(std::abs(mode) >= 2 ? "GEXON    : CREATE GEXON TESS FROM MOLV3 DATA"
                                   : "GEXON    : CREATE GEXON TESS FROM MOLV4 DATA");
  }
  gexon_data_struct *rec = gexon_get_data();
  if (!rec || !rec->model || !rec->body_list)
    return ug_error(3264, "no GEXON Model to create Tessellation objects for");
  bool deviation = false;
  if (int status = run(message_flag, mode, node_map_flag, rec, &deviation); status)
    return status;
  if (deviation) {
    ug_error_message("");
    ug_error_message(ug_error_text(UG_Error_Shape::plain, 3299, "", "NON-FATAL GEXON"));
    ug_error_message("*** COORDINATES FOUND THAT DEVIATE FROM GEXON GEOMETRY ***");
  }
  if (message_flag) {
    ug_message("");
    ug_message("GEXON    : GEXON TESS CREATED");
  }
  return 0;
}
