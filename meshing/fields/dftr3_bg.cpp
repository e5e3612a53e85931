// Background tetrahedral grid of the three-dimensional spacing field.
//
// The record points at the caller's grid: connectivity, node spacing,
// coordinates, optional data fields and metrics. It owns the search marks,
// the node log-metrics and, when the caller gave none, the neighbour array
// (which it hands to the caller, who frees it). A point is located by a
// walk through the neighbours from the caller's hint (ru3_srch, exhaustive
// search as fallback), then the node values are blended with the
// barycentric weights of the tetrahedron found:
//   spacing   sum w_k s_k
//   data      sum w_k d_k, its direction then normalised
//   metric    exp(sum w_k log M_k)   (log-Euclidean interpolation, which
//             keeps the blend positive definite and interpolates sizes
//             geometrically)
// A point on a node has weight exactly 1 there and 0 elsewhere (every other
// weight is a product with the zero vector), so it gets that node's values
// exactly.
#include "dftr3.h"

#include "ru3.h"
#include "ru3_surf.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

struct DFTR3_BG_Struct {
  INT_ search_pass = -1;
  INT_ owns_neighbours = 0;
  // The neighbour array made here went to the caller, who frees it.
  bool neighbours_handed_over = false;
  INT_ metric_flag = 0;
  INT_ data1_flag = 0;
  INT_ data2_flag = 0;
  INT_ nelem = 0;
  INT_ nnode = 0;
  INT_ *search_marks = nullptr; // own, nelem + 1
  INT_ *neighbours = nullptr;   // caller's (or made here and handed over)
  INT_ *connectivity = nullptr; // caller's
  double search_tol = 0.0;
  // The nodes' box widened by what the search tolerance can accept beyond
  // it: a point outside lies in no element (no walk, no exhaustive scan).
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {-1.0, -1.0, -1.0};
  double *spacing = nullptr;     // caller's
  double *coordinates = nullptr; // caller's
  double *data1 = nullptr;       // caller's, null with the flag off
  double *data2 = nullptr;
  DFTR3_Met *metric = nullptr;     // caller's, null without metrics
  DFTR3_Met *log_metric = nullptr; // own, nnode + 1, null without metrics
};

// Process-wide background record, from dftr3_bg_eval_malloc to
// dftr3_bg_eval_free (one field per process).
struct Dftr3BgState {
  DFTR3_BG_Struct *dftr3_bg_struct_ptr = nullptr;
} g_bg;

// Last pass number before the marks are cleared and counting restarts.
constexpr INT_ Max_Search_Pass = 1999999999;

void free_record(DFTR3_BG_Struct *r)
{
  if (!r)
    return;
  ug_free(r->search_marks);
  ug_free(r->log_metric);
  if (r->owns_neighbours && !r->neighbours_handed_over)
    ug_free(r->neighbours);
  ug_free(r);
}

// Interpolates one four-component data field and normalises its direction.
// A direction that cancels out (opposite node directions) stays zero rather
// than becoming NaN.
void blend_data(const double *data, const INT_ *n, const double w[4], double out[4])
{
  double v[4] = {0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < 4; ++k) {
    const double *d = data + 4 * static_cast<std::size_t>(n[k]);
    for (int c = 0; c < 4; ++c)
      v[c] += w[k] * d[c];
  }
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0.0) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
  }
  for (int c = 0; c < 4; ++c)
    out[c] = v[c];
}

} // namespace

int dftr3_bg_eval_malloc(INT_ Message_Flag, INT_ Metric_Flag, INT_ Data1_Flag, INT_ Data2_Flag,
                         INT_ Number_of_Elements, INT_ Number_of_Nodes, double Search_Tolerance,
                         INT_ *Neighbors, INT_ *Connectivity, double *Spacing, double *Coordinates,
                         double *Data1, double *Data2, DFTR3_Met *Metric)
{
  // A record left by an earlier, failed initialisation is not lost.
  dftr3_bg_eval_free();

  INT_ error = 0;
  auto *r = static_cast<DFTR3_BG_Struct *>(ug_malloc(&error, sizeof(DFTR3_BG_Struct)));
  if (error)
    return ug_error(102307, "unable to allocate required memory");
  *r = DFTR3_BG_Struct{};

  const std::size_t nelem = Number_of_Elements > 0 ? static_cast<std::size_t>(Number_of_Elements) : 0;
  const std::size_t nnode = Number_of_Nodes > 0 ? static_cast<std::size_t>(Number_of_Nodes) : 0;
  r->metric_flag = Metric_Flag;
  r->nelem = Number_of_Elements;
  r->nnode = Number_of_Nodes;
  r->search_tol = Search_Tolerance;
  if (Coordinates != nullptr && Number_of_Nodes > 0) {
    for (int d = 0; d < 3; ++d)
      r->lo[d] = r->hi[d] = Coordinates[3 + d];
    for (std::size_t i = 2; i <= nnode; ++i)
      for (int d = 0; d < 3; ++d) {
        r->lo[d] = std::min(r->lo[d], Coordinates[3 * i + d]);
        r->hi[d] = std::max(r->hi[d], Coordinates[3 * i + d]);
      }
    // An accepted point has barycentric weights of at least -tol, which
    // places it within 3 tol times the box's extent of the box; the rest of
    // the margin covers rounding.
    const double extent = std::max({r->hi[0] - r->lo[0], r->hi[1] - r->lo[1], r->hi[2] - r->lo[2]});
    const double margin = (4.0 * std::max(Search_Tolerance, 0.0) + 1e-6) * extent;
    for (int d = 0; d < 3; ++d) {
      r->lo[d] -= margin;
      r->hi[d] += margin;
    }
    // Coordinates that are not finite leave the box empty: every point
    // walks as it did.
    if (!std::isfinite(margin) ||
        !std::isfinite(r->lo[0] + r->lo[1] + r->lo[2] + r->hi[0] + r->hi[1] + r->hi[2]))
      for (int d = 0; d < 3; ++d) {
        r->lo[d] = 0.0;
        r->hi[d] = -1.0;
      }
  }
  r->connectivity = Connectivity;
  r->spacing = Spacing;
  r->coordinates = Coordinates;
  r->search_marks = ug_alloc_array<INT_>(&error, nelem + 1);
  if (Neighbors) {
    r->neighbours = Neighbors;
  } else {
    r->neighbours = ug_alloc_array<INT_>(&error, 4 * (nelem + 1));
    r->owns_neighbours = 1;
  }
  r->data1 = Data1_Flag ? Data1 : nullptr;
  r->data2 = Data2_Flag ? Data2 : nullptr;
  r->data1_flag = r->data1 ? 1 : 0;
  r->data2_flag = r->data2 ? 1 : 0;
  if (Metric_Flag) {
    r->metric = Metric;
    r->log_metric = ug_alloc_array<DFTR3_Met>(&error, nnode + 1);
  }
  if (error) {
    free_record(r);
    return ug_error(102308, "unable to allocate required memory");
  }
  g_bg.dftr3_bg_struct_ptr = r;

  if (Message_Flag == 2)
    ug_message(
        ug_sprintf("Memory Allocation  : Nodes, Elements   =%10i%10i", Number_of_Nodes, Number_of_Elements));
  return 0;
}

int dftr3_bg_eval_inl(INT_ Message_Flag, INT_ Metric_Flag, INT_ Data1_Flag, INT_ Data2_Flag,
                      INT_ Number_of_Elements, INT_ Number_of_Nodes, double Search_Tolerance,
                      double Check_Tolerance, INT_ **Neighbors, INT_ *Connectivity, double *Spacing,
                      double *Coordinates, double *Data1, double *Data2, DFTR3_Met *Metric)
{
  if (Message_Flag == 2)
    ug_message(
        ug_sprintf("Initializing BG    : Nodes, Elements   =%10i%10i", Number_of_Nodes, Number_of_Elements));

  int status = dftr3_bg_eval_malloc(Message_Flag, Metric_Flag, Data1_Flag, Data2_Flag, Number_of_Elements,
                                    Number_of_Nodes, Search_Tolerance, Neighbors ? *Neighbors : nullptr,
                                    Connectivity, Spacing, Coordinates, Data1, Data2, Metric);
  if (status)
    return status;
  DFTR3_BG_Struct *r = g_bg.dftr3_bg_struct_ptr;
  if (Neighbors) {
    *Neighbors = r->neighbours;
    r->neighbours_handed_over = true;
  }

  // ru3_sign turns an all-negative grid around by exchanging nodes 1 and 3;
  // neighbours the caller gave must follow, as they are stored by the node
  // they face.
  const INT_ first_node = Number_of_Elements > 0 ? Connectivity[4] : 0;
  status = ru3_sign(Number_of_Elements, Connectivity, Coordinates);
  if (status)
    return status;
  if (!r->owns_neighbours && Connectivity[4] != first_node)
    for (INT_ i = 1; i <= Number_of_Elements; ++i)
      std::swap(r->neighbours[4 * i], r->neighbours[4 * i + 2]);

  if (r->owns_neighbours) {
    INT_ capacity = 0, length = 0;
    INT_ *list = nullptr;
    INT_ error = 0;
    ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&error, static_cast<std::size_t>(Number_of_Nodes) + 2));
    if (error)
      return ug_error(102308, "unable to allocate required memory");
    status = ru3_ielin(1, Number_of_Elements, &capacity, Number_of_Nodes, &length, Connectivity, nullptr,
                       &list, index.get());
    ug_unique_ptr<INT_> list_owner(list);
    if (status)
      return status;
    status = ru3_ieliel(Number_of_Elements, list, Connectivity, index.get(), r->neighbours);
    if (status)
      return status;
  }

  status = ru3_chk(0, 1, Message_Flag, Number_of_Elements, Number_of_Nodes, r->neighbours, Check_Tolerance,
                   Connectivity, Coordinates);
  if (status || !Metric_Flag)
    return status;

  dftr3_met_met2df_n(Number_of_Nodes, Metric, Spacing);
  return dftr3_logmet(Number_of_Nodes, 0, Metric, &r->log_metric);
}

int dftr3_bg_eval(INT_ *Hint, double *Spacing, double *Metric, double *Map, double *Data1, double *Data2,
                  double x, double y, double z)
{
  DFTR3_BG_Struct *r = g_bg.dftr3_bg_struct_ptr;
  if (!r)
    return ug_error(2315, "background grid structure is not allocated");

  if (r->search_pass == -1 || r->search_pass > Max_Search_Pass) {
    ug_set_int(1, r->nelem, 0, r->search_marks);
    r->search_pass = 0;
  }
  ++r->search_pass;

  if (r->lo[0] <= r->hi[0] &&
      (x < r->lo[0] || x > r->hi[0] || y < r->lo[1] || y > r->hi[1] || z < r->lo[2] || z > r->hi[2]))
    return DFTR3_OUTSIDE;

  INT_ element = *Hint < 1 ? 1 : (*Hint > r->nelem ? r->nelem : *Hint);
  double w[4];
  const int found = ru3_srch(&element, r->search_pass, 1, r->nelem, r->neighbours, r->connectivity,
                             r->search_tol, r->search_tol, x, y, z, r->search_marks, w, r->coordinates);
  if (found == 1)
    return DFTR3_OUTSIDE;
  if (found != 0)
    return found;
  *Hint = element;

  const INT_ *n = r->connectivity + 4 * static_cast<std::size_t>(element);
  const double *s = r->spacing;
  *Spacing = w[0] * s[n[0]] + w[1] * s[n[1]] + w[2] * s[n[2]] + w[3] * s[n[3]];

  if (r->data1_flag && Data1)
    blend_data(r->data1, n, w, Data1);
  if (r->data2_flag && Data2)
    blend_data(r->data2, n, w, Data2);

  if (!r->metric_flag)
    return 0;
  DFTR3_Met logmet = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < 4; ++k) {
    const double *L = r->log_metric[n[k]];
    for (int c = 0; c < 6; ++c)
      logmet[c] += w[k] * L[c];
  }
  DFTR3_Met local;
  double *met = Metric ? Metric : local;
  const int status = dftr3_met_log2met(logmet, met, Map, nullptr);
  if (status)
    return status;
  dftr3_met_met2df(met, Spacing);
  return 0;
}

void dftr3_bg_eval_free()
{
  free_record(g_bg.dftr3_bg_struct_ptr);
  g_bg.dftr3_bg_struct_ptr = nullptr;
}

int dftr3_bg_eval_get_data(INT_ Get_Neighbors, INT_ Get_Connectivity, INT_ Get_Spacing, INT_ Get_Coordinates,
                           INT_ Get_Data1, INT_ Get_Data2, INT_ Get_Log_Metric7, INT_ Get_Log_Metric8,
                           INT_ *Number_of_Elements, INT_ *Number_of_Nodes, INT_ **Neighbors,
                           INT_ **Connectivity, double **Spacing, double **Coordinates, double **Data1,
                           double **Data2, DFTR3_Met **Log_Metric7, DFTR3_Met **Log_Metric8)
{
  const DFTR3_BG_Struct *r = g_bg.dftr3_bg_struct_ptr;
  if (!r)
    return ug_error(2315, "background grid structure is not allocated");
  *Number_of_Elements = r->nelem;
  *Number_of_Nodes = r->nnode;
  if (Get_Neighbors)
    *Neighbors = r->neighbours;
  if (Get_Connectivity)
    *Connectivity = r->connectivity;
  if (Get_Spacing)
    *Spacing = r->spacing;
  if (Get_Coordinates)
    *Coordinates = r->coordinates;
  if (Get_Data1)
    *Data1 = r->data1;
  if (Get_Data2)
    *Data2 = r->data2;
  if (Get_Log_Metric7)
    *Log_Metric7 = r->log_metric;
  if (Get_Log_Metric8)
    *Log_Metric8 = r->log_metric;
  return 0;
}
