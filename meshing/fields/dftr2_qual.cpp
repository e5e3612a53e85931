// Planar triangle evaluations, boundary metrics and quality output (see
// dftr2_qual.h).
//
// Gradation: a node metric M with eigenvalue l along direction e asks for
// spacing h = 1/sqrt(l) along e. Seen from a point at distance d beyond the
// node's reach, that spacing may grow linearly at a rate ln(beta) per unit
// length, h' = h + d ln(beta), which in eigenvalues is
//   l' = l / (1 + sqrt(l) d ln(beta))^2.
// The grown metric keeps the node's eigenvectors.
#include "dftr2_qual.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace
{

// Process-wide state, for the life of the process: the nearest-node record
// of the gradation evaluation (emptied when read), the growth rate last
// seen with its logarithm (recomputed whenever a run brings another rate),
// and the solution-writer slot.
struct Dftr2QualState {
  INT_ inodem_ = 0;
  double dsmin_ = 0.0;
  double growth_rate = -1.0;
  double logcdf = 0.0;
  DFTR2_Write_Mesh_Func ext_mesh_dftr2_write_func = nullptr;
} g_qual;

// 1 / (2 sqrt 3): the shape measure of an equilateral triangle is 1.
constexpr double Shape_Scale = 0.28867513459481287;

// ln(beta) of the growth rate; rates that are not positive give no growth.
double log_growth_rate(double rate)
{
  if (rate != g_qual.growth_rate) {
    g_qual.growth_rate = rate;
    g_qual.logcdf = rate > 0.0 && std::isfinite(rate) ? std::log(rate) : 0.0;
  }
  return g_qual.logcdf;
}

// Mean metric of the three nodes of triangle k (identity without metrics)
// and its twice-area; the shape measure when q is given.
int tria_measures(INT_ k, INT_ metric_flag, const INT_ *tria, const double *xyz, const DFTR2_Met *metric,
                  const DFTR2_Met *log_metric, double *a, double *q)
{
  const INT_ *n = tria + 3 * static_cast<std::size_t>(k);
  DFTR2_Met M = {1.0, 0.0, 1.0};
  if (metric_flag) {
    const double third = 1.0 / 3.0;
    DFTR2_Met L;
    const int status = dftr2_tr_get_eval_mean(n[0], n[1], n[2], 0, metric_flag, metric, third, third, third,
                                              0.0, log_metric, M, L, nullptr);
    if (status)
      return status;
  }
  const double *p1 = xyz + 2 * static_cast<std::size_t>(n[0]);
  const double *p2 = xyz + 2 * static_cast<std::size_t>(n[1]);
  const double *p3 = xyz + 2 * static_cast<std::size_t>(n[2]);
  const double e1[2] = {p2[0] - p1[0], p2[1] - p1[1]};
  const double e2[2] = {p3[0] - p1[0], p3[1] - p1[1]};
  const double e3[2] = {p3[0] - p2[0], p3[1] - p2[1]};
  dftr2_met_area(M, e1, e2, a);
  if (q) {
    double l1, l2, l3;
    dftr2_met_vec_lensqr_euc(M, e1, &l1);
    dftr2_met_vec_lensqr_euc(M, e2, &l2);
    dftr2_met_vec_lensqr_euc(M, e3, &l3);
    // A triangle without area is the worst there is.
    *q = *a != 0.0 && std::isfinite(*a) ? (l1 + l2 + l3) * Shape_Scale / *a : DBL_MAX;
  }
  return 0;
}

// Larger over smaller of two twice-areas; the largest double when one of
// them has no area.
double area_ratio(double a, double b)
{
  const double lo = std::min(a, b), hi = std::max(a, b);
  if (lo == 0.0 || !std::isfinite(lo) || !std::isfinite(hi))
    return DBL_MAX;
  return hi / lo;
}

} // namespace

// ---------------------------------------------------------------------------
// Metric at a point from node metrics
// ---------------------------------------------------------------------------

int dftr2_tr_eval_gr(INT_ Node_Index, INT_ Metric_Flag, const double *Distance, const DFTR2_Met *Metric,
                     const double *Coordinates, double Growth_Rate, double Reach_Factor, double Weight,
                     double u, double v)
{
  if (Node_Index < 0) {
    g_qual.inodem_ = 0;
    g_qual.dsmin_ = 0.0;
    return 0;
  }
  if (Node_Index == 0)
    return 0;

  const double *xn = Coordinates + 2 * static_cast<std::size_t>(Node_Index);
  const double d = std::hypot(u - xn[0], v - xn[1]);
  const double s = Distance ? d + Distance[Node_Index] : d;
  if (g_qual.inodem_ == 0 || s < g_qual.dsmin_) {
    g_qual.inodem_ = Node_Index;
    g_qual.dsmin_ = s;
  }
  if (!Metric_Flag)
    return 0;

  double eig[2], P[4];
  const int status = dftr2_met_eigen(Metric[Node_Index], eig, P);
  if (status)
    return status;

  double floor;
  dftr2_get_min_eigval_limit(&floor);
  const double cap = 1.0 / floor;
  // eig[0] is the eigenvalue of smaller magnitude: the node's largest spacing.
  if (d - Reach_Factor / std::sqrt(eig[0]) > 1.0e-12) {
    const double lnb = log_growth_rate(Growth_Rate);
    for (double &l : eig) {
      if (!(l > 0.0))
        continue;
      const double g = 1.0 + std::sqrt(l) * d * lnb;
      l = g > 0.0 ? std::min(l / (g * g), cap) : cap;
    }
  }
  for (double &l : eig)
    l = std::log(std::max(l, floor));
  DFTR2_Met logmet;
  dftr2_met_matprod_tPLP(P, eig, logmet);
  return dftr2_met_eval_interpol(logmet, Metric[Node_Index], Weight);
}

void dftr2_tr_eval_gr_data(INT_ *Node_Index, double *Distance)
{
  if (*Node_Index > 0) {
    g_qual.inodem_ = *Node_Index;
    g_qual.dsmin_ = *Distance;
  } else if (*Node_Index < 0) {
    g_qual.inodem_ = 0;
    g_qual.dsmin_ = 0.0;
  } else {
    *Node_Index = g_qual.inodem_;
    *Distance = g_qual.inodem_ ? g_qual.dsmin_ : 0.0;
  }
}

int dftr2_tr_get_eval_gr(INT_ *Node_Index, INT_ Metric_Flag, double *Distance, DFTR2_Met Metric,
                         DFTR2_Met Log_Metric, double Map[4])
{
  *Node_Index = g_qual.inodem_;
  *Distance = g_qual.inodem_ ? g_qual.dsmin_ : 0.0;
  g_qual.inodem_ = 0;
  g_qual.dsmin_ = 0.0;
  if (!Metric_Flag)
    return 0;
  return dftr2_met_get_eval_interpol(Metric, Log_Metric, Map);
}

int dftr2_tr_eval_i(INT_ Metric_Flag, const DFTR2_Met Log_Metric, const DFTR2_Met Metric, double Weight)
{
  return Metric_Flag ? dftr2_met_eval_interpol(Log_Metric, Metric, Weight) : 0;
}

int dftr2_tr_get_eval_i(INT_ Metric_Flag, DFTR2_Met Metric, DFTR2_Met Log_Metric, double Map[4])
{
  return Metric_Flag ? dftr2_met_get_eval_interpol(Metric, Log_Metric, Map) : 0;
}

int dftr2_tr_get_eval_mean(INT_ Node1, INT_ Node2, INT_ Node3, INT_ Node4, INT_ Metric_Flag,
                           const DFTR2_Met *Metric_Array, double Weight1, double Weight2, double Weight3,
                           double Weight4, const DFTR2_Met *Log_Metric_Array, DFTR2_Met Metric,
                           DFTR2_Met Log_Metric, double Map[4])
{
  if (!Metric_Flag)
    return 0;
  const INT_ nodes[4] = {Node1, Node2, Node3, Node4};
  const double weights[4] = {Weight1, Weight2, Weight3, Weight4};
  for (int k = 0; k < 4; ++k) {
    if (nodes[k] == 0)
      continue;
    const int status = dftr2_met_eval_interpol(Log_Metric_Array ? Log_Metric_Array[nodes[k]] : nullptr,
                                               Metric_Array[nodes[k]], weights[k]);
    if (status)
      return status;
  }
  return dftr2_tr_get_eval_i(Metric_Flag, Metric, Log_Metric, Map);
}

// ---------------------------------------------------------------------------
// Boundary metrics
// ---------------------------------------------------------------------------

int dftr2_trb(INT_ Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes, const INT_ *Bnd_Edge_Connectivity,
              const double *Spacing, const double *Spacing2, double Normal_Spacing, DFTR2_Met *Metric,
              const double *Coordinates)
{
  if (!Flag)
    return 0;
  INT_ error = 0;
  const std::size_t nnode = Number_of_Nodes > 0 ? static_cast<std::size_t>(Number_of_Nodes) : 0;
  // Per node: direction x, y and the stretching ratio.
  ug_unique_ptr<double> work(ug_alloc_array<double>(&error, 3 * (nnode + 1)));
  if (error)
    return ug_error(102202, "unable to allocate required memory");
  double *trv = work.get();
  for (std::size_t i = 1; i <= nnode; ++i) {
    trv[3 * i] = 0.0;
    trv[3 * i + 1] = 0.0;
    trv[3 * i + 2] = 1.0;
  }

  const double *p = Coordinates;
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e) {
    const INT_ i = Bnd_Edge_Connectivity[2 * e], j = Bnd_Edge_Connectivity[2 * e + 1];
    const double nx = p[2 * i + 1] - p[2 * j + 1], ny = p[2 * j] - p[2 * i];
    const double len = std::hypot(nx, ny);
    // An edge without length has no normal.
    if (!(len > 0.0))
      continue;
    for (const INT_ n : {i, j}) {
      trv[3 * n] += nx / len;
      trv[3 * n + 1] += ny / len;
    }
  }

  for (std::size_t i = 1; i <= nnode; ++i) {
    double *t = trv + 3 * i;
    const double len = std::hypot(t[0], t[1]);
    if (len > 0.0) {
      t[0] /= len;
      t[1] /= len;
      if (Normal_Spacing != 0.0)
        t[2] = Spacing[i] / Normal_Spacing;
      else if (Spacing2 && Spacing2[i] != 0.0)
        t[2] = Spacing[i] / Spacing2[i];
      else
        t[2] = 1.0;
    } else {
      // No direction: the node keeps its spacing in every direction.
      t[0] = 1.0;
      t[1] = 0.0;
      t[2] = 1.0;
    }
    dftr2_met_trv2met(t, Metric[i], Spacing[i]);
  }
  dftr2_met_detmax(Number_of_Nodes, Metric);
  return 0;
}

// ---------------------------------------------------------------------------
// Quality output
// ---------------------------------------------------------------------------

void dftr2_mesh_register_write_func(DFTR2_Write_Mesh_Func function)
{
  g_qual.ext_mesh_dftr2_write_func = function;
}

INT_ dftr2_mesh_write_func_check()
{
  return g_qual.ext_mesh_dftr2_write_func ? 1 : 0;
}

int dftr2_write_mesh_func(const char *File_Name, INT_ Number_of_Items, const INT_ *Field_Kinds,
                          const double *Data)
{
  if (!g_qual.ext_mesh_dftr2_write_func) {
    ug_error_line("2D MESH SOL function file type is not available");
    return -1;
  }
  const int status = g_qual.ext_mesh_dftr2_write_func(File_Name, 2, Number_of_Items, 3, 0, 0, 0.0, 0,
                                                      Field_Kinds, 0, 0, 0, Data, 0, 0, 0);
  if (status > 0)
    return ug_error(2212, ug_sprintf("unable to write 2D MESH SOL function file %s", File_Name).c_str());
  return status;
}

int dftr2_met_write_qua(INT_ Metric_Flag, INT_ Number_of_Trias, const INT_ *Tria_Connectivity,
                        const INT_ *Tria_Neighbors, const double *Coordinates, const DFTR2_Met *Metric,
                        const DFTR2_Met *Log_Metric)
{
  if (!g_qual.ext_mesh_dftr2_write_func) {
    ug_error_line("MESH SOL file type is not available for 2D quality function data");
    return -1;
  }
  const std::size_t n = Number_of_Trias > 0 ? static_cast<std::size_t>(Number_of_Trias) : 0;
  INT_ error = 0;
  ug_unique_ptr<double> data(ug_alloc_array<double>(&error, 3 * n + 1));
  if (error)
    return ug_error(102209, "unable to allocate required memory");
  double *f = data.get();
  f[0] = 0.0;

  for (std::size_t k = 1; k <= n; ++k) {
    const INT_ kk = static_cast<INT_>(k);
    double a, q;
    int status = tria_measures(kk, Metric_Flag, Tria_Connectivity, Coordinates, Metric, Log_Metric, &a, &q);
    if (status)
      return status;
    double r = 1.0;
    for (int e = 0; e < 3; ++e) {
      const INT_ nb = Tria_Neighbors ? Tria_Neighbors[3 * k + e] : 0;
      if (nb < 1)
        continue;
      double b;
      status =
          tria_measures(nb, Metric_Flag, Tria_Connectivity, Coordinates, Metric, Log_Metric, &b, nullptr);
      if (status)
        return status;
      r = std::max(r, area_ratio(a, b));
    }
    f[k] = q;
    f[n + k] = a;
    f[2 * n + k] = r;
  }

  std::string name;
  ug_case_name(name);
  name += ".qua.solb";
  if (name.size() > 1023)
    name.resize(1023);
  const INT_ kinds[3] = {1, 1, 1};
  return dftr2_write_mesh_func(name.c_str(), Number_of_Trias, kinds, f);
}
