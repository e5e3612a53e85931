// Write-back of the database's settings onto the model: every table
// parameter on the model, every face's definition settings on its face and
// every edge scale factor on its edge, so that a set-up of the saved model
// reproduces them.

#include "dgeom.h"
#include "gexon_molv4_internal.h"

#include <cstring>

// Copies the table parameters to the model, then walks the flagged bodies, reads face definitions
// and edge scale factors back out of dgeom and stores them as attributes. The attribute names are
// the ones gexon_cad_geom_setup reads, so the two must change together. Definitions and edge scale
// factors have to exist before the call. The first failing step ends the work, and attributes
// written up to then are not taken back.
int gexon_cad_geom_reset_attr(UG_Param_Struct *param)
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  for (const auto &row : molv4_param_attr_table) {
    const int status = std::strcmp(row[0], "int") == 0
                           ? gexon_add_int_param_attr(row[1], row[2], 1, 1, 0, rec->model, param)
                           : gexon_add_dbl_param_attr(row[1], row[2], 1, 1, rec->model, param, 0.0);
    if (status)
      return status;
  }
  const INT_ ncmp = dgeom_get_ncmp();
  INT_ f = 0, e = 0;
  for (INT_ j = 0; j < rec->nbody; ++j) {
    if (!rec->body_flag || rec->body_flag[j] != 1)
      continue;
    const int bclass = gexon_body_class(rec->body_list[j]);
    int n = 0;
    ego *list = nullptr;
    if (bclass < 0 ||
        GX_getEffBodyTopos(rec->body_list[j], bclass, nullptr, GX_FACE, &n, &list) != GX_SUCCESS)
      return gexon_error(3200, "unable to get body topology");
    // Frees the kernel's array at the end of this body's turn and on each early return, which lets
    // list be reused for the edges below.
    gexon_unique_ptr<ego> faces(list);
    for (int i = 0; i < n; ++i) {
      // Advanced before the tests, so that an inactive face still uses up its number.
      ++f;
      if (f > rec->nface || rec->face_flag[f] != 1)
        continue;
      INT_ index = -1, ibc = 0, icmp = 0, mquad = 0, irf = 0, mier = 0;
      double erw = 0.0, sf = 1.0;
      int status = dgeom_def_get_ibc(f, &index, &ibc);
      if (!status)
        status = dgeom_def_get_icmp(f, &index, &icmp);
      if (!status)
        status = dgeom_def_get_mquad(f, &index, &mquad);
      if (!status)
        status = dgeom_def_get_irf(f, &index, &irf);
      if (!status)
        status = dgeom_def_get_mier(f, &index, &mier);
      if (!status)
        status = dgeom_def_get_erw(f, &index, &erw);
      if (!status)
        status = dgeom_def_get_sf(f, &index, &sf);
      if (status)
        return status;
      // A code for which no name is found is stored as -STD_RU3_GBC.
      const char *name = gexon_gbc_name(ibc);
      ego face = faces.get()[i];
      if (!status)
        status = gexon_add_char_param_attr("MOLV_GBC", "", 0, name ? name : "-STD_RU3_GBC", face, param);
      // With fewer than two components -1 is stored; set-up passes on only positive component
      // numbers, so it then leaves the definition's component alone.
      if (!status)
        status = gexon_add_int_param_attr("MOLV4_Cmp_ID", "", 0, 0, ncmp >= 2 ? icmp : -1, face, param);
      if (!status)
        status = gexon_add_int_param_attr("MOLV4_quad_local", "", 0, 0, mquad, face, param);
      if (!status)
        status = gexon_add_int_param_attr("MOLV_rec_flag", "", 0, 0, irf, face, param);
      if (!status)
        status = gexon_add_int_param_attr("MOLV4_Isolated_Edge_Refinement_Flag", "", 0, 0, mier, face, param);
      if (!status)
        status = gexon_add_dbl_param_attr("MOLV4_Edge_Refinement_Weight", "", 0, 0, face, param, erw);
      if (!status)
        status = gexon_add_dbl_param_attr("MOLV4_Scale_Factor", "", 0, 0, face, param, sf);
      if (status)
        return status;
    }
    // Matches gexon_build_lists, which counts no edges for a body without faces.
    if (n == 0)
      continue;
    if (GX_getEffBodyTopos(rec->body_list[j], bclass, nullptr, GX_EDGE, &n, &list) != GX_SUCCESS)
      return gexon_error(3214, "unable to get body topology");
    gexon_unique_ptr<ego> edges(list);
    for (int i = 0; i < n; ++i) {
      double esf = 1.0;
      if (const int status = dgeom_get_esf(++e, &esf); status)
        return status;
      if (const int status =
              gexon_add_dbl_param_attr("MOLV4_Scale_Factor", "", 0, 0, edges.get()[i], param, esf);
          status)
        return status;
    }
  }
  return 0;
}
