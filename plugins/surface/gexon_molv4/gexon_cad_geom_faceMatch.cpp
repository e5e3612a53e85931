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

#include "dgeom.h"
#include "gexon_molv4_internal.h"
#include "ug_param.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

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
