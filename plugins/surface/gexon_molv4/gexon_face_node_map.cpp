// Face-node maps: for every face of the tessellations made from a surface
// mesh, the global surface node that each tessellation node of the face is.
// The tessellation builder fills the table; the volume side reads and
// renumbers the maps and may test them against the global coordinates.

#include "gexon_molv4_internal.h"

namespace
{
// The table, indexed by global face number from 1 (entry 0 unused). It lives
// from gexon_face_node_map_setup to gexon_face_node_map_free; every map is
// 1-based (entry 0 unused) and owned by the table.
struct FaceNodeMapTable {
  // Highest valid face number; the array holds one entry more because numbering starts at 1.
  INT_ nface = 0;
  gexon_face_node_map_struct *gexon_face_node_map_struct_ptr = nullptr;
};
FaceNodeMapTable table;

// The accessors by face number go through this check, so a missing table or a number outside
// 1..nface gives null instead of a bad address.
gexon_face_node_map_struct *entry(INT_ face)
{
  if (!table.gexon_face_node_map_struct_ptr || face < 1 || face > table.nface)
    return nullptr;
  return &table.gexon_face_node_map_struct_ptr[face];
}
} // namespace

int gexon_face_node_map_setup(INT_ nface)
{
  // The old table goes first, so a failed allocation leaves an empty table, not the previous maps.
  gexon_face_node_map_free();
  INT_ error = 0;
  auto *list = ug_alloc_array<gexon_face_node_map_struct>(&error, ug_entries(nface + 1));
  if (error)
    return gexon_alloc_error(103231);
  // Each entry must start with a null map, because set and free both release whatever pointer they
  // find.
  for (INT_ f = 0; f <= nface; ++f)
    list[f] = gexon_face_node_map_struct{};
  table.gexon_face_node_map_struct_ptr = list;
  table.nface = nface;
  return 0;
}

void gexon_face_node_map_set(INT_ face, INT_ nnode, INT_ *node_map)
{
  gexon_face_node_map_struct *e = entry(face);
  // Ownership passes to this function in every case, so the caller must not use or free the array
  // after a call with an invalid face.
  if (!e) {
    ug_free(node_map);
    return;
  }
  // Storing the array that is already there must not free it, or the entry would point at released
  // memory.
  if (e->node_map != node_map)
    ug_free(e->node_map);
  e->nnode = node_map ? nnode : 0;
  e->node_map = node_map;
}

void gexon_face_node_map_get_ptr(INT_ face, INT_ *nnode, INT_ **node_map)
{
  const gexon_face_node_map_struct *e = entry(face);
  *nnode = e ? e->nnode : 0;
  *node_map = e ? e->node_map : nullptr;
}

int gexon_face_node_map_get_copy(INT_ face, INT_ *nnode, INT_ **copy)
{
  const gexon_face_node_map_struct *e = entry(face);
  *nnode = 0;
  *copy = nullptr;
  // A face without a map is not an error: the status is 0 with a null copy and a count of 0.
  if (!e || !e->node_map)
    return 0;
  INT_ error = 0;
  auto *out = ug_alloc_array<INT_>(&error, ug_entries(e->nnode + 1));
  if (error)
    return gexon_alloc_error(103232);
  out[0] = 0;
  for (INT_ j = 1; j <= e->nnode; ++j)
    out[j] = e->node_map[j];
  *nnode = e->nnode;
  *copy = out;
  return 0;
}

INT_ gexon_face_node_map_get_nface()
{
  return table.nface;
}

void gexon_face_node_map_free()
{
  // Entry 0 is visited too, since the array has nface + 1 entries. The reset afterwards clears
  // pointer and count together, which entry relies on.
  if (table.gexon_face_node_map_struct_ptr)
    for (INT_ f = 0; f <= table.nface; ++f)
      ug_free(table.gexon_face_node_map_struct_ptr[f].node_map);
  ug_free(table.gexon_face_node_map_struct_ptr);
  table = FaceNodeMapTable{};
}

int gexon_face_node_map_check(INT_ message_flag, const double *x)
{
  const gexon_data_struct *rec = gexon_get_data();
  if (!rec || rec->ntess <= 0 || !rec->tess_list)
    return ug_error(3276, "no Tessellation objects in GEXON Model");
  if (message_flag) {
    ug_message("");
    ug_message("GEXON    : CHECK TESS FACE NODE MAP");
    ug_message("");
  }
  INT_ k = 0;
  for (INT_ j = 0; j < rec->nbody; ++j) {
    if (rec->body_flag[j] != 1)
      continue;
    if (k >= rec->ntess)
      break;
    // Tessellations exist for active bodies only, so k advances separately from j: with body 1 of
    // three inactive, body 2 uses tessellation 1.
    ego tess = rec->tess_list[k++];
    for (INT_ f = rec->face_offset[j] + 1; f <= rec->face_offset[j + 1]; ++f) {
      if (rec->face_flag[f] != 1)
        continue;
      if (message_flag)
        ug_message(ug_sprintf("GEXON    : CHECKING NODE MAP FOR BODY %d FACE %d", j, f));
      int npts = 0, ntri = 0;
      const double *xyz = nullptr, *uv = nullptr;
      const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
      // The kernel numbers faces within the body: with an offset of 6, global face 8 is its face
      // 2.
      const int status = GX_getTessFace(tess, f - rec->face_offset[j], &npts, &xyz, &uv, &ptype, &pindex,
                                        &ntri, &tris, &tric);
      if (status != GX_SUCCESS) {
        ug_error_message(ug_sprintf("*** GEXON ERROR %d IN GX_getTessFace ***", status));
        return gexon_kernel_status(status);
      }
      INT_ nnode = 0, *map = nullptr;
      gexon_face_node_map_get_ptr(f, &nnode, &map);
      if (!map)
        continue;
      // The smaller count keeps the loop inside both the map and the kernel's coordinates.
      const INT_ n = nnode < npts ? nnode : npts;
      for (INT_ local = 1; local <= n; ++local) {
        const INT_ g = map[local];
        if (g == 0)
          continue;
        // Local coordinates start at node 1 in entry 0, while the global array leaves its first
        // three entries unused, so node 1 starts at entry 3.
        const double *xl = xyz + 3 * (local - 1), *xg = x + 3 * g;
        const double dx = xg[0] - xl[0], dy = xg[1] - xl[1], dz = xg[2] - xl[2];
        // The squared distance is compared with 0.01 squared: a gap of 0.005 gives 2.5e-5 and
        // passes, 0.02 gives 4e-4 and is reported, after which the loop goes on.
        if (dx * dx + dy * dy + dz * dz <= 1.0e-4)
          continue;
        ug_error_message("*** FACE NODE MAP ERROR : GLOBAL AND LOCAL COORDINATES DIFFER ***");
        ug_error_message(ug_sprintf("    x_global[%9i] = %10.6g %10.6g %10.6g", g, xg[0], xg[1], xg[2]));
        ug_error_message(ug_sprintf("    x_local [%9i] = %10.6g %10.6g %10.6g", local, xl[0], xl[1], xl[2]));
      }
    }
  }
  return 0;
}
