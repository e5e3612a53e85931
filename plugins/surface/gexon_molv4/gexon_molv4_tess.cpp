// Tessellations and grids of the adaptor: the kernel's tessellation made
// and read into the geometry database, the surface grid and boundary-edge
// coordinates taken back, and the uv map.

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
int kernel_fail(int status, const char *call)
{
  ug_error_message(ug_error_text(UG_Error_Shape::plain, status, std::string("IN ") + call, "GEXON"));
  return status;
}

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
    return kernel_fail(GX_NODATA, "GX_setTessEdge");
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
    return kernel_fail(status, "GX_setTessEdge");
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
    return kernel_fail(status, "GX_getTessFace");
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
    return kernel_fail(status, "GX_getInfo");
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
    return kernel_fail(GX_NODATA, "GX_setTessFace");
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
    return kernel_fail(status, "GX_setTessFace");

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
      return kernel_fail(status, "GX_initTessBody");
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
      return kernel_fail(status, "GX_statusTessBody");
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
      return kernel_fail(status, "GX_getTopology");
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
        return kernel_fail(status, "GX_getTessEdge");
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

// One face's grid cut out of the merged surface grid: the face's triangles
// (unpaired first, then each quad as two consecutive triangles), the
// boundary edges on their sides, nodes renumbered with the boundary nodes
// first, and face parameters for every node.
//
// Seams. A face whose loops use a CAD edge in both directions (the seam of a
// cylinder, a cone or a sphere) meets itself there: in the merged grid the
// two sides share their nodes, while in the face's parameters they lie a
// period apart. Around such a node the face's triangles fall into fans
// separated by boundary edges; fans whose parameters (as the boundary edges
// in them see the node) agree share one node, every other group gets its own
// copy. Copies are numbered right after the original boundary nodes, node by
// node in increasing node order and consecutive per node; the first group
// found around a node keeps it, except that on a seam the side of the edge's
// forward use takes the copy when another side is free.
//
// Parameters of boundary nodes come from the edge parameters along each CAD
// edge's chain (gexon_molv4_get_bedge_coord) evaluated on the face for the
// side the boundary edge lies on; seam uses override plain edges, forward
// seam uses backward ones. Interior nodes are projected onto the face from
// the face's own grid as a start.
namespace
{
struct EdgeChain {
  INT_ n = 0;
  ug_unique_ptr<INT_> pos;
  ug_unique_ptr<double> t, x;
};

// Working state of one face.
struct FaceGrid {
  std::vector<INT_> tri_merged;               // merged triangle of each local triangle (from 0)
  std::vector<INT_> pair;                     // pair number of each local triangle
  std::vector<INT_> be_id;                    // signed CAD edge of each local edge (from 0)
  std::vector<INT_> be_mnodes;                // its two merged nodes, as its triangle runs
  std::vector<INT_> be_tri;                   // local triangle holding each local edge
  std::vector<INT_> node_merged{0};           // merged node of each local node (from 1)
  std::vector<INT_> be_nodes, tri_nodes;      // local connectivity, 2 and 3 per item from 0
  std::vector<std::array<double, 2>> end_uv;  // parameters at both ends of each local edge
  std::vector<int> end_rank;                  // 1 plain edge, 2 backward seam use, 3 forward seam use
  std::vector<std::array<double, 2>> node_uv; // parameters of each local node
  INT_ nbnode = 0;                            // original boundary nodes
};

bool is_seam(const gexon_data_struct *rec, INT_ iface, INT_ edge)
{
  if (edge < 1 || edge > rec->nedge || rec->edge_flag[edge] != 1 || rec->edge_type[edge] == GX_DEGENERATE)
    return false;
  bool plus = false, minus = false;
  for (INT_ k = rec->face_edge_index[iface]; k < rec->face_edge_index[iface + 1]; ++k) {
    plus = plus || rec->face_edge[k] == edge;
    minus = minus || rec->face_edge[k] == -edge;
  }
  return plus && minus;
}

// Steps 1 and 2: the face's triangles in output order and its boundary
// edges. A boundary edge of the face is a side of one of its triangles that
// lies on one of the face's CAD edges. The merged grid is oriented as a
// whole and holds a copy of each edge per use, so the copy on a side is
// found by its nodes, not by its direction: a plain edge takes the face's
// own sign, a seam side the copy running as the side does when there is one
// (else the other copy, each copy once).
void select_face(const gexon_data_struct *rec, INT_ iface, INT_ nbedge, INT_ ntri, const INT_ *idibe,
                 const INT_ *idibf, const INT_ *inibe, const INT_ *inibf, const INT_ *iqibf, FaceGrid &g)
{
  std::map<INT_, INT_> use; // |edge| -> its signed use by the face, 0 for a seam
  for (INT_ k = rec->face_edge_index[iface]; k < rec->face_edge_index[iface + 1]; ++k) {
    const INT_ l = rec->face_edge[k], e = l < 0 ? -l : l;
    auto [it, fresh] = use.emplace(e, l);
    if (!fresh && it->second != l)
      it->second = 0;
  }
  std::vector<INT_> tris;
  for (INT_ t = 1; t <= ntri; ++t)
    if (idibf[t] == iface)
      tris.push_back(t);
  // Pairs: triangles sharing a pair number, two by two in merged order.
  std::vector<std::pair<INT_, INT_>> keyed;
  if (iqibf)
    for (INT_ t : tris)
      if (iqibf[t] != 0)
        keyed.emplace_back(iqibf[t], t);
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::pair<INT_, INT_>> pairs;
  std::vector<char> paired(static_cast<std::size_t>(ntri) + 1, 0);
  for (std::size_t k = 0; k + 1 < keyed.size(); ++k)
    if (keyed[k].first == keyed[k + 1].first) {
      pairs.emplace_back(keyed[k].second, keyed[k + 1].second);
      paired[keyed[k].second] = paired[keyed[k + 1].second] = 1;
      ++k;
    }
  std::sort(pairs.begin(), pairs.end());
  for (INT_ t : tris)
    if (!paired[t]) {
      g.tri_merged.push_back(t);
      g.pair.push_back(0);
    }
  INT_ q = 0;
  for (const auto &p : pairs) {
    ++q;
    for (INT_ t : {p.first, p.second}) {
      g.tri_merged.push_back(t);
      g.pair.push_back(q);
    }
  }
  // Copies of the face's edges by their two nodes.
  std::map<std::pair<INT_, INT_>, std::vector<INT_>> copies;
  for (INT_ b = 1; b <= nbedge; ++b) {
    const INT_ e = idibe[b] < 0 ? -idibe[b] : idibe[b];
    if (use.count(e)) {
      const INT_ p = inibe[2 * b], r = inibe[2 * b + 1];
      copies[{std::min(p, r), std::max(p, r)}].push_back(b);
    }
  }
  struct Side {
    INT_ copy, tri, p, q;
  };
  std::vector<Side> sides;
  std::map<INT_, char> taken;
  for (std::size_t l = 0; l < g.tri_merged.size(); ++l)
    for (int k = 0; k < 3; ++k) {
      const INT_ *c = inibf + 3 * g.tri_merged[l];
      const INT_ p = c[(k + 1) % 3], r = c[(k + 2) % 3];
      auto it = copies.find({std::min(p, r), std::max(p, r)});
      if (it == copies.end())
        continue;
      INT_ chosen = 0;
      for (INT_ b : it->second)
        if (!chosen && !taken.count(b) && inibe[2 * b] == p && inibe[2 * b + 1] == r)
          chosen = b;
      for (INT_ b : it->second)
        if (!chosen && !taken.count(b))
          chosen = b;
      if (!chosen)
        chosen = it->second.front();
      taken[chosen] = 1;
      sides.push_back({chosen, static_cast<INT_>(l), p, r});
    }
  std::stable_sort(sides.begin(), sides.end(), [](const Side &a, const Side &b) { return a.copy < b.copy; });
  for (const Side &side : sides) {
    const INT_ l = idibe[side.copy], e = l < 0 ? -l : l;
    g.be_id.push_back(use[e] != 0 ? use[e] : l);
    g.be_mnodes.push_back(side.p);
    g.be_mnodes.push_back(side.q);
    g.be_tri.push_back(side.tri);
  }
}

// Step 3: boundary nodes first, then the others, each in merged order.
void number_nodes(INT_ nnode, const INT_ *inibf, FaceGrid &g)
{
  std::vector<INT_> local(static_cast<std::size_t>(nnode) + 1, 0);
  std::vector<char> mark(local.size(), 0);
  for (INT_ n : g.be_mnodes)
    mark[n] = 1;
  for (INT_ n = 1; n <= nnode; ++n)
    if (mark[n]) {
      local[n] = static_cast<INT_>(g.node_merged.size());
      g.node_merged.push_back(n);
    }
  g.nbnode = static_cast<INT_>(g.node_merged.size()) - 1;
  for (INT_ t : g.tri_merged)
    for (int k = 0; k < 3; ++k)
      mark[inibf[3 * t + k]] = mark[inibf[3 * t + k]] == 1 ? 1 : 2;
  for (INT_ n = 1; n <= nnode; ++n)
    if (mark[n] == 2) {
      local[n] = static_cast<INT_>(g.node_merged.size());
      g.node_merged.push_back(n);
    }
  for (INT_ n : g.be_mnodes)
    g.be_nodes.push_back(local[n]);
  for (INT_ t : g.tri_merged)
    for (int k = 0; k < 3; ++k)
      g.tri_nodes.push_back(local[inibf[3 * t + k]]);
}

// Parameters at both ends of every boundary edge, from the chains of the CAD
// edges of the face.
int edge_end_uv(const gexon_data_struct *rec, INT_ iface, INT_ nnode, INT_ nbedge, const INT_ *idibe,
                const INT_ *inibe, const double *x, FaceGrid &g)
{
  std::map<INT_, EdgeChain> chains;
  const std::size_t nbe = g.be_id.size();
  g.end_uv.assign(2 * nbe, {0.0, 0.0});
  g.end_rank.assign(2 * nbe, 0);
  for (std::size_t j = 0; j < nbe; ++j) {
    const INT_ l = g.be_id[j], e = l < 0 ? -l : l;
    if (e < 1 || e > rec->nedge || rec->edge_type[e] == GX_DEGENERATE)
      continue;
    auto it = chains.find(e);
    if (it == chains.end()) {
      EdgeChain c;
      INT_ *pos = nullptr;
      double *t = nullptr, *xc = nullptr;
      const int status = gexon_molv4_get_bedge_coord(e, nbedge, nnode, &c.n, idibe, inibe, &pos, x, &t, &xc);
      c.pos.reset(pos);
      c.t.reset(t);
      c.x.reset(xc);
      if (status)
        return status;
      it = chains.emplace(e, std::move(c)).first;
    }
    const EdgeChain &c = it->second;
    INT_ at[2] = {c.pos.get()[g.be_mnodes[2 * j]], c.pos.get()[g.be_mnodes[2 * j + 1]]};
    if (at[0] == 0 || at[1] == 0)
      return ug_error(3262, "unable to find correct edge in surface grid");
    // The closing segment of a closed edge ends at the repeated start.
    const double *x1 = c.x.get() + 3, *xn = c.x.get() + 3 * c.n;
    const bool closed = c.n >= 3 && x1[0] == xn[0] && x1[1] == xn[1] && x1[2] == xn[2];
    if (closed && at[0] == 1 && at[1] == c.n - 1)
      at[0] = c.n;
    else if (closed && at[1] == 1 && at[0] == c.n - 1)
      at[1] = c.n;
    const int rank = is_seam(rec, iface, e) ? (l > 0 ? 3 : 2) : 1;
    for (int k = 0; k < 2; ++k) {
      double uv[2];
      if (int status = dgeom_cad_eval_uv_at_t(iface, e, l > 0 ? 1 : -1, c.t.get()[at[k]], uv); status)
        return status;
      g.end_uv[2 * j + k] = {uv[0], uv[1]};
      g.end_rank[2 * j + k] = rank;
    }
  }
  return 0;
}

// Union-find over the local triangles around one node.
INT_ find_root(std::map<INT_, INT_> &parent, INT_ t)
{
  while (parent[t] != t)
    t = parent[t] = parent[parent[t]];
  return t;
}

// Parameters of every node before any split: boundary nodes as their
// best-ranked boundary-edge end sees them, the others projected onto the face
// from the face's own grid.
int node_parameters(INT_ iface, const double *x, FaceGrid &g)
{
  const std::size_t nloc = g.node_merged.size();
  g.node_uv.assign(nloc, {0.0, 0.0});
  std::vector<int> rank(nloc, 0);
  for (std::size_t j = 0; j < g.end_rank.size(); ++j) {
    const INT_ n = g.be_nodes[j];
    if (g.end_rank[j] > 0 && g.end_rank[j] >= rank[n]) {
      rank[n] = g.end_rank[j];
      g.node_uv[n] = g.end_uv[j];
    }
  }
  for (std::size_t n = 1; n < nloc; ++n)
    if (rank[n] == 0) {
      const double *p = x + 3 * g.node_merged[n];
      if (int status = dgeom_cad_eval_uv_at_xyz(iface, p[0], p[1], p[2], &g.node_uv[n][0], &g.node_uv[n][1]))
        return status;
    }
  return 0;
}

// Steps 5 and 7: around every boundary node that closes on itself, the fans
// of triangles between its boundary edges. Each fan takes, among the
// parameters the boundary edges give the node, the one nearest its other
// nodes (those that need no copy); fans that agree form a group, the first
// group found keeps the node, every other group gets a copy.
void split_seam_nodes(FaceGrid &g)
{
  const INT_ nloc = static_cast<INT_>(g.node_merged.size()) - 1;
  const std::size_t nbe = g.be_id.size(), ntri = g.tri_merged.size();
  std::vector<INT_> count(static_cast<std::size_t>(nloc) + 1, 0);
  for (INT_ n : g.be_nodes)
    ++count[n];
  auto needs_copy = [&](INT_ n) { return n <= g.nbnode && count[n] >= 4 && count[n] % 2 == 0; };
  std::vector<std::vector<INT_>> around(static_cast<std::size_t>(nloc) + 1);
  for (std::size_t t = 0; t < ntri; ++t)
    for (int k = 0; k < 3; ++k)
      if (const INT_ n = g.tri_nodes[3 * t + k]; needs_copy(n))
        around[n].push_back(static_cast<INT_>(t));
  std::map<std::pair<INT_, INT_>, char> bnd_side;
  for (std::size_t j = 0; j < nbe; ++j)
    bnd_side[{g.be_nodes[2 * j], g.be_nodes[2 * j + 1]}] = 1;
  std::vector<INT_> copies_of;                                         // original node of each copy, in order
  std::vector<std::array<double, 2>> copy_uv;                          // and its parameters
  std::vector<std::pair<std::size_t, INT_>> redirect_tri, redirect_be; // (item corner, -copy)
  for (INT_ v = 1; v <= g.nbnode; ++v) {
    if (around[v].empty())
      continue;
    std::map<INT_, INT_> parent;
    for (INT_ t : around[v])
      parent[t] = t;
    // Two triangles at v across a side (v, w) that is no boundary edge lie in one fan.
    for (INT_ t : around[v])
      for (INT_ s : around[v]) {
        if (s <= t)
          continue;
        for (int a = 0; a < 3; ++a) {
          const INT_ w = g.tri_nodes[3 * t + a];
          if (w == v)
            continue;
          bool shares = false;
          for (int b = 0; b < 3; ++b)
            shares = shares || g.tri_nodes[3 * s + b] == w;
          if (shares && !bnd_side.count({v, w}) && !bnd_side.count({w, v}))
            parent[find_root(parent, s)] = find_root(parent, t);
        }
      }
    // Candidate parameters of v: those its boundary-edge ends give.
    std::vector<std::array<double, 2>> cand;
    struct Fan {
      double su = 0.0, sv = 0.0;
      int anchors = 0, rank = 0;
      std::array<double, 2> end_uv{0.0, 0.0}, uv{0.0, 0.0};
      INT_ group = -1;
    };
    std::map<INT_, Fan> fans;
    std::vector<INT_> order;
    for (INT_ t : around[v]) {
      const INT_ r = find_root(parent, t);
      if (!fans.count(r))
        order.push_back(r);
      Fan &f = fans[r];
      for (int k = 0; k < 3; ++k)
        if (const INT_ w = g.tri_nodes[3 * t + k]; w != v && !needs_copy(w)) {
          f.su += g.node_uv[w][0];
          f.sv += g.node_uv[w][1];
          ++f.anchors;
        }
    }
    for (std::size_t j = 0; j < nbe; ++j)
      for (int k = 0; k < 2; ++k)
        if (g.be_nodes[2 * j + k] == v && g.end_rank[2 * j + k] > 0) {
          cand.push_back(g.end_uv[2 * j + k]);
          Fan &f = fans[find_root(parent, g.be_tri[j])];
          if (g.end_rank[2 * j + k] >= f.rank) {
            f.rank = g.end_rank[2 * j + k];
            f.end_uv = g.end_uv[2 * j + k];
          }
        }
    std::vector<std::array<double, 2>> group_uv;
    for (INT_ r : order) {
      Fan &f = fans[r];
      f.uv = f.rank > 0 ? f.end_uv : g.node_uv[v];
      if (f.anchors > 0 && !cand.empty()) {
        const double cu = f.su / f.anchors, cv = f.sv / f.anchors;
        double best = std::numeric_limits<double>::max();
        for (const auto &c : cand)
          if (const double d = (c[0] - cu) * (c[0] - cu) + (c[1] - cv) * (c[1] - cv); d < best) {
            best = d;
            f.uv = c;
          }
      }
      for (std::size_t q = 0; q < group_uv.size() && f.group < 0; ++q) {
        const double du = f.uv[0] - group_uv[q][0], dv = f.uv[1] - group_uv[q][1];
        if (du * du + dv * dv <= 1.0e-6)
          f.group = static_cast<INT_>(q);
      }
      if (f.group < 0) {
        f.group = static_cast<INT_>(group_uv.size());
        group_uv.push_back(f.uv);
      }
    }
    g.node_uv[v] = group_uv[0];
    if (group_uv.size() < 2)
      continue;
    // Node numbers of the groups: the first keeps v, the others new copies
    // (copy k as -k until renumbered).
    std::vector<INT_> number(group_uv.size(), v);
    for (std::size_t q = 1; q < group_uv.size(); ++q) {
      copies_of.push_back(v);
      copy_uv.push_back(group_uv[q]);
      number[q] = -static_cast<INT_>(copies_of.size());
    }
    for (INT_ t : around[v])
      for (int k = 0; k < 3; ++k)
        if (g.tri_nodes[3 * t + k] == v)
          if (const INT_ n = number[fans[find_root(parent, t)].group]; n != v)
            redirect_tri.emplace_back(3 * static_cast<std::size_t>(t) + k, n);
    for (std::size_t j = 0; j < nbe; ++j)
      for (int k = 0; k < 2; ++k)
        if (g.be_nodes[2 * j + k] == v)
          if (const INT_ n = number[fans[find_root(parent, g.be_tri[j])].group]; n != v)
            redirect_be.emplace_back(2 * j + k, n);
  }
  if (copies_of.empty())
    return;
  // Final numbers: original boundary nodes, then the copies, then the rest.
  const INT_ nc = static_cast<INT_>(copies_of.size());
  for (INT_ &n : g.be_nodes)
    if (n > g.nbnode)
      n += nc;
  for (INT_ &n : g.tri_nodes)
    if (n > g.nbnode)
      n += nc;
  for (const auto &[at, n] : redirect_tri)
    g.tri_nodes[at] = g.nbnode - n;
  for (const auto &[at, n] : redirect_be)
    g.be_nodes[at] = g.nbnode - n;
  std::vector<INT_> merged(g.node_merged.begin(), g.node_merged.begin() + g.nbnode + 1);
  std::vector<std::array<double, 2>> uv(g.node_uv.begin(), g.node_uv.begin() + g.nbnode + 1);
  for (INT_ c : copies_of)
    merged.push_back(g.node_merged[c]);
  uv.insert(uv.end(), copy_uv.begin(), copy_uv.end());
  merged.insert(merged.end(), g.node_merged.begin() + g.nbnode + 1, g.node_merged.end());
  uv.insert(uv.end(), g.node_uv.begin() + g.nbnode + 1, g.node_uv.end());
  g.node_merged.swap(merged);
  g.node_uv.swap(uv);
  g.nbnode += nc;
}
} // namespace

int gexon_molv4_get_surf_grid(INT_ face_sense, INT_ iface, INT_ node_map_flag, INT_ nnode, INT_ nbedge,
                              INT_ ntri, INT_ *nnode_f, INT_ *nbedge_f, INT_ *ntri_f, const INT_ *idibe,
                              const INT_ *idibf, const INT_ *inibe, const INT_ *inibf, const INT_ *iqibf,
                              INT_ **idibe_f, INT_ **idibf_f, INT_ **inibe_f, INT_ **inibf_f, INT_ **iqibf_f,
                              INT_ **node_map, const double *x, double **uv_f, double **x_f)
{
  // The side of a seam is the loop's own use of the edge: the kernel's loops
  // keep the face on their left whatever the face's orientation, so the
  // face's sense plays no part in it.
  (void)face_sense;
  *nnode_f = *nbedge_f = *ntri_f = 0;
  for (INT_ **p : {idibe_f, idibf_f, inibe_f, inibf_f, iqibf_f, node_map})
    if (p)
      *p = nullptr;
  *uv_f = *x_f = nullptr;
  const gexon_data_struct *rec = gexon_get_data();
  if (!gexon_face_ok(rec, iface) || !rec->face_edge_index)
    return ug_error(3262, "unable to find correct edge in surface grid");

  FaceGrid g;
  int stage = 103224;
  try {
    select_face(rec, iface, nbedge, ntri, idibe, idibf, inibe, inibf, iqibf, g);
    stage = 103225;
    number_nodes(nnode, inibf, g);
    stage = 103226;
    if (int status = edge_end_uv(rec, iface, nnode, nbedge, idibe, inibe, x, g); status)
      return status;
    bool seams = false;
    for (INT_ k = rec->face_edge_index[iface]; k < rec->face_edge_index[iface + 1]; ++k)
      seams = seams || is_seam(rec, iface, rec->face_edge[k] < 0 ? -rec->face_edge[k] : rec->face_edge[k]);
    if (int status = node_parameters(iface, x, g); status)
      return status;
    if (seams)
      split_seam_nodes(g);
  } catch (const std::bad_alloc &) {
    return gexon_alloc_error(stage);
  }

  const INT_ nn = static_cast<INT_>(g.node_merged.size()) - 1;
  const INT_ nb = static_cast<INT_>(g.be_id.size()), nt = static_cast<INT_>(g.tri_merged.size());
  INT_ error = 0;
  ug_unique_ptr<INT_> o_idibe(ug_alloc_array<INT_>(&error, ug_entries(nb + 1)));
  ug_unique_ptr<INT_> o_inibe(ug_alloc_array<INT_>(&error, ug_entries(nb + 1, 2)));
  ug_unique_ptr<INT_> o_idibf(ug_alloc_array<INT_>(&error, ug_entries(nt + 1)));
  ug_unique_ptr<INT_> o_inibf(ug_alloc_array<INT_>(&error, ug_entries(nt + 1, 3)));
  ug_unique_ptr<INT_> o_iqibf(iqibf ? ug_alloc_array<INT_>(&error, ug_entries(nt + 1)) : nullptr);
  ug_unique_ptr<INT_> o_map(node_map_flag ? ug_alloc_array<INT_>(&error, ug_entries(nn + 1)) : nullptr);
  ug_unique_ptr<double> o_uv(ug_alloc_array<double>(&error, ug_entries(nn + 1, 2)));
  ug_unique_ptr<double> o_x(ug_alloc_array<double>(&error, ug_entries(nn + 1, 3)));
  if (error)
    return gexon_alloc_error(103225);
  for (INT_ j = 0; j < nb; ++j) {
    o_idibe.get()[j + 1] = g.be_id[j];
    o_inibe.get()[2 * (j + 1)] = g.be_nodes[2 * j];
    o_inibe.get()[2 * (j + 1) + 1] = g.be_nodes[2 * j + 1];
  }
  for (INT_ t = 0; t < nt; ++t) {
    o_idibf.get()[t + 1] = iface;
    for (int k = 0; k < 3; ++k)
      o_inibf.get()[3 * (t + 1) + k] = g.tri_nodes[3 * t + k];
    if (iqibf)
      o_iqibf.get()[t + 1] = g.pair[t];
  }
  o_idibe.get()[0] = o_idibf.get()[0] = 0;
  if (iqibf)
    o_iqibf.get()[0] = 0;
  double *uv = o_uv.get();
  for (INT_ n = 0; n <= nn; ++n) {
    uv[2 * n] = n ? g.node_uv[n][0] : 0.0;
    uv[2 * n + 1] = n ? g.node_uv[n][1] : 0.0;
    for (int k = 0; k < 3; ++k)
      o_x.get()[3 * n + k] = n ? x[3 * g.node_merged[n] + k] : 0.0;
    if (node_map_flag)
      o_map.get()[n] = g.node_merged[n];
  }

  *nnode_f = nn;
  *nbedge_f = nb;
  *ntri_f = nt;
  *idibe_f = o_idibe.release();
  *idibf_f = o_idibf.release();
  *inibe_f = o_inibe.release();
  *inibf_f = o_inibf.release();
  if (iqibf_f)
    *iqibf_f = o_iqibf.release();
  if (node_map)
    *node_map = o_map.release();
  *uv_f = o_uv.release();
  *x_f = o_x.release();
  return 0;
}

// The node chain of one CAD edge cut out of the merged surface grid.
//
// The merged grid holds every face's boundary edges, each signed by the CAD
// edge it lies on and the sense of its face's loop, so an edge shared by two
// faces (or the seam of one face) stands there once per use. Loops run round
// each face in its own (u, v), so two faces of opposite orientation may both
// use an edge forwards: the sign names no single copy, and the boundary
// edges run as their face's triangles do, not as the edge does. The chain is
// therefore made of the segments of all copies, each segment once, and
// walked from the node at the edge's first end; copies that do not lie on
// each other branch and are refused. A closed edge comes back to its start
// and repeats it at the end. Edge parameters follow from the arc
// length along the chain through a cubic spline of the edge's discretisation
// stored in the geometry database.
namespace
{
double dist2(const double *p, const double *q)
{
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return dx * dx + dy * dy + dz * dz;
}

int build_chain(const gexon_data_struct *rec, INT_ iedge, INT_ nbedge, INT_ nnode, const INT_ *idibe,
                const INT_ *inibe, const double *x, std::vector<INT_> &chain)
{
  // Segments of every copy, each once; up to two neighbours per node.
  std::vector<INT_> nb1(static_cast<std::size_t>(nnode) + 1, 0), nb2(nb1.size(), 0);
  std::vector<INT_> nodes;
  double min_len2 = std::numeric_limits<double>::max();
  bool branching = false;
  INT_ nseg = 0;
  for (INT_ b = 1; b <= nbedge; ++b) {
    if (idibe[b] != iedge && idibe[b] != -iedge)
      continue;
    const INT_ p = inibe[2 * b], q = inibe[2 * b + 1];
    if (p < 1 || p > nnode || q < 1 || q > nnode || p == q || nb1[p] == q || nb2[p] == q)
      continue;
    for (auto [n, m] : {std::pair{p, q}, std::pair{q, p}}) {
      if (nb1[n] == 0) {
        nb1[n] = m;
        nodes.push_back(n);
      } else if (nb2[n] == 0) {
        nb2[n] = m;
      } else {
        branching = true;
      }
    }
    ++nseg;
    min_len2 = std::min(min_len2, dist2(x + 3 * p, x + 3 * q));
  }
  if (branching)
    return ug_error(3262, "unable to find correct edge in surface grid");
  const double tol = 1.0e-12 * min_len2;
  const double *end1 = rec->node_xyz + 3 * rec->edge_node[2 * iedge];
  const double *end2 = rec->node_xyz + 3 * rec->edge_node[2 * iedge + 1];
  auto nearest = [&](const double *point, double *d2) {
    INT_ best = 0;
    *d2 = std::numeric_limits<double>::max();
    for (INT_ n : nodes)
      if (const double d = dist2(x + 3 * n, point); d < *d2) {
        *d2 = d;
        best = n;
      }
    return best;
  };
  double d1 = 0.0, d2 = 0.0;
  const INT_ n1 = nearest(end1, &d1), n2 = nearest(end2, &d2);
  if (nodes.empty() || d1 > tol || d2 > tol)
    return ug_error(3263, "unable to find edge end nodes");
  INT_ npt = 0;
  double *arclen = nullptr, *t = nullptr, *dx = nullptr;
  dgeom_get_edge_data(iedge, &npt, &arclen, &t, &dx);
  if (n1 != n2 && npt >= 1) {
    double d0 = 0.0;
    nearest(dx + 3, &d0);
    if (d0 > tol)
      return ug_error(3270, "unable to find edge start node");
  }

  // Walk from the first end. A closed edge leaves its start both ways: the
  // way along the edge's direction (the stored discretisation, else the
  // kernel's tangent at the start) is taken.
  const bool closed = dist2(end1, end2) == 0.0;
  INT_ first = nb1[n1];
  if (closed && nb2[n1] != 0) {
    double dir[3] = {0.0, 0.0, 0.0};
    if (npt >= 2) {
      for (int k = 0; k < 3; ++k)
        dir[k] = dx[6 + k] - dx[3 + k];
    } else {
      double r[9];
      const double t0 = rec->edge_range[2 * iedge];
      if (GX_evaluate(rec->edge_list[iedge - 1], &t0, r) == GX_SUCCESS)
        for (int k = 0; k < 3; ++k)
          dir[k] = r[3 + k];
    }
    auto along = [&](INT_ m) {
      const double *p = x + 3 * n1, *q = x + 3 * m;
      return (q[0] - p[0]) * dir[0] + (q[1] - p[1]) * dir[1] + (q[2] - p[2]) * dir[2];
    };
    if (along(nb2[n1]) > along(nb1[n1]))
      first = nb2[n1];
  }
  chain.assign({0, n1});
  for (INT_ prev = n1, n = first; n != 0 && n != n1 && static_cast<INT_>(chain.size()) <= nseg + 1;) {
    chain.push_back(n);
    const INT_ next = nb1[n] == prev ? nb2[n] : nb1[n];
    prev = n;
    n = next;
  }
  const INT_ count = static_cast<INT_>(chain.size()) - 1;
  if (count != (closed ? nseg : nseg + 1) || (!closed && chain.back() != n2))
    return ug_error(3262, "unable to find correct edge in surface grid");
  if (closed)
    chain.push_back(n1);
  return 0;
}
} // namespace

int gexon_molv4_get_bedge_coord(INT_ iedge, INT_ nbedge, INT_ nnode, INT_ *nchain, const INT_ *idibe,
                                const INT_ *inibe, INT_ **ibnode, const double *x, double **t_chain,
                                double **x_chain)
{
  *nchain = 0;
  *ibnode = nullptr;
  *t_chain = *x_chain = nullptr;
  const gexon_data_struct *rec = gexon_get_data();
  if (!gexon_edge_ok(rec, iedge) || !rec->face_edge_index || !rec->edge_node)
    return ug_error(3262, "unable to find correct edge in surface grid");
  std::vector<INT_> chain;
  try {
    if (int status = build_chain(rec, iedge, nbedge, nnode, idibe, inibe, x, chain); status)
      return status;
  } catch (const std::bad_alloc &) {
    return gexon_alloc_error(103220);
  }
  const INT_ n = static_cast<INT_>(chain.size()) - 1;
  INT_ error = 0;
  ug_unique_ptr<INT_> pos(ug_alloc_array<INT_>(&error, ug_entries(nnode + 1)));
  if (error)
    return gexon_alloc_error(103220);
  ug_unique_ptr<double> t(ug_alloc_array<double>(&error, ug_entries(n + 1)));
  ug_unique_ptr<double> xc(ug_alloc_array<double>(&error, ug_entries(n + 1, 3)));
  if (error)
    return gexon_alloc_error(103221);
  for (INT_ i = 0; i <= nnode; ++i)
    pos.get()[i] = 0;
  for (INT_ i = n; i >= 1; --i) // a closed chain's start keeps position 1
    pos.get()[chain[i]] = i;
  for (INT_ i = 1; i <= n; ++i)
    for (int k = 0; k < 3; ++k)
      xc.get()[3 * i + k] = x[3 * chain[i] + k];
  t.get()[0] = 0.0;

  // Edge parameters from arc length along the stored discretisation.
  INT_ npt = 0;
  double *arclen = nullptr, *dt = nullptr, *dx = nullptr;
  dgeom_get_edge_data(iedge, &npt, &arclen, &dt, &dx);
  if (npt >= 2) {
    double *slot = nullptr, s = 0.0;
    for (INT_ i = 1; i <= n; ++i) {
      if (i > 1)
        s += std::sqrt(dist2(xc.get() + 3 * i, xc.get() + 3 * (i - 1)));
      if (int status = egen_intpi(1, npt, 1, 1, &slot, arclen, s, dt, t.get() + i); status) {
        ug_free(slot);
        return status;
      }
    }
    ug_free(slot);
  } else {
    // Without a stored discretisation the kernel projects each node.
    ego edge = rec->edge_list[iedge - 1];
    for (INT_ i = 1; i <= n; ++i) {
      double result[9];
      if (const int status = GX_invEvaluate(edge, xc.get() + 3 * i, t.get() + i, result);
          status != GX_SUCCESS)
        return gexon_kernel_status(status);
    }
    if (chain[1] == chain[n]) {
      t.get()[1] = rec->edge_range[2 * iedge];
      t.get()[n] = rec->edge_range[2 * iedge + 1];
    }
  }
  *nchain = n;
  *ibnode = pos.release();
  *t_chain = t.release();
  *x_chain = xc.release();
  return 0;
}

// The kernel's free-boundary uv map, behind the surface mesher's uv-map slot.
//
// The map hands out its arrays through the allocators of each call: here the
// mesher's counted allocator, so that the mesher frees them with ug_free.
// Nothing is registered in the kernel library, which outlives this plug-in.
namespace
{

void *counted_malloc(int32_t *error_flag, size_t size)
{
  return ug_malloc(error_flag, size);
}
void *counted_realloc(int32_t *error_flag, void *block, size_t size)
{
  return ug_realloc(error_flag, block, size);
}
void counted_free(void *block)
{
  ug_free(block);
}

} // namespace

int gexon_uvmap_gen_uv(INT_ *nbedge, INT_ *nbface, INT_ *nnode, INT_ **work, INT_ **inibe, INT_ **inibf,
                       double **x, double **u)
{
  static const uvmap_allocators counted{counted_malloc, counted_realloc, counted_free};
  return uvmap_gen_uv_with(&counted, 0, nbedge, nbface, nnode, work, inibe, inibf, x, u);
}
