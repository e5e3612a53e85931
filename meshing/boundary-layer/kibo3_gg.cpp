// The single entry of the boundary-layer mesher: task 1 checks the surface
// for layers, task 2 grows them, task 3 merges the layer region with the
// volume grid. The three calls share no memory of their own; what passes
// between them travels through temporary data, the caller's arrays and the
// surface-edge record.
#include "kibo3_internal.h"
#include "ru3.h"
#include "ru3_ugrid.h"
#include "ru3_vgrid.h"

#include <algorithm>
#include <filesystem>
#include <string>

std::string kibo3_mpfrmt_suffix(INT_ mpfrmt)
{
  switch (mpfrmt) {
  case 1:
    return ".ugrid";
  case 4:
    return ".b8.ugrid";
  case -4:
    return ".lb8.ugrid";
  case 2:
    return ".r8.ugrid";
  case -2:
    return ".lr8.ugrid";
  case 11:
    return ".mesh";
  case 14:
    return ".meshb";
  default:
    return ".tmp.b8.ugrid";
  }
}

std::string kibo3_merge_file_name(INT_ mpfrmt)
{
  std::string case_name;
  ug_case_name(case_name);
  if (mpfrmt != 0)
    return case_name + kibo3_mpfrmt_suffix(mpfrmt);
  // The merged grid of code 0 is scratch: a temporary file of the file
  // layer, made unique in the temporary folder and unlinked at once, so its
  // name is only the key the file layer keeps it under and what the grid
  // writer's and reader's lines call it. It is named in that folder after
  // the case's own name: a write that fails (a full or limited temporary
  // folder) then names the place that ran out, never a file beside the case
  // that nobody made. The file layer reads ".tmp" as that mode only after a
  // name of its own: where the case name has none (empty, a bare folder),
  // ".KIBO3" stands in for it.
  std::string folder = ug_tmp_file_folder();
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  const std::size_t slash = case_name.rfind('/');
  const std::string own = slash == std::string::npos ? case_name : case_name.substr(slash + 1);
  const std::string place = folder == "/" ? std::string() : folder;
  std::string name = place + "/" + own + kibo3_mpfrmt_suffix(mpfrmt);
  INT_ tmp_mode = 0;
  (void)ru3_grid_file_format(name, nullptr, &tmp_mode);
  if (tmp_mode == 0)
    name = place + "/.KIBO3" + kibo3_mpfrmt_suffix(mpfrmt);
  return name;
}

INT_ kibo3_mpfrmt_code(INT_ mpfrmt)
{
  switch (mpfrmt) {
  case 1:
  case 4:
  case -4:
  case 2:
  case -2:
  case 11:
  case 14:
    return mpfrmt;
  default:
    return 0;
  }
}

namespace
{

// Task 3: the layer region merged with the volume mesher's grid into the
// merged grid file, which is read back into the arrays (whole with mpfrmt
// 0, else its boundary only: the grid stays in its file).
int kibo3_merge_task(INT_ mmsg, INT_ mpfrmt, INT_ *nnode, INT_ *nquad, INT_ *nbface,
                     INT_ *Number_of_BL_Vol_Tets, INT_ *nelemc5, INT_ *nelemc6, INT_ *nelemc8, INT_ *nelem,
                     INT_ **ierribf, INT_ **ibcibf, INT_ **idibf, INT_ **iqibf, INT_ **irfibf, INT_ **iniq,
                     INT_ **inibf, INT_ **inielc5, INT_ **inielc6, INT_ **inielc8, INT_ **iniel, double **x,
                     double **ds, double **del, UG_Param_Struct *param)
{
  kibo3_bl_struct *bl = nullptr;
  kibo3_blm_work_struct *blm = nullptr;
  int status = kibo3_malloc_bl(&bl, param);
  INT_ nnodeb = 0;
  ru3_nnodeb(*nbface, *nquad, &nnodeb, *inibf, *iniq);
  const std::string name = kibo3_merge_file_name(mpfrmt);
  // A scratch grid goes with the task, whatever its outcome: nothing reads
  // it afterwards, and its space is given back at once.
  struct ScratchGrid {
    std::string key;
    ~ScratchGrid()
    {
      if (!key.empty())
        (void)ug_close_data(key);
    }
  } scratch{mpfrmt == 0 ? name + "+" : std::string()};
  if (status == 0) {
    // The tetrahedra were saved with the coordinates; only the boundary
    // nodes stay in memory.
    ug_free(*iniel);
    *iniel = nullptr;
    INT_ error = 0;
    double *g = ug_realloc_array<double>(&error, *x, ug_entries(static_cast<std::int64_t>(nnodeb) + 1, 3));
    if (error)
      status = ug_error(100723, "unable to allocate required memory");
    else
      *x = g;
  }
  if (status == 0)
    status = kibo3_get_bl_data(bl);
  if (status == 0)
    status = kibo3_realloc_bl(mmsg, bl->nblf, bl->nblnb, nnodeb, bl);
  if (status == 0 && bl->nblnb > 0)
    status = kibo3_get_bl_data(bl);
  INT_ mblelc = 0;
  (void)ug_get_int_param("mblelc", &mblelc, param);
  if (status == 0)
    status = kibo3_malloc_blm_work(mblelc, mmsg, *nbface, nnodeb, *nquad, bl, &blm);
  if (status == 0) {
    status = kibo3_blgenm(mmsg, nbface, Number_of_BL_Vol_Tets, *nelem, *nelemc5, *nelemc6, *nelemc8, *nnode,
                          nquad, ibcibf, idibf, ierribf, inibf, iniq, iqibf, irfibf, x, bl, blm, param);
    // The writer's line names the scratch grid by its key; say what it is
    // and which setting moves it.
    if (status == 340 && mpfrmt == 0)
      ug_error_message(
          ug_sprintf("*** the merged grid is a temporary file in %s (TMP_File_Dir, else $TMPDIR, "
                     "else /tmp) ***",
                     std::filesystem::path(name).parent_path().c_str()));
  }
  *nelem = 0;
  kibo3_free_bl(bl);
  kibo3_free_blm_work(blm);
  if (status != 0)
    return status;
  for (INT_ **a : {ierribf, idibf, inibf, iniq, inielc5, inielc6, inielc8, iniel}) {
    ug_free(*a);
    *a = nullptr;
  }
  for (double **a : {x, ds, del}) {
    ug_free(*a);
    *a = nullptr;
  }
  INT_ mode = mpfrmt == 0 ? 0 : -1;
  status = ru3_read_grid_file(name, 0, 0, &mode, nnode, nquad, nbface, nelemc8, nelemc5, nelemc6, nelem,
                              idibf, iniq, inibf, inielc8, nullptr, inielc5, inielc6, iniel, x);
  if (status == 0 && mpfrmt != 0)
    *nnode = mode;
  // Surface edges follow the grid read back.
  if (status == 0 && kibo3_be_check_struct() == 1) {
    INT_ nbedge = 0, *idbe = nullptr, *inibe = nullptr;
    kibo3_be_get_surf_edge_data(&nbedge, &idbe, &inibe);
    if (nbedge > 0 && idbe && inibe)
      status = kibo3_be_reorder(&nbedge, idbe, inibe, *x);
  }
  // A grid file of the run is never left half made.
  if (status != 0 && mpfrmt != 0) {
    std::error_code ec;
    std::filesystem::remove(name, ec);
  }
  return status;
}

} // namespace

int kibo3_grid_generator(INT_ mmsg, INT_ task, INT_ *nnode, INT_ *nquad, INT_ *nbface,
                         INT_ *Number_of_BL_Vol_Tets, INT_ *nelemc5, INT_ *nelemc6, INT_ *nelemc8,
                         INT_ *nelem, INT_ **ierribf, INT_ **ibcibf, INT_ **idibf, INT_ **iqibf,
                         INT_ **irfibf, INT_ **iniq, INT_ **inibf, INT_ **inielc5, INT_ **inielc6,
                         INT_ **inielc8, INT_ **iniel, double **x, double **ds, double **del,
                         UG_Param_Struct *param)
{
  (void)iniq;
  (void)inielc5;
  (void)inielc6;
  (void)inielc8;
  (void)iniel;
  std::string case_name;
  ug_case_name(case_name);
  if (case_name == "DEBUG")
    ug_set_case_name(".KIBO3");
  task = std::clamp<INT_>(task, 1, 3);
  INT_ mpfrmt = 4;
  (void)ug_get_int_param("mpfrmt", &mpfrmt, param);
  mpfrmt = kibo3_mpfrmt_code(mpfrmt);

  *Number_of_BL_Vol_Tets = 0;
  if (task <= 2)
    *nelemc5 = *nelemc6 = *nelemc8 = 0;

  int status = 0;
  // ds and del start zero-filled when the caller has none.
  const auto spacing_arrays = [&] {
    const INT_ n1 = *nnode + 1;
    if (status == 0 && !*ds) {
      INT_ error = 0;
      *ds = ug_alloc_array<double>(&error, ug_entries(n1));
      if (error || !*ds) {
        *ds = nullptr;
        status = ug_error(100732, "unable to allocate required memory");
      } else {
        std::fill(*ds, *ds + n1, 0.0);
      }
    }
    if (status == 0 && !*del) {
      INT_ error = 0;
      *del = ug_alloc_array<double>(&error, ug_entries(n1));
      if (error || !*del) {
        *del = nullptr;
        status = ug_error(100733, "unable to allocate required memory");
      } else {
        std::fill(*del, *del + n1, 0.0);
      }
    }
  };
  if (task == 1) {
    if (mmsg == -1)
      kibo3_message(990, 0, 0);
    else if (mmsg == 1)
      kibo3_message(999, 0, 0);
    if (mpfrmt == 11 || mpfrmt == 14) {
      // The merge writes its grid while the layers are joined to it; MESH
      // files are written whole and read back only through outside slots.
      status = ug_error(
          706,
          ug_sprintf("MESH output (mpfrmt=%i) is not available for boundary-layer grids", mpfrmt).c_str());
    }
    if (status == 0) {
      ug_check_param(param);
      if (*nelem > 0)
        status = ug_error(705, "input grid can not contain volume elements in BL/SL/SNS mode");
    }
    spacing_arrays();
    kibo3_bli_work_struct *work = nullptr;
    if (status == 0) {
      INT_ npsurf = 0;
      (void)ug_get_int_param("npsurf", &npsurf, param);
      status = kibo3_malloc_bli_work(mmsg, *nbface, *nnode, npsurf, ierribf, &work);
    }
    if (status == 0)
      status = kibo3_blchki(mmsg, nbface, nnode, ibcibf, idibf, inibf, iqibf, irfibf, ierribf, del, ds, x,
                            work, param);
    kibo3_free_bli_work(work);
  } else if (task == 2) {
    kibo3_bl_struct *bl = nullptr;
    kibo3_bl_work_struct *work = nullptr;
    INT_ mtbf = 0;
    spacing_arrays();
    if (status == 0)
      status = kibo3_malloc_bl(&bl, param);
    if (status == 0)
      status = ru3_tbfd(mmsg, &mtbf, nbface, nnode, ibcibf, idibf, ierribf, inibf, iqibf, irfibf, del, ds, x);
    if (status == 0) {
      bl->mtbf = mtbf != 0 ? 1 : 0;
      status = kibo3_realloc_bl(mmsg, *nbface, *nnode, *nnode, bl);
    }
    if (status == 0) {
      INT_ nbld = 10000;
      (void)ug_get_int_param("nbld", &nbld, param);
      status = kibo3_malloc_bl_work(mmsg, *nbface, nbld, *nnode, &work);
    }
    if (status == 0)
      status = kibo3_blgen(mmsg, nbface, nnode, ibcibf, idibf, ierribf, inibf, iqibf, irfibf, del, ds, x, bl,
                           work, param);
    kibo3_free_bl_work(work);
    kibo3_free_bl(bl);
  } else {
    status = kibo3_merge_task(mmsg, mpfrmt, nnode, nquad, nbface, Number_of_BL_Vol_Tets, nelemc5, nelemc6,
                              nelemc8, nelem, ierribf, ibcibf, idibf, iqibf, irfibf, iniq, inibf, inielc5,
                              inielc6, inielc8, iniel, x, ds, del, param);
  }

  if (status != 0) {
    kibo3_message(-999, 0, 0);
    return status;
  }
  if (mmsg != 0) {
    kibo3_message(900, 0, 0);
    kibo3_message(0, *nelem, *nnode);
    kibo3_message(-998, 0, 0);
  }
  (void)nquad;
  return 0;
}
