// Surface grid files for inspection: the meshes of one definition at the
// stages of its generation, a sample of a CAD face's uv modification, the
// glued surface of a zone, and meshes whose face ids show the boundary
// edges. All are MESH files written by the grid data library; every name
// starts with the case name.
#include "molv4_geom.h"
#include "molv4_geom_internal.h"

#include "dgeom.h"
#include "dgeom_eval.h"
#include "molv4.h"
#include "ru3_file.h"

#include <algorithm>
#include <string>

using namespace molv4_geom;

namespace
{

std::string case_name()
{
  std::string name;
  ug_case_name(name);
  return name;
}

// (u, v, 0) coordinates of n nodes (1-based); null on allocation failure.
ug_unique_ptr<double> flat_uv(INT_ *err, INT_ n, const double *u)
{
  // Three values per node for n + 1 nodes, as entry 0 is kept unused. The caller tells failure by
  // err, not by the pointer.
  ug_unique_ptr<double> p(ug_alloc_array<double>(err, ug_entries(n + 1, 3)));
  if (!p)
    return p;
  // Entry 0 is copied too, so u must hold 2 * (n + 1) set values, the unused first pair included.
  for (INT_ i = 0; i <= n; ++i) {
    p.get()[3 * i] = u[2 * i];
    p.get()[3 * i + 1] = u[2 * i + 1];
    p.get()[3 * i + 2] = 0.0;
  }
  return p;
}

// Suffix of the uv and function files of a uv kind.
const char *uv_kind_suffix(INT_ uv_kind)
{
  // A kind not listed, such as 1, gets no suffix, so its files carry the plain name.
  return uv_kind == -1 ? "_bg" : uv_kind == -2 ? "_bgm" : uv_kind == 2 ? "_m" : "";
}

} // namespace

// Writes up to three files for one definition: the xyz mesh when xyz_kind is not 0, then the uv
// mesh and a function file of u and v when uv_kind is not 0. The first failure ends the call and
// leaves the files already written in place.
int molv4_write_idef(INT_ idef, INT_ message_flag, INT_ uv_kind, INT_ xyz_kind, INT_ nbface, INT_ nquad,
                     INT_ nnode, const INT_ *idibf, const INT_ *inibf, const INT_ *iniq, const double *u,
                     const double *x)
{
  if (uv_kind == 0 && xyz_kind == 0)
    return 0;
  // Trias and quads share one run of face entries, so idibf, when given, must hold nbface + nquad
  // ids after its unused entry 0.
  const INT_ nface = nbface + nquad;
  INT_ err = 0;
  ug_unique_ptr<INT_> ibc(ug_alloc_array<INT_>(&err, ug_entries(nface + 1)));
  ug_unique_ptr<INT_> ids(ug_alloc_array<INT_>(&err, ug_entries(nface + 1)));
  if (err)
    return no_memory(102010);
  ibc.get()[0] = ids.get()[0] = 0;
  // Faces of one id come in runs: look the definition up once per run.
  INT_ last_id = 0, last_ibc = 0;
  // A flag is needed besides last_id, because a first face whose id is 0 would otherwise match the
  // starting value and take an ibc that was never looked up.
  bool looked_up = false;
  for (INT_ f = 1; f <= nface; ++f) {
    // Without idibf each face belongs to idef, so the loop makes a single lookup.
    const INT_ id = idibf ? idibf[f] : idef;
    if (!looked_up || id != last_id) {
      INT_ index = -1;
      if (int status = dgeom_def_get_ibc(id, &index, &last_ibc))
        return status;
      last_id = id, looked_up = true;
    }
    ids.get()[f] = id;
    ibc.get()[f] = last_ibc;
  }
  // With case name "wing", zone 1 and definition 7 the base is "wing_z1_f7", which keeps files of
  // different zones and definitions apart.
  const std::string base =
      case_name() + ug_sprintf("_z%i_f%i", static_cast<int>(dgeom_get_zone()), static_cast<int>(idef));
  if (xyz_kind != 0) {
    std::string name = base + (xyz_kind < 0 ? "_bg.mesh" : ".mesh");
    if (int status = ru3_write_surf_grid_file(name, message_flag, nnode, nquad, nbface, ibc.get(), ids.get(),
                                              iniq, nullptr, inibf, x))
      return status;
  }
  // From here on u is read; a call with uv_kind 0 may therefore pass it as null.
  if (uv_kind == 0)
    return 0;
  const ug_unique_ptr<double> uv3 = flat_uv(&err, nnode, u);
  if (err)
    return no_memory(102011);
  // For uv_kind -2 the mesh name ends in "_uv_bgm.mesh", while the function file below ends in
  // "_bgm" and its extension, without the "_uv".
  std::string name = base + "_uv" + uv_kind_suffix(uv_kind) + ".mesh";
  if (int status = ru3_write_surf_grid_file(name, message_flag, nnode, nquad, nbface, ibc.get(), ids.get(),
                                            iniq, nullptr, inibf, uv3.get()))
    return status;
  // U of every node, then V of every node (entry 0 of each unused).
  ug_unique_ptr<double> func(ug_alloc_array<double>(&err, ug_entries(nnode + 1, 2)));
  if (err)
    return no_memory(102012);
  // With nnode = 4 the u values fill entries 0 to 4 and the v values entries 5 to 9; the second
  // block starts at nnode + 1.
  for (INT_ i = 0; i <= nnode; ++i) {
    func.get()[i] = u[2 * i];
    func.get()[nnode + 1 + i] = u[2 * i + 1];
  }
  INT_ read_mesh = 0, read_sol = 0, write_mesh = 0, write_sol = 0;
  ru3_check_read_write_mesh_sol(&read_mesh, &read_sol, &write_mesh, &write_sol);
  const std::string func_name = base + uv_kind_suffix(uv_kind) + (write_sol ? ".sol" : ".sfunc");
  // Two label fields of 21 characters each, the second starting at 21. The zero fill ends each
  // label after its single letter.
  char labels[42] = {};
  labels[0] = 'U';
  labels[21] = 'V';
  return ru3_write_func_file(func_name, message_flag, 3, nnode, 2, 0, 0, 0, labels, nullptr, nullptr, nullptr,
                             func.get(), nullptr, nullptr, nullptr);
}

// Samples a CAD face on an even grid over its uv range and writes the same quads twice: on the
// surface in space, and in the plane of the modified uv. Definitions of other types are skipped
// and count as success.
int molv4_write_uvmod_surf(INT_ idef, INT_ message_flag)
{
  INT_ index = -1, itype = 0;
  if (int status = dgeom_def_find(idef, &index))
    return status;
  (void)dgeom_def_get_itype(idef, &index, &itype);
  if (itype != DGEOM_CAD)
    return 0;
  double umax = 1.0, umin = 0.0, vmax = 1.0, vmin = 0.0;
  if (int status = dgeom_def_get_uvmm(idef, &index, &umax, &umin, &vmax, &vmin))
    return status;
  // 21 points each way give 441 nodes and 400 quads.
  constexpr INT_ n = 21, nnode = n * n, nquad = (n - 1) * (n - 1);
  INT_ err = 0;
  ug_unique_ptr<double> uv(ug_alloc_array<double>(&err, ug_entries(nnode + 1, 2)));
  ug_unique_ptr<double> xyz(ug_alloc_array<double>(&err, ug_entries(nnode + 1, 3)));
  ug_unique_ptr<INT_> quad(ug_alloc_array<INT_>(&err, ug_entries(nquad + 1, 4)));
  ug_unique_ptr<INT_> ids(ug_alloc_array<INT_>(&err, ug_entries(nquad + 1)));
  if (err)
    return no_memory(102010);
  // The unused entry 0 is set because flat_uv copies it along with the nodes.
  std::fill(uv.get(), uv.get() + 2, 0.0);
  std::fill(xyz.get(), xyz.get() + 3, 0.0);
  for (INT_ i = 0; i < n; ++i)
    for (INT_ k = 0; k < n; ++k) {
      // Nodes count from 1 with u running fastest: i = 0, k = 0 is node 1, i = 1, k = 0 is node
      // 22, and the last is 441.
      const INT_ j = k + n * i + 1;
      double *p = uv.get() + 2 * j, *q = xyz.get() + 3 * j;
      // Dividing by n - 1 puts the first and last samples on the ends of the range, so the face's
      // borders are part of the sample.
      p[0] = umin + static_cast<double>(k) * (umax - umin) / (n - 1);
      p[1] = vmin + static_cast<double>(i) * (vmax - vmin) / (n - 1);
      if (int status = dgeom_cad_eval_xyz_at_uv(idef, p[0], p[1], &q[0], &q[1], &q[2]))
        return status;
    }
  std::fill(quad.get(), quad.get() + 4, 0);
  ids.get()[0] = 0;
  INT_ q = 0;
  for (INT_ i = 1; i < n; ++i)
    for (INT_ k = 1; k < n; ++k) {
      ++q;
      INT_ *c = quad.get() + 4 * q;
      // The corners go round the cell, along u first and then v: i = 1, k = 1 gives 1, 2, 23, 22.
      c[0] = k + n * (i - 1), c[1] = k + n * (i - 1) + 1, c[2] = k + n * i + 1, c[3] = k + n * i;
      ids.get()[q] = idef;
    }
  const std::string base = case_name() + ug_sprintf("_def_f%i", static_cast<int>(idef));
  std::string name = base + ".mesh";
  if (int status = ru3_write_surf_grid_file(name, message_flag, nnode, nquad, 0, nullptr, ids.get(),
                                            quad.get(), nullptr, nullptr, xyz.get()))
    return status;
  // This overwrites uv in place, so it has to follow the evaluation of the points above, which
  // takes the unmodified values.
  if (int status = dgeom_cad_uv_to_uvm(idef, &index, nnode, uv.get()))
    return status;
  const ug_unique_ptr<double> uv3 = flat_uv(&err, nnode, uv.get());
  if (err)
    return no_memory(102010);
  name = base + "_uvm.mesh";
  return ru3_write_surf_grid_file(name, message_flag, nnode, nquad, 0, nullptr, ids.get(), quad.get(),
                                  nullptr, nullptr, uv3.get());
}

// Fetches the mesh of the definition at position 0 and writes it under the zone's number; izone
// serves only for the name.
int molv4_write_surf_grid_file(INT_ izone)
{
  INT_ id0 = 0;
  dgeom_def_get_idef(0, &id0);
  INT_ nbedge = 0, nbface = 0, nnode = 0, nquad = 0, *ibcibf = nullptr, *idibe = nullptr, *idefibf = nullptr,
       *inibe = nullptr, *inibf = nullptr, *iniq = nullptr;
  double *u = nullptr, *x = nullptr;
  int status = molv4_get_def(id0, 0, &nbedge, &nbface, &nnode, &nquad, &ibcibf, &idibe, &idefibf, &inibe,
                             &inibf, &iniq, &u, &x);
  if (status == 0) {
    std::string name = case_name() + ug_sprintf("_%i.mesh", static_cast<int>(izone));
    status =
        ru3_write_surf_grid_file(name, 1, nnode, nquad, nbface, ibcibf, idefibf, iniq, nullptr, inibf, x);
  }
  // Reached on failure as well, so whatever molv4_get_def handed out before it failed is released;
  // the pointers start as null so that none is freed uninitialised.
  for (void *p : {static_cast<void *>(ibcibf), static_cast<void *>(idibe), static_cast<void *>(idefibf),
                  static_cast<void *>(inibe), static_cast<void *>(inibf), static_cast<void *>(iniq),
                  static_cast<void *>(u), static_cast<void *>(x)})
    ug_free(p);
  return status;
}

// Mode 0 writes nothing, mode 1 writes each definition from position 1 on and then the one at
// position 0, and other modes write only the latter.
int molv4_write_surf_grid_file_be(INT_ message_flag, INT_ mode)
{
  if (mode == 0)
    return 0;
  const INT_ nedge = dgeom_get_nedge();
  if (mode == 1) {
    INT_ max_idef = 0;
    // A pass of its own, since each file written below is given the maximum over all these
    // definitions.
    for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
      INT_ idef = 0;
      max_idef = std::max(max_idef, dgeom_def_get_idef(k, &idef));
    }
    for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
      INT_ idef = 0, index = k, itype = 0, nbedge = 0, nbface = 0, nnode = 0, *idibe = nullptr,
           *inibe = nullptr, *inibf = nullptr, *idibf = nullptr;
      double *u = nullptr, *x = nullptr;
      dgeom_def_get_idef(k, &idef);
      // These arrays are only read here and not freed, unlike those of molv4_write_surf_grid_file.
      if (int status = dgeom_def_get(idef, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf,
                                     &idibf, &u, &x))
        return status;
      if (int status = molv4_write_surf_grid_file_be_idef("be", idef, nedge, max_idef, message_flag, nbedge,
                                                          nbface, nnode, idibe, nullptr, inibe, inibf, u, x))
        return status;
    }
  }
  INT_ id0 = 0, index = 0, itype = 0, nbedge = 0, nbface = 0, nnode = 0, *idibe = nullptr, *inibe = nullptr,
       *inibf = nullptr, *idibf = nullptr, *idefibf = nullptr, *jbfibf = nullptr;
  double *u = nullptr, *x = nullptr;
  dgeom_def_get_idef(0, &id0);
  if (int status = dgeom_def_get(id0, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf,
                                 &idibf, &u, &x))
    return status;
  if (int status = dgeom_def_get_idefibf(id0, &index, &idefibf, &jbfibf))
    return status;
  // Here the maximum comes from the definition ids of the faces themselves, and is 0 when there
  // are no faces or no ids.
  const INT_ max_idef = nbface > 0 && idefibf ? ug_max_int(1, nbface, idefibf) : 0;
  // Passing 0 as idef leaves the number out of the file name, and the null u suppresses the uv
  // file.
  return molv4_write_surf_grid_file_be_idef("be", 0, nedge, max_idef, message_flag, nbedge, nbface, nnode,
                                            idibe, idefibf, inibe, inibf, nullptr, x);
}

// Gets face ids from molv4_idibf_be and writes the trias with them, in space and, when u is given,
// also in the uv plane.
int molv4_write_surf_grid_file_be_idef(const char *name, INT_ idef, INT_ nedge, INT_ max_idef,
                                       INT_ message_flag, INT_ nbedge, INT_ nbface, INT_ nnode,
                                       const INT_ *idibe, const INT_ *idefibf, const INT_ *inibe,
                                       const INT_ *inibf, const double *u, const double *x)
{
  INT_ *face_id = nullptr;
  if (int status = molv4_idibf_be(idef, nedge, max_idef, nbedge, nbface, nnode, idibe, idefibf, &face_id,
                                  inibe, inibf))
    return status;
  // Takes ownership of the id array, so each return below releases it.
  const ug_unique_ptr<INT_> ids(face_id);
  INT_ err = 0;
  ug_unique_ptr<double> uv3;
  // Built before the first write, so that running out of memory here leaves no file behind.
  if (u) {
    uv3 = flat_uv(&err, nnode, u);
    if (err)
      return no_memory(102043);
  }
  const std::string base = case_name();
  // With name "be", definition 5 gives "_be_5.mesh" and "_be_uv_5.mesh" after the case name;
  // definition 0 gives "_be.mesh".
  std::string file = idef ? base + ug_sprintf("_%s_%i.mesh", name, static_cast<int>(idef))
                          : base + ug_sprintf("_%s.mesh", name);
  int status = ru3_write_surf_grid_file(file, message_flag, nnode, 0, nbface, nullptr, ids.get(), nullptr,
                                        nullptr, inibf, x);
  if (status == 0 && u) {
    file = base + ug_sprintf("_%s_uv_%i.mesh", name, static_cast<int>(idef));
    status = ru3_write_surf_grid_file(file, message_flag, nnode, 0, nbface, nullptr, ids.get(), nullptr,
                                      nullptr, inibf, uv3.get());
  }
  return status;
}
