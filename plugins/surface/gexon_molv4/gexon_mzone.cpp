// Multi-zone CAD data: bodies that share faces are meshed one body (zone) at
// a time, and the shared faces and edges are meshed once.
//
// The zone table holds z + 1 records, each with its own geometry database:
// entries 0 .. z-1 are the zones' records after their meshing, entry z the
// record of the set-up over all bodies (the all-bodies record). Global
// numbers here are those of the all-bodies record; a zone's record numbers
// its body's faces and edges from 1, zone k's face n being all-bodies face
// n + face_offset[k] and its edge e all-bodies edge e + edge_offset[k]. The
// all-bodies database keeps the points placed on every edge meshed so far;
// an edge shared with an earlier zone is given to the later one from that
// data (through edge_match), walked backwards when the two run opposite
// ways, so both zones place the same boundary points. The later zone's
// line of that edge takes the same points, so that what reads the lines
// (the background spacing's line ids, its lines' spacing) sees the points
// its faces were bounded by.
//
// The mesher's zone loop calls, in order: gexon_set_mzone_data(-1, z) after
// the set-up over all bodies; per zone the zone-edge hook at the start of its
// meshing, the boundary hook per CAD face, gexon_set_mzone_data(k, z) after
// it; finally gexon_merge_mzone_data, which joins the zones into the
// all-bodies database and releases the table.

#include "dgeom.h"
#include "dgeom_eval.h"
#include "gexon_molv4_internal.h"
#include "surfgen.h"

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace
{
// The zone table, from gexon_set_mzone_data(-1, z) to the end of the merge.
// The records are the adaptor's (GX_alloc), each with its own database.
struct ZoneTable {
  gexon_data_struct **mzone_ptr = nullptr;
  INT_ nzone = 0;
};
ZoneTable zones;

gexon_data_struct *all_bodies()
{
  return zones.mzone_ptr ? zones.mzone_ptr[zones.nzone] : nullptr;
}

// Makes a database current for the life of the guard and restores the one
// current before.
struct UseDatabase {
  DGEOM_Data_Struct *saved;
  explicit UseDatabase(DGEOM_Data_Struct *data) : saved(dgeom_get_data_struct())
  {
    dgeom_reset_data_struct(data);
  }
  ~UseDatabase() { dgeom_reset_data_struct(saved); }
  UseDatabase(const UseDatabase &) = delete;
  UseDatabase &operator=(const UseDatabase &) = delete;
};

// A copy of every body of a record in a new model of the record's context.
int copy_model(const gexon_data_struct *src, ego **list_out, ego *model_out)
{
  *list_out = nullptr;
  *model_out = nullptr;
  auto *list = static_cast<ego *>(GX_alloc(sizeof(ego) * (src->nbody > 0 ? src->nbody : 1)));
  if (!list)
    return gexon_kernel_status(GX_MALLOC);
  ego context = nullptr;
  int status = GX_getContext(src->model, &context);
  INT_ made = 0;
  while (status == GX_SUCCESS && made < src->nbody) {
    status = GX_copyObject(src->body_list[made], nullptr, &list[made]);
    if (status == GX_SUCCESS)
      ++made;
  }
  ego model = nullptr;
  if (status == GX_SUCCESS)
    status = GX_makeTopology(context, nullptr, GX_MODEL, src->nbody, nullptr, src->nbody - src->nebody, list,
                             nullptr, &model);
  if (status == GX_SUCCESS)
    status = GX_attributeDup(src->model, model);
  if (status != GX_SUCCESS) {
    if (model)
      (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
    else
      for (INT_ j = 0; j < made; ++j)
        (void)GX_deleteObject(list[j]); // clean-up: one still in use goes with its context
    GX_free(list);
    return gexon_kernel_status(status);
  }
  *list_out = list;
  *model_out = model;
  return 0;
}

// Releases one zone's record, model and database.
void release_zone(gexon_data_struct *rec)
{
  if (!rec)
    return;
  dgeom_reset_data_struct(rec->dgeom_data);
  if (dgeom_get_ext_cad_data() != rec)
    (void)dgeom_set_ext_cad_data(rec);
  ego model = rec->model;
  gexon_cad_geom_data_cleanup(0);
  if (model)
    (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
  dgeom_reset_data_struct(nullptr);
}

void release_table(bool keep_all_bodies)
{
  if (!zones.mzone_ptr)
    return;
  for (INT_ k = 0; k < zones.nzone; ++k)
    release_zone(zones.mzone_ptr[k]);
  gexon_data_struct *all = all_bodies();
  GX_free(zones.mzone_ptr);
  zones = ZoneTable{};
  dgeom_reset_data_struct(keep_all_bodies && all ? all->dgeom_data : nullptr);
}

// Definition idef of a database: its record, or null after a 3275 report.
DGEOM_Def_Struct *find_def(DGEOM_Data_Struct *data, INT_ idef)
{
  UseDatabase use(data);
  INT_ index = -1;
  if (dgeom_def_find_silent(idef, &index) || !dgeom_get_def_struct()) {
    gexon_error(3275, "unable to find surface definition");
    return nullptr;
  }
  return dgeom_get_def_struct() + index;
}

INT_ shift_id(INT_ id, INT_ offset)
{
  return id > 0 ? id + offset : id < 0 ? id - offset : 0;
}

// Where the stored points of edge |m| lie on edge e, which matches it (m
// negative when it runs the other way): step s (from 0) of a walk over the
// npt points in e's direction (l > 0) or against it (l < 0) takes stored
// point *point, at parameter *t of edge e.
void matched_point(const gexon_data_struct *all, INT_ l, INT_ m, INT_ npt, const double *stored_t, INT_ s,
                   INT_ *point, double *t)
{
  const INT_ e = l < 0 ? -l : l, d = m < 0 ? -m : m;
  const INT_ p = l * m > 0 ? 1 + s : npt - s;
  const double lo_d = all->edge_range[2 * d], hi_d = all->edge_range[2 * d + 1];
  const double lo = all->edge_range[2 * e], hi = all->edge_range[2 * e + 1];
  double r = hi_d > lo_d ? (stored_t[p] - lo_d) / (hi_d - lo_d) : 0.0;
  if (m < 0)
    r = 1.0 - r;
  *point = p;
  *t = lo + r * (hi - lo);
}

// Zone edge i (all-bodies number) that matches an edge of an earlier zone
// takes that edge's stored points onto its line (local id line_id), so that
// the line agrees point for point with the faces' boundaries, which are
// placed from the same data. Without stored points the line keeps its own.
int take_matched_points(const gexon_data_struct *all, INT_ i, int line_id)
{
  const INT_ m = all->edge_match ? all->edge_match[i] : i, d = m < 0 ? -m : m;
  if (d == i)
    return 0;
  INT_ npt = 0;
  double *arclen = nullptr, *t = nullptr, *x = nullptr;
  {
    UseDatabase use(all->dgeom_data);
    dgeom_get_edge_data(d, &npt, &arclen, &t, &x);
  }
  if (npt < 2)
    return 0;
  std::vector<double> u, xyz;
  try {
    u.assign(static_cast<std::size_t>(npt) + 1, 0.0);
    xyz.assign(3 * (static_cast<std::size_t>(npt) + 1), 0.0);
  } catch (const std::bad_alloc &) {
    return gexon_alloc_error(103239);
  }
  for (INT_ s = 0; s < npt; ++s) {
    INT_ p = 0;
    matched_point(all, i, m, npt, t, s, &p, &u[static_cast<std::size_t>(s) + 1]);
    std::copy(x + 3 * p, x + 3 * p + 3, xyz.begin() + 3 * (s + 1));
  }
  return surfgen_set_line_tess(line_id, static_cast<int>(npt), u.data(), xyz.data());
}
} // namespace

gexon_data_struct **gexon_get_mzone_data()
{
  return zones.mzone_ptr;
}

int gexon_set_mzone_data(INT_ izone, INT_ nzone)
{
  gexon_data_struct *current = gexon_get_data();
  if (!current)
    return gexon_error(3256, "input model is not defined");
  if (izone < 0) {
    release_table(false);
    dgeom_reset_data_struct(current->dgeom_data);
    auto *table = static_cast<gexon_data_struct **>(GX_alloc(sizeof(gexon_data_struct *) * (nzone + 1)));
    if (!table)
      return gexon_kernel_status(GX_MALLOC);
    for (INT_ k = 0; k <= nzone; ++k)
      table[k] = nullptr;
    zones.mzone_ptr = table;
    zones.nzone = nzone;
  } else if (!zones.mzone_ptr || izone >= zones.nzone) {
    return gexon_error(3275, "unable to find surface definition");
  }
  const gexon_data_struct *src = izone < 0 ? current : all_bodies();
  ego *list = nullptr, model = nullptr;
  const bool last = izone >= nzone - 1;
  if (!last)
    if (int status = copy_model(src, &list, &model); status)
      return status;
  zones.mzone_ptr[izone < 0 ? nzone : izone] = current;
  current->dgeom_data = dgeom_get_data_struct();
  dgeom_reset_data_struct(nullptr);
  if (last)
    return 0;
  if (int status = gexon_set_data_struct(list, model, nullptr, src->nbody, src->nebody, 0); status) {
    (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
    GX_free(list);
    dgeom_reset_data_struct(nullptr);
    return status;
  }
  gexon_get_data()->own_body_list = 1;
  return 0;
}

int gexon_set_mzone_edge_data()
{
  if (dgeom_get_nzone() == 0)
    return 0;
  const gexon_data_struct *all = all_bodies();
  const INT_ k = dgeom_get_zone();
  if (!all || k < 0 || k >= all->nbody)
    return 0;
  for (INT_ i = all->edge_offset[k] + 1; i <= all->edge_offset[k + 1]; ++i) {
    const int line_id = static_cast<int>(i - all->edge_offset[k]);
    if (int status = take_matched_points(all, i, line_id); status)
      return status;
    int n = 0;
    double *t = nullptr, *xyz = nullptr;
    if (int status = surfgen_get_line_tess(line_id, &n, &t, &xyz); status)
      return status;
    if (n <= 0)
      continue;
    UseDatabase use(all->dgeom_data);
    if (int status = dgeom_set_edge_data(i, n, t, xyz); status)
      return status;
  }
  return 0;
}

int gexon_get_mzone_bedge_data(INT_ idef, INT_ *nbedge, INT_ **idibe, INT_ **inibe, double **uv, double **xyz)
{
  *nbedge = 0;
  if (dgeom_get_nzone() == 0)
    return 0;
  const gexon_data_struct *all = all_bodies();
  const INT_ k = dgeom_get_zone();
  if (!all || k < 0 || k >= all->nbody)
    return gexon_error(3275, "unable to find surface definition");
  const INT_ f = idef + all->face_offset[k];
  if (f < 1 || f > all->nface)
    return gexon_error(3275, "unable to find surface definition");
  UseDatabase use(all->dgeom_data);
  std::vector<INT_> ids, pairs;
  std::vector<double> puv, pxyz;
  try {
    INT_ next = all->face_edge_index[f];
    for (INT_ m = all->face_loop_index[f]; m < all->face_loop_index[f + 1]; ++m) {
      const INT_ loop = all->face_loop[m];
      const INT_ nuse = all->loop_edge_index[loop + 1] - all->loop_edge_index[loop];
      const std::size_t loop_first = ids.size();
      for (INT_ u = 0; u < nuse; ++u, ++next) {
        const INT_ l = all->face_edge[next], e = l < 0 ? -l : l;
        const INT_ mm = all->edge_match ? all->edge_match[e] : e, d = mm < 0 ? -mm : mm;
        INT_ npt = 0;
        double *arclen = nullptr, *t = nullptr, *x = nullptr;
        dgeom_get_edge_data(d, &npt, &arclen, &t, &x);
        if (npt < 2)
          continue;
        for (INT_ s = 0; s < npt - 1; ++s) {
          INT_ p = 0;
          double te = 0.0, at[2];
          matched_point(all, l, mm, npt, t, s, &p, &te);
          if (int status = dgeom_cad_eval_uv_at_t(f, e, l > 0 ? 1 : -1, te, at); status)
            return status;
          const INT_ g = static_cast<INT_>(ids.size());
          ids.push_back(shift_id(l, -all->edge_offset[k]));
          pairs.push_back(g + 1);
          pairs.push_back(g + 2);
          puv.insert(puv.end(), at, at + 2);
          pxyz.insert(pxyz.end(), x + 3 * p, x + 3 * p + 3);
        }
      }
      if (ids.size() > loop_first)
        pairs.back() = static_cast<INT_>(loop_first) + 1;
    }
  } catch (const std::bad_alloc &) {
    return gexon_alloc_error(103238);
  }
  const INT_ n = static_cast<INT_>(ids.size());
  // The caller's arrays grow in place; whatever they hold stays the caller's.
  INT_ error = 0;
  *idibe = ug_realloc_array<INT_>(&error, *idibe, ug_entries(n + 1));
  *inibe = ug_realloc_array<INT_>(&error, *inibe, ug_entries(n + 1, 2));
  *uv = ug_realloc_array<double>(&error, *uv, ug_entries(n + 1, 2));
  *xyz = ug_realloc_array<double>(&error, *xyz, ug_entries(n + 1, 3));
  if (error)
    return gexon_alloc_error(103238);
  for (INT_ s = 1; s <= n; ++s) {
    (*idibe)[s] = ids[s - 1];
    (*inibe)[2 * s] = pairs[2 * (s - 1)];
    (*inibe)[2 * s + 1] = pairs[2 * (s - 1) + 1];
    for (int c = 0; c < 2; ++c)
      (*uv)[2 * s + c] = puv[2 * (s - 1) + c];
    for (int c = 0; c < 3; ++c)
      (*xyz)[3 * s + c] = pxyz[3 * (s - 1) + c];
  }
  *nbedge = n;
  return 0;
}

namespace
{
// The zones' glue-only composites appended into the all-bodies composite,
// nodes renumbered with boundary nodes first, and every face's mesh moved
// onto its all-bodies definition.
int merge_zones(INT_ message_flag, gexon_data_struct *all)
{
  const INT_ z = zones.nzone;
  // Shared faces take the mesh of the face they match.
  for (INT_ j = 1; j <= all->nface; ++j) {
    const INT_ d = all->face_match[j];
    if (d == j || all->face_flag[j] != 1)
      continue;
    const int bj = gexon_body_of(all->face_offset, all->nbody, j);
    const int bd = gexon_body_of(all->face_offset, all->nbody, d);
    if (bj < 0 || bd < 0 || bj >= z || bd >= z || !zones.mzone_ptr[bj] || !zones.mzone_ptr[bd])
      return gexon_error(3275, "unable to find surface definition");
    DGEOM_Def_Struct *def_j = find_def(zones.mzone_ptr[bj]->dgeom_data, j - all->face_offset[bj]);
    DGEOM_Def_Struct *def_d = find_def(zones.mzone_ptr[bd]->dgeom_data, d - all->face_offset[bd]);
    if (!def_j || !def_d)
      return 3275;
    UseDatabase use(zones.mzone_ptr[bj]->dgeom_data);
    if (int status = dgeom_replace_face(message_flag, def_j, def_d); status)
      return status;
  }
  // Each zone's composite.
  struct Part {
    INT_ nbedge = 0, nbface = 0, nnode = 0;
  };
  std::vector<Part> parts(static_cast<std::size_t>(z));
  Part sum;
  for (INT_ k = 0; k < z; ++k) {
    if (!zones.mzone_ptr[k])
      return gexon_error(3275, "unable to find surface definition");
    UseDatabase use(zones.mzone_ptr[k]->dgeom_data);
    if (message_flag) {
      ug_message("");
      ug_message(ug_sprintf("GEXON    : Zone (Body) %i", static_cast<int>(k)));
    }
    INT_ nfree = 0, index = -1;
    if (int status = dgeom_add_and_glue_comp(1, 0, 1, message_flag, &nfree, -1); status)
      return status;
    if (int status = dgeom_def_get_dim(0, &index, &parts[k].nbedge, &parts[k].nbface, &parts[k].nnode);
        status)
      return status;
    sum.nbedge += parts[k].nbedge;
    sum.nbface += parts[k].nbface;
    sum.nnode += parts[k].nnode;
  }
  INT_ index = -1;
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr, *idefibf = nullptr,
       *jbfibf = nullptr;
  double *u = nullptr, *x = nullptr;
  if (int status = dgeom_def_reset(0, &index, sum.nbedge, sum.nbface, sum.nnode, &idibe, &inibe, &inibf,
                                   &idibf, &u, &x);
      status)
    return status;
  if (int status = dgeom_def_get_idefibf(0, &index, &idefibf, &jbfibf); status)
    return status;
  INT_ F = 0, G = 0, H = 0, max_id = 0;
  for (INT_ k = 0; k < z; ++k) {
    const INT_ eoff = all->edge_offset[k], foff = all->face_offset[k];
    UseDatabase use(zones.mzone_ptr[k]->dgeom_data);
    INT_ zi = -1, itype = 0, nbe = 0, nbf = 0, nn = 0;
    INT_ *zidibe = nullptr, *zinibe = nullptr, *zinibf = nullptr, *zidibf = nullptr, *zdef = nullptr,
         *zjbf = nullptr;
    double *zu = nullptr, *zx = nullptr;
    if (int status =
            dgeom_def_get(0, &zi, &itype, &nbe, &nbf, &nn, &zidibe, &zinibe, &zinibf, &zidibf, &zu, &zx);
        status)
      return status;
    if (int status = dgeom_def_get_idefibf(0, &zi, &zdef, &zjbf); status)
      return status;
    for (INT_ n = 1; n <= nn; ++n) {
      for (int c = 0; c < 2; ++c)
        u[2 * (H + n) + c] = zu ? zu[2 * n + c] : 0.0;
      for (int c = 0; c < 3; ++c)
        x[3 * (H + n) + c] = zx[3 * n + c];
    }
    for (INT_ b = 1; b <= nbe; ++b) {
      idibe[F + b] = shift_id(zidibe[b], eoff);
      inibe[2 * (F + b)] = zinibe[2 * b] + H;
      inibe[2 * (F + b) + 1] = zinibe[2 * b + 1] + H;
    }
    INT_ local_max = 0;
    for (INT_ t = 1; t <= nbf; ++t) {
      for (int c = 0; c < 3; ++c)
        inibf[3 * (G + t) + c] = zinibf[3 * t + c] + H;
      idefibf[G + t] = zdef ? zdef[t] + foff : 0;
      // Member-local face numbers stay as they are: each face keeps its own mesh.
      jbfibf[G + t] = zjbf ? zjbf[t] : t;
      const INT_ id = zidibf ? zidibf[t] : 0;
      idibf[G + t] = id != 0 ? id + max_id : 0;
      local_max = std::max(local_max, idibf[G + t]);
    }
    max_id = std::max(max_id, local_max);
    F += nbe;
    G += nbf;
    H += nn;
  }
  // Boundary nodes first, then the others, each in their order.
  try {
    std::vector<INT_> map(static_cast<std::size_t>(H) + 1, 0);
    std::vector<char> on_edge(map.size(), 0);
    for (INT_ b = 1; b <= F; ++b)
      on_edge[inibe[2 * b]] = on_edge[inibe[2 * b + 1]] = 1;
    INT_ next = 0;
    for (int pass = 1; pass >= 0; --pass)
      for (INT_ n = 1; n <= H; ++n)
        if (on_edge[n] == pass)
          map[n] = ++next;
    std::vector<double> ou(u, u + 2 * (H + 1)), ox(x, x + 3 * (H + 1));
    for (INT_ n = 1; n <= H; ++n) {
      for (int c = 0; c < 2; ++c)
        u[2 * map[n] + c] = ou[2 * n + c];
      for (int c = 0; c < 3; ++c)
        x[3 * map[n] + c] = ox[3 * n + c];
    }
    for (INT_ b = 1; b <= F; ++b)
      for (int c = 0; c < 2; ++c)
        inibe[2 * b + c] = map[inibe[2 * b + c]];
    for (INT_ t = 1; t <= G; ++t)
      for (int c = 0; c < 3; ++c)
        inibf[3 * t + c] = map[inibf[3 * t + c]];
    // A copy -j running as +j does is turned round.
    std::map<std::pair<INT_, INT_>, INT_> forward;
    for (INT_ b = 1; b <= F; ++b)
      if (idibe[b] > 0)
        forward[{inibe[2 * b], inibe[2 * b + 1]}] = idibe[b];
    for (INT_ b = 1; b <= F; ++b)
      if (idibe[b] < 0)
        if (auto it = forward.find({inibe[2 * b], inibe[2 * b + 1]});
            it != forward.end() && it->second == -idibe[b])
          std::swap(inibe[2 * b], inibe[2 * b + 1]);
  } catch (const std::bad_alloc &) {
    return gexon_alloc_error(103237);
  }
  if (int status = dgeom_def_set_status(0, &index, 2); status)
    return status;
  if (message_flag) {
    const std::string dashes(63, '-');
    ug_message("");
    ug_message(dashes);
    ug_message("GEXON    : Combine Multi-Zone Glue-Only Composites");
    ug_message(ug_sprintf("GEXON    : Nodes,Faces,BEdges=%10i%10i%10i", static_cast<int>(H),
                          static_cast<int>(G), static_cast<int>(F)));
    ug_message(dashes);
  }
  // Face meshes move onto the all-bodies definitions.
  for (INT_ k = 0; k < z; ++k) {
    const INT_ eoff = all->edge_offset[k], foff = all->face_offset[k];
    DGEOM_Data_Struct *zdata = zones.mzone_ptr[k]->dgeom_data;
    for (INT_ n = 1; n <= zones.mzone_ptr[k]->nface; ++n) {
      {
        UseDatabase use(zdata);
        INT_ zi = -1;
        if (dgeom_def_find_silent(n, &zi))
          continue; // an inactive face has no definition
      }
      if (dgeom_def_move(zdata, n, n + foff, k, eoff) != 0)
        return gexon_error(3275, "unable to find surface definition");
    }
  }
  return 0;
}
} // namespace

int gexon_merge_mzone_data(INT_ message_flag, INT_ nzone)
{
  // The all-bodies database stays current whatever the outcome: it holds
  // the all-bodies record, which the driver's clean-up releases with it (a
  // failed merge that dropped it would leak both).
  gexon_data_struct *all = all_bodies();
  if (!all || nzone != zones.nzone) {
    release_table(true);
    return gexon_error(3275, "unable to find surface definition");
  }
  int status = 0;
  {
    UseDatabase use(all->dgeom_data);
    try {
      status = merge_zones(message_flag, all);
    } catch (const std::bad_alloc &) {
      status = gexon_alloc_error(103237);
    }
  }
  release_table(true);
  return status;
}
