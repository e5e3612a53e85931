// Node data: coordinates of every node, and the node flags (ends of flagged
// edges).

#include "gexon_molv4_internal.h"

// Fills node tables that are indexed from 1 with slot 0 zeroed, so node 2 has its coordinates at
// xyz[6] to xyz[8]. Node flags are derived from edge_flag and edge_node, which must be filled
// beforehand.
int gexon_cad_geom_nodeData()
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  auto *xyz = ug_alloc_array<double>(&error, ug_entries(rec->nnode + 1, 3));
  auto *flag = ug_alloc_array<INT_>(&error, ug_entries(rec->nnode + 1));
  if (error) {
    ug_free(xyz);
    ug_free(flag);
    return gexon_alloc_error(103218);
  }
  ug_free(rec->node_xyz);
  ug_free(rec->node_flag);
  rec->node_xyz = xyz;
  rec->node_flag = flag;
  for (INT_ i = 0; i <= rec->nnode; ++i) {
    flag[i] = 0;
    xyz[3 * i] = xyz[3 * i + 1] = xyz[3 * i + 2] = 0.0;
  }
  for (INT_ i = 1; i <= rec->nnode; ++i) {
    GexonTopo node;
    if (gexon_topology(rec->node_list[i - 1], node) != GX_SUCCESS)
      return gexon_error(3221, "unable to get topology of nodes");
    for (int k = 0; k < 3; ++k)
      xyz[3 * i + k] = node.limits[k];
  }
  // One flagged edge is enough to flag a node, whatever the other edges that share it.
  for (INT_ e = 1; e <= rec->nedge; ++e)
    if (rec->edge_flag[e] == 1)
      flag[rec->edge_node[2 * e]] = flag[rec->edge_node[2 * e + 1]] = 1;
  return 0;
}
