// CAD set-up: one CAD surface definition per active face with its settings
// read from attributes, the object lists and topology tables, the optional
// far field, the boundary-condition check and the definition links.

#include "dgeom.h"
#include "gexon_molv4_internal.h"
#include "ug_param.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Any type without a case of its own is reported as SolidBody.
const char *kind_name(int mtype)
{
  switch (mtype) {
  case GX_WIREBODY:
    return "WireBody";
  case GX_FACEBODY:
    return "FaceBody";
  case GX_SHEETBODY:
    return "SheetBody";
  default:
    return "SolidBody";
  }
}

// Objects of a class of a body (count only when out is null).
int body_topos(ego body, int bclass, int oclass, int *n, ego **out)
{
  *n = 0;
  return GX_getEffBodyTopos(body, bclass, nullptr, oclass, n, out);
}
} // namespace

// Fills the record's face, edge, loop and node lists in two passes: the first counts per body, the
// second fetches the objects and copies them in body order. Lists are indexed from 0 but global
// numbers start at 1, so face f is face_list[f - 1]. Bodies whose flag is not 1 add nothing.
// Reporting starts at body first_report, and the caller supplies the error codes for the counting
// and the listing pass. On failure the totals and lists may be only partly updated.
int gexon_build_lists(gexon_data_struct *rec, INT_ message_flag, const char *prefix, INT_ first_report,
                      int error_topo, int error_list)
{
  struct Counts {
    int shell = 0, face = 0, edge = 0, loop = 0, node = 0;
  };
  const INT_ nbody = rec->nbody;
  rec->nface = rec->nedge = rec->nloop = rec->nnode = 0;
  std::vector<Counts> counts(nbody);
  for (INT_ j = 0; j < nbody; ++j) {
    if (rec->body_flag[j] != 1)
      continue;
    GexonTopo body;
    if (gexon_topology(rec->body_list[j], body) != GX_SUCCESS)
      return gexon_error(error_topo, "unable to get body type and topology");
    Counts &c = counts[j];
    if (body_topos(rec->body_list[j], body.oclass, GX_SHELL, &c.shell, nullptr) != GX_SUCCESS ||
        body_topos(rec->body_list[j], body.oclass, GX_FACE, &c.face, nullptr) != GX_SUCCESS)
      return gexon_error(error_topo, "unable to get body type and topology");
    // A body without faces keeps zero edges, loops and nodes, so its wires do not enter the
    // tables.
    if (c.face > 0 && (body_topos(rec->body_list[j], body.oclass, GX_EDGE, &c.edge, nullptr) != GX_SUCCESS ||
                       body_topos(rec->body_list[j], body.oclass, GX_LOOP, &c.loop, nullptr) != GX_SUCCESS ||
                       body_topos(rec->body_list[j], body.oclass, GX_NODE, &c.node, nullptr) != GX_SUCCESS))
      return gexon_error(error_topo, "unable to get body type and topology");
    if (message_flag && j >= first_report) {
      const bool eff = body.oclass == GX_EBODY;
      ug_message(ug_sprintf("GEXON    : %sBody %d is %s%s", prefix, j, eff ? "an Effective " : "a ",
                            kind_name(body.mtype)));
      ug_message(ug_sprintf("GEXON    : %sBody %d has %d Shells", prefix, j, c.shell));
      ug_message(ug_sprintf("GEXON    : %sBody %d has %d Faces", prefix, j, c.face));
      if (*prefix) {
        ug_message(ug_sprintf("GEXON    : %sBody %d has %d Loops", prefix, j, c.loop));
        ug_message(ug_sprintf("GEXON    : %sBody %d has %d Edges", prefix, j, c.edge));
      } else {
        ug_message(ug_sprintf("GEXON    : %sBody %d has %d Edges", prefix, j, c.edge));
        ug_message(ug_sprintf("GEXON    : %sBody %d has %d Loops", prefix, j, c.loop));
      }
      ug_message(ug_sprintf("GEXON    : %sBody %d has %d Nodes", prefix, j, c.node));
    }
    rec->nface += c.face;
    rec->nedge += c.edge;
    rec->nloop += c.loop;
    rec->nnode += c.node;
  }

  ego **lists[4] = {&rec->face_list, &rec->edge_list, &rec->loop_list, &rec->node_list};
  INT_ **offsets[4] = {&rec->face_offset, &rec->edge_offset, &rec->loop_offset, &rec->node_offset};
  const INT_ totals[4] = {rec->nface, rec->nedge, rec->nloop, rec->nnode};
  const int classes[4] = {GX_FACE, GX_EDGE, GX_LOOP, GX_NODE};
  for (int k = 0; k < 4; ++k) {
    // Arrays from an earlier call are released before new ones are made. The one extra entry per
    // list keeps the request above zero bytes when a total is 0.
    GX_free(*lists[k]);
    GX_free(*offsets[k]);
    *lists[k] = static_cast<ego *>(GX_alloc(sizeof(ego) * (totals[k] + 1)));
    *offsets[k] = static_cast<INT_ *>(GX_alloc(sizeof(INT_) * (nbody + 1)));
    if (!*lists[k] || !*offsets[k])
      return gexon_error(error_list, "unable to get body topology");
    (*offsets[k])[0] = 0;
  }
  for (INT_ j = 0; j < nbody; ++j) {
    const int want[4] = {counts[j].face, counts[j].edge, counts[j].loop, counts[j].node};
    for (int k = 0; k < 4; ++k) {
      INT_ *offset = *offsets[k];
      // A skipped body gets an empty range. Bodies with 6, 0 and 4 faces give the offsets 0, 6, 6,
      // 10, so the third body owns faces 7 to 10.
      offset[j + 1] = offset[j];
      if (rec->body_flag[j] != 1 || want[k] == 0)
        continue;
      int n = 0;
      ego *list = nullptr;
      const int bclass = gexon_body_class(rec->body_list[j]);
      // The count must equal that of the first pass, since the lists were sized from it; a larger
      // one would run past the body's range.
      if (bclass < 0 || body_topos(rec->body_list[j], bclass, classes[k], &n, &list) != GX_SUCCESS ||
          n != want[k]) {
        GX_free(list);
        return gexon_error(error_list, "unable to get body topology");
      }
      std::copy(list, list + n, *lists[k] + offset[j]);
      GX_free(list);
      offset[j + 1] = offset[j] + n;
    }
  }
  return 0;
}

// Runs the whole set-up in a fixed order: body flags and edits, attributes into parameters, object
// lists and face flags, one definition per active face, far field, topology tables, boundary check
// and links, then scale factors and component numbers. Each stage reads what earlier ones left in
// the shared record and in dgeom, so moving one can make it work on stale numbers or absent
// definitions. The first non-zero status ends the run and is returned, without undoing the stages
// already done.
int gexon_cad_geom_setup(INT_ message_flag, UG_Param_Struct *param)
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  INT_ grid_gen_mode = 1, mmsg = 0;
  if (ug_get_int_param("grid_gen_mode", &grid_gen_mode, param) != 1)
    grid_gen_mode = 1;
  // When set, the mmsg parameter overrides the caller's message flag for the rest of the set-up.
  if (ug_get_int_param("mmsg", &mmsg, param) == 1)
    message_flag = mmsg;
  // The version banner also appears with messages off when grid_gen_mode is 0.
  if (message_flag || grid_gen_mode == 0) {
    int major = 0, minor = 0;
    const char *text = nullptr;
    GX_revision(&major, &minor, &text);
    const std::string revision = text ? text : "";
    ug_message("");
    ug_message("GEXON    : ---------------------------------------");
    ug_message("GEXON    : GEXON Geometry Kernel");
    ug_message(ug_sprintf("GEXON    : Version %d.%d", major, minor));
    ug_message("GEXON    : OpenCASCADE Version " +
               (revision.size() > 5 ? revision.substr(revision.size() - 5) : revision));
    ug_message("GEXON    : ---------------------------------------");
  }
  if (message_flag) {
    ug_message("");
    ug_message("GEXON    : GEXON CAD Geometry Setup");
  }

  if (int status = gexon_cad_geom_bodyFlag(); status)
    return status;
  if (int status = gexon_cad_geom_edit(param); status)
    return status;
  // Fetched again so that the code below does not work on a pointer taken before the edit.
  rec = gexon_get_data();
  if (int status = gexon_cad_geom_add_attr(param); status)
    return status;
  for (const auto &row : molv4_param_attr_table) {
    if (std::strcmp(row[0], "int") == 0) {
      INT_ value = 0;
      // -1: the model has no such attribute and the parameter keeps its value.
      (void)gexon_ret_int_param_attr(row[1], row[2], 1, &value, rec->model, param);
    } else {
      double value = 0.0;
      // -1: the model has no such attribute and the parameter keeps its value.
      (void)gexon_ret_dbl_param_attr(row[1], row[2], 1, &value, rec->model, param);
    }
  }
  // Acts only when both parameters are set, and keeps the absolute minimum below the relative one:
  // with min_scale 0.01 and abs_min_scale 0.02, the latter becomes 0.005.
  double min_scale = 0.0, abs_min_scale = 0.0;
  if (ug_get_double_param("min_scale", &min_scale, param) == 1 &&
      ug_get_double_param("abs_min_scale", &abs_min_scale, param) == 1 && abs_min_scale >= min_scale)
    ug_set_double_param("abs_min_scale", 0.5 * min_scale, param);

  // Definition 0 belongs to no face, as face numbers start at 1. It is set up as glue only with
  // code 0.
  INT_ index = -1;
  if (int status = dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY); status)
    return status;
  if (int status = dgeom_def_set_ibc(0, &index, 0); status)
    return status;
  if (message_flag)
    ug_message(ug_sprintf("GEXON    : Model has %d Active Bodies", rec->nbody));

  if (int status = gexon_build_lists(rec, message_flag, "", 0, 3210, 3212); status)
    return status;
  if (int status = gexon_cad_geom_faceFlag(); status)
    return status;

  for (INT_ j = 0; j < rec->nbody; ++j) {
    if (rec->body_flag[j] != 1)
      continue;
    const bool eff = gexon_body_class(rec->body_list[j]) == GX_EBODY;
    // The offsets count the faces of earlier bodies, so a body's own global numbers run from its
    // offset plus 1 up to and including the next offset.
    for (INT_ f = rec->face_offset[j] + 1; f <= rec->face_offset[j + 1]; ++f) {
      if (rec->face_flag[f] != 1)
        continue;
      // The dgeom calls take index by reference, and it is carried from call to call for one
      // definition. It goes back to -1 whenever a new face starts.
      index = -1;
      if (int status = dgeom_def_set(f, &index, 0, DGEOM_CAD); status)
        return status;
      if (eff)
        if (int status = dgeom_def_set_eff(f, &index); status)
          return status;
      double box[6];
      if (GX_getBoundingBox(rec->face_list[f - 1], box) != GX_SUCCESS)
        return gexon_error(3211, "unable to get bounding box for face");
      // The second half of box is passed first, because the call takes the maximum before the
      // minimum.
      if (int status = dgeom_def_set_max_min_x(f, &index, box + 3, box); status)
        return status;
    }
  }

  // Fallbacks for parameters that are not set. mquad and mier4 in turn serve as defaults for faces
  // without an attribute of their own, and sf_min is the floor for face and edge scale factors
  // further down.
  double sf_min = 0.0;
  INT_ skin_mode = 0, mquad = 0, mier4 = 1;
  if (ug_get_double_param("sf_min", &sf_min, param) != 1)
    sf_min = 0.0;
  if (ug_get_int_param("skin_mode", &skin_mode, param) != 1)
    skin_mode = 0;
  if (ug_get_int_param("mquad", &mquad, param) != 1)
    mquad = 0;
  if (ug_get_int_param("mier4", &mier4, param) != 1)
    mier4 = 1;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    if (rec->face_flag[f] != 1)
      continue;
    ego face = rec->face_list[f - 1];
    index = -1;
    INT_ ibc = -9999;
    if (int status = dgeom_def_get_ibc(f, &index, &ibc); status)
      return status;
    // The code is settled in steps: the definition's present code, then the face's MOLV_GBC name
    // unless that is UNDEF_RU3_GBC, then -1 if the result is not a valid code. A name that cannot
    // be translated stops the set-up instead of falling back to -1.
    std::string gbc;
    if (gexon_ret_char_param_attr("MOLV_GBC", "", 0, gbc, face, param) == 0 && gbc != "UNDEF_RU3_GBC")
      if (!gexon_gbc_code(gbc.c_str(), &ibc))
        return gexon_error(3213, "MOLV_GBC attribute string is not valid");
    if (!gexon_gbc_valid(ibc))
      ibc = -1;
    // Comes last, so skin mode replaces whatever code the attribute gave, on every active face.
    if (skin_mode)
      ibc = 5;
    INT_ value = 0;
    // Each setter runs only while status is 0, so the first failure is the one returned.
    int status = dgeom_def_set_ibc(f, &index, ibc);
    if (!status)
      status = dgeom_def_set_mquad(
          f, &index,
          gexon_ret_int_param_attr("MOLV4_quad_local", "", 0, &value, face, param) == 0 ? value : mquad);
    if (!status)
      status = dgeom_def_set_irf(
          f, &index, gexon_ret_int_param_attr("MOLV_rec_flag", "", 0, &value, face, param) == 0 ? value : 0);
    if (!status)
      status = dgeom_def_set_mier(
          f, &index,
          gexon_ret_int_param_attr("MOLV4_Isolated_Edge_Refinement_Flag", "", 0, &value, face, param) == 0
              ? value
              : mier4);
    if (status)
      return status;
  }

  if (int status = gexon_cad_geom_add_ff(message_flag, param); status)
    return status;
  // The far field step may change the record, so the pointer is taken again and the tables below
  // are built from the counts as that step leaves them.
  rec = gexon_get_data();
  // The order matters: the loop-edge builder reads face_loop, so the face-loop table comes before
  // it, and the node builder reads the edge flags and edge ends, so it runs last.
  for (int (*build)() :
       {gexon_cad_geom_faceEdge, gexon_cad_geom_faceLoop, gexon_cad_geom_edgeFace, gexon_cad_geom_faceFace,
        gexon_cad_geom_loopEdge, gexon_cad_geom_edgeData, gexon_cad_geom_nodeData})
    if (int status = build(); status)
      return status;
  if (int status = gexon_cad_geom_check_bc(message_flag, param); status)
    return status;
  // Runs after the check so that the links follow the boundary codes as the check leaves them. It
  // also needs the face-face table built above.
  if (int status = gexon_cad_geom_idef2idef(); status)
    return status;

  // Clears the flag of a body left without an active face. Offsets and global numbers are not
  // touched.
  for (INT_ j = 0; j < rec->nbody; ++j) {
    bool any = false;
    for (INT_ f = rec->face_offset[j] + 1; f <= rec->face_offset[j + 1]; ++f)
      any = any || rec->face_flag[f] == 1;
    if (!any)
      rec->body_flag[j] = 0;
  }

  for (INT_ f = 1; f <= rec->nface; ++f) {
    if (rec->face_flag[f] != 1)
      continue;
    ego face = rec->face_list[f - 1];
    double erw = 0.0, sf = 1.0;
    if (gexon_ret_dbl_param_attr("MOLV4_Edge_Refinement_Weight", "", 0, &erw, face, param) != 0)
      erw = 0.0;
    if (gexon_ret_dbl_param_attr("MOLV4_Scale_Factor", "", 0, &sf, face, param) != 0)
      sf = 1.0;
    index = -1;
    // The weight is held within 0 to 1 and the scale factor is raised to sf_min if lower: a weight
    // of 1.4 becomes 1.0, and a factor of 0.3 with sf_min 0.5 becomes 0.5.
    int status = dgeom_def_set_erw(f, &index, std::clamp(erw, 0.0, 1.0));
    if (!status)
      status = dgeom_def_set_sf(f, &index, std::max(sf, sf_min));
    if (status)
      return status;
  }

  // Makes room for one factor per edge, which must happen before the first dgeom_set_esf below.
  if (int status = dgeom_alloc_esf(rec->nedge); status)
    return status;
  for (INT_ e = 1; e <= rec->nedge; ++e) {
    if (rec->edge_flag[e] != 1)
      continue;
    double esf = 1.0;
    if (gexon_ret_dbl_param_attr("MOLV4_Scale_Factor", "", 0, &esf, rec->edge_list[e - 1], param) != 0)
      esf = 1.0;
    esf = std::max(esf, sf_min);
    // An edge may not be refined below 1.0 where it touches an active face with code 0. A factor
    // of 0.5 on such an edge goes back to 1.0, while one of 1.0 or more needs no look at the
    // faces.
    if (esf < 1.0)
      for (INT_ m = rec->edge_face_index[e]; m < rec->edge_face_index[e + 1]; ++m) {
        INT_ ibc = 0, idx = -1;
        if (rec->face_flag[rec->edge_face[m]] == 1 && dgeom_def_get_ibc(rec->edge_face[m], &idx, &ibc) == 0 &&
            ibc == 0)
          esf = 1.0;
      }
    if (int status = dgeom_set_esf(e, esf); status)
      return status;
  }

  if (message_flag)
    if (int status = gexon_cad_geom_write_topo_data(); status)
      return status;
  if (int status = gexon_cad_geom_faceMatch(message_flag, param); status)
    return status;

  for (INT_ f = 1; f <= rec->nface; ++f) {
    if (rec->face_flag[f] != 1)
      continue;
    index = -1;
    INT_ ibc = 0;
    if (int status = dgeom_def_get_ibc(f, &index, &ibc); status)
      return status;
    // Only faces with code 1 or -1 are given a component number here.
    if (ibc != 1 && ibc != -1)
      continue;
    INT_ icmp = 0;
    // Without an attribute the component is the body's position counted from 1, so a face of body
    // 0 gets 1. A negative result from the body search ends up at 0 or below.
    if (gexon_ret_int_param_attr("MOLV4_Cmp_ID", "", 0, &icmp, rec->face_list[f - 1], param) != 0)
      icmp = gexon_body_of(rec->face_offset, rec->nbody, f) + 1;
    // Zero and negative numbers are not passed on, which includes the -1 that
    // gexon_cad_geom_reset_attr stores when there are fewer than two components.
    if (icmp > 0)
      if (int status = dgeom_def_set_icmp(f, &index, icmp); status)
        return status;
  }
  return 0;
}
