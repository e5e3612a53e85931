// Planar node spacing from boundary edges and trias, filling of missing
// values, and the distance-weighted, growth-limited blend at a point.
#include "ug2_df.h"

#include <algorithm>
#include <cmath>

namespace
{

// The blend accumulator, process-wide for the life of the process; empty at
// start and after every ug2_df_gr_get. A point on a node of spacing 0 leaves
// an infinite weight sum behind, which ug2_df_gr_get reports.
struct BlendState {
  INT_ inodem_ = 0;     // nearest node so far; 0: empty
  double dsmin_ = 0.0;  // its distance
  double wdfsum_ = 0.0; // sum of weight x contribution
  double wsum_ = 0.0;   // sum of weights
  INT_ iset_smin = 0;   // smin set (once per process)
  double smin = 0.0;    // relative lower bound of distances
} g_blend;

inline double edge_length(const double *xy, INT_ a, INT_ b)
{
  return std::hypot(xy[2 * b] - xy[2 * a], xy[2 * b + 1] - xy[2 * a + 1]);
}

} // namespace

void ug2_df(INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes, const INT_ *Bnd_Edge_Connectivity,
            INT_ *Node_Count, const double *Coordinates, double *Spacing, double Factor)
{
  const INT_ *be = Bnd_Edge_Connectivity;
  ug_set_int(1, Number_of_Nodes, 1, Node_Count);
  ug_set_double(1, Number_of_Nodes, Spacing, 0.0);
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e)
    Node_Count[be[2 * e]] = Node_Count[be[2 * e + 1]] = 0;
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e) {
    const INT_ a = be[2 * e], b = be[2 * e + 1];
    const double len = edge_length(Coordinates, a, b);
    Spacing[a] += len;
    Spacing[b] += len;
    ++Node_Count[a];
    ++Node_Count[b];
  }
  for (INT_ i = 1; i <= Number_of_Nodes; ++i)
    Spacing[i] = Spacing[i] * Factor / Node_Count[i];
}

INT_ ug2_dff(INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Nodes, INT_ Number_of_Input_Nodes,
             const INT_ *Bnd_Edge_Connectivity, const INT_ *Tria_Connectivity, double Factor,
             INT_ *Node_Count, const double *Coordinates, double *Spacing)
{
  const INT_ nn = Number_of_Nodes, k = Number_of_Input_Nodes;
  const INT_ *be = Bnd_Edge_Connectivity, *tr = Tria_Connectivity;
  INT_ *count = Node_Count;
  ug_set_int(1, nn, 1, count);
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e)
    count[be[2 * e]] = count[be[2 * e + 1]] = 0;
  for (INT_ t = 1; t <= Number_of_Trias; ++t) {
    const INT_ *n = tr + 3 * t;
    if (n[0] > k && n[1] > k && n[2] > k)
      count[n[0]] = count[n[1]] = count[n[2]] = 0;
  }
  bool some_free = false;
  for (INT_ i = 1; i <= nn && !some_free; ++i)
    some_free = count[i] == 1;

  if (some_free) {
    ug_set_double(1, nn, Spacing, 0.0);
    for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e) {
      const INT_ a = be[2 * e], b = be[2 * e + 1];
      const double len = edge_length(Coordinates, a, b);
      Spacing[a] += len;
      Spacing[b] += len;
      ++count[a];
      ++count[b];
    }
    // Added nodes keep 0 even when they lie on a boundary edge.
    for (INT_ i = 1; i <= nn; ++i)
      Spacing[i] = i <= k && count[i] > 0 ? Spacing[i] / count[i] : 0.0;
    return 0;
  }

  // Mean tria-edge length: every node needs a tria, which is checked before
  // anything is written.
  ug_set_int(1, nn, 0, count);
  for (INT_ t = 1; t <= Number_of_Trias; ++t)
    for (int j = 0; j < 3; ++j)
      count[tr[3 * t + j]] += 2;
  for (INT_ i = 1; i <= nn; ++i)
    if (count[i] == 0)
      return ug_error(
          250, ug_sprintf("node spacing is not defined at node %i, which lies in no element", i).c_str());
  ug_set_double(1, nn, Spacing, 0.0);
  for (INT_ t = 1; t <= Number_of_Trias; ++t) {
    const INT_ *n = tr + 3 * t;
    const double l12 = edge_length(Coordinates, n[0], n[1]);
    const double l13 = edge_length(Coordinates, n[0], n[2]);
    const double l23 = edge_length(Coordinates, n[1], n[2]);
    Spacing[n[0]] += l12 + l13;
    Spacing[n[1]] += l12 + l23;
    Spacing[n[2]] += l13 + l23;
  }
  for (INT_ i = 1; i <= nn; ++i)
    Spacing[i] = Spacing[i] * Factor / count[i];
  return 0;
}

void ug2_df0f(INT_ Number_of_Nodes, const INT_ *Node_Tria_List, const INT_ *Tria_Connectivity,
              const INT_ *Node_Tria_Index, INT_ *Node_Flag, double *Spacing)
{
  const INT_ nn = Number_of_Nodes;
  INT_ *flag = Node_Flag;
  INT_ missing = 0;
  for (INT_ i = 1; i <= nn; ++i) {
    flag[i] = Spacing[i] != 0.0 ? 1 : 0;
    missing += 1 - flag[i];
  }
  if (missing == 0 || missing == nn)
    return;
  for (INT_ sweep = 1; sweep <= nn && missing > 0; ++sweep) {
    const INT_ before = missing;
    for (INT_ i = 1; i <= nn; ++i) {
      if (flag[i])
        continue;
      double sum = 0.0;
      INT_ n = 0;
      for (INT_ p = Node_Tria_Index[i]; p < Node_Tria_Index[i + 1]; ++p) {
        const INT_ *t = Tria_Connectivity + 3 * Node_Tria_List[p];
        for (int j = 0; j < 3; ++j)
          if (flag[t[j]]) {
            sum += Spacing[t[j]];
            ++n;
          }
      }
      if (n > 0) {
        Spacing[i] = sum / n;
        flag[i] = 1;
        --missing;
      }
    }
    // A node with no filled node around it after a sweep that filled
    // nothing never will be: stop rather than sweep on.
    if (missing == before)
      break;
  }
}

void ug2_df_gr(INT_ Node, INT_ Max_Node, const double *Spacing, const double *Node_Offset,
               const double *Coordinates, double Growth, double Offset_Factor, double Weight, double x,
               double y)
{
  if (Node <= 0 || Node > Max_Node || !(Weight > 0.0))
    return;
  BlendState &b = g_blend;
  if (!b.iset_smin) {
    double r = 0.0;
    ug_round_off_error(&r);
    b.smin = std::pow(r, 0.8);
    b.iset_smin = 1;
  }
  const double d = std::hypot(Coordinates[2 * Node] - x, Coordinates[2 * Node + 1] - y);
  const double ds = Node_Offset ? d + Node_Offset[Node] : d;
  const double s = Spacing[Node];
  if (b.inodem_ == 0) {
    b.wdfsum_ = b.wsum_ = 0.0;
    b.inodem_ = Node;
    b.dsmin_ = ds;
  } else if (ds < b.dsmin_) {
    b.inodem_ = Node;
    b.dsmin_ = ds;
  }
  const double r = std::max(ds, b.smin * s);
  const double weight = r > 0.0 ? Weight / (r * r) : HUGE_VAL;
  const double contribution = s + (Growth - 1.0) * std::max(d - Offset_Factor * s, 0.0);
  b.wdfsum_ += weight * contribution;
  b.wsum_ += weight;
}

INT_ ug2_df_gr_get(INT_ *Nearest_Node, double *Spacing, double *Distance)
{
  BlendState &b = g_blend;
  *Nearest_Node = 0;
  *Spacing = 0.0;
  *Distance = 0.0;
  if (b.inodem_ == 0)
    return 0;
  const double value = b.wdfsum_ / b.wsum_;
  const INT_ node = b.inodem_;
  const double dist = b.dsmin_;
  b.inodem_ = 0;
  if (!std::isfinite(value) || !std::isfinite(b.wsum_))
    return ug_error(251, ug_sprintf("blended node spacing is not defined near node %i", node).c_str());
  *Nearest_Node = node;
  *Spacing = value;
  *Distance = dist;
  return 0;
}

void ug2_df_gr_data(INT_ *Node, double *Distance, double *Weighted_Sum, double *Weight_Sum)
{
  BlendState &b = g_blend;
  if (*Node == 0) {
    *Node = b.inodem_;
    *Distance = b.dsmin_;
    *Weighted_Sum = b.wdfsum_;
    *Weight_Sum = b.wsum_;
  } else if (*Node > 0) {
    b.inodem_ = *Node;
    b.dsmin_ = *Distance;
    b.wdfsum_ = *Weighted_Sum;
    b.wsum_ = *Weight_Sum;
  } else {
    b.inodem_ = 0;
  }
}
