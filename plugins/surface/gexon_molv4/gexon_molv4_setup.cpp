// Set-up of the adaptor: its data record, the CAD geometry set-up from a
// model or a file, edits, the far-field box, the topology data file, clean-up
// and the version.

#include "dgeom.h"
#include "gexon_molv4.h"
#include "gexon_molv4_internal.h"
#include "surfgen.h"
#include "ug_param.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Record creation from a kernel model, the current record and the shared
// helpers of the adaptor.
int gexon_error(int number, const char *text)
{
  // The number comes back unchanged, so a caller can report and leave in one statement, as in
  // return gexon_error(3256, ...). The caller still has to release whatever it holds.
  ug_error_message(ug_error_text(UG_Error_Shape::closed, number, text, "GEXON"));
  return number;
}

// Fixes the text for failed allocations made through the ug_ allocators, while the number tells
// which place failed, for example 103209 for the loop work array and 103219 for the flag tables.
int gexon_alloc_error(int number)
{
  return ug_error(number, "unable to allocate required memory");
}

// Reports a kernel status with no text of its own and passes the same value on.
// gexon_cad_geom_edit uses it, so its callers may receive kernel codes as well as the adaptor's
// own numbers.
int gexon_kernel_status(int status)
{
  ug_error_message(ug_error_text(UG_Error_Shape::plain, status, "", "GEXON"));
  return status;
}

// Finds the body that owns a one-based object number. Body j owns offset[j] + 1 up to offset[j +
// 1]: with offsets 0, 6, 10, number 6 gives body 0 and number 7 gives body 1. Numbers 0 and 11
// give -1, as does a missing offset table. A body with two equal offsets owns nothing and is
// passed over.
int gexon_body_of(const INT_ *offset, INT_ nbody, INT_ n)
{
  if (!offset)
    return -1;
  for (INT_ j = 0; j < nbody; ++j)
    if (n > offset[j] && n <= offset[j + 1])
      return j;
  return -1;
}

// The class and a kernel failure share the one return value, so a caller must test for a failure
// before using it as a class. gexon_build_lists does this by rejecting negative results.
int gexon_body_class(ego body)
{
  int oclass = 0, mtype = 0;
  const int status = GX_getInfo(body, &oclass, &mtype, nullptr, nullptr, nullptr);
  return status == GX_SUCCESS ? oclass : status;
}

// The record hangs on the current dgeom database as an untyped pointer. Switching databases
// therefore switches the record too, and a null result means none is attached.
gexon_data_struct *gexon_get_data()
{
  return static_cast<gexon_data_struct *>(dgeom_get_ext_cad_data());
}

// A non-zero flag also makes the record give up a body array it owns. Just the array is freed, not
// the bodies in it, and body_list is null afterwards, so the record's body loops cannot be run
// again. An array that belongs to the kernel model is left alone.
ego gexon_get_model(INT_ flag)
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return nullptr;
  if (flag != 0 && rec->own_body_list) {
    GX_free(rec->body_list);
    rec->body_list = nullptr;
    rec->own_body_list = 0;
  }
  return rec->model;
}

// Builds the record around the caller's pointers without copying the arrays, so they must outlive
// it. If registration with dgeom fails, the record is freed and the model stays with the caller.
int gexon_set_data_struct(ego *body_list, ego model, ego *tess_list, INT_ nbody, INT_ nebody, INT_ ntess)
{
  auto *rec = static_cast<gexon_data_struct *>(GX_alloc(sizeof(gexon_data_struct)));
  if (!rec)
    return gexon_error(103205, "unable to allocate required memory");
  // Zeroing matters beyond tidiness: own_body_list starts at 0, so the kernel's child array is not
  // freed as if it were ours, and the null list and table pointers tell later code that nothing
  // has been built yet.
  std::memset(rec, 0, sizeof(*rec));
  rec->model = model;
  rec->body_list = body_list;
  rec->tess_list = ntess > 0 ? tess_list : nullptr;
  rec->nbody = nbody;
  rec->nebody = nebody;
  rec->ntess = ntess > 0 ? ntess : 0;
  if (const int status = dgeom_set_ext_cad_data(rec); status != 0) {
    GX_free(rec);
    return status;
  }
  // Remembers the database that holds this record, so that gexon_cad_geom_data_cleanup can make it
  // current again before freeing, even if another has been selected meanwhile.
  rec->dgeom_data = dgeom_get_data_struct();
  return 0;
}

// Takes a kernel model apart and attaches a record to it. Ownership on failure depends on the
// step: when the topology cannot be read or the record cannot be allocated, the model is deleted
// and the caller's pointer nulled; on the other errors the model remains with the caller.
int gexon_set_ext_cad_data(ego *model)
{
  if (!model || !*model)
    return gexon_error(3256, "input model is not defined");
  GexonTopo top;
  if (gexon_topology(*model, top) != GX_SUCCESS || top.oclass != GX_MODEL) {
    (void)GX_deleteObject(*model); // clean-up: one still in use goes with its context
    *model = nullptr;
    return gexon_error(3206, "unable to get GEXON model topology");
  }
  // A model keeps its plain bodies first, counted by nchild, while mtype holds the number of all
  // children. With 2 bodies, 1 effective body and 3 tessellations, nchild is 2 and mtype is 6; the
  // record then gets nbody 3, nebody 1 and a tess_list that starts at children + 3.
  const int nbodies = top.nchild, nall = top.mtype;
  int ntess = 0, nebody = 0, first_tess = -1;
  for (int i = nbodies; i < nall; ++i) {
    int oclass = 0, mtype = 0;
    if (GX_getInfo(top.children[i], &oclass, &mtype, nullptr, nullptr, nullptr) != GX_SUCCESS)
      return gexon_error(3267, "unable to get child info for GEXON model");
    if (oclass == GX_TESSELLATION) {
      if (first_tess < 0)
        first_tess = i;
      ++ntess;
    } else if (oclass == GX_EBODY) {
      // The record describes bodies and tessellations as two unbroken runs of one array, so an
      // effective body after a tessellation would make both the count and the tess_list start
      // point wrong.
      if (first_tess >= 0)
        return ug_error(3268, "children must be ordered with TESSELATION children last");
      ++nebody;
    } else {
      return ug_error(3269, "unknown child type (must be BODY, EBODY, or TESSELLATION");
    }
  }
  // The database is made when none is current.
  if (!dgeom_get_data_struct())
    if (const int status = dgeom_data_inl(); status != 0)
      return status;
  const int status =
      gexon_set_data_struct(top.children, *model, ntess ? top.children + nbodies + nebody : nullptr,
                            nbodies + nebody, nebody, ntess);
  // This number comes from the failed allocation of the record itself. Other statuses are passed
  // on with the model untouched.
  if (status == 103205) {
    (void)GX_deleteObject(*model); // clean-up: one still in use goes with its context
    *model = nullptr;
  }
  return status;
}

// CAD set-up: one CAD surface definition per active face with its settings
// read from attributes, the object lists and topology tables, the optional
// far field, the boundary-condition check and the definition links.
namespace
{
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
  // The count is zeroed before the call, so a caller sees 0 and not an old value if the kernel
  // fails. When out is given, the caller must release the array with GX_free.
  return GX_getEffBodyTopos(body, bclass, nullptr, oclass, n, out);
}
} // namespace

// Works in two passes: the first counts the objects of the active bodies, the second copies them
// into four flat lists with an offset table for each. Numbers are one-based, so object n sits at
// list[n - 1]. It runs again after a far-field box is added, which is why the caller supplies the
// message prefix and the error numbers.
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
    // An inactive body keeps zero counts here and so gets an empty range in the second pass.
    if (rec->body_flag[j] != 1)
      continue;
    GexonTopo body;
    if (gexon_topology(rec->body_list[j], body) != GX_SUCCESS)
      return gexon_error(error_topo, "unable to get body type and topology");
    Counts &c = counts[j];
    if (body_topos(rec->body_list[j], body.oclass, GX_SHELL, &c.shell, nullptr) != GX_SUCCESS ||
        body_topos(rec->body_list[j], body.oclass, GX_FACE, &c.face, nullptr) != GX_SUCCESS)
      return gexon_error(error_topo, "unable to get body type and topology");
    // A body without faces, such as a wire body, adds no edges, loops or nodes to the lists, even
    // if the kernel has some for it.
    if (c.face > 0 && (body_topos(rec->body_list[j], body.oclass, GX_EDGE, &c.edge, nullptr) != GX_SUCCESS ||
                       body_topos(rec->body_list[j], body.oclass, GX_LOOP, &c.loop, nullptr) != GX_SUCCESS ||
                       body_topos(rec->body_list[j], body.oclass, GX_NODE, &c.node, nullptr) != GX_SUCCESS))
      return gexon_error(error_topo, "unable to get body type and topology");
    // first_report limits the messages, not the counting. The far-field call passes the index of
    // the box, so the bodies reported earlier are not printed twice.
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
  // The arrays of an earlier run are replaced here. One spare entry per list keeps the request
  // above zero bytes when a total is 0, so a null result can be read as a failure.
  for (int k = 0; k < 4; ++k) {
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
      // Carrying the offset forward first gives a skipped body an empty range. Face counts of 6,
      // inactive and 4 give offsets 0, 6, 6, 10, so face 7 is the first face of body 2.
      offset[j + 1] = offset[j];
      if (rec->body_flag[j] != 1 || want[k] == 0)
        continue;
      int n = 0;
      ego *list = nullptr;
      const int bclass = gexon_body_class(rec->body_list[j]);
      // The second query must return the same count as the first, because the list was sized from
      // those totals; a larger answer would make the copy run past its end.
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

// Runs the whole set-up in a fixed order: flags and body edits, parameters from model attributes,
// object lists, face definitions, far field, topology tables, and then the scale factors and
// component numbers that need those tables. The first failing step ends it, and what was built so
// far stays in the record.
int gexon_cad_geom_setup(INT_ message_flag, UG_Param_Struct *param)
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  INT_ grid_gen_mode = 1, mmsg = 0;
  // The getter returns 1 when the parameter exists. With other results the default is set again,
  // so the value does not depend on what the call left in the variable. The same pattern is used
  // for the parameters below.
  if (ug_get_int_param("grid_gen_mode", &grid_gen_mode, param) != 1)
    grid_gen_mode = 1;
  // When mmsg is present it overrides the caller's message_flag for the rest of the set-up, in
  // both directions.
  if (ug_get_int_param("mmsg", &mmsg, param) == 1)
    message_flag = mmsg;
  if (message_flag || grid_gen_mode == 0) {
    int major = 0, minor = 0;
    const char *text = nullptr;
    (void)GX_revision(&major, &minor, &text); // a null text prints as empty
    const std::string revision = text ? text : "";
    ug_message("");
    ug_message("GEXON    : ---------------------------------------");
    ug_message("GEXON    : GEXON Geometry Kernel");
    ug_message(ug_sprintf("GEXON    : Version %d.%d", major, minor));
    // Just the last five characters of the revision text are printed, so a text ending in "7.6.0"
    // shows that number; a shorter text is printed whole.
    ug_message("GEXON    : OpenCASCADE Version " +
               (revision.size() > 5 ? revision.substr(revision.size() - 5) : revision));
    ug_message("GEXON    : ---------------------------------------");
  }
  if (message_flag) {
    ug_message("");
    ug_message("GEXON    : GEXON CAD Geometry Setup");
  }

  // The body flags must exist before the edit, which resets them for the bodies it keeps, and
  // before the lists, which skip bodies that are not flagged 1.
  if (int status = gexon_cad_geom_bodyFlag(); status)
    return status;
  if (int status = gexon_cad_geom_edit(param); status)
    return status;
  rec = gexon_get_data();
  if (int status = gexon_cad_geom_add_attr(param); status)
    return status;
  // Model attributes go into the parameters at this point because the code below reads sf_min,
  // skin_mode, add_ff_geom and others from there. The first column of a row selects the integer or
  // the real reader.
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
  // Keeps abs_min_scale strictly below min_scale when both are known. With min_scale 0.1 and
  // abs_min_scale 0.2, the latter becomes 0.05; values already in order are left as they are.
  double min_scale = 0.0, abs_min_scale = 0.0;
  if (ug_get_double_param("min_scale", &min_scale, param) == 1 &&
      ug_get_double_param("abs_min_scale", &abs_min_scale, param) == 1 && abs_min_scale >= min_scale)
    ug_set_double_param("abs_min_scale", 0.5 * min_scale, param);

  // Definition 0 is a glue-only entry with code 0. Loops over real surfaces start at 1 to pass it
  // by, and gexon_cad_geom_add_ff depends on that, since code 0 also marks a far-field face.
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
    // f is the face number over the whole model, and subtracting the body's offset gives its
    // number within the body. With an offset of 6, face 8 is face 2 of that body. The body number
    // is passed one-based here, although the messages print it from 0.
    for (INT_ f = rec->face_offset[j] + 1; f <= rec->face_offset[j + 1]; ++f) {
      if (rec->face_flag[f] != 1)
        continue;
      // The index is reset for every new face and then handed on to the other setters of that same
      // face; keeping the value of the previous face would mix two definitions.
      index = -1;
      if (int status = dgeom_def_set(f, &index, 0, DGEOM_CAD); status)
        return status;
      if (int status = dgeom_def_set_cad_face(f, &index, j + 1, f - rec->face_offset[j]); status)
        return status;
      if (eff)
        if (int status = dgeom_def_set_eff(f, &index); status)
          return status;
      double box[6];
      if (GX_getBoundingBox(rec->face_list[f - 1], box) != GX_SUCCESS)
        return gexon_error(3211, "unable to get bounding box for face");
      // The kernel box holds the three minima and then the three maxima, while this setter takes
      // the maxima first, hence box + 3 before box.
      if (int status = dgeom_def_set_max_min_x(f, &index, box + 3, box); status)
        return status;
    }
  }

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
  // Settles the boundary code and flags of each active face. An attribute on the face wins over
  // the parameter of the same purpose, and the parameter wins over the built-in default.
  for (INT_ f = 1; f <= rec->nface; ++f) {
    if (rec->face_flag[f] != 1)
      continue;
    ego face = rec->face_list[f - 1];
    index = -1;
    INT_ ibc = -9999;
    if (int status = dgeom_def_get_ibc(f, &index, &ibc); status)
      return status;
    std::string gbc;
    // The text UNDEF_RU3_GBC counts as no attribute, so the code already in the definition stays.
    // Other text must be known to gexon_gbc_code; a misspelt name stops the set-up instead of
    // falling back quietly.
    if (gexon_ret_char_param_attr("MOLV_GBC", "", 0, gbc, face, param) == 0 && gbc != "UNDEF_RU3_GBC")
      if (!gexon_gbc_code(gbc.c_str(), &ibc))
        return gexon_error(3213, "MOLV_GBC attribute string is not valid");
    if (!gexon_gbc_valid(ibc))
      ibc = -1;
    // This comes after the attribute and the validity check, so skin_mode replaces whatever code
    // the face had, a far-field one included.
    if (skin_mode)
      ibc = 5;
    INT_ value = 0;
    // Each step runs only while status is 0, so the first failure is the one returned. The shared
    // value variable is read only when its own attribute was found, and so cannot carry a number
    // over from the step before.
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

  // The far field comes after the face codes are settled, because it looks for an existing code 0,
  // and before the tables below are built, because it adds a body with its faces, edges, loops and
  // nodes.
  if (int status = gexon_cad_geom_add_ff(message_flag, param); status)
    return status;
  rec = gexon_get_data();
  for (int (*build)() :
       {gexon_cad_geom_faceEdge, gexon_cad_geom_faceLoop, gexon_cad_geom_edgeFace, gexon_cad_geom_faceFace,
        gexon_cad_geom_loopEdge, gexon_cad_geom_edgeData, gexon_cad_geom_nodeData})
    if (int status = build(); status)
      return status;
  if (int status = gexon_cad_geom_check_bc(message_flag, param); status)
    return status;
  if (int status = gexon_cad_geom_idef2idef(); status)
    return status;

  // A body whose faces are all inactive is switched off as a whole. The lists and offsets still
  // contain it, so object numbers do not shift.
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
    // The weight is limited to the range 0 to 1, so 1.4 is stored as 1.0. The scale factor has
    // just a lower limit: 0.2 with sf_min at 0.5 becomes 0.5, and large values pass unchanged.
    double erw = 0.0, sf = 1.0;
    if (gexon_ret_dbl_param_attr("MOLV4_Edge_Refinement_Weight", "", 0, &erw, face, param) != 0)
      erw = 0.0;
    if (gexon_ret_dbl_param_attr("MOLV4_Scale_Factor", "", 0, &sf, face, param) != 0)
      sf = 1.0;
    index = -1;
    int status = dgeom_def_set_erw(f, &index, std::clamp(erw, 0.0, 1.0));
    if (!status)
      status = dgeom_def_set_sf(f, &index, std::max(sf, sf_min));
    if (status)
      return status;
  }

  if (int status = dgeom_alloc_esf(rec->nedge); status)
    return status;
  for (INT_ e = 1; e <= rec->nedge; ++e) {
    if (rec->edge_flag[e] != 1)
      continue;
    double esf = 1.0;
    if (gexon_ret_dbl_param_attr("MOLV4_Scale_Factor", "", 0, &esf, rec->edge_list[e - 1], param) != 0)
      esf = 1.0;
    esf = std::max(esf, sf_min);
    // An edge next to an active far-field face may not be refined: a factor of 0.5 goes back to
    // 1.0 there. Factors of 1.0 and above need no such check. The edge_face_index table must
    // already be built for this walk.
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

  // The report reads the face settings and edge factors back from dgeom, so it has to come after
  // the loops that store them.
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
    // Component numbers are given just to faces with code 1 or -1; the others keep what their
    // definition holds.
    if (ibc != 1 && ibc != -1)
      continue;
    INT_ icmp = 0;
    // Without an attribute the component is the one-based body number, so faces of body 0 get 1. A
    // face outside the offset table gives -1 + 1 = 0, which the test below skips, as it does a
    // zero or negative attribute.
    if (gexon_ret_int_param_attr("MOLV4_Cmp_ID", "", 0, &icmp, rec->face_list[f - 1], param) != 0)
      icmp = gexon_body_of(rec->face_offset, rec->nbody, f) + 1;
    if (icmp > 0)
      if (int status = dgeom_def_set_icmp(f, &index, icmp); status)
        return status;
  }
  return 0;
}

// The record's topology into the line/surface layer: one line per active
// edge, one node per active node, and per active face its loops as ordered
// (line, sense) lists.
int gexon_auto_cad_geom_setup()
{
  // Depends on the tables made by gexon_cad_geom_setup, so that must have succeeded first. Lines
  // and nodes are entered before the edges and loops that refer to them by number.
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  const INT_ ndef = dgeom_get_ndef();
  surfgen_alloc_surfs(ndef);
  // Starts at 1 because entry 0 is the glue-only definition, which has no surface.
  for (INT_ i = 1; i < ndef; ++i) {
    INT_ id = 0;
    dgeom_def_get_idef(i, &id);
    surfgen_set_surf_idef(i, id);
  }
  for (INT_ e = 1; e <= rec->nedge; ++e)
    if (rec->edge_flag[e] == 1)
      surfgen_add_line_id(e);
  // The coordinates are stored from index 3 on, since nodes count from 1: node 2 is at entries 6,
  // 7 and 8.
  for (INT_ i = 1; i <= rec->nnode; ++i)
    if (rec->node_flag[i] == 1)
      surfgen_add_node(i, rec->node_xyz[3 * i], rec->node_xyz[3 * i + 1], rec->node_xyz[3 * i + 2]);
  for (INT_ e = 1; e <= rec->nedge; ++e) {
    if (rec->edge_flag[e] != 1)
      continue;
    // The kind is 0 for an edge with two end nodes, 1 for one closed on a single node, and 2 for
    // the remaining types, which include degenerate edges.
    const int kind = rec->edge_type[e] == GX_TWONODE ? 0 : rec->edge_type[e] == GX_ONENODE ? 1 : 2;
    if (int status = surfgen_set_edge_range_type(e, kind, rec->edge_range[2 * e], rec->edge_range[2 * e + 1]);
        status)
      return status;
    if (int status = surfgen_set_ref_edge_node(e, rec->edge_node[2 * e], rec->edge_node[2 * e + 1]); status)
      return status;
  }
  INT_ error = 0;
  // Holds the (edge, sense) pairs of one loop at a time. A seam edge occurs twice in its loop,
  // once in each direction, so there is room for two pairs per edge; the extra pair keeps the size
  // above zero when there are no edges.
  ug_unique_ptr<int> work(ug_alloc_array<int>(&error, ug_entries(2 * rec->nedge + 1, 2)));
  if (error)
    return gexon_alloc_error(103209);
  int *pairs = work.get();
  for (INT_ f = 1; f <= rec->nface; ++f) {
    if (rec->face_flag[f] != 1)
      continue;
    const INT_ first = rec->face_loop_index[f], nloop = rec->face_loop_index[f + 1] - first;
    if (int status = surfgen_set_nloop(f, nloop); status)
      return status;
    // k is the position in the face's full loop list. An inactive loop is skipped without
    // renumbering those after it.
    for (INT_ k = 0; k < nloop; ++k) {
      const INT_ l = rec->face_loop[first + k];
      if (rec->loop_flag[l] != 1)
        continue;
      const INT_ fls = rec->face_loop_sense[first + k];
      const INT_ a = rec->loop_edge_index[l], b = rec->loop_edge_index[l + 1];
      int n = 0;
      // A loop used in reverse is walked from its last edge to its first with the senses flipped,
      // so the path stays connected. Edges 4, 5, 6 with senses 1, 1, -1 and a face sense of -1
      // become (6, 1), (5, -1), (4, -1).
      for (INT_ m = 0; m < b - a; ++m) {
        const INT_ p = fls == 1 ? a + m : b - 1 - m;
        // The table may store an edge number with a minus sign. The number alone is used as an
        // index here, and the direction is taken from loop_edge_sense.
        const INT_ e = rec->loop_edge[p] < 0 ? -rec->loop_edge[p] : rec->loop_edge[p];
        if (rec->edge_flag[e] != 1)
          continue;
        if (int status = surfgen_set_ref_surf_edge(f, e); status)
          return status;
        pairs[2 * n] = e;
        pairs[2 * n + 1] = rec->loop_edge_sense[p] * fls;
        ++n;
      }
      if (int status = surfgen_add_loop(f, k, n, pairs); status)
        return status;
    }
  }
  work.reset();
  return surfgen_surf2line_setup();
}

// Body selection: keep_bodies (wins) or rm_bodies. The record moves to a new
// model made of copies of the kept bodies, each kept tessellation copied onto
// its own body's copy; the old model is deleted only once the new one stands,
// so any failure leaves the record on its old model.
int gexon_cad_geom_edit(UG_Param_Struct *param)
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  // Models with effective bodies are left as they are: the request is ignored without an error and
  // no parameter is changed.
  if (rec->nebody > 0)
    return 0;
  INT_ nkeep = 0, nrm = 0, *keep = nullptr, *rm = nullptr;
  if (ug_get_int_param_vector("keep_bodies", &nkeep, &keep, param) != 1)
    nkeep = 0;
  if (ug_get_int_param_vector("rm_bodies", &nrm, &rm, param) != 1)
    nrm = 0;
  if (nkeep <= 0 && nrm <= 0)
    return 0;
  const INT_ *ids = nkeep > 0 ? keep : rm;
  const INT_ nids = nkeep > 0 ? nkeep : nrm;
  // The numbers are checked before anything changes, so a bad one leaves both the model and the
  // parameters as they were. Body numbers count from 0 here.
  for (INT_ i = 0; i < nids; ++i)
    if (ids[i] < 0 || ids[i] >= rec->nbody)
      return ug_error(3277, ug_sprintf("body number %d is outside 0 to %d", ids[i], rec->nbody - 1).c_str());

  // With keep_bodies the flags start at 0 and the listed bodies are set; with rm_bodies they start
  // at 1 and the listed ones are cleared. Keeping {2, 0} of 4 bodies gives 1, 0, 1, 0. The new
  // order is that of the model, not of the list, and a repeated number does no harm.
  std::vector<char> active(rec->nbody, nkeep > 0 ? 0 : 1);
  for (INT_ i = 0; i < nids; ++i)
    active[ids[i]] = nkeep > 0 ? 1 : 0;
  // These are cleared before the copying starts and are not restored if it fails. With add_ff_geom
  // at 0, the later far-field step adds no box to an edited model.
  ug_set_int_param("mclosed", 0, param);
  ug_set_int_param("add_ff_geom", 0, param);
  ug_set_int_param("auto_set_ff_bc", 0, param);

  std::vector<INT_> copy_of(rec->nbody, -1);
  INT_ nkept = 0;
  for (INT_ j = 0; j < rec->nbody; ++j)
    if (active[j])
      copy_of[j] = nkept++;
  // Kept tessellations: those whose body is kept.
  std::vector<std::pair<ego, INT_>> tess;
  // Links a tessellation to its body by comparing pointers with the old body list, so this has to
  // happen before that list is replaced.
  for (INT_ k = 0; k < rec->ntess; ++k) {
    ego body = GXS_tessBody(rec->tess_list[k]);
    for (INT_ j = 0; j < rec->nbody; ++j)
      if (rec->body_list[j] == body && active[j])
        tess.emplace_back(rec->tess_list[k], j);
  }
  const INT_ nall = nkept + static_cast<INT_>(tess.size());
  auto *list = static_cast<ego *>(GX_alloc(sizeof(ego) * (nall + 1)));
  if (!list)
    return gexon_kernel_status(GX_MALLOC);
  INT_ made = 0;
  // Deletes the finished copies from last to first, because a tessellation copy depends on its
  // body's copy, which stands earlier in the array. made counts completed entries, so a failed
  // slot is not touched.
  auto undo = [&](int status) {
    for (INT_ i = made - 1; i >= 0; --i)
      (void)GX_deleteObject(list[i]); // clean-up: one still in use goes with its context
    GX_free(list);
    return gexon_kernel_status(status);
  };
  for (INT_ j = 0; j < rec->nbody; ++j)
    if (active[j]) {
      if (const int status = GX_copyObject(rec->body_list[j], nullptr, &list[made]); status != GX_SUCCESS)
        return undo(status);
      ++made;
    }
  for (const auto &[t, j] : tess) {
    // The second argument ties the copy to the new body. All kept bodies must have been copied by
    // now, since copy_of[j] is an index into their part of the list.
    if (const int status = GX_copyObject(t, list[copy_of[j]], &list[made]); status != GX_SUCCESS)
      return undo(status);
    ++made;
  }
  ego context = nullptr, model = nullptr;
  if (const int status = GX_getContext(rec->model, &context); status != GX_SUCCESS)
    return undo(status);
  // Same layout as in gexon_set_ext_cad_data: nall children in total, the first nkept of them
  // bodies. Once this succeeds the model holds the copies, so a later failure deletes the model
  // and frees just the array, instead of calling undo.
  if (const int status =
          GX_makeTopology(context, nullptr, GX_MODEL, nall, nullptr, nkept, list, nullptr, &model);
      status != GX_SUCCESS)
    return undo(status);
  if (const int status = GX_attributeDup(rec->model, model); status != GX_SUCCESS) {
    (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
    GX_free(list);
    return gexon_kernel_status(status);
  }
  // The first body_list of a record is the child array inside the kernel model and must not be
  // freed here; one made by an earlier edit belongs to the record.
  if (rec->own_body_list)
    GX_free(rec->body_list);
  (void)GX_deleteObject(rec->model); // clean-up: one still in use goes with its context
  rec->model = model;
  rec->body_list = list;
  rec->own_body_list = 1;
  rec->ntess = static_cast<INT_>(tess.size());
  // Points into the same array as body_list, after the kept bodies, so it must not be freed on its
  // own.
  rec->tess_list = rec->ntess ? list + nkept : nullptr;
  rec->nbody = nkept;
  // The flag table keeps its size, which is enough because an edit cannot raise the number of
  // bodies.
  for (INT_ j = 0; j < rec->nbody; ++j)
    if (rec->body_flag)
      rec->body_flag[j] = 1;
  return 0;
}

// Far-field box: on request a box body around the model whose faces become
// far-field definitions. Added once (add_ff_geom is cleared afterwards) and
// never when a face already has the far-field code.
int gexon_cad_geom_add_ff(INT_ message_flag, UG_Param_Struct *param)
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ add_ff = 0;
  if (ug_get_int_param("add_ff_geom", &add_ff, param) != 1)
    add_ff = 0;
  // Effective bodies rule out the box. The scan also starts at definition 1 because definition 0
  // has code 0 from the set-up and would otherwise count as an existing far field.
  bool wanted = add_ff != 0 && rec->nebody == 0;
  const INT_ ndef = dgeom_get_ndef();
  for (INT_ i = 1; wanted && i < ndef; ++i) {
    INT_ id = 0, index = i, ibc = 0;
    dgeom_def_get_idef(i, &id);
    if (int status = dgeom_def_get_ibc(id, &index, &ibc); status)
      return status;
    if (ibc == 0)
      wanted = false;
  }
  if (!wanted) {
    ug_set_int_param("add_ff_geom", 0, param);
    return 0;
  }

  double box[6];
  if (GX_getBoundingBox(rec->model, box) != GX_SUCCESS)
    return gexon_error(3240, "unable to get bounding box for model");
  double ff_size = 1.0;
  if (ug_get_double_param("ff_size", &ff_size, param) != 1)
    ff_size = 1.0;
  double side[3];
  for (int k = 0; k < 3; ++k)
    side[k] = (box[3 + k] - box[k]) * ff_size;
  // A value of 1 asks for a cube with the longest scaled side; other non-zero values keep the
  // proportions of the model's own box.
  if (add_ff == 1)
    side[0] = side[1] = side[2] = std::max({side[0], side[1], side[2]});
  double data[6];
  for (int k = 0; k < 3; ++k) {
    // Centres the box on the model and stores its low corner, followed by the side lengths. For a
    // model from 0 to 2 and a side of 20, the corner is 0.5 * (2 + 0 - 20) = -9, so the box runs
    // from -9 to 11 around the centre 1.
    data[k] = 0.5 * (box[3 + k] + box[k] - side[k]);
    data[3 + k] = side[k];
  }

  const INT_ nbody = rec->nbody;
  auto *list = static_cast<ego *>(GX_alloc(sizeof(ego) * (nbody + 2)));
  if (!list)
    return gexon_error(103200, "unable to allocate required memory");
  INT_ made = 0;
  // For failures before the new model exists: the copies still stand alone and have to be deleted
  // one by one. Afterwards drop is used, which deletes the model and frees the array.
  auto undo = [&](int number, const char *text) {
    for (INT_ i = made - 1; i >= 0; --i)
      (void)GX_deleteObject(list[i]); // clean-up: one still in use goes with its context
    GX_free(list);
    return gexon_error(number, text);
  };
  ego context = nullptr, model = nullptr;
  if (GX_getContext(rec->model, &context) != GX_SUCCESS)
    return undo(3241, "unable to get context for model");
  // made is also the loop counter, so undo finds exactly the copies completed. The box goes in
  // last, which keeps the existing bodies, and with them their faces, at their old numbers.
  for (; made < nbody; ++made)
    if (GX_copyObject(rec->body_list[made], nullptr, &list[made]) != GX_SUCCESS)
      return undo(3242, "unable to duplicate GEXON body");
  if (GX_makeSolidBody(context, GX_BOX, data, &list[made]) != GX_SUCCESS)
    return undo(3243, "unable to create farfield body");
  ++made;
  // All children of this model are bodies, so both counts are made. Tessellations are not carried
  // over, and the record's list of them is cleared further down.
  if (GX_makeTopology(context, nullptr, GX_MODEL, made, nullptr, made, list, nullptr, &model) != GX_SUCCESS)
    return undo(3244, "unable to create GEXON model");
  auto drop = [&](int number, const char *text) {
    (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
    GX_free(list);
    return gexon_error(number, text);
  };
  if (GX_attributeDup(rec->model, model) != GX_SUCCESS)
    return drop(3245, "unable to duplicate GEXON model attributes");
  int nff = 0;
  ego *ff_faces = nullptr;
  if (GX_getBodyTopos(list[nbody], nullptr, GX_FACE, &nff, &ff_faces) != GX_SUCCESS)
    return drop(3246, "unable to get faces of farfield body");
  gexon_unique_ptr<ego> faces(ff_faces);
  // The face loop of the set-up has already run when this is called, so the attribute alone would
  // not take effect there. The definitions below are therefore given code 0 directly.
  for (int i = 0; i < nff; ++i)
    if (GX_attributeAdd(ff_faces[i], "MOLV_GBC", GX_ATTRSTRING, 0, nullptr, nullptr, "FARFIELD_RU3_GBC") !=
        GX_SUCCESS)
      return drop(3247, "unable to add BC attribute to farfield face");
  // Grow the flags before the record moves, so that a failure leaves the
  // record on its old model.
  INT_ error = 0;
  // The new pointer is stored at once, since a successful resize may have moved the table and the
  // next allocation can still fail. The face flags need one entry more than there are faces
  // because index 0 is unused: 10 faces and 6 box faces take 17 entries.
  auto *body_flag = ug_realloc_array<INT_>(&error, rec->body_flag, ug_entries(nbody + 2));
  if (!error)
    rec->body_flag = body_flag;
  auto *face_flag =
      error ? nullptr : ug_realloc_array<INT_>(&error, rec->face_flag, ug_entries(rec->nface + nff + 1));
  if (error) {
    (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
    GX_free(list);
    return gexon_alloc_error(103219);
  }
  rec->face_flag = face_flag;
  for (int i = 0; i < nff; ++i) {
    const INT_ id = ndef + i;
    INT_ index = -1;
    int status = dgeom_def_set(id, &index, 0, DGEOM_CAD);
    if (!status)
      status = dgeom_def_set_ibc(id, &index, 0);
    if (!status)
      status = dgeom_def_set_irf(id, &index, 0);
    double fbox[6];
    if (!status && GX_getBoundingBox(ff_faces[i], fbox) != GX_SUCCESS) {
      (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
      GX_free(list);
      return gexon_error(3252, "unable to get bounding box for face");
    }
    if (!status)
      status = dgeom_def_set_max_min_x(id, &index, fbox + 3, fbox);
    if (status) {
      (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
      GX_free(list);
      return status;
    }
  }
  faces.reset();

  if (rec->own_body_list)
    GX_free(rec->body_list);
  (void)GX_deleteObject(rec->model); // clean-up: one still in use goes with its context
  rec->model = model;
  rec->body_list = list;
  rec->own_body_list = 1;
  rec->nbody = nbody + 1;
  rec->tess_list = nullptr;
  rec->ntess = 0;
  // Must be set before the lists are rebuilt, because gexon_build_lists passes over bodies that
  // are not flagged 1 and the box would get no faces.
  rec->body_flag[nbody] = 1;
  if (message_flag) {
    ug_message(ug_sprintf("GEXON    : Add-on FarField Size = %g X %g X %g", side[0], side[1], side[2]));
    ug_message(ug_sprintf("GEXON    : Model now has %d Bodies", rec->nbody));
  }
  // The rebuild overwrites nface, so the old count is saved to tell which faces are new. With 10
  // faces before and a six-sided box, faces 11 to 16 are then marked active.
  const INT_ nface_old = rec->nface;
  if (int status = gexon_build_lists(rec, message_flag, "FarField ", nbody, 3253, 3254); status)
    return status;
  for (INT_ f = nface_old + 1; f <= rec->nface; ++f)
    rec->face_flag[f] = 1;
  // The box has added edges, so the edge scale factors need space for the new total.
  if (int status = dgeom_alloc_esf(rec->nedge); status)
    return status;
  ug_set_int_param("add_ff_geom", 0, param);
  return 0;
}

// Model file reading. A compressed file (name ending in ".bz2", ".gz" or
// ".Z") is copied into a private temporary file, decompressed there, loaded
// and removed: the user's file is never changed.
namespace
{
// The compression suffix at the very end of the name, or "".
std::string compression_suffix(const std::string &name)
{
  // The name has to be longer than the suffix: "wing.step.gz" gives ".gz", while a file called
  // just ".gz" counts as uncompressed. The comparison is case-sensitive.
  for (const char *s : {".bz2", ".gz", ".Z"}) {
    const std::string suffix = s;
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return suffix;
  }
  return "";
}

// Removes the temporary files of one read when it ends.
struct TempFiles {
  // Because this happens in the destructor, error returns clean up as well. Removal failures are
  // ignored, since a listed file may not have been made yet or may already be gone after
  // decompression.
  std::vector<std::string> paths;
  ~TempFiles()
  {
    for (const std::string &p : paths)
      (void)ug_remove_file(p);
  }
};
} // namespace

// Opens a new context for each file and returns the loaded model through the pointer, which is
// first written once that context is open. On success, model and context stay open for the caller.
int gexon_cad_geom_file_read(INT_ message_flag, const char *file_name, ego *model)
{
  const std::string name = file_name ? file_name : "";
  const std::string suffix = compression_suffix(name);
  const std::string base = name.substr(0, name.size() - suffix.size());
  if (message_flag) {
    ug_message("");
    ug_message("GEXON    : READ GEXON DATA FILE");
    ug_message("GEXON    : Input Data File   = " + base);
  }
  TempFiles temp;
  std::string load = base;
  if (!suffix.empty()) {
    // The kernel picks the format by the base name's extension, which the
    // temporary copy keeps.
    std::string ext,
        stem = base.substr(base.find_last_of('/') == std::string::npos ? 0 : base.find_last_of('/') + 1);
    // The directory is cut off first, so a dot in a folder name is not mistaken for an extension;
    // a leading dot does not count either. For "/data/v1.2/wing.step.gz" the extension is ".step",
    // and the temporary file ends in ".step.gz" before decompression and in ".step" after it.
    if (const auto dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0)
      ext = stem.substr(dot);
    std::string tmpl = ug_get_tmpdir() + "/gexon_XXXXXX";
    // Creating the file reserves a unique name, and its handle is not needed after that. The two
    // working files are built on the same name with their endings added.
    FILE *held = ug_open_tmpdir(tmpl);
    if (!held)
      return ug_error(3204, "unable to uncompress file");
    std::fclose(held);
    // The paths are listed before the copying starts, so a copy or decompression that fails
    // halfway is removed too.
    temp.paths = {tmpl, tmpl + ext + suffix, tmpl + ext};
    load = tmpl + ext;
    if (ug_copy_file(name, load + suffix) != 0 || ug_uncompress_file(load + suffix) != 0)
      return ug_error(3204, "unable to uncompress file");
  }
  ego context = nullptr;
  if (GX_open(&context) != GX_SUCCESS || !context) {
    if (context)
      (void)GX_close(context); // clean-up: closing deletes what is left
    return gexon_error(3237, "unable to open a new context for GEXON file");
  }
  *model = nullptr;
  if (GX_loadModel(context, 0, load.c_str(), model) != GX_SUCCESS || !*model) {
    // The model is deleted before its context is closed, and the pointer is nulled so that the
    // caller is not left with a dead one.
    if (*model)
      (void)GX_deleteObject(*model); // clean-up: one still in use goes with its context
    *model = nullptr;
    (void)GX_close(context); // clean-up: closing deletes what is left
    return gexon_error(3205, "unable to read GEXON file and load model");
  }
  // Marks this context as the adaptor's own, which later allows clean-up with flag 1 to close it.
  // A context supplied from outside is not noted here and so is not closed.
  gexon_note_opened_context(context);
  return 0;
}

// Model file writing: "<case>.gexon", the previous file kept as ".bak". The
// model goes to a temporary name first and is renamed only once complete, so
// a failed save never leaves a partial "<case>.gexon".
int gexon_cad_geom_file_write(INT_ message_flag)
{
  gexon_data_struct *rec = gexon_get_data();
  std::string case_name;
  ug_case_name(case_name);
  const std::string name = case_name + ".gexon";
  if (message_flag) {
    ug_message("");
    ug_message("GEXON    : WRITE GEXON DATA FILE");
    ug_message("GEXON    : Output Data File  = " + name);
  }
  const std::string partial = name + ".partial";
  // A missing record or model is reported just like a failed save. The earlier file has not been
  // moved at this point and stays under its own name.
  if (!rec || !rec->model || GX_saveModel(rec->model, partial.c_str()) != GX_SUCCESS) {
    (void)ug_remove_file(partial);
    return ug_error(3238, "unable to write GEXON file");
  }
  (void)ug_remove_file(name + ".bak");
  (void)ug_rename_file(name, name + ".bak");
  // The two steps before this ignore their results, because on a first write there is neither a
  // backup nor an earlier file. If this rename fails, the earlier data is still there under the
  // ".bak" name.
  if (ug_rename_file(partial, name) != 0) {
    (void)ug_remove_file(partial);
    return ug_error(3238, "unable to write GEXON file");
  }
  return 0;
}

// Readable report of the topology tables: faces with their settings and
// neighbours, face edges, face loops, loop edges, edges and nodes. Lists of
// numbers wrap before a line would pass 80 characters onto continuation
// lines indented to the section's column.
namespace
{
// Collects one report line and prints it when the object goes out of scope. Each table row
// therefore needs its own scope, or the lines would come out in the wrong order.
class Row
{
public:
  Row(std::string start, int width) : line(std::move(start)), width(width) {}
  void add(int value)
  {
    const std::string item = ug_sprintf(" %i", value);
    // The length is tested before the item is added. At 78 characters, adding " 12" would make 81,
    // so the line is printed and the number starts the next one.
    if (line.size() + item.size() > 80) {
      ug_message(line);
      line = "GEXON    :";
      // Pads the new line with blanks to the column; the max keeps a small width from cutting off
      // the prefix.
      line.resize(std::max<std::size_t>(line.size(), width), ' ');
    }
    line += item;
  }
  void add(const char *text) { line += text; }
  ~Row() { ug_message(line); }

private:
  std::string line;
  std::size_t width;
};

// The first text is the title and gets a blank line before and after it; the remaining texts
// follow without gaps.
void heading(std::initializer_list<const char *> lines)
{
  ug_message("");
  bool first = true;
  for (const char *l : lines) {
    ug_message(l);
    if (first)
      ug_message("");
    first = false;
  }
}
} // namespace

// Only reads the record and dgeom, so the tables, face settings and edge factors must already be
// in place. A dgeom error ends the report partway, with the earlier lines already printed.
int gexon_cad_geom_write_topo_data()
{
  gexon_data_struct *rec = gexon_get_data();
  heading({"GEXON    : Face Neighbor-Faces Information", "GEXON    : QC  = Face Quad Combination Flag",
           "GEXON    : IER = Face Isolated Edge Refinement Flag",
           "GEXON    : ER  = Face Edge Refinement Factor",
           "GEXON    :       Not applicable for Faces with a FarField Grid BC.",
           "GEXON    : SF  = Face Scale Factor",
           "GEXON    :       Not applicable for Faces with a FarField Grid BC."});
  // The legend sits between the title's blank line and the headings' one.
  ug_message("");
  ug_message("GEXON    :   Face          Body    QC   IER       ER    Scale   Neighbor");
  ug_message("GEXON    :     ID  Active    ID  Flag  Flag   Weight   Factor   Faces");
  std::vector<INT_> seen;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    const INT_ body = gexon_body_of(rec->face_offset, rec->nbody, f);
    std::string start;
    if (rec->face_flag[f] == 1) {
      INT_ index = -1, ibc = 0, mquad = 0, mier = 0;
      double erw = 0.0, sf = 1.0;
      int status = dgeom_def_get_ibc(f, &index, &ibc);
      if (!status)
        status = dgeom_def_get_mquad(f, &index, &mquad);
      if (!status)
        status = dgeom_def_get_mier(f, &index, &mier);
      if (!status)
        status = dgeom_def_get_sf(f, &index, &sf);
      if (!status)
        status = dgeom_def_get_erw(f, &index, &erw);
      if (status)
        return status;
      // Code 0 marks a far-field face, whose weight and scale are shown as NA, in line with the
      // legend above.
      start = ibc != 0
                  ? ug_sprintf("GEXON    : %6i     Yes%6i%6i%6i%9.2g%9.2g  ", f, body, mquad, mier, erw, sf)
                  : ug_sprintf("GEXON    : %6i     Yes%6i%6i%6i       NA       NA  ", f, body, mquad, mier);
    } else {
      start = ug_sprintf("GEXON    : %6i      No%6i     -     -        -        -  ", f, body);
    }
    Row row(start, 63);
    seen.clear();
    // Two faces that share several edges can be listed as neighbours several times. seen prints
    // each one once, in the order of its first appearance.
    for (INT_ m = rec->face_face_index[f]; m < rec->face_face_index[f + 1]; ++m)
      if (std::find(seen.begin(), seen.end(), rec->face_face[m]) == seen.end()) {
        seen.push_back(rec->face_face[m]);
        row.add(rec->face_face[m]);
      }
  }

  heading({"GEXON    : Face Edges Information", "GEXON    :   Face   Edges"});
  for (INT_ f = 1; f <= rec->nface; ++f) {
    Row row(ug_sprintf("GEXON    : %6i  ", f), 19);
    for (INT_ m = rec->face_edge_index[f]; m < rec->face_edge_index[f + 1]; ++m)
      row.add(rec->face_edge[m]);
  }
  heading({"GEXON    : Face Loops Information", "GEXON    :   Face   Loops"});
  for (INT_ f = 1; f <= rec->nface; ++f) {
    Row row(ug_sprintf("GEXON    : %6i  ", f), 19);
    // The sign shows the direction in which the face uses the loop: loop 7 with sense -1 is
    // printed as -7.
    for (INT_ m = rec->face_loop_index[f]; m < rec->face_loop_index[f + 1]; ++m)
      row.add(rec->face_loop[m] * rec->face_loop_sense[m]);
  }
  heading({"GEXON    : Loop Edges Information", "GEXON    :   Loop  Active   Edges"});
  for (INT_ l = 1; l <= rec->nloop; ++l) {
    Row row(ug_sprintf(rec->loop_flag[l] == 1 ? "GEXON    : %6i     Yes  " : "GEXON    : %6i      No  ", l),
            33);
    for (INT_ m = rec->loop_edge_index[l]; m < rec->loop_edge_index[l + 1]; ++m)
      row.add(rec->loop_edge[m]);
  }

  heading({"GEXON    : Edge Node, Scale Factor, and Neighbor-Faces Information",
           "GEXON    : ESF = Edge Scale Factor",
           "GEXON    :       Not applicable for DEGENERATE Edges or Edges with a FarField",
           "GEXON    :       Grid BC Neighbor Face."});
  ug_message("");
  ug_message("GEXON    :                                             Neighbor");
  ug_message("GEXON    :   Edge  Body  Active Node1 Node2      ESF   Faces");
  for (INT_ e = 1; e <= rec->nedge; ++e) {
    const INT_ body = gexon_body_of(rec->edge_offset, rec->nbody, e);
    const INT_ n1 = rec->edge_node[2 * e], n2 = rec->edge_node[2 * e + 1];
    std::string start;
    if (rec->edge_flag[e] != 1) {
      start = ug_sprintf("GEXON    : %6i%6i      No%6i%6i        -  ", e, body, n1, n2);
    } else if (rec->edge_type[e] == GX_DEGENERATE) {
      start = ug_sprintf("GEXON    : %6i%6i   DEGEN%6i%6i        -  ", e, body, n1, n2);
    } else {
      // One active far-field neighbour is enough to print NA for the factor. Inactive faces are
      // not asked for a code.
      bool far = false;
      for (INT_ m = rec->edge_face_index[e]; m < rec->edge_face_index[e + 1]; ++m) {
        INT_ index = -1, ibc = 1;
        const INT_ f = rec->edge_face[m];
        if (rec->face_flag[f] == 1) {
          if (int status = dgeom_def_get_ibc(f, &index, &ibc); status)
            return status;
          far = far || ibc == 0;
        }
      }
      double esf = 1.0;
      if (int status = dgeom_get_esf(e, &esf); status)
        return status;
      start = far ? ug_sprintf("GEXON    : %6i%6i     Yes%6i%6i       NA  ", e, body, n1, n2)
                  : ug_sprintf("GEXON    : %6i%6i     Yes%6i%6i%9.2g  ", e, body, n1, n2, esf);
    }
    Row row(start, 19);
    // An edge without faces gets a dash, so that an empty column is not taken for missing output.
    if (rec->edge_face_index[e + 1] == rec->edge_face_index[e])
      row.add(" -");
    for (INT_ m = rec->edge_face_index[e]; m < rec->edge_face_index[e + 1]; ++m)
      row.add(rec->edge_face[m]);
  }

  heading({"GEXON    : Node Information", "GEXON    :   Node  Active      Coordinates"});
  // The first node sets both limits, so the starting zeros do not widen the range of a model far
  // from the origin. Inactive nodes are included.
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (INT_ i = 1; i <= rec->nnode; ++i)
    for (int k = 0; k < 3; ++k) {
      const double c = rec->node_xyz[3 * i + k];
      lo[k] = i == 1 ? c : std::min(lo[k], c);
      hi[k] = i == 1 ? c : std::max(hi[k], c);
    }
  double round_off = 0.0;
  ug_round_off_error(&round_off);
  // Coordinates within ten round-off units of the smallest extent are printed as 0 in place of
  // noise. With extents 2, 4 and 8 and a round-off of 1e-16, the limit is 2e-15. For a flat model
  // the smallest extent is 0, so just true zeros qualify. The stored coordinates do not change.
  const double tol = 10.0 * round_off * std::min({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  for (INT_ i = 1; i <= rec->nnode; ++i) {
    double c[3];
    for (int k = 0; k < 3; ++k)
      c[k] = std::fabs(rec->node_xyz[3 * i + k]) <= tol ? 0.0 : rec->node_xyz[3 * i + k];
    ug_message(ug_sprintf(rec->node_flag[i] == 1 ? "GEXON    : %6i     Yes %16.9g %16.9g %16.9g"
                                                 : "GEXON    : %6i      No %16.9g %16.9g %16.9g",
                          i, c[0], c[1], c[2]));
  }
  return 0;
}

// Release of the record at three depths (see gexon_molv4.h).
// Contexts opened by gexon_cad_geom_file_read: the only ones that clean-up
// with flag 1 may close. Lives for the process.
namespace
{
struct OpenedContexts {
  std::vector<ego> list;
};
OpenedContexts opened;
} // namespace

void gexon_note_opened_context(ego context)
{
  opened.list.push_back(context);
}

// Looks the context up and removes it in the same step, so one opened context can be closed once
// at most. False means the adaptor did not open it.
static bool take_opened_context(ego context)
{
  for (auto it = opened.list.begin(); it != opened.list.end(); ++it)
    if (*it == context) {
      opened.list.erase(it);
      return true;
    }
  return false;
}

// The lists, tables and dgeom data go with every flag. A negative flag keeps the record with its
// model and bodies, ready for a new set-up; zero and above also free the record; flag 1 deletes
// the model and closes its context as well.
void gexon_cad_geom_data_cleanup(INT_ flag)
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return;
  rec->nface = rec->nedge = rec->nloop = rec->nnode = 0;
  for (ego **list : {&rec->face_list, &rec->edge_list, &rec->loop_list, &rec->node_list}) {
    GX_free(*list);
    *list = nullptr;
  }
  for (INT_ **offset : {&rec->face_offset, &rec->edge_offset, &rec->loop_offset, &rec->node_offset}) {
    GX_free(*offset);
    *offset = nullptr;
  }
  for (INT_ **table :
       {&rec->body_flag,        &rec->edge_flag,       &rec->face_flag,        &rec->loop_flag,
        &rec->node_flag,        &rec->edge_match_body, &rec->edge_face,        &rec->edge_face_index,
        &rec->edge_match_index, &rec->edge_match,      &rec->edge_match_pair,  &rec->edge_node,
        &rec->edge_type,        &rec->face_match_body, &rec->face_edge,        &rec->face_edge_index,
        &rec->face_face,        &rec->face_face_index, &rec->face_loop,        &rec->face_loop_index,
        &rec->face_match,       &rec->face_match_pair, &rec->face_match_index, &rec->loop_edge,
        &rec->loop_edge_index,  &rec->loop_edge_sense, &rec->face_loop_sense,  &rec->node_match}) {
    ug_free(*table);
    *table = nullptr;
  }
  ug_free(rec->edge_range);
  ug_free(rec->node_xyz);
  rec->edge_range = rec->node_xyz = nullptr;

  // The free below works on the current database, so the record's own one is made current first.
  // The pointer is read again afterwards because freeing may have changed it.
  DGEOM_Data_Struct *own = rec->dgeom_data;
  if (own)
    dgeom_reset_data_struct(own);
  (void)dgeom_data_free(flag);
  rec->dgeom_data = dgeom_get_data_struct();

  if (flag == 1) {
    // The context is found through the model, so it has to be fetched before the model is deleted.
    ego context = nullptr;
    if (rec->model)
      (void)GX_getContext(rec->model, &context); // no context: nothing to close below
    if (rec->own_body_list)
      GX_free(rec->body_list);
    rec->body_list = nullptr;
    rec->own_body_list = 0;
    if (rec->model)
      (void)GX_deleteObject(rec->model); // clean-up: one still in use goes with its context
    rec->model = nullptr;
    const bool ours = context && take_opened_context(context);
    // The check is present in debug builds only. With assertions off, a context from outside is
    // left open, and the application remains responsible for it.
    assert(ours && "clean-up flag 1 closes only a context the adaptor opened");
    if (ours)
      (void)GX_close(context); // clean-up: closing deletes what is left
  }
  if (flag >= 0) {
    // Flag 1 has already released the array above. For the other flags the model is just forgotten
    // here, not deleted, so it still belongs to whoever holds it.
    if (flag != 1 && rec->own_body_list)
      GX_free(rec->body_list);
    rec->tess_list = nullptr;
    rec->nbody = rec->nebody = rec->ntess = rec->own_body_list = 0;
    rec->model = nullptr;
    rec->body_list = nullptr;
    GX_free(rec);
    if (dgeom_get_data_struct() && dgeom_get_ext_cad_data() == rec)
      (void)dgeom_set_ext_cad_data(nullptr);
  }
}

// Version fields of the kernel adaptor.
namespace
{
// The target needs at least 41 characters, because index 40 is written every time. strncpy adds no
// terminator when the text fills all 40 places, so it is set here, and longer text is cut.
void copy_field(char *out, const char *text)
{
  std::strncpy(out, text, 40);
  out[40] = '\0';
}
} // namespace

// Each of the four arguments must point to a buffer of at least 41 characters, since all are
// filled through copy_field without a null check.
void gexon_molv4_version(char *compile_date, char *compile_os, char *version_date, char *version_number)
{
  copy_field(compile_date, "");
  copy_field(compile_os, "");
  copy_field(version_date, "04/13/24 @ 03:47PM");
  copy_field(version_number, "2.33.10");
}
