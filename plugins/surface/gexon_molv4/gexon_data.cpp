// Record creation from a kernel model, the current record and the shared
// helpers of the adaptor.

#include "dgeom.h"
#include "gexon_molv4_internal.h"

#include <cstring>

// Builds the adaptor's record and gives access to it. gexon_set_ext_cad_data sorts the model's
// children into bodies, effective bodies and tessellations, makes sure a database exists, and
// passes the lists to gexon_set_data_struct, which attaches a new record to that database;
// gexon_get_data later reads it back from there. The error helpers return the number they report,
// so a caller can report and return in one statement.
int gexon_error(int number, const char *text)
{
  ug_error_message(ug_sprintf("*** GEXON ERROR %d : %s ***", number, text));
  return number;
}

int gexon_alloc_error(int number)
{
  return ug_error(number, "unable to allocate required memory");
}

int gexon_kernel_status(int status)
{
  ug_error_message(ug_sprintf("*** GEXON ERROR %d ***", status));
  return status;
}

// Each body owns the numbers above its offset up to and including the next one: with offsets 0, 6,
// 6, 10, number 6 gives body 0 and 7 gives body 2. Body 1 is inactive, its range is empty and it
// never matches.
int gexon_body_of(const INT_ *offset, INT_ nbody, INT_ n)
{
  if (!offset)
    return -1;
  for (INT_ j = 0; j < nbody; ++j)
    if (n > offset[j] && n <= offset[j + 1])
      return j;
  return -1;
}

// On failure the kernel status comes back in place of the class, so callers should compare with
// the class they expect.
int gexon_body_class(ego body)
{
  int oclass = 0, mtype = 0;
  const int status = GX_getInfo(body, &oclass, &mtype, nullptr, nullptr, nullptr);
  return status == GX_SUCCESS ? oclass : status;
}

gexon_data_struct *gexon_get_data()
{
  return static_cast<gexon_data_struct *>(dgeom_get_ext_cad_data());
}

ego gexon_get_model(INT_ flag)
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return nullptr;
  // Only a list the adaptor owns is released; clearing the flag with the pointer prevents a second
  // release. nbody keeps its value.
  if (flag != 0 && rec->own_body_list) {
    GX_free(rec->body_list);
    rec->body_list = nullptr;
    rec->own_body_list = 0;
  }
  return rec->model;
}

int gexon_set_data_struct(ego *body_list, ego model, ego *tess_list, INT_ nbody, INT_ nebody, INT_ ntess)
{
  auto *rec = static_cast<gexon_data_struct *>(GX_alloc(sizeof(gexon_data_struct)));
  if (!rec)
    return gexon_error(103205, "unable to allocate required memory");
  // Zeroing leaves the topology tables null and own_body_list 0, so the body list still belongs to
  // the caller.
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
  rec->dgeom_data = dgeom_get_data_struct();
  return 0;
}

int gexon_set_ext_cad_data(ego *model)
{
  if (!model || !*model)
    return gexon_error(3256, "input model is not defined");
  GexonTopo top;
  // Here, and when the record cannot be allocated, the model is deleted and the caller's handle
  // cleared. The child errors below leave the model with the caller.
  if (gexon_topology(*model, top) != GX_SUCCESS || top.oclass != GX_MODEL) {
    GX_deleteObject(*model);
    *model = nullptr;
    return gexon_error(3206, "unable to get GEXON model topology");
  }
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
      // The tessellation list is later found by counting past the bodies and effective bodies,
      // which holds only if no effective body follows a tessellation. With nchild 2 and children
      // EBODY, TESSELLATION, TESSELLATION after them, it starts at child 3.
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
  if (status == 103205) {
    GX_deleteObject(*model);
    *model = nullptr;
  }
  return status;
}
