// Edge data: kind, parameter range and end nodes of every edge (a one-node
// or degenerate edge names its node twice), and the edge flags.

#include "gexon_molv4_internal.h"

// Fills four per-edge tables by asking the kernel for each edge's topology and turning body-local
// node indices into global numbers. The edge list, the edge and node offsets, the edge-face table
// and the face flags must exist first.
int gexon_cad_geom_edgeData()
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  const std::size_t n = ug_entries(rec->nedge + 1);
  auto *type = ug_alloc_array<INT_>(&error, n);
  auto *flag = ug_alloc_array<INT_>(&error, n);
  auto *node = ug_alloc_array<INT_>(&error, ug_entries(rec->nedge + 1, 2));
  auto *range = ug_alloc_array<double>(&error, ug_entries(rec->nedge + 1, 2));
  // The old tables are still in the record at this point, so a failed allocation leaves them in
  // use.
  if (error) {
    ug_free(type);
    ug_free(flag);
    ug_free(node);
    ug_free(range);
    return gexon_alloc_error(103201);
  }
  ug_free(rec->edge_type);
  ug_free(rec->edge_flag);
  ug_free(rec->edge_node);
  ug_free(rec->edge_range);
  rec->edge_type = type;
  rec->edge_flag = flag;
  rec->edge_node = node;
  rec->edge_range = range;
  // The new tables already belong to the record, so they are zeroed first; an error further down
  // then leaves no undefined entries.
  for (INT_ e = 0; e <= rec->nedge; ++e) {
    type[e] = flag[e] = node[2 * e] = node[2 * e + 1] = 0;
    range[2 * e] = range[2 * e + 1] = 0.0;
  }
  for (INT_ e = 1; e <= rec->nedge; ++e) {
    const int j = gexon_body_of(rec->edge_offset, rec->nbody, e);
    GexonTopo edge;
    if (j < 0 || gexon_topology(rec->edge_list[e - 1], edge) != GX_SUCCESS || edge.nchild < 1)
      return gexon_error(3222, "unable to get edge topology");
    type[e] = edge.mtype;
    range[2 * e] = edge.limits[0];
    range[2 * e + 1] = edge.limits[1];
    for (int k = 0; k < 2; ++k) {
      const int number = GX_indexBodyTopo(rec->body_list[j], edge.children[edge.nchild > 1 ? k : 0]);
      if (number <= 0)
        return gexon_error(3222, "unable to get edge topology");
      // The kernel index counts within one body: node 3 of a body with offset 8 becomes 11.
      node[2 * e + k] = number + rec->node_offset[j];
    }
    // One flagged face is enough to flag the edge.
    for (INT_ m = rec->edge_face_index[e]; m < rec->edge_face_index[e + 1]; ++m)
      if (rec->face_flag[rec->edge_face[m]] == 1)
        flag[e] = 1;
  }
  return 0;
}
