// Node spacing from grid edges, filling, growth, boundary smoothing and node
// vectors of the volume side.
#include "ru3_df.h"

#include <algorithm>
#include <cmath>

namespace
{

// The growth accumulator of ru3_df_gr, emptied by every get: the nearest
// node (0 = empty) and its distance, the weighted sum of grown spacings and
// the sum of weights; the floor factor eps^0.8 is computed once for the
// life of the process.
struct RU3_DF_Growth_State {
  INT_ node = 0;
  // Holds rho, so it includes Extra_Distance when that array was given and need not be the
  // straight-line distance.
  double distance = 0.0;
  double weighted_sum = 0.0;
  double weight_sum = 0.0;
  // Negative means not yet computed. Resets carry the value over, so the power is taken once.
  double floor_factor = -1.0;
};
RU3_DF_Growth_State g_growth;

// Nodes are 1-based with three coordinates each, so node 1 occupies entries 3 to 5.
double edge_length(const double *xyz, INT_ a, INT_ b)
{
  const double dx = xyz[3 * a] - xyz[3 * b];
  const double dy = xyz[3 * a + 1] - xyz[3 * b + 1];
  const double dz = xyz[3 * a + 2] - xyz[3 * b + 2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The squared length orders edges just as the length does, so callers searching for a minimum or
// maximum take one root per node at the end.
double edge_lensqr(const double *xyz, INT_ a, INT_ b)
{
  const double dx = xyz[3 * a] - xyz[3 * b];
  const double dy = xyz[3 * a + 1] - xyz[3 * b + 1];
  const double dz = xyz[3 * a + 2] - xyz[3 * b + 2];
  return dx * dx + dy * dy + dz * dz;
}

// Tet edges as local node pairs.
constexpr int Tet_Edges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

} // namespace

// Spacing collects the sums and Node_Work the number of lengths behind them, so both hold
// intermediate values until the final division. One tet with four interior nodes is enough to
// select the tet edge branch for the whole grid.
void ru3_dff(INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets, INT_ Number_of_Nodes,
             INT_ Number_of_Bnd_Nodes, const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Tet_Connectivity,
             INT_ *Node_Work, const double *Coordinates, double Factor, double *Spacing)
{
  const INT_ nb = Number_of_Bnd_Nodes;
  INT_ *count = Node_Work;
  double *df = Spacing;
  for (INT_ i = 1; i <= Number_of_Nodes; ++i) {
    // A count of 1 with a sum of 0 gives a mean of 0 for nodes that no element touches. Nodes of
    // an element restart from 0 so that this 1 does not enter their mean.
    count[i] = 1;
    df[i] = 0.0;
  }
  for (INT_ f = 1; f <= Number_of_Surf_Trias; ++f)
    for (int k = 0; k < 3; ++k)
      count[Surf_Tria_Connectivity[3 * f + k]] = 0;
  // A node without contributions keeps 0: unset, for ru3_df0f to fill.
  auto mean = [](double sum, INT_ n) { return n > 0 ? sum / n : 0.0; };

  bool interior = false;
  for (INT_ t = 1; t <= Number_of_Vol_Tets && !interior; ++t) {
    const INT_ *v = Vol_Tet_Connectivity + 4 * t;
    interior = v[0] > nb && v[1] > nb && v[2] > nb && v[3] > nb;
  }
  if (interior) {
    for (INT_ t = 1; t <= Number_of_Vol_Tets; ++t)
      for (int k = 0; k < 4; ++k)
        count[Vol_Tet_Connectivity[4 * t + k]] = 0;
    for (INT_ t = 1; t <= Number_of_Vol_Tets; ++t) {
      const INT_ *v = Vol_Tet_Connectivity + 4 * t;
      for (const auto &e : Tet_Edges) {
        const double l = edge_length(Coordinates, v[e[0]], v[e[1]]);
        df[v[e[0]]] += l;
        df[v[e[1]]] += l;
      }
      // Each tet node lies on three of the six edges, matching the three lengths just added to its
      // sum.
      for (int k = 0; k < 4; ++k)
        count[v[k]] += 3;
    }
    for (INT_ i = 1; i <= Number_of_Nodes; ++i)
      df[i] = Factor * mean(df[i], count[i]);
    return;
  }

  for (INT_ f = 1; f <= Number_of_Surf_Trias; ++f) {
    const INT_ *v = Surf_Tria_Connectivity + 3 * f;
    for (int k = 0; k < 3; ++k) {
      const double l = edge_length(Coordinates, v[k], v[(k + 1) % 3]);
      df[v[k]] += l;
      df[v[(k + 1) % 3]] += l;
      // Each corner receives two of the three edge lengths. On a lone 3-4-5 triangle the corner
      // between the sides 3 and 4 gets (3 + 4) / 2 = 3.5.
      count[v[k]] += 2;
    }
  }
  // These means must be final before the tet loop below, which reads them as the source values for
  // interior nodes.
  for (INT_ i = 1; i <= std::min(nb, Number_of_Nodes); ++i)
    df[i] = mean(df[i], count[i]);
  if (nb >= Number_of_Nodes)
    return;
  for (INT_ i = 1; i <= Number_of_Nodes; ++i)
    count[i] = i <= nb ? 1 : 0;
  // Drops whatever the face loop added to a node above nb, so its mean is built from tet
  // neighbours alone.
  for (INT_ i = nb + 1; i <= Number_of_Nodes; ++i)
    df[i] = 0.0;
  for (INT_ t = 1; t <= Number_of_Vol_Tets; ++t) {
    const INT_ *v = Vol_Tet_Connectivity + 4 * t;
    for (int k = 0; k < 4; ++k) {
      if (v[k] <= nb)
        continue;
      for (int j = 0; j < 4; ++j)
        if (v[j] <= nb) {
          // Only nodes above nb are written and only nodes up to nb are read, so the values read
          // never change during the loop. A boundary node shared through two tets is counted
          // twice.
          df[v[k]] += df[v[j]];
          ++count[v[k]];
        }
    }
  }
  for (INT_ i = nb + 1; i <= Number_of_Nodes; ++i)
    df[i] = count[i] > 0 ? Factor * (df[i] / count[i]) : 0.0;
}

// Values spread outwards from set nodes, and a node filled in a sweep already serves the later
// nodes of that sweep, so the result depends on node numbering. In a tet with spacings 2, 4, 0, 0
// in node order, the third node gets 3 and the fourth (2 + 4 + 3) / 3 = 3.
void ru3_df0f(INT_ Number_of_Nodes, const INT_ *Node_Elem_List, const INT_ *Vol_Tet_Connectivity,
              const INT_ *Node_Elem_Index, INT_ *Set_Flag, double *Spacing)
{
  INT_ unset = 0;
  for (INT_ i = 1; i <= Number_of_Nodes; ++i) {
    Set_Flag[i] = Spacing[i] != 0.0 ? 1 : 0;
    unset += 1 - Set_Flag[i];
  }
  // With every node set there is nothing to fill, and with none set there is no source value.
  // Set_Flag is complete in both cases.
  if (unset == 0 || unset == Number_of_Nodes)
    return;
  for (INT_ sweep = 1; sweep <= Number_of_Nodes && unset > 0; ++sweep) {
    const INT_ before = unset;
    for (INT_ i = 1; i <= Number_of_Nodes; ++i) {
      if (Set_Flag[i])
        continue;
      double sum = 0.0;
      INT_ n = 0;
      // The range end is read from entry i + 1, so Node_Elem_Index needs an entry at
      // Number_of_Nodes + 1. Node i is in its own tets but adds nothing, its flag still being 0.
      for (INT_ p = Node_Elem_Index[i]; p < Node_Elem_Index[i + 1]; ++p) {
        const INT_ *v = Vol_Tet_Connectivity + 4 * Node_Elem_List[p];
        for (int k = 0; k < 4; ++k)
          if (Set_Flag[v[k]]) {
            sum += Spacing[v[k]];
            ++n;
          }
      }
      if (n > 0) {
        Spacing[i] = sum / n;
        Set_Flag[i] = 1;
        --unset;
      }
    }
    if (unset == before) // nothing reachable is left: later sweeps change nothing
      break;
  }
}

void ru3_dfmin(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Tria_Connectivity,
               const double *Coordinates, double *Spacing, double Factor)
{
  if (Number_of_Nodes < 1)
    return;
  // Entry 3 is the first coordinate of node 1, which exists because of the node count test above.
  double lo = Coordinates[3], hi = Coordinates[3];
  for (INT_ i = 1; i <= Number_of_Nodes; ++i)
    for (int k = 0; k < 3; ++k) {
      lo = std::min(lo, Coordinates[3 * i + k]);
      hi = std::max(hi, Coordinates[3 * i + k]);
    }
  // Squared to match the squared edge lengths it is compared with; the final root turns it back
  // into hi - lo for nodes on no tria.
  const double start = (hi - lo) * (hi - lo);
  std::fill(Spacing + 1, Spacing + Number_of_Nodes + 1, start);
  for (INT_ f = 1; f <= Number_of_Surf_Trias; ++f) {
    const INT_ *v = Surf_Tria_Connectivity + 3 * f;
    // All three corners receive the shortest edge of the whole tria, including the corner opposite
    // it: a 3-4-5 triangle offers 9 to each.
    const double l = std::min({edge_lensqr(Coordinates, v[0], v[1]), edge_lensqr(Coordinates, v[1], v[2]),
                               edge_lensqr(Coordinates, v[2], v[0])});
    for (int k = 0; k < 3; ++k)
      Spacing[v[k]] = std::min(Spacing[v[k]], l);
  }
  for (INT_ i = 1; i <= Number_of_Nodes; ++i)
    Spacing[i] = Factor * std::sqrt(Spacing[i]);
}

void ru3_dfmax(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Tria_Connectivity,
               const double *Coordinates, double *Spacing, double Factor)
{
  if (Number_of_Nodes < 1)
    return;
  // Zero is below any squared length, so the first tria at a node replaces it, and a node on no
  // tria ends at 0.
  std::fill(Spacing + 1, Spacing + Number_of_Nodes + 1, 0.0);
  for (INT_ f = 1; f <= Number_of_Surf_Trias; ++f) {
    const INT_ *v = Surf_Tria_Connectivity + 3 * f;
    const double l = std::max({edge_lensqr(Coordinates, v[0], v[1]), edge_lensqr(Coordinates, v[1], v[2]),
                               edge_lensqr(Coordinates, v[2], v[0])});
    for (int k = 0; k < 3; ++k)
      Spacing[v[k]] = std::max(Spacing[v[k]], l);
  }
  for (INT_ i = 1; i <= Number_of_Nodes; ++i)
    Spacing[i] = Factor * std::sqrt(Spacing[i]);
}

// Each call adds one weighted term, and ru3_df_gr_get later divides the sums. Extra_Distance
// affects the weight and the choice of nearest node, while the growth itself uses the plain
// distance d.
void ru3_df_gr(INT_ Node, INT_ Number_of_Nodes, const double *Spacing, const double *Extra_Distance,
               const double *Coordinates, double Growth_Rate, double Offset_Factor, double Weight, double x,
               double y, double z)
{
  if (Node < 1 || Node > Number_of_Nodes || Weight <= 0.0)
    return;
  RU3_DF_Growth_State &s = g_growth;
  if (s.floor_factor < 0.0) {
    double eps = 0.0;
    ug_round_off_error(&eps);
    s.floor_factor = std::pow(eps, 0.8);
  }
  const double dx = x - Coordinates[3 * Node];
  const double dy = y - Coordinates[3 * Node + 1];
  const double dz = z - Coordinates[3 * Node + 2];
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double rho = Extra_Distance ? d + Extra_Distance[Node] : d;
  if (s.node == 0) {
    s.weighted_sum = 0.0;
    s.weight_sum = 0.0;
  }
  // The strict comparison keeps the node added first when two are equally near.
  if (s.node == 0 || rho < s.distance) {
    s.node = Node;
    s.distance = rho;
  }
  const double ds = Spacing[Node];
  // At a point lying on the node rho can be 0; the floor, proportional to the node's spacing,
  // keeps the divisor positive when that spacing is positive.
  const double floor = std::max(rho, ds * s.floor_factor);
  const double w = Weight / (floor * floor);
  const double h = std::max(d - Offset_Factor * ds, 0.0);
  const double grown = ds + Growth_Rate * h;
  // Subtracting h leaves ds + (Growth_Rate - 1) * h. With ds = 1, rate 1.2, offset factor 0.5 and
  // d = 2.5, h is 2, grown is 3.4 and the term is 1.4.
  s.weighted_sum += w * (grown - h);
  s.weight_sum += w;
}

void ru3_df_gr_get(INT_ *Node, double *Spacing, double *Distance)
{
  RU3_DF_Growth_State &s = g_growth;
  if (s.node == 0 || s.weight_sum <= 0.0) {
    *Node = 0;
    *Spacing = 0.0;
    *Distance = 0.0;
  } else {
    *Node = s.node;
    *Spacing = s.weighted_sum / s.weight_sum;
    *Distance = s.distance;
  }
  // Clearing here makes a get the end of an accumulation: a second get without new nodes returns
  // zeros.
  s.node = 0;
  s.distance = 0.0;
  s.weighted_sum = 0.0;
  s.weight_sum = 0.0;
}

void ru3_df_gr_data(INT_ *Mode, double *Distance, double *Weighted_Sum, double *Weight_Sum)
{
  RU3_DF_Growth_State &s = g_growth;
  if (*Mode == 0) {
    *Mode = s.node;
    *Distance = s.distance;
    *Weighted_Sum = s.weighted_sum;
    *Weight_Sum = s.weight_sum;
  } else if (*Mode < 0) {
    // The floor factor is passed through because it does not belong to a single accumulation.
    s = RU3_DF_Growth_State{0, 0.0, 0.0, 0.0, s.floor_factor};
  } else {
    s.node = *Mode;
    s.distance = *Distance;
    s.weighted_sum = *Weighted_Sum;
    s.weight_sum = *Weight_Sum;
  }
}

// Every sweep first gathers all face sums from the old spacings and only then updates the nodes,
// so no node sees a neighbour's new value within a sweep. A node counts itself once per face, and
// so does each neighbour.
void ru3_bsmth(INT_ Message_Flag, INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, INT_ Max_Sweeps,
               const INT_ *Surf_Tria_Connectivity, INT_ *Node_Work, double *Spacing, double *Real_Work,
               double Ratio_Limit, double Tolerance)
{
  if (Max_Sweeps < 1)
    return;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Smoothing          : Nodes, B-Faces    =%10i%10i", Number_of_Nodes,
                          Number_of_Surf_Trias));
  INT_ *count = Node_Work;
  double *sum = Real_Work;
  std::fill(count + 1, count + Number_of_Nodes + 1, 0);
  for (INT_ f = 1; f <= Number_of_Surf_Trias; ++f)
    for (int k = 0; k < 3; ++k)
      count[Surf_Tria_Connectivity[3 * f + k]] += 3;
  double first = 0.0;
  INT_ sweep = 0;
  while (sweep < Max_Sweeps) {
    ++sweep;
    std::fill(sum + 1, sum + Number_of_Nodes + 1, 0.0);
    for (INT_ f = 1; f <= Number_of_Surf_Trias; ++f) {
      const INT_ *v = Surf_Tria_Connectivity + 3 * f;
      const double s = Spacing[v[0]] + Spacing[v[1]] + Spacing[v[2]];
      for (int k = 0; k < 3; ++k)
        sum[v[k]] += s;
    }
    double largest = 0.0;
    for (INT_ i = 1; i <= Number_of_Nodes; ++i) {
      if (count[i] == 0)
        continue;
      // For a node on a single face with spacings 1, 2 and 6 the mean is 3, so the node at 1 moves
      // by 0.5 * (3 - 1) = 1 to 2.
      const double delta = 0.5 * (sum[i] / count[i] - Spacing[i]);
      Spacing[i] += delta;
      largest = std::max(largest, std::fabs(delta));
    }
    if (sweep == 1)
      first = largest;
    // The stop tests are skipped through sweep 3, so the earliest early exit comes after sweep 4.
    if (sweep <= std::min<INT_>(Max_Sweeps, 3))
      continue;
    // If the first sweep changed nothing, both sides are 0 and the loop ends here at sweep 4.
    if (largest <= Tolerance * first)
      break;
    if (Ratio_Limit > 0.0) {
      bool within = true;
      for (INT_ f = 1; f <= Number_of_Surf_Trias && within; ++f) {
        const INT_ *v = Surf_Tria_Connectivity + 3 * f;
        const double lo = std::min({Spacing[v[0]], Spacing[v[1]], Spacing[v[2]]});
        const double hi = std::max({Spacing[v[0]], Spacing[v[1]], Spacing[v[2]]});
        // Multiplying instead of dividing by lo also handles a face whose values are all 0. With a
        // limit of 0.5, values from 2 to 3 just pass.
        within = hi <= (1.0 + Ratio_Limit) * lo;
      }
      if (within)
        break;
    }
  }
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Smoothing          : Iterations        =%10i", sweep));
}

void ru3_bv(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Tria_Connectivity,
            const double *Face_Vectors, double *Node_Vectors)
{
  // The count is widened before the multiplication so that the end offset is not formed in INT_.
  std::fill(Node_Vectors + 3, Node_Vectors + 3 * (static_cast<std::size_t>(Number_of_Nodes) + 1), 0.0);
  for (INT_ f = 1; f <= Number_of_Surf_Trias; ++f)
    for (int k = 0; k < 3; ++k) {
      // Face vectors are added at their given lengths, so longer ones weigh more: (3, 0, 0) and
      // (0, 4, 0) sum to length 5 and give (0.6, 0.8, 0).
      const INT_ n = Surf_Tria_Connectivity[3 * f + k];
      for (int j = 0; j < 3; ++j)
        Node_Vectors[3 * n + j] += Face_Vectors[3 * f + j];
    }
  for (INT_ i = 1; i <= Number_of_Nodes; ++i) {
    double *v = Node_Vectors + 3 * i;
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0) // a zero sum stays the zero vector
      for (int j = 0; j < 3; ++j)
        v[j] /= l;
  }
}
