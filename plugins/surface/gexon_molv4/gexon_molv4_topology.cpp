// Topology tables of the adaptor: which edges bound a face, which faces
// share an edge, loops, matching faces, node and edge data, definition links
// and the face-to-node maps.

#include "dgeom.h"
#include "gexon_molv4_internal.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

// Topology queries that work for plain and effective bodies alike.
int GX_getEffBodyTopos(ego body, int body_class, ego ref, int oclass, int *ntopo, ego **topos)
{
  if (body_class == GX_EBODY && oclass >= GX_EDGE && oclass <= GX_SHELL)
    oclass += GX_EEDGE - GX_EDGE;
  return GX_getBodyTopos(body, ref, oclass, ntopo, topos);
}

// Face-edge table: per face its loops in the face's order and, loop by loop,
// the loop's edges as signed global numbers.
int gexon_cad_geom_faceEdge()
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  auto *index = ug_alloc_array<INT_>(&error, ug_entries(rec->nface + 2));
  if (error)
    return gexon_alloc_error(103210);
  ug_free(rec->face_edge_index);
  rec->face_edge_index = index;
  index[1] = 1;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    GexonTopo face;
    if (gexon_topology(rec->face_list[f - 1], face) != GX_SUCCESS)
      return gexon_error(3223, "unable to get face topology");
    INT_ n = 0;
    for (int l = 0; l < face.nchild; ++l) {
      GexonTopo loop;
      if (gexon_topology(face.children[l], loop) != GX_SUCCESS)
        return gexon_error(3224, "unable to get loop topology");
      n += loop.nchild;
    }
    index[f + 1] = index[f] + n;
  }
  auto *list = ug_alloc_array<INT_>(&error, ug_entries(index[rec->nface + 1]));
  if (error)
    return gexon_alloc_error(103211);
  ug_free(rec->face_edge);
  rec->face_edge = list;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    const int j = gexon_body_of(rec->face_offset, rec->nbody, f);
    GexonTopo face;
    if (j < 0 || gexon_topology(rec->face_list[f - 1], face) != GX_SUCCESS)
      return gexon_error(3225, "unable to get face topology");
    INT_ k = index[f];
    for (int l = 0; l < face.nchild; ++l) {
      GexonTopo loop;
      if (gexon_topology(face.children[l], loop) != GX_SUCCESS)
        return gexon_error(3226, "unable to get loop topology");
      const bool backwards = face.senses && (face.senses[l] == 2 || face.senses[l] == -2);
      for (int m = 0; m < loop.nchild; ++m) {
        const int e = backwards ? loop.nchild - 1 - m : m;
        const int number = GX_indexBodyTopo(rec->body_list[j], loop.children[e]);
        if (number <= 0)
          return gexon_error(3226, "unable to get loop topology");
        int s = loop.senses ? loop.senses[e] : 1;
        if (backwards)
          s = -s;
        const INT_ global = number + rec->edge_offset[j];
        list[k++] = s < 1 ? -global : global;
      }
    }
  }
  return 0;
}

// Edge-face table: the faces that use each edge, in increasing face number,
// once per use (a seam lists its face twice).
int gexon_cad_geom_edgeFace()
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  auto *index = ug_alloc_array<INT_>(&error, ug_entries(rec->nedge + 2));
  if (error)
    return gexon_alloc_error(103202);
  ug_free(rec->edge_face_index);
  rec->edge_face_index = index;
  for (INT_ e = 0; e <= rec->nedge + 1; ++e)
    index[e] = 0;
  const INT_ nuse = rec->face_edge_index[rec->nface + 1] - 1;
  for (INT_ k = 1; k <= nuse; ++k)
    ++index[std::abs(rec->face_edge[k]) + 1];
  index[1] = 1;
  for (INT_ e = 1; e <= rec->nedge; ++e)
    index[e + 1] += index[e];
  auto *list = ug_alloc_array<INT_>(&error, ug_entries(nuse + 1));
  if (error)
    return gexon_alloc_error(103203);
  ug_free(rec->edge_face);
  rec->edge_face = list;
  ug_unique_ptr<INT_> fill(ug_alloc_array<INT_>(&error, ug_entries(rec->nedge + 1)));
  if (error)
    return gexon_alloc_error(103203);
  for (INT_ e = 1; e <= rec->nedge; ++e)
    fill.get()[e] = index[e];
  for (INT_ f = 1; f <= rec->nface; ++f)
    for (INT_ k = rec->face_edge_index[f]; k < rec->face_edge_index[f + 1]; ++k)
      list[fill.get()[std::abs(rec->face_edge[k])]++] = f;
  return 0;
}

// Face neighbours: the faces that share one of a face's edges, in increasing
// face number, once per shared edge use; never the face itself.
int gexon_cad_geom_faceFace()
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  auto *index = ug_alloc_array<INT_>(&error, ug_entries(rec->nface + 2));
  if (error)
    return gexon_alloc_error(103212);
  ug_free(rec->face_face_index);
  rec->face_face_index = index;
  for (INT_ f = 0; f <= rec->nface + 1; ++f)
    index[f] = 0;
  // Walk: face i, each edge use of i, each face k of that edge (k != i):
  // i enters k's list. Counting and filling take the same walk.
  auto walk = [&](auto &&enter) {
    for (INT_ i = 1; i <= rec->nface; ++i)
      for (INT_ u = rec->face_edge_index[i]; u < rec->face_edge_index[i + 1]; ++u) {
        const INT_ e = std::abs(rec->face_edge[u]);
        for (INT_ m = rec->edge_face_index[e]; m < rec->edge_face_index[e + 1]; ++m)
          if (rec->edge_face[m] != i)
            enter(rec->edge_face[m], i);
      }
  };
  walk([&](INT_ k, INT_) { ++index[k + 1]; });
  index[1] = 1;
  for (INT_ f = 1; f <= rec->nface; ++f)
    index[f + 1] += index[f];
  auto *list = ug_alloc_array<INT_>(&error, ug_entries(index[rec->nface + 1]));
  if (error)
    return gexon_alloc_error(103213);
  ug_free(rec->face_face);
  rec->face_face = list;
  ug_unique_ptr<INT_> fill(ug_alloc_array<INT_>(&error, ug_entries(rec->nface + 1)));
  if (error)
    return gexon_alloc_error(103213);
  for (INT_ f = 1; f <= rec->nface; ++f)
    fill.get()[f] = index[f];
  walk([&](INT_ k, INT_ i) { list[fill.get()[k]++] = i; });
  return 0;
}

// Face-loop table: the global numbers of each face's loops and whether the
// face walks each loop backwards (a sense of magnitude 2).
int gexon_cad_geom_faceLoop()
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  auto *index = ug_alloc_array<INT_>(&error, ug_entries(rec->nface + 2));
  if (error)
    return gexon_alloc_error(103214);
  ug_free(rec->face_loop_index);
  rec->face_loop_index = index;
  index[1] = 1;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    GexonTopo face;
    if (gexon_topology(rec->face_list[f - 1], face) != GX_SUCCESS)
      return gexon_error(3227, "unable to get face topology");
    index[f + 1] = index[f] + face.nchild;
  }
  const std::size_t n = ug_entries(index[rec->nface + 1]);
  auto *list = ug_alloc_array<INT_>(&error, n);
  auto *sense = ug_alloc_array<INT_>(&error, n);
  if (error) {
    ug_free(list);
    ug_free(sense);
    return gexon_alloc_error(103215);
  }
  ug_free(rec->face_loop);
  ug_free(rec->face_loop_sense);
  rec->face_loop = list;
  rec->face_loop_sense = sense;
  // A loop's global number comes from its index in its body (a direct
  // lookup, so that faces with many holes stay linear).
  for (INT_ f = 1; f <= rec->nface; ++f) {
    const int j = gexon_body_of(rec->face_offset, rec->nbody, f);
    GexonTopo face;
    if (j < 0 || gexon_topology(rec->face_list[f - 1], face) != GX_SUCCESS)
      return gexon_error(3228, "unable to get face topology");
    for (int l = 0; l < face.nchild; ++l) {
      const int number = GX_indexBodyTopo(rec->body_list[j], face.children[l]);
      const INT_ global = number + rec->loop_offset[j];
      if (number <= 0 || global > rec->nloop || rec->loop_list[global - 1] != face.children[l])
        return gexon_error(3229, "unable to get face topology");
      list[index[f] + l] = global;
      sense[index[f] + l] = face.senses && (face.senses[l] == 2 || face.senses[l] == -2) ? -1 : 1;
    }
  }
  return 0;
}

// Loop-edge table: per loop its edges as signed global numbers and the
// kernel's sense of each; loop flags from the flags of their faces.
int gexon_cad_geom_loopEdge()
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  auto *index = ug_alloc_array<INT_>(&error, ug_entries(rec->nloop + 2));
  auto *flag = ug_alloc_array<INT_>(&error, ug_entries(rec->nloop + 1));
  if (error) {
    ug_free(index);
    ug_free(flag);
    return gexon_alloc_error(103216);
  }
  ug_free(rec->loop_edge_index);
  ug_free(rec->loop_flag);
  rec->loop_edge_index = index;
  rec->loop_flag = flag;
  for (INT_ l = 0; l <= rec->nloop; ++l)
    flag[l] = 0;
  for (INT_ f = 1; f <= rec->nface; ++f)
    if (rec->face_flag[f] == 1)
      for (INT_ k = rec->face_loop_index[f]; k < rec->face_loop_index[f + 1]; ++k)
        flag[rec->face_loop[k]] = 1;
  index[1] = 1;
  for (INT_ l = 1; l <= rec->nloop; ++l) {
    GexonTopo loop;
    if (gexon_topology(rec->loop_list[l - 1], loop) != GX_SUCCESS)
      return gexon_error(3249, "unable to get loop topology");
    index[l + 1] = index[l] + loop.nchild;
  }
  const std::size_t n = ug_entries(index[rec->nloop + 1]);
  auto *list = ug_alloc_array<INT_>(&error, n);
  auto *sense = ug_alloc_array<INT_>(&error, n);
  if (error) {
    ug_free(list);
    ug_free(sense);
    return gexon_alloc_error(103217);
  }
  ug_free(rec->loop_edge);
  ug_free(rec->loop_edge_sense);
  rec->loop_edge = list;
  rec->loop_edge_sense = sense;
  for (INT_ l = 1; l <= rec->nloop; ++l) {
    const int j = gexon_body_of(rec->loop_offset, rec->nbody, l);
    GexonTopo loop;
    if (j < 0 || gexon_topology(rec->loop_list[l - 1], loop) != GX_SUCCESS)
      return gexon_error(3251, "unable to get loop topology");
    for (int m = 0; m < loop.nchild; ++m) {
      const int number = GX_indexBodyTopo(rec->body_list[j], loop.children[m]);
      if (number <= 0)
        return gexon_error(3251, "unable to get loop topology");
      const int s = loop.senses ? loop.senses[m] : 1;
      const INT_ global = number + rec->edge_offset[j];
      list[index[l] + m] = s < 1 ? -global : global;
      sense[index[l] + m] = s;
    }
  }
  return 0;
}

// Edge data: kind, parameter range and end nodes of every edge (a one-node
// or degenerate edge names its node twice), and the edge flags.
int gexon_cad_geom_edgeData()
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  const std::size_t n = ug_entries(rec->nedge + 1);
  auto *type = ug_alloc_array<INT_>(&error, n);
  auto *flag = ug_alloc_array<INT_>(&error, n);
  auto *node = ug_alloc_array<INT_>(&error, ug_entries(rec->nedge + 1, 2));
  auto *range = ug_alloc_array<double>(&error, ug_entries(rec->nedge + 1, 2));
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
      node[2 * e + k] = number + rec->node_offset[j];
    }
    for (INT_ m = rec->edge_face_index[e]; m < rec->edge_face_index[e + 1]; ++m)
      if (rec->face_flag[rec->edge_face[m]] == 1)
        flag[e] = 1;
  }
  return 0;
}

// Node data: coordinates of every node, and the node flags (ends of flagged
// edges).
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
  for (INT_ e = 1; e <= rec->nedge; ++e)
    if (rec->edge_flag[e] == 1)
      flag[rec->edge_node[2 * e]] = flag[rec->edge_node[2 * e + 1]] = 1;
  return 0;
}

// Face matching between bodies. Two bodies that touch share faces (and the
// edges and nodes around them); the kernel finds the coinciding pairs. Each
// shared face is then meshed once: the later body's face maps to the earlier
// body's (face_match), every body becomes a zone of its own, and both copies
// of a shared face are fixed against reconnection. Edges follow the faces so
// that the zones meet node for node; an edge that runs the other way in the
// later body maps with a negative sign and its end nodes cross over.
//
// Entries are stored body pair by body pair, numbered from 0: for body i its
// entries are those from X_match_index[i] up to X_match_index[i + 1]. A face
// entry holds the partner body and the two global face numbers; an edge entry
// the partner body, the earlier edge and the later edge, negative when it
// runs the other way.
namespace
{
struct MatchTables {
  std::vector<INT_> face_body, face_pair, edge_body, edge_pair;
};

// Coordinates of node n (global, from 1).
const double *node_point(const gexon_data_struct *rec, INT_ n)
{
  return rec->node_xyz + 3 * n;
}

bool same_point(const double *p, const double *q, double tol)
{
  return std::fabs(p[0] - q[0]) <= tol && std::fabs(p[1] - q[1]) <= tol && std::fabs(p[2] - q[2]) <= tol;
}

double distance2(const double *p, const double *q)
{
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return dx * dx + dy * dy + dz * dz;
}

// Whether edge b runs against edge a: the end nodes matched the same way
// within the tolerance keep the direction; matched crosswise they reverse it;
// otherwise the nearer of the two pairings decides.
bool runs_reversed(const gexon_data_struct *rec, INT_ a, INT_ b)
{
  const double *a1 = node_point(rec, rec->edge_node[2 * a]), *a2 = node_point(rec, rec->edge_node[2 * a + 1]);
  const double *b1 = node_point(rec, rec->edge_node[2 * b]), *b2 = node_point(rec, rec->edge_node[2 * b + 1]);
  const double tol = 1.0e-6 * std::sqrt(distance2(a1, a2));
  if (same_point(a1, b1, tol) && same_point(a2, b2, tol))
    return false;
  if (same_point(a1, b2, tol) && same_point(a2, b1, tol))
    return true;
  return distance2(a1, b2) + distance2(a2, b1) < distance2(a1, b1) + distance2(a2, b2);
}

// Kernel pairs (1-based indices in each body) of two bodies, freed here.
int match_pairs(bool faces, ego body1, ego body2, std::vector<int> &out)
{
  int n = 0, *pairs = nullptr;
  const int status = faces ? GX_matchBodyFaces(body1, body2, 0.0, &n, &pairs)
                           : GX_matchBodyEdges(body1, body2, 0.0, &n, &pairs);
  if (status == GX_SUCCESS && n > 0 && pairs)
    out.assign(pairs, pairs + 2 * n);
  else
    out.clear();
  GX_free(pairs);
  return status;
}

// Copies a vector into a new counted array (entry count at least 1).
INT_ *to_array(INT_ *error, const std::vector<INT_> &v)
{
  auto *out = ug_alloc_array<INT_>(error, ug_entries(v.empty() ? 1 : static_cast<std::int64_t>(v.size())));
  if (out)
    for (std::size_t k = 0; k < v.size(); ++k)
      out[k] = v[k];
  return out;
}

int match_all(gexon_data_struct *rec, INT_ message_flag, UG_Param_Struct *param, MatchTables &m,
              INT_ *face_match, INT_ *edge_match, INT_ *node_match, INT_ *face_index, INT_ *edge_index)
{
  const INT_ nbody = rec->nbody;
  std::vector<int> pairs;
  try {
    for (INT_ i = 0; i < nbody; ++i) {
      for (INT_ j = i + 1; j < nbody; ++j) {
        if (rec->body_flag[i] != 1 || rec->body_flag[j] != 1)
          continue;
        if (match_pairs(true, rec->body_list[i], rec->body_list[j], pairs) != GX_SUCCESS)
          return gexon_error(3271, "unable to check for matching faces");
        for (std::size_t k = 0; k < pairs.size(); k += 2) {
          const INT_ a = rec->face_offset[i] + pairs[k], b = rec->face_offset[j] + pairs[k + 1];
          m.face_body.push_back(j);
          m.face_pair.push_back(a);
          m.face_pair.push_back(b);
          if (rec->face_flag[a] == 1) {
            rec->face_flag[b] = -1;
            face_match[b] = a;
          }
        }
      }
      face_index[i + 1] = static_cast<INT_>(m.face_body.size());
    }
  } catch (const std::bad_alloc &) {
    return gexon_alloc_error(103235);
  }
  if (m.face_body.empty()) {
    if (message_flag)
      ug_message("GEXON    : No Face Matches Found");
    return 0;
  }
  for (INT_ f = 1; f <= rec->nface; ++f)
    rec->face_flag[f] = std::abs(rec->face_flag[f]);

  try {
    for (INT_ i = 0; i < nbody; ++i) {
      for (INT_ j = i + 1; j < nbody; ++j) {
        if (rec->body_flag[i] != 1 || rec->body_flag[j] != 1)
          continue;
        if (match_pairs(false, rec->body_list[i], rec->body_list[j], pairs) != GX_SUCCESS)
          return gexon_error(3273, "unable to check for matching edges");
        for (std::size_t k = 0; k < pairs.size(); k += 2) {
          const INT_ a = rec->edge_offset[i] + pairs[k], b = rec->edge_offset[j] + pairs[k + 1];
          const bool reversed = runs_reversed(rec, a, b);
          m.edge_body.push_back(j);
          m.edge_pair.push_back(a);
          m.edge_pair.push_back(reversed ? -b : b);
          if (rec->edge_flag[a] != 1)
            continue;
          rec->edge_flag[b] = -1;
          edge_match[b] = reversed ? -a : a;
          for (int end = 0; end < 2; ++end) {
            const INT_ nb = rec->edge_node[2 * b + end];
            const INT_ na = rec->edge_node[2 * a + (reversed ? 1 - end : end)];
            if (rec->node_flag[nb] == 1) {
              rec->node_flag[nb] = -1;
              node_match[nb] = na;
            }
          }
        }
      }
      edge_index[i + 1] = static_cast<INT_>(m.edge_body.size());
    }
  } catch (const std::bad_alloc &) {
    return gexon_alloc_error(103236);
  }
  if (m.edge_body.empty())
    return ug_error(3273, "matching faces found without any matching edges");
  for (INT_ e = 1; e <= rec->nedge; ++e)
    rec->edge_flag[e] = std::abs(rec->edge_flag[e]);
  for (INT_ n = 1; n <= rec->nnode; ++n)
    rec->node_flag[n] = std::abs(rec->node_flag[n]);

  INT_ auto_mode = 0;
  if (ug_get_int_param("auto_mode", &auto_mode, param) == 1 && auto_mode > 1)
    ug_set_int_param("auto_mode", 1, param);

  if (int status = dgeom_set_nzone(nbody); status)
    return status;
  for (INT_ j = 0; j < nbody; ++j)
    for (INT_ f = rec->face_offset[j] + 1; f <= rec->face_offset[j + 1]; ++f) {
      if (rec->face_flag[f] != 1)
        continue;
      INT_ index = -1;
      if (int status = dgeom_def_set_zone(f, &index, j); status)
        return status;
    }
  for (std::size_t e = 0; e < m.face_body.size(); ++e)
    for (int side = 0; side < 2; ++side) {
      INT_ index = -1;
      if (int status = dgeom_def_set_irf(m.face_pair[2 * e + side], &index, 1); status)
        return status;
    }
  for (INT_ f = 1; f <= rec->nface; ++f) {
    if (rec->face_flag[f] != 1)
      continue;
    INT_ index = -1;
    if (int status = dgeom_def_set_jdef(f, &index, face_match[f]); status)
      return status;
  }

  if (message_flag) {
    for (INT_ i = 0; i < nbody; ++i)
      for (INT_ e = face_index[i]; e < face_index[i + 1]; ++e)
        ug_message(ug_sprintf("GEXON    : Body %i Face %i Matches Body %i Face %i", i, m.face_pair[2 * e],
                              m.face_body[e], m.face_pair[2 * e + 1]));
    ug_message("");
    for (INT_ i = 0; i < nbody; ++i)
      for (INT_ e = edge_index[i]; e < edge_index[i + 1]; ++e)
        ug_message(ug_sprintf("GEXON    : Body %i Edge %i Matches Body %i Edge %i", i, m.edge_pair[2 * e],
                              m.edge_body[e], m.edge_pair[2 * e + 1]));
  }
  return 0;
}
} // namespace

int gexon_cad_geom_faceMatch(INT_ message_flag, UG_Param_Struct *param)
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  if (message_flag) {
    ug_message("");
    ug_message("GEXON    : Face and Edge Match Information");
    ug_message("");
  }
  INT_ error = 0;
  ug_unique_ptr<INT_> face(ug_alloc_array<INT_>(&error, ug_entries(rec->nface + 1)));
  ug_unique_ptr<INT_> edge(ug_alloc_array<INT_>(&error, ug_entries(rec->nedge + 1)));
  ug_unique_ptr<INT_> node(ug_alloc_array<INT_>(&error, ug_entries(rec->nnode + 1)));
  ug_unique_ptr<INT_> face_index(ug_alloc_array<INT_>(&error, ug_entries(rec->nbody + 1)));
  ug_unique_ptr<INT_> edge_index(ug_alloc_array<INT_>(&error, ug_entries(rec->nbody + 1)));
  if (error)
    return gexon_alloc_error(103234);
  for (INT_ i = 0; i <= rec->nface; ++i)
    face.get()[i] = i;
  for (INT_ i = 0; i <= rec->nedge; ++i)
    edge.get()[i] = i;
  for (INT_ i = 0; i <= rec->nnode; ++i)
    node.get()[i] = i;
  for (INT_ j = 0; j <= rec->nbody; ++j)
    face_index.get()[j] = edge_index.get()[j] = 0;

  MatchTables m;
  const int status = match_all(rec, message_flag, param, m, face.get(), edge.get(), node.get(),
                               face_index.get(), edge_index.get());
  // Flags left negative by a failure get their values back.
  for (INT_ f = 1; f <= rec->nface; ++f)
    rec->face_flag[f] = std::abs(rec->face_flag[f]);
  if (rec->edge_flag)
    for (INT_ e = 1; e <= rec->nedge; ++e)
      rec->edge_flag[e] = std::abs(rec->edge_flag[e]);
  if (rec->node_flag)
    for (INT_ n = 1; n <= rec->nnode; ++n)
      rec->node_flag[n] = std::abs(rec->node_flag[n]);
  if (status)
    return status;

  INT_ *face_body = to_array(&error, m.face_body), *face_pair = to_array(&error, m.face_pair);
  INT_ *edge_body = to_array(&error, m.edge_body), *edge_pair = to_array(&error, m.edge_pair);
  if (error) {
    for (INT_ *p : {face_body, face_pair, edge_body, edge_pair})
      ug_free(p);
    return gexon_alloc_error(m.edge_body.empty() ? 103235 : 103236);
  }
  for (INT_ **p :
       {&rec->face_match, &rec->edge_match, &rec->node_match, &rec->face_match_index, &rec->edge_match_index,
        &rec->face_match_body, &rec->face_match_pair, &rec->edge_match_body, &rec->edge_match_pair})
    ug_free(*p);
  rec->face_match = face.release();
  rec->edge_match = edge.release();
  rec->node_match = node.release();
  rec->face_match_index = face_index.release();
  rec->edge_match_index = edge_index.release();
  rec->face_match_body = face_body;
  rec->face_match_pair = face_pair;
  rec->edge_match_body = edge_body;
  rec->edge_match_pair = edge_pair;
  return 0;
}

// Definition links: each non-transparent active face names its distinct,
// active, non-transparent neighbour faces (transparent faces get none).
int gexon_cad_geom_idef2idef()
{
  gexon_data_struct *rec = gexon_get_data();
  std::vector<INT_> code(rec->nface + 1, 0);
  for (INT_ f = 1; f <= rec->nface; ++f)
    if (rec->face_flag[f] == 1) {
      INT_ index = -1;
      if (int status = dgeom_def_get_ibc(f, &index, &code[f]); status)
        return status;
    }
  std::vector<INT_> links;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    if (rec->face_flag[f] != 1 || gexon_gbc_transparent(code[f]) ||
        rec->face_face_index[f + 1] == rec->face_face_index[f])
      continue;
    links.clear();
    for (INT_ m = rec->face_face_index[f]; m < rec->face_face_index[f + 1]; ++m) {
      const INT_ k = rec->face_face[m];
      if (k != f && rec->face_flag[k] == 1 && !gexon_gbc_transparent(code[k]) &&
          std::find(links.begin(), links.end(), k) == links.end())
        links.push_back(k);
    }
    INT_ *list = nullptr;
    if (!links.empty()) {
      INT_ error = 0;
      list = ug_alloc_array<INT_>(&error, links.size());
      if (error)
        return gexon_alloc_error(103206);
      std::copy(links.begin(), links.end(), list);
    }
    INT_ index = -1;
    if (int status = dgeom_def_set_idef2idef(f, &index, static_cast<INT_>(links.size()), list); status) {
      ug_free(list);
      return status;
    }
  }
  return 0;
}

// Face-node maps: for every face of the tessellations made from a surface
// mesh, the global surface node that each tessellation node of the face is.
// The tessellation builder fills the table; the volume side reads and
// renumbers the maps and may test them against the global coordinates.
namespace
{
// The table, indexed by global face number from 1 (entry 0 unused). It lives
// from gexon_face_node_map_setup to gexon_face_node_map_free; every map is
// 1-based (entry 0 unused) and owned by the table.
struct FaceNodeMapTable {
  INT_ nface = 0;
  gexon_face_node_map_struct *gexon_face_node_map_struct_ptr = nullptr;
};
FaceNodeMapTable table;

gexon_face_node_map_struct *entry(INT_ face)
{
  if (!table.gexon_face_node_map_struct_ptr || face < 1 || face > table.nface)
    return nullptr;
  return &table.gexon_face_node_map_struct_ptr[face];
}
} // namespace

int gexon_face_node_map_setup(INT_ nface)
{
  gexon_face_node_map_free();
  INT_ error = 0;
  auto *list = ug_alloc_array<gexon_face_node_map_struct>(&error, ug_entries(nface + 1));
  if (error)
    return gexon_alloc_error(103231);
  for (INT_ f = 0; f <= nface; ++f)
    list[f] = gexon_face_node_map_struct{};
  table.gexon_face_node_map_struct_ptr = list;
  table.nface = nface;
  return 0;
}

void gexon_face_node_map_set(INT_ face, INT_ nnode, INT_ *node_map)
{
  gexon_face_node_map_struct *e = entry(face);
  if (!e) {
    ug_free(node_map);
    return;
  }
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
    ego tess = rec->tess_list[k++];
    for (INT_ f = rec->face_offset[j] + 1; f <= rec->face_offset[j + 1]; ++f) {
      if (rec->face_flag[f] != 1)
        continue;
      if (message_flag)
        ug_message(ug_sprintf("GEXON    : CHECKING NODE MAP FOR BODY %d FACE %d", j, f));
      int npts = 0, ntri = 0;
      const double *xyz = nullptr, *uv = nullptr;
      const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
      const int status = GX_getTessFace(tess, f - rec->face_offset[j], &npts, &xyz, &uv, &ptype, &pindex,
                                        &ntri, &tris, &tric);
      if (status != GX_SUCCESS) {
        ug_error_message(ug_error_text(UG_Error_Shape::plain, status, "IN GX_getTessFace", "GEXON"));
        return gexon_kernel_status(status);
      }
      INT_ nnode = 0, *map = nullptr;
      gexon_face_node_map_get_ptr(f, &nnode, &map);
      if (!map)
        continue;
      const INT_ n = nnode < npts ? nnode : npts;
      for (INT_ local = 1; local <= n; ++local) {
        const INT_ g = map[local];
        if (g == 0)
          continue;
        const double *xl = xyz + 3 * (local - 1), *xg = x + 3 * g;
        const double dx = xg[0] - xl[0], dy = xg[1] - xl[1], dz = xg[2] - xl[2];
        if (dx * dx + dy * dy + dz * dz <= 1.0e-4)
          continue;
        ug_error_message(
            ug_error_text(UG_Error_Shape::closed, 0, "GLOBAL AND LOCAL COORDINATES DIFFER", "FACE NODE MAP"));
        ug_error_message(ug_sprintf("    x_global[%9i] = %10.6g %10.6g %10.6g", g, xg[0], xg[1], xg[2]));
        ug_error_message(ug_sprintf("    x_local [%9i] = %10.6g %10.6g %10.6g", local, xl[0], xl[1], xl[2]));
      }
    }
  }
  return 0;
}
