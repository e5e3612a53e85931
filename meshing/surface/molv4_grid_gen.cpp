// Generation over the surface definitions.
//
// A pass meshes every active definition: its boundary discretisation comes
// from the edge lines (or, for a standard composite, from its own boundary);
// the domain is meshed in the definition's uv plane by the planar mesher;
// that mesh is either final (flat, projected-plane definitions without a
// boundary layer) or serves as the approximate surface on which the mesh is
// generated directly on the surface. Quads form only in the final pass.
//
// molv4_grid_gen_idef changes "mpp", "mquad", "mier4" and "mdf" for the
// definition at hand; they are put back on every path, errors included,
// because callers (the boundary-layer mesher among them) go on with the
// table.
#include "molv4_geom.h"
#include "molv4_geom_internal.h"

#include "dftr2.h"
#include "dgeom.h"
#include "dgeom_eval.h"
#include "molv4.h"
#include "molv4_cad.h"
#include "molv4_gg.h"
#include "surfgen.h"
#include "ug_param.h"

#include <algorithm>

using namespace molv4_geom;

namespace
{

// Tells which ibc values let the uv mesh stand as the result. The caller also requires m_uv_type
// >= 2. With any other ibc the uv mesh becomes the approximate surface for the second stage.
bool keeps_uv_mesh(INT_ ibc)
{
  return ibc == 0 || ibc == 4 || ibc == 2 || ibc == -2;
}

// Puts back the per-definition parameters whatever happens.
struct ParamRestore {
  UG_Param_Struct *param;
  INT_ mpp, mquad, mier4, mdf;
  // Runs on each return after the struct is filled, so the values must be read from the table
  // before the first ug_set_int_param. A parameter missing from the table comes back with the
  // default it was read with, for example 2 for mpp.
  ~ParamRestore()
  {
    ug_set_int_param("mpp", mpp, param);
    ug_set_int_param("mquad", mquad, param);
    ug_set_int_param("mier4", mier4, param);
    ug_set_int_param("mdf", mdf, param);
  }
};

// Working arrays of one definition, released on every path.
struct Work {
  INT_ *node_map = nullptr;
  double *saved_uv = nullptr;
  INT_ *ids = nullptr, *inibe = nullptr;
  double *uv = nullptr, *xyz = nullptr;
  INT_ *ids_w = nullptr, *inibe_w = nullptr, *inibf_w = nullptr, *iniq_w = nullptr;
  double *uv_w = nullptr, *xyz_w = nullptr;
  INT_ *inibf = nullptr, *iniq = nullptr, *qmap = nullptr;
  // Frees whatever the struct still holds. An array handed over to a definition record must be set
  // to null here first, or it would be freed while the record still uses it.
  ~Work()
  {
    for (void *p : {static_cast<void *>(node_map), static_cast<void *>(saved_uv), static_cast<void *>(ids),
                    static_cast<void *>(inibe), static_cast<void *>(uv), static_cast<void *>(xyz),
                    static_cast<void *>(ids_w), static_cast<void *>(inibe_w), static_cast<void *>(inibf_w),
                    static_cast<void *>(iniq_w), static_cast<void *>(uv_w), static_cast<void *>(xyz_w),
                    static_cast<void *>(inibf), static_cast<void *>(iniq), static_cast<void *>(qmap)})
      ug_free(p);
    dftr2_eval_free();
  }
  // Drops the arrays with suffix _w early and nulls them, so the destructor does not free them a
  // second time. After the swaps in molv4_grid_gen_idef those names can hold the original boundary
  // arrays instead of the mesh.
  void free_uv_mesh()
  {
    ug_free(ids_w), ug_free(inibe_w), ug_free(inibf_w), ug_free(iniq_w), ug_free(uv_w), ug_free(xyz_w);
    ids_w = inibe_w = inibf_w = iniq_w = nullptr;
    uv_w = xyz_w = nullptr;
  }
};

// Adds the definitions' grids to the glue-only composite definition 0 and
// glues it, when there is one.
int glue_composite(INT_ message_flag, INT_ mclosed)
{
  if (dgeom_get_ndef() < 1)
    return 0;
  INT_ idef = 0, idefc = 0, itype = 0, st = 0;
  dgeom_def_get_info(0, &idef, &idefc, &itype, &st);
  // Having no glue-only composite is a normal case and counts as success, so callers need not test
  // for it.
  if (st < 0 || itype != DGEOM_GLUE_ONLY)
    return 0;
  INT_ nfree = 0;
  return dgeom_add_and_glue_comp(1, idef, mclosed, message_flag, &nfree, -1);
}

// Allocates n entries and copies src into them. With a null src the array is allocated but not
// filled from anything, so the caller has to set its values. The error flag is passed through so
// that several copies can be checked with one test.
template <class T> T *copy_of(INT_ *err, const T *src, std::size_t n)
{
  T *p = ug_alloc_array<T>(err, n);
  if (p && src)
    std::copy(src, src + n, p);
  return p;
}

} // namespace

// Meshes one definition and stores the result in its record. Mode 1 handles CAD definitions inside
// a composite and replaces their stored grid without touching the status; mode 2 handles those
// that meshed_in_pass accepts and ends with status 2. A definition the mode does not cover returns
// 0 with nothing changed. The boundary discretisation must already be in the record, and a
// negative *index is looked up from idef.
int molv4_grid_gen_idef(INT_ idef, INT_ *index, INT_ itype, INT_ itypec, INT_ message_flag, INT_ mode,
                        INT_ pass, UG_Param_Struct *param)
{
  if (mode == 1 && !(itype == DGEOM_CAD && itypec == DGEOM_COMPOSITE))
    return 0;
  if (mode == 2 && !meshed_in_pass(itype, itypec))
    return 0;
  const INT_ msg = std::clamp<INT_>(message_flag, -1, 2);
  const INT_ auto_mode = ug_get_int_param_or("auto_mode", 2, param);
  const INT_ meval_opt = ug_get_int_param_or("meval_opt", 0, param);
  const INT_ mw_surf = ug_get_int_param_or("mw_surf", 0, param);
  ParamRestore restore{param, ug_get_int_param_or("mpp", 2, param), ug_get_int_param_or("mquad", 0, param),
                       ug_get_int_param_or("mier4", 1, param), ug_get_int_param_or("mdf", 1, param)};
  Work w;
  int status = 0;
  if (*index < 0 && (status = dgeom_def_find(idef, index)))
    return status;
  INT_ def_mquad = 0, def_mier = 1;
  (void)dgeom_def_get_mquad(idef, index, &def_mquad);

  INT_ mpp = restore.mpp, mquad = restore.mquad;
  // With auto_mode 2, passes up to 2 run with mpp 2 and mquad 0, so they give trias. From pass 3
  // on, quads are switched on if either the definition or the caller's table asks for them;
  // otherwise the caller's mpp stays as it was.
  if (pass < auto_mode + 1)
    mpp = 2, mquad = 0;
  else if (def_mquad || mquad)
    mpp = 3, mquad = 1;
  ug_set_int_param("mpp", mpp, param);
  ug_set_int_param("mquad", mquad, param);
  // Read back so that the decisions below use the values the table really holds.
  mpp = ug_get_int_param_or("mpp", mpp, param);
  mquad = ug_get_int_param_or("mquad", mquad, param);

  (void)dgeom_def_get_mier(idef, index, &def_mier);
  ug_set_int_param("mier4", def_mier, param);
  (void)dgeom_def_free_msrch(idef, index);

  INT_ nbe = 0;
  if ((status = dgeom_def_copy_bgen(idef, index, &nbe, &w.ids, &w.inibe, &w.uv)))
    return status;
  // The adjustment works on plain uv, so it comes before the conversion to uvm. node_map and
  // saved_uv are kept because the boundary is reset after each conversion back to uv, and adjusted
  // once more before the second stage.
  INT_ nshift = 0;
  if ((status = molv4_adj_ben(&nshift, nbe, nbe, w.inibe, &w.node_map, w.uv, &w.saved_uv)))
    return status;
  const bool adjusted = nshift > 0;
  if ((status = dgeom_cad_uv_to_uvm(idef, index, nbe, w.uv)))
    return status;

  INT_ err = 0;
  // The uv mesher may replace the arrays it gets, so it works on copies and the originals stay for
  // the second stage. Numbering starts at 1: entry 0 is unused, hence nbe + 1 entries, and node i
  // has its uv at 2*i and 2*i+1.
  w.ids_w = copy_of<INT_>(&err, w.ids, ug_entries(nbe + 1));
  w.inibe_w = copy_of<INT_>(&err, w.inibe, ug_entries(nbe + 1, 2));
  w.uv_w = copy_of<double>(&err, w.uv, ug_entries(nbe + 1, 2));
  if (err)
    return no_memory(102004);
  // A boundary without IDs gets ID 0 on its edges, as the mesher needs an array here.
  if (!w.ids)
    std::fill(w.ids_w, w.ids_w + nbe + 1, 0);

  INT_ m_uv_type = 0, ibc = 0;
  (void)dgeom_def_get_m_uv_type(idef, index, &m_uv_type);
  (void)dgeom_def_get_ibc(idef, index, &ibc);

  const bool quads = mquad == 1;
  // Decides whether quads are kept out of the uv mesh. With quads on, m_uv_type 1 gives 1: the uv
  // mesh is only an approximate surface, so trias suffice. With m_uv_type 2, ibc 0, the final pass
  // and no composite it gives 0, because the uv mesh is then the result and has to hold the quads
  // itself.
  const INT_ defer = quads && (m_uv_type < 2 || itypec == DGEOM_COMPOSITE ||
                               (m_uv_type == 2 && (pass < auto_mode + 1 || !keeps_uv_mesh(ibc))))
                         ? 1
                         : 0;
  if (defer) {
    ug_set_int_param("mpp", 2, param);
    ug_set_int_param("mquad", 0, param);
  }
  double erw = 0.0;
  (void)dgeom_def_get_erw(idef, index, &erw);
  // The setting mdf 2 applies to the uv meshing alone and needs both meval_opt and a positive erw.
  const bool refine = meval_opt && erw > 0.0;
  if (refine)
    ug_set_int_param("mdf", 2, param);

  INT_ nbe_w = nbe, nnode_w = nbe, ntria_w = 0, nquad_w = 0;
  status = molv4_qtria_grid_uv(msg, defer, &nbe_w, &nnode_w, &ntria_w, &nquad_w, &w.ids_w, &w.inibe_w,
                               &w.inibf_w, &w.iniq_w, &w.uv_w, param);
  if (refine)
    ug_set_int_param("mdf", 1, param);
  // The quad settings return before the status test and before the second stage, which must see
  // them even when the uv mesh was made without quads.
  ug_set_int_param("mpp", mpp, param);
  ug_set_int_param("mquad", mquad, param);
  if (status)
    return status;

  // From here the nodes are in plain uv, which the evaluation of xyz needs. The boundary reset
  // must come between the two, or xyz would belong to the shifted boundary nodes.
  if ((status = dgeom_cad_uvm_to_uv(idef, index, nnode_w, w.uv_w)))
    return status;
  if (adjusted)
    molv4_reset_ben(nbe, w.node_map, w.uv_w);
  w.xyz = ug_alloc_array<double>(&err, ug_entries(nbe + 1, 3));
  w.xyz_w = ug_alloc_array<double>(&err, ug_entries(nnode_w + 1, 3));
  if (err)
    return no_memory(102005);
  if ((status = dgeom_eval_xyz_at_uv_n(idef, index, nnode_w, w.uv_w, w.xyz_w)))
    return status;
  if (mw_surf && (status = molv4_write_idef(idef, msg, -1, -1, ntria_w, nquad_w, nnode_w, nullptr, w.inibf_w,
                                            w.iniq_w, w.uv_w, w.xyz_w)))
    return status;

  // The result: edges, trias, nodes with uv and xyz, and the quad map.
  INT_ nbe_r = nbe, ntria_r = 0, nnode_r = 0, nquad_r = 0;
  // The uv mesh is final: its arrays become the result without a second meshing step.
  if (m_uv_type >= 2 && keeps_uv_mesh(ibc)) {
    // Quads are stored as trias plus a quad map. This changes ntria_w, so it has to run before the
    // counts are taken over below.
    if (nquad_w > 0 &&
        (status = molv4_qtria(&ntria_w, &nquad_w, nullptr, nullptr, &w.inibf_w, w.iniq_w, &w.qmap, w.xyz_w)))
      return status;
    // The swaps move the mesh to the result names and the old boundary arrays to the _w names,
    // where free_uv_mesh releases them.
    std::swap(w.ids, w.ids_w);
    std::swap(w.inibe, w.inibe_w);
    std::swap(w.inibf, w.inibf_w);
    std::swap(w.uv, w.uv_w);
    std::swap(w.xyz, w.xyz_w);
    nbe_r = nbe_w, ntria_r = ntria_w, nnode_r = nnode_w;
    w.free_uv_mesh();
  } else {
    // The second stage works in uvm on the adjusted boundary, so the reset made for the xyz
    // evaluation is taken back before converting.
    if (adjusted)
      molv4_adj_ben2(nbe, w.node_map, w.uv_w, w.saved_uv);
    if ((status = dgeom_cad_uv_to_uvm(idef, index, nnode_w, w.uv_w)))
      return status;
    // The boundary in uv and xyz as the approximate surface holds it.
    std::copy(w.uv_w + 2, w.uv_w + 2 * (nbe + 1), w.uv + 2);
    // The boundary nodes are the first nbe nodes of the uv mesh. With nbe = 4, the uv copy covers
    // doubles 2 to 9 and this one doubles 3 to 14, leaving out the unused node 0.
    std::copy(w.xyz_w + 3, w.xyz_w + 3 * (nbe + 1), w.xyz + 3);
    INT_ uvmod_dir = 0;
    double c0, c1, c2, scale;
    if ((status = dgeom_def_get_uvmod(idef, index, &uvmod_dir, &c0, &c1, &c2, &scale)))
      return status;
    if (mw_surf && uvmod_dir &&
        (status = molv4_write_idef(idef, msg, -2, 0, ntria_w, nquad_w, nnode_w, nullptr, w.inibf_w, w.iniq_w,
                                   w.uv_w, w.xyz_w)))
      return status;
    // Definitions inside a composite are meshed without quads in this stage too, matching the
    // deferral in the uv stage.
    if (itypec == DGEOM_COMPOSITE) {
      ug_set_int_param("mpp", 2, param);
      ug_set_int_param("mquad", 0, param);
    }
    // These stay zero and null if the definition supplies no background data; they are not
    // released here.
    INT_ nbf_bg = 0, nn_bg = 0, *inibf_bg = nullptr;
    double *ds_bg = nullptr, *u_bg = nullptr, *x_bg = nullptr;
    void *bg_data = nullptr;
    (void)dgeom_def_get_bg(idef, index, &nbf_bg, &nn_bg, &inibf_bg, &ds_bg, &bg_data, &u_bg, &x_bg);
    ug_set_int_param("idef_test", idef, param);
    // The node count goes in as the boundary nodes alone and comes out as the size of the whole
    // mesh.
    nnode_r = nbe;
    status = molv4_qtria_grid_opt(msg, &nbe_r, &ntria_r, &nnode_r, &nquad_r, ntria_w, nnode_w, nbf_bg, nn_bg,
                                  w.ids ? w.ids : w.ids_w, &w.inibe, &w.inibf, &w.iniq, w.inibf_w, inibf_bg,
                                  &w.uv, &w.xyz, w.uv_w, w.xyz_w, ds_bg, static_cast<double(*)[3]>(bg_data),
                                  u_bg, x_bg, param);
    if (status)
      return status;
    if (mw_surf && (status = molv4_write_idef(idef, msg, 2, 0, ntria_r, nquad_r, nnode_r, nullptr, w.inibf,
                                              w.iniq, w.uv, w.xyz)))
      return status;
    // Without IDs of its own the definition takes over the zero-filled array. This must happen
    // before free_uv_mesh, which would release it, and the array must fit the edge count after
    // meshing.
    if (!w.ids) {
      std::swap(w.ids, w.ids_w);
      INT_ *grown = ug_realloc_array<INT_>(&err, w.ids, ug_entries(nbe_r + 1));
      w.ids = grown;
      if (err)
        return no_memory(102006);
    }
    w.free_uv_mesh();
    if ((status = dgeom_cad_uvm_to_uv(idef, index, nnode_r, w.uv)))
      return status;
    if (adjusted)
      molv4_reset_ben(nbe, w.node_map, w.uv);
    // The mesher's xyz is overwritten by points evaluated on the surface at the final uv, after
    // the boundary reset. The quads are split afterwards because the splitting reads xyz.
    if ((status = dgeom_eval_xyz_at_uv_n(idef, index, nnode_r, w.uv, w.xyz)))
      return status;
    if (nquad_r > 0 &&
        (status = molv4_qtria(&ntria_r, &nquad_r, nullptr, nullptr, &w.inibf, w.iniq, &w.qmap, w.xyz)))
      return status;
  }
  if (mw_surf && (status = molv4_write_idef(idef, msg, 1, 1, ntria_r, 0, nnode_r, nullptr, w.inibf, nullptr,
                                            w.uv, w.xyz)))
    return status;

  // Store the result; the record takes the arrays.
  if (mode == 1 || itype == DGEOM_CAD) {
    // The record takes the arrays even when it then fails to add one of
    // its own.
    status = dgeom_def_reset(idef, index, nbe_r, ntria_r, nnode_r, &w.ids, &w.inibe, &w.inibf, &w.qmap, &w.uv,
                             &w.xyz);
    // Cleared before the status test, since the destructor would otherwise free arrays the record
    // owns.
    w.ids = w.inibe = w.inibf = w.qmap = nullptr;
    w.uv = w.xyz = nullptr;
    if (status)
      return status;
    if (mode == 1)
      return 0;
    // The arrays went into the record with the reset above, so this call passes only the counts.
    status = dgeom_def_set_gen(idef, index, nbe_r, ntria_r, nnode_r, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
  } else {
    // Other definitions hand their arrays over directly. The quad connectivity is not part of
    // this, as the quad map replaces it, and is freed with the other work arrays.
    status = dgeom_def_set_gen(idef, index, nbe_r, ntria_r, nnode_r, nullptr, w.ids, w.inibe, w.inibf, w.qmap,
                               w.uv, w.xyz);
    w.ids = w.inibe = w.inibf = w.qmap = nullptr;
    w.uv = w.xyz = nullptr;
  }
  if (status)
    return status;
  // Status 2 marks a meshed definition. molv4_grid_gen_i picks up status 1 only, so it skips this
  // one until the status is set back.
  return dgeom_def_set_status(idef, index, 2);
}

// Meshes the definitions with status 1 that belong to process iproc, or all of them when proc_map
// is null. For each one it discards the old grids, builds the boundary discretisation, generates
// the mesh and puts the edge coordinates back. The first error ends the loop.
int molv4_grid_gen_i(INT_ message_flag, INT_ iproc, INT_ pass, INT_ *proc_map, UG_Param_Struct *param)
{
  const INT_ cpu_timer = ug_get_int_param_or("cpu_timer", 0, param);
  const bool timing = message_flag && cpu_timer;
  if (timing) {
    ug_cpu_timer("create", "molv4_grid_gen_i");
    ug_cpu_timer("start", "molv4_grid_gen_i");
  }
  int status = 0;
  // With zones the edge data is set before the loop, because the boundary of each CAD definition
  // is then read from it. Without zones it is set after the loop instead.
  const bool zones = dgeom_get_nzone() != 0;
  if (zones)
    status = molv4_set_mzone_edge_data();
  bool cad = false;
  // Starts at 1 because index 0 is the place of the glue-only composite.
  for (INT_ k = 1; status == 0 && k < dgeom_get_ndef(); ++k) {
    if (proc_map && proc_map[k] != iproc)
      continue;
    INT_ idef = 0, idefc = 0, itype = 0, st = 0, index = k;
    dgeom_def_get_info(k, &idef, &idefc, &itype, &st);
    if (st != 1)
      continue;
    // The type of the composite this definition belongs to helps decide whether it is meshed in a
    // pass.
    INT_ j = -1, itypec = 0;
    if ((status = dgeom_def_find(idefc, &j)))
      break;
    (void)dgeom_def_get_itype(idefc, &j, &itypec);
    if (!meshed_in_pass(itype, itypec))
      continue;
    const double start = ug_clock_gettime();
    (void)dgeom_def_free_gen(idef, &index);
    (void)dgeom_def_free_bgen(idef, &index);
    double *xyz = nullptr;
    if (itype == DGEOM_COMPOSITE)
      status = dgeom_def_copy_bnd(idef, &index);
    else {
      int nbe = 0;
      INT_ *ids = nullptr, *inibe = nullptr;
      double *uv = nullptr;
      if (itype == DGEOM_CAD) {
        cad = true;
        INT_ n = 0;
        status = zones ? molv4_get_mzone_bedge_data(idef, &n, &ids, &inibe, &uv, &xyz)
                       : surfgen_cad_eval_bedge(static_cast<int>(idef), &nbe, &ids, &inibe, &uv, &xyz);
        if (zones)
          nbe = static_cast<int>(n);
      } else
        status = surfgen_discrete_eval_bedge(static_cast<int>(idef), &nbe, &ids, &inibe, &uv, &xyz);
      // On success the record receives the arrays, while xyz stays here for use after meshing. If
      // the evaluation failed, nothing was handed over and the arrays are freed here.
      if (status == 0)
        status = dgeom_def_set_bgen(idef, &index, nbe, ids, inibe, uv);
      else
        ug_free(ids), ug_free(inibe), ug_free(uv);
    }
    if (status == 0) {
      if (message_flag) {
        blank_line();
        ug_message(
            proc_map ? ug_sprintf("MOLV4    : Generate optimal mesh on surface definition %i with process %i",
                                  static_cast<int>(idef), static_cast<int>(iproc))
                     : ug_sprintf("MOLV4    : Generate optimal mesh on surface definition %i",
                                  static_cast<int>(idef)));
      }
      status = molv4_grid_gen_idef(idef, &index, itype, itypec, message_flag, 2, pass, param);
    }
    // Replaces the boundary coordinates, evaluated from uv during meshing, with those from the
    // edge lines. Composites leave xyz null and skip this. The variable j only receives the two
    // counts that are not needed.
    if (status == 0 && itype != DGEOM_COMPOSITE && xyz) {
      INT_ nbgen = 0;
      (void)dgeom_def_get_gen_dim(idef, &index, &nbgen, &j, &j);
      status = dgeom_def_reset_bedge_x(idef, &index, nbgen, xyz);
    }
    ug_free(xyz);
    if (status == 0)
      (void)dgeom_def_set_cpu_time(idef, &index, ug_clock_gettime() - start);
  }
  // Skipped after an error, and with zones, where the edge data was already set.
  if (status == 0 && cad && !zones)
    status = molv4_set_edge_data();
  if (timing) {
    ug_cpu_timer("stop", "molv4_grid_gen_i");
    blank_line();
    ug_message("MOLV4    : CPU USAGE SUMMARY");
    blank_line();
    ug_cpu_timer("output", "molv4_grid_gen_i");
  }
  return status;
}

// Runs one generation pass over all definitions. In parallel mode the process map comes first,
// then the slave call, then this process meshes its share as process 0, and last the results are
// received. Otherwise the map stays null and everything is meshed here. Gluing comes last, since
// it needs the grids of all definitions.
int molv4_grid_gen(INT_ message_flag, INT_ pass, UG_Param_Struct *param)
{
  if (message_flag) {
    blank_line();
    ug_message("MOLV4    : Surface Grid Generation");
  }
  const INT_ mclosed = ug_get_int_param_or("mclosed", 1, param);
  const INT_ meval_opt = ug_get_int_param_or("meval_opt", 0, param);
  const INT_ nproc = ug_get_int_param_or("nproc", 1, param);
  const INT_ parallel_mode = ug_get_int_param_or("parallel_mode", 0, param);
  int status = molv4_gen_surf_bg(param);
  INT_ *proc_map = nullptr;
  if (status == 0 && parallel_mode) {
    status = molv4_grid_gen_mp_proc_map(meval_opt, nproc, pass, &proc_map);
    if (status == 0)
      status = molv4_grid_gen_mp_slave(message_flag, nproc, parallel_mode, pass, proc_map, param);
  }
  if (status == 0)
    status = molv4_grid_gen_i(message_flag, 0, pass, proc_map, param);
  if (status == 0 && parallel_mode)
    status = molv4_grid_gen_mp_recv_data(message_flag, nproc, parallel_mode, proc_map);
  if (status == 0) {
    // Summed in 64 bits and capped at INT32_MAX so that the sum cannot overflow the parameter. The
    // table keeps the larger value: with 5000 stored and 4200 faces now, it stays 5000.
    long long total = 0;
    for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
      INT_ idef = 0, i = k, ne = 0, nf = 0, nn = 0;
      dgeom_def_get_idef(k, &idef);
      (void)dgeom_def_get_gen_dim(idef, &i, &ne, &nf, &nn);
      total += nf;
    }
    const INT_ before = ug_get_int_param_or("nbface_total", 0, param);
    const INT_ sum = total > INT32_MAX ? INT32_MAX : static_cast<INT_>(total);
    ug_set_int_param("nbface_total", std::max(before, sum), param);
  }
  if (status == 0 && message_flag && parallel_mode && proc_map) {
    blank_line();
    ug_message("MOLV4    : Parallel Grid Generation Summary");
    ug_message("MOLV4    :    Def ID   Process     Nodes     Faces");
    for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
      INT_ idef = 0, idefc = 0, itype = 0, st = 0, i = k, ne = 0, nf = 0, nn = 0;
      dgeom_def_get_info(k, &idef, &idefc, &itype, &st);
      // Definitions without a generated mesh are left out of the table.
      if (st != 2)
        continue;
      (void)dgeom_def_get_gen_dim(idef, &i, &ne, &nf, &nn);
      ug_message(ug_sprintf("MOLV4    :%10i%10i%10i%10i", static_cast<int>(idef),
                            static_cast<int>(proc_map[k]), static_cast<int>(nn), static_cast<int>(nf)));
    }
    blank_line();
    // Adds up the times recorded per definition, so a process without definitions shows 0.
    for (INT_ p = 0; p < nproc; ++p) {
      double sum = 0.0;
      for (INT_ k = 1; k < dgeom_get_ndef(); ++k)
        if (proc_map[k] == p) {
          INT_ idef = 0, i = k;
          double t = 0.0;
          dgeom_def_get_idef(k, &idef);
          (void)dgeom_def_get_cpu_time(idef, &i, &t);
          sum += t;
        }
      ug_message(ug_sprintf("MOLV4    : Proc, CPU Time    =%10i%10.3f sec", static_cast<int>(p), sum));
    }
  }
  ug_free(proc_map);
  if (status == 0)
    status = glue_composite(message_flag, mclosed);
  return status;
}

// Mends turned-over trias on CAD definitions that have a mesh. The composite is glued again only
// if at least one grid changed, since it was built from the old grids. An error returns at once,
// without gluing.
int molv4_grid_mend(INT_ message_flag, UG_Param_Struct *param)
{
  bool any = false;
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    INT_ idef = 0, idefc = 0, itype = 0, st = 0;
    dgeom_def_get_info(k, &idef, &idefc, &itype, &st);
    if (itype != DGEOM_CAD || st != 2)
      continue;
    bool mended = false;
    if (int status = molv4_face_mend_turned_over(idef, molv4_turn_reach(param), &mended))
      return status;
    if (mended && message_flag) {
      blank_line();
      ug_message(
          ug_sprintf("MOLV4    : Trias turned over on surface definition %i mended", static_cast<int>(idef)));
    }
    any = any || mended;
  }
  return any ? glue_composite(message_flag, ug_get_int_param_or("mclosed", 1, param)) : 0;
}
