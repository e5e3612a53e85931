// The record's topology into the line/surface layer: one line per active
// edge, one node per active node, and per active face its loops as ordered
// (line, sense) lists.

#include "dgeom.h"
#include "gexon_molv4_internal.h"
#include "surfgen.h"

// Copies the active part of the record into the surfgen layer in a fixed sequence. Surface slots
// and their ids come first, then lines and nodes, then each line's range, type and end nodes, and
// last the loops of each active face. Edges, nodes, faces and loops whose flag is not 1 are left
// out. surfgen_surf2line_setup runs only after all of this succeeded, since a nonzero status from
// a checked step returns at once.
int gexon_auto_cad_geom_setup()
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  const INT_ ndef = dgeom_get_ndef();
  surfgen_alloc_surfs(ndef);
  for (INT_ i = 1; i < ndef; ++i) {
    INT_ id = 0;
    dgeom_def_get_idef(i, &id);
    surfgen_set_surf_idef(i, id);
  }
  for (INT_ e = 1; e <= rec->nedge; ++e)
    if (rec->edge_flag[e] == 1)
      surfgen_add_line_id(e);
  for (INT_ i = 1; i <= rec->nnode; ++i)
    if (rec->node_flag[i] == 1)
      surfgen_add_node(i, rec->node_xyz[3 * i], rec->node_xyz[3 * i + 1], rec->node_xyz[3 * i + 2]);
  for (INT_ e = 1; e <= rec->nedge; ++e) {
    if (rec->edge_flag[e] != 1)
      continue;
    // 0 stands for two end nodes, 1 for a single node, 2 for any other edge type.
    const int kind = rec->edge_type[e] == GX_TWONODE ? 0 : rec->edge_type[e] == GX_ONENODE ? 1 : 2;
    if (int status = surfgen_set_edge_range_type(e, kind, rec->edge_range[2 * e], rec->edge_range[2 * e + 1]);
        status)
      return status;
    if (int status = surfgen_set_ref_edge_node(e, rec->edge_node[2 * e], rec->edge_node[2 * e + 1]); status)
      return status;
  }
  INT_ error = 0;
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
    for (INT_ k = 0; k < nloop; ++k) {
      const INT_ l = rec->face_loop[first + k];
      // A skipped loop still counts in nloop and keeps its position k, so the loops after it are
      // not renumbered.
      if (rec->loop_flag[l] != 1)
        continue;
      const INT_ fls = rec->face_loop_sense[first + k];
      const INT_ a = rec->loop_edge_index[l], b = rec->loop_edge_index[l + 1];
      int n = 0;
      for (INT_ m = 0; m < b - a; ++m) {
        // A loop used in reverse is walked from its last edge: with a = 4 and b = 7, p runs 6, 5,
        // 4.
        const INT_ p = fls == 1 ? a + m : b - 1 - m;
        const INT_ e = rec->loop_edge[p] < 0 ? -rec->loop_edge[p] : rec->loop_edge[p];
        if (rec->edge_flag[e] != 1)
          continue;
        if (int status = surfgen_set_ref_surf_edge(f, e); status)
          return status;
        pairs[2 * n] = e;
        // Reversing the loop also flips each edge, so sense -1 in a loop of sense -1 gives +1.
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
