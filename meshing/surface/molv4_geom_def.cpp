// Build of the surface definitions: every definition of status 0 gets what
// meshing needs (the uv range and modification of a CAD face and its
// boundary from the edge lines; the own surface and the uv mapping of a
// discrete surface; the glued surface of a standard composite) and is then
// marked built (status 1). Also the definition-status operations and the copy
// of one definition's mesh for callers.
#include "molv4_geom.h"
#include "molv4_geom_internal.h"

#include "dgeom.h"
#include "dgeom_eval.h"
#include "ru3_surf.h"
#include "surfgen.h"
#include "surfgen_redistribute.h"
#include "ug_param.h"

#include <algorithm>
#include <vector>

using namespace molv4_geom;

namespace
{

// Snapshot of one entry of the definition table. idefc is the id of the parent composite; a
// definition that stands alone has idefc equal to its own idef, which is the test used throughout.
struct DefInfo {
  INT_ idef = 0, idefc = 0, itype = 0, status = 0;
};

// Rereads the table at each call, so a DefInfo taken earlier keeps its old status after
// set_status. Code that must see a change calls info again.
DefInfo info(INT_ index)
{
  DefInfo d;
  dgeom_def_get_info(index, &d.idef, &d.idefc, &d.itype, &d.status);
  return d;
}

// Works by table index, while the setter wants the id, so the id is looked up first. The index
// goes in through a local copy, which keeps a caller's loop counter out of the callee's reach.
void set_status(INT_ index, INT_ status)
{
  INT_ i = index;
  (void)dgeom_def_set_status(info(index).idef, &i, status);
}

} // namespace

// Returns 0 when nothing had to change, -1 when at least one definition was deactivated, or the
// error of a failed parent lookup. The first sweep checks members against their parents, the
// second checks composites for members. The second relies on the statuses already lowered by the
// first, so the sweeps can't be swapped.
int molv4_geom_def_check()
{
  const INT_ ndef = dgeom_get_ndef();
  bool found = false;
  for (INT_ k = 0; k < ndef; ++k) {
    const DefInfo d = info(k);
    // Inactive definitions are not checked, and one that is its own parent has no reference to
    // check.
    if (d.status < 0 || d.idefc == d.idef)
      continue;
    INT_ j = -1;
    if (int status = dgeom_def_find(d.idefc, &j))
      return status;
    const DefInfo p = info(j);
    if (p.itype == DGEOM_CAD || p.itype == DGEOM_DISCRETE) {
      blank_line();
      ug_message(ug_sprintf("MOLV4    : Definition %i references a definition that is not a composite %i",
                            static_cast<int>(d.idef), static_cast<int>(d.idefc)));
      ug_message(ug_sprintf("MOLV4    : Definition %i deactivated", static_cast<int>(d.idef)));
      ug_message(ug_sprintf("MOLV4    : Definition %i deactivated", static_cast<int>(d.idefc)));
      set_status(k, -2);
      set_status(j, -2);
      found = true;
    }
    if (info(j).status < 0) {
      blank_line();
      ug_message(ug_sprintf("MOLV4    : Definition %i references non-active composite %i",
                            static_cast<int>(d.idef), static_cast<int>(d.idefc)));
      ug_message(ug_sprintf("MOLV4    : Composite %i deactivated", static_cast<int>(d.idefc)));
      set_status(j, -2);
      found = true;
    }
  }
  // Looks for composites and glue-only definitions left without an active member. The inner loop
  // stops at the first member found.
  for (INT_ k = 0; k < ndef; ++k) {
    const DefInfo c = info(k);
    if ((c.itype != DGEOM_COMPOSITE && c.itype != DGEOM_GLUE_ONLY) || c.status < 0)
      continue;
    bool member = false;
    for (INT_ j = 0; j < ndef && !member; ++j) {
      const DefInfo m = info(j);
      // j != k is needed because a composite that stands alone has idefc equal to idef and would
      // otherwise count as its own member.
      member = j != k && m.status >= 0 && m.idefc == c.idef;
    }
    if (!member) {
      blank_line();
      ug_message(ug_sprintf("MOLV4    : Composite definition %i contains no active surface definitions",
                            static_cast<int>(c.idef)));
      ug_message(ug_sprintf("MOLV4    : Composite %i deactivated", static_cast<int>(c.idef)));
      set_status(k, -2);
      found = true;
    }
  }
  return found ? -1 : 0;
}

// Define step for one definition. A CAD face gets its uv type, uv range and uv modification, in
// that order; a discrete surface gets its own surface; other types return 0 untouched. Most calls
// here treat just a positive status as failure, but the uv bounds evaluation stops on any nonzero
// one.
int molv4_geom_def_idef(INT_ idef, INT_ itype, INT_ m_uv_type, INT_ message_flag, UG_Param_Struct *param)
{
  // Clamps the message flag to -1, 0, 1 or 2 for the uv modification output: -3 becomes -1 and 5
  // becomes 2.
  const INT_ level = message_flag < 0 ? -1 : (message_flag > 1 ? 2 : message_flag);
  INT_ index = -1;
  if (itype == DGEOM_CAD) {
    const INT_ mw_surf = ug_get_int_param_or("mw_surf", 0, param);
    const double ratio = ug_get_double_param_or("uvmod_ratio_lim", 0.0, param);
    const double rtol = ug_get_double_param_or("uvmod_rtol", 0.0, param);
    const double stol = ug_get_double_param_or("uvmod_stol", 0.0, param);
    int status = dgeom_def_set_m_uv_type(idef, &index, m_uv_type);
    if (status > 0)
      return status;
    // The evaluator fills eight values, of which the first four are stored as the uv range. The
    // starting values are pairs of 1 and 0.
    double b[8] = {1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0};
    if ((status = dgeom_eval_uv_bounds(idef, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7])))
      return status;
    if ((status = dgeom_def_set_uvmm(idef, &index, b[0], b[1], b[2], b[3])) > 0)
      return status;
    if ((status = dgeom_cad_setup_uvmod(idef, ratio, rtol, stol)) > 0)
      return status;
    if ((status = dgeom_cad_setup_uvmod_sector(idef, &index)) > 0)
      return status;
    if (mw_surf && (status = molv4_write_uvmod_surf(idef, level)) > 0)
      return status;
    return 0;
  }
  // Enters the registered faces, nodes and coordinates as the definition's surface, with zero
  // boundary edges and no edge arrays. The uv mapping is made later, in the mapping pass of
  // molv4_geom_def.
  if (itype == DGEOM_DISCRETE) {
    INT_ nbface = 0, nnode = 0, *inibf = nullptr, *idibf = nullptr;
    double *u = nullptr, *x = nullptr;
    int status = dgeom_get_disc_def_data_idef(idef, &nbface, &nnode, &inibf, &u, &x);
    if (status > 0)
      return status;
    status = dgeom_def_reset(idef, &index, 0, nbface, nnode, nullptr, nullptr, &inibf, &idibf, &u, &x);
    return status > 0 ? status : 0;
  }
  return 0;
}

// Runs the build as a series of passes over the table. Definitions keep status 0 until the last
// pass, because the passes select on it. An error return therefore leaves them at 0, and the next
// call starts their build again from the define pass.
int molv4_geom_def(INT_ message_flag, UG_Param_Struct *param)
{
  const INT_ auto_mode = ug_get_int_param_or("auto_mode", 2, param);
  const INT_ geom_type = ug_get_int_param_or("geom_type", 1, param);
  const INT_ high_order = ug_get_int_param_or("high_order_eval", 0, param);
  const INT_ mclosed = ug_get_int_param_or("mclosed", 1, param);
  int status = 0;
  // geom_type 1 redistributes before the build and geom_type 2 after it, at the end of this
  // function; other values do neither.
  if (geom_type == 1 && (status = surfgen_redistribute(param, 4, 1.0)))
    return status;
  // A negative result means definitions were deactivated and reported, which ends the build with
  // error 2001. A positive one is a lookup error and is passed on as it is.
  const int check = molv4_geom_def_check();
  if (check < 0)
    return ug_error(2001, "there are errors in the geometry definitions");
  if (check > 0)
    return check;

  // Define pass.
  bool first = true;
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    const DefInfo d = info(k);
    if (d.status != 0 || (d.itype != DGEOM_CAD && d.itype != DGEOM_DISCRETE))
      continue;
    // The uv type is read before the old data of the definition is freed, since the define step
    // below has to set it again. Swapping the two calls would risk losing it.
    INT_ i = k, m_uv_type = 0;
    (void)dgeom_def_get_m_uv_type(d.idef, &i, &m_uv_type);
    (void)dgeom_def_free(d.idef, &i, 0);
    if (message_flag) {
      if (first)
        blank_line();
      ug_message(ug_sprintf(d.itype == DGEOM_CAD ? "MOLV4    : Define CAD surface definition %i"
                                                 : "MOLV4    : Define discrete surface definition %i",
                            static_cast<int>(d.idef)));
    }
    first = false;
    if ((status = molv4_geom_def_idef(d.idef, d.itype, m_uv_type, message_flag, param)))
      return status;
  }

  // Boundary pass (CAD faces).
  bool cad = false;
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    const DefInfo d = info(k);
    if (d.status != 0 || d.itype != DGEOM_CAD)
      continue;
    cad = true;
    // The four arrays come back from the evaluator. xyz is not needed and is freed whatever the
    // status; the other three go to the definition on success and are freed here if the evaluation
    // failed.
    int nbe = 0;
    INT_ *idibe = nullptr, *inibe = nullptr;
    double *uv = nullptr, *xyz = nullptr;
    status = surfgen_cad_eval_bedge(static_cast<int>(d.idef), &nbe, &idibe, &inibe, &uv, &xyz);
    ug_free(xyz);
    INT_ i = k;
    if (status == 0)
      status = dgeom_def_set_bgen(d.idef, &i, nbe, idibe, inibe, uv);
    else
      ug_free(idibe), ug_free(inibe), ug_free(uv);
    if (status)
      return status;
  }
  // Runs once, after the loop has given the CAD faces their boundaries, and is skipped when no CAD
  // face was built.
  if (cad && (status = molv4_set_edge_data()))
    return status;

  // Mapping pass (discrete surfaces).
  first = true;
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    const DefInfo d = info(k);
    if (d.status != 0 || d.itype != DGEOM_DISCRETE)
      continue;
    if (message_flag && first)
      blank_line();
    first = false;
    if ((status = molv4_uvmap_gen(d.idef, message_flag, param)))
      return status;
  }

  // Both automatic steps come after the define, boundary and mapping passes, so they work on
  // geometry already set up. With the default parameters the high order step is skipped and the
  // curvature step runs.
  if (high_order && (status = molv4_auto_geom_def_high_order(high_order)))
    return status;
  if (auto_mode && (status = molv4_auto_geom_def_curv()))
    return status;

  // Approximation pass: CAD faces inside standard composites.
  first = true;
  for (INT_ k = 0; k < dgeom_get_ndef(); ++k) {
    const DefInfo d = info(k);
    if (d.status != 0 || d.itype != DGEOM_CAD)
      continue;
    // Looks up the type of the parent. A face that stands alone finds itself here, so its parent
    // type is DGEOM_CAD and it is skipped, as are faces in glue-only definitions.
    INT_ j = -1, itypec = 0;
    if ((status = dgeom_def_find(d.idefc, &j)))
      return status;
    (void)dgeom_def_get_itype(d.idefc, &j, &itypec);
    if (itypec != DGEOM_COMPOSITE)
      continue;
    if (message_flag) {
      if (first)
        blank_line();
      ug_message(ug_sprintf("MOLV4    : Generate approximation mesh on surface definition %i",
                            static_cast<int>(d.idef)));
      ug_message(ug_sprintf("MOLV4    : for composite surface definition %i", static_cast<int>(d.idefc)));
    }
    first = false;
    // The index is passed as a copy so that the mesh generation can't move the loop counter.
    INT_ i = k;
    if ((status = molv4_grid_gen_idef(d.idef, &i, DGEOM_CAD, DGEOM_COMPOSITE, message_flag, 1, 1, param)))
      return status;
  }

  // Composite pass.
  first = true;
  // Must follow the approximation pass, which has just meshed the CAD members of these composites.
  for (INT_ k = 0; k < dgeom_get_ndef(); ++k) {
    const DefInfo d = info(k);
    // Unlike the other passes this one accepts any status from 0 up, so a composite already marked
    // built is glued and mapped again on each call.
    if (d.status < 0 || d.idefc != d.idef || d.itype != DGEOM_COMPOSITE)
      continue;
    INT_ nfree = 0;
    if ((status = dgeom_add_and_glue_comp(0, d.idef, mclosed, message_flag, &nfree, -1)))
      return status;
    if (message_flag) {
      if (first)
        blank_line();
      ug_message(ug_sprintf("MOLV4    : Generate mapping for composite surface definition %i",
                            static_cast<int>(d.idef)));
    }
    first = false;
    if ((status = molv4_uvmap_gen(d.idef, message_flag, param)))
      return status;
  }

  // Status pass.
  for (INT_ k = 0; k < dgeom_get_ndef(); ++k) {
    // Marks as built just what is still at 0. Inactive definitions keep their negative status.
    const DefInfo d = info(k);
    if (d.status == 0 && d.itype >= DGEOM_CAD && d.itype <= DGEOM_COMPOSITE)
      set_status(k, 1);
  }
  if (geom_type == 2)
    return surfgen_redistribute(param, 4, 1.0);
  return 0;
}

// Starts from 0, so inactive definitions don't show: statuses -2, 0 and 1 give 1, while -2 and -1
// give 0.
INT_ molv4_geom_def_get_status()
{
  INT_ largest = 0;
  for (INT_ k = 0; k < dgeom_get_ndef(); ++k)
    largest = std::max(largest, info(k).status);
  return largest;
}

// Only lowers. With level 0, built definitions go back to 0 and are rebuilt by the next
// molv4_geom_def, while definitions at -1 or -2 stay inactive.
int molv4_geom_def_reset(INT_ level)
{
  for (INT_ k = 0; k < dgeom_get_ndef(); ++k)
    if (info(k).status > level)
      set_status(k, level);
  return 0;
}

// Same rule for one definition: a status at or below level is left alone and 0 is returned. An
// unsuccessful status read is returned before anything is changed.
int molv4_geom_def_reset_idef(INT_ idef, INT_ level)
{
  INT_ index = -1, status = 0;
  if (int s = dgeom_def_get_status(idef, &index, &status))
    return s;
  return status > level ? dgeom_def_set_status(idef, &index, level) : 0;
}

namespace
{

// Gives one definition the status own and puts the other built ones back to 0, so that the next
// molv4_geom_def rebuilds them with the changed set. Others that are inactive stay so. If idef is
// not found, no status is touched.
int set_one_and_reset_others(INT_ idef, INT_ own)
{
  INT_ index = -1;
  if (int s = dgeom_def_find(idef, &index))
    return s;
  for (INT_ k = 0; k < dgeom_get_ndef(); ++k)
    if (k != index && info(k).status > 0)
      set_status(k, 0);
  return dgeom_def_set_status(idef, &index, own);
}

} // namespace

// Status 0 queues the definition for the next build, whatever its status was, including -2 from
// the check.
int molv4_geom_def_activate_idef(INT_ idef)
{
  return set_one_and_reset_others(idef, 0);
}

// Uses -1, whereas molv4_geom_def_check marks the definitions it rejects with -2.
int molv4_geom_def_deactivate_idef(INT_ idef)
{
  return set_one_and_reset_others(idef, -1);
}

// Copies the mesh of one definition into new arrays owned by the caller; on failure the outputs
// are null and the counts zero. Entry 0 of the arrays is unused, so nf faces take 3 * (nf + 1)
// connectivity values. quad_flag 0 asks for quads: triangles are paired if the definition has a
// pairing map.
int molv4_get_def(INT_ idef, INT_ quad_flag, INT_ *nbedge, INT_ *nbface, INT_ *nnode, INT_ *nquad,
                  INT_ **ibcibf, INT_ **idibe, INT_ **idefibf, INT_ **inibe, INT_ **inibf, INT_ **iniq,
                  double **u, double **x)
{
  *nbedge = *nbface = *nnode = *nquad = 0;
  *ibcibf = *idibe = *idefibf = *inibe = *inibf = *iniq = nullptr;
  *u = *x = nullptr;
  INT_ index = -1, itype = 0;
  if (int status = dgeom_def_find(idef, &index))
    return status;
  (void)dgeom_def_get_itype(idef, &index, &itype);
  INT_ ne = 0, nf = 0, nn = 0, *s_idibe = nullptr, *s_inibe = nullptr, *s_inibf = nullptr, *s_map = nullptr,
       *s_idefibf = nullptr;
  double *s_u = nullptr, *s_x = nullptr;
  int status = 0;
  // Source pointers refer to stored data and must not be freed here. A CAD face leaves s_idefibf
  // null, which makes the loop below use idef for its faces; a glue-only definition needs the
  // extra call to get an id per face.
  if (itype == DGEOM_CAD || itype == DGEOM_GLUE_ONLY) {
    INT_ t = 0;
    status = dgeom_def_get(idef, &index, &t, &ne, &nf, &nn, &s_idibe, &s_inibe, &s_inibf, &s_map, &s_u, &s_x);
    if (status == 0 && itype == DGEOM_GLUE_ONLY) {
      INT_ *jbfibf = nullptr;
      status = dgeom_def_get_idefibf(idef, &index, &s_idefibf, &jbfibf);
    }
  } else
    status = dgeom_def_get_gen(idef, &index, &ne, &nf, &nn, &s_idefibf, &s_idibe, &s_inibe, &s_inibf, &s_map,
                               &s_u, &s_x);
  if (status)
    return status;

  INT_ err = 0;
  // Releases whatever was allocated and clears the outputs. Numbers from 100000 up are reported as
  // memory failures, so 102002 prints a message, while smaller ones are returned unchanged.
  auto fail = [&](int number) {
    ug_free(*ibcibf), ug_free(*idibe), ug_free(*idefibf), ug_free(*inibe), ug_free(*inibf), ug_free(*iniq);
    ug_free(*u), ug_free(*x);
    *ibcibf = *idibe = *idefibf = *inibe = *inibf = *iniq = nullptr;
    *u = *x = nullptr;
    *nbedge = *nbface = *nnode = *nquad = 0;
    return number >= 100000 ? no_memory(number) : number;
  };
  // An edge count without connectivity is treated as no edges, and *nbedge is then 0.
  const bool edges = ne > 0 && s_inibe;
  *ibcibf = ug_alloc_array<INT_>(&err, ug_entries(nf + 1));
  *idefibf = ug_alloc_array<INT_>(&err, ug_entries(nf + 1));
  if (edges) {
    if (s_idibe)
      *idibe = ug_alloc_array<INT_>(&err, ug_entries(ne + 1));
    *inibe = ug_alloc_array<INT_>(&err, ug_entries(ne + 1, 2));
  }
  *inibf = ug_alloc_array<INT_>(&err, ug_entries(nf + 1, 3));
  *u = ug_alloc_array<double>(&err, ug_entries(nn + 1, 2));
  *x = ug_alloc_array<double>(&err, ug_entries(nn + 1, 3));
  // Working copy of the pairing map, so that ru3_triaq is not handed the stored one.
  ug_unique_ptr<INT_> pair_mark(quad_flag == 0 && s_map ? ug_alloc_array<INT_>(&err, ug_entries(nf + 1))
                                                        : nullptr);
  if (err)
    return fail(102002);
  *nbedge = edges ? ne : 0;
  *nbface = nf;
  *nnode = nn;
  (*ibcibf)[0] = (*idefibf)[0] = 0;
  INT_ last_id = 0, last_bc = 0;
  bool cached = false;
  for (INT_ f = 1; f <= nf; ++f) {
    const INT_ id = s_idefibf ? s_idefibf[f] : idef;
    (*idefibf)[f] = id;
    // Neighbouring faces often share a definition, so the last result is kept: ids 4, 4, 7 cost
    // two lookups. The cached flag forces the first lookup even if the first id is 0, the starting
    // value of last_id.
    if (!cached || id != last_id) {
      INT_ j = -1;
      // Stays -1 for faces whose definition can't be found.
      last_bc = -1;
      if (id == idef)
        j = index;
      else if (dgeom_def_find(id, &j) != 0)
        j = -1;
      if (j >= 0)
        (void)dgeom_def_get_ibc(id, &j, &last_bc);
      last_id = id;
      cached = true;
    }
    (*ibcibf)[f] = last_bc;
  }
  if (edges) {
    if (*idibe)
      std::copy(s_idibe, s_idibe + ne + 1, *idibe);
    std::copy(s_inibe, s_inibe + 2 * (ne + 1), *inibe);
  }
  std::copy(s_inibf, s_inibf + 3 * (nf + 1), *inibf);
  // Without stored uv values the caller still gets a full array, filled with zeros.
  if (s_u)
    std::copy(s_u, s_u + 2 * (nn + 1), *u);
  else
    std::fill(*u, *u + 2 * (nn + 1), 0.0);
  std::copy(s_x, s_x + 3 * (nn + 1), *x);
  if (pair_mark) {
    std::copy(s_map, s_map + nf + 1, pair_mark.get());
    // nt goes in as the number of triangles and comes back as those left unpaired. For 10
    // triangles with 3 pairs, nt is 4 and nq is 3.
    INT_ nt = nf, nq = 0;
    if ((status = ru3_triaq(0, &nt, nn, &nq, *ibcibf, *idefibf, nullptr, *inibf, iniq, pair_mark.get(),
                            nullptr, nullptr)))
      return fail(status);
    *nbface = nt;
    *nquad = nq;
    // Fits the arrays to the new counts. Ids and conditions cover triangles and quads together,
    // connectivity just the triangles: in the example above 8, 8 and 15 entries instead of 11, 11
    // and 33.
    INT_ *a = ug_realloc_array<INT_>(&err, *ibcibf, ug_entries(nt + nq + 1));
    *ibcibf = a;
    a = ug_realloc_array<INT_>(&err, *idefibf, ug_entries(nt + nq + 1));
    *idefibf = a;
    a = ug_realloc_array<INT_>(&err, *inibf, ug_entries(nt + 1, 3));
    *inibf = a;
    if (err)
      return fail(102003);
  }
  return 0;
}
