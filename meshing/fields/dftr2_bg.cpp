// Background triangulation of the planar spacing field.
//
// The record points at the caller's triangulation: connectivity,
// coordinates, node metrics and (unless none was given) node spacing. It
// owns the search marks, the node log-metrics, an own spacing when the
// caller gave none and, when the caller gave none, the neighbour array,
// which it lends to the caller and frees itself.
//
// A point is located by a walk through the neighbours from the caller's
// hint (ug2_srch, exhaustive scan as fallback), then the node values are
// blended with the weights of the triangle found; metrics are blended
// through their logarithms (log-Euclidean mean), which keeps the blend
// positive definite. A point on a node has weight exactly 1 there and 0 at
// the other two nodes, so it gets that node's values exactly.
//
// Points outside the triangulation may be answered by the nearest node
// (fallback): quad-tree bins over the nodes and the node-to-triangle lists
// are built at the first such point and kept for the life of the record.
#include "dftr2.h"

#include "qtb.h"
#include "ug2.h"
#include "ug2_df.h"
#include "ug2_srch.h"

#include <cmath>
#include <utility>

namespace
{

struct DFTR2_BG_Struct {
  INT_ search_pass = -1;
  INT_ owns_spacing = 0;
  INT_ owns_neighbours = 0;
  INT_ metric_flag = 0;
  INT_ nelem = 0;
  INT_ nnode = 0;
  INT_ bin_node_limit = 0;
  INT_ *search_marks = nullptr;       // own, nelem + 1
  INT_ *neighbours = nullptr;         // caller's, or own (3 per triangle)
  INT_ *node_element_list = nullptr;  // own, null until needed
  INT_ *connectivity = nullptr;       // caller's
  INT_ *node_element_start = nullptr; // own, nnode + 2, null until needed
  double bin_tol = 0.0;
  double search_tol = 0.0;
  double search_tol2 = 0.1;
  double *spacing = nullptr;       // caller's or own
  double *coordinates = nullptr;   // caller's
  DFTR2_Met *metric = nullptr;     // caller's, null without metrics
  DFTR2_Met *log_metric = nullptr; // own, nnode + 1, null without metrics
  QTB_Struct *bins = nullptr;      // own, null until the first fallback
};

// Process-wide background record, from dftr2_bg_eval_malloc to
// dftr2_bg_eval_free (one field per process).
struct Dftr2BgState {
  DFTR2_BG_Struct *dftr2_bg_struct_ptr = nullptr;
} g_bg;

// Last pass number before the marks are cleared and counting restarts.
constexpr INT_ Max_Search_Pass = 1999999999;

void free_record(DFTR2_BG_Struct *r)
{
  if (!r)
    return;
  ug_free(r->search_marks);
  if (r->owns_neighbours)
    ug_free(r->neighbours);
  ug_free(r->node_element_list);
  ug_free(r->node_element_start);
  if (r->owns_spacing)
    ug_free(r->spacing);
  ug_free(r->log_metric);
  qtb_free(r->bins);
  ug_free(r);
}

// Node-to-triangle lists of the whole triangulation into the record; the
// start array is made here when the record does not have it yet (caller's
// neighbours).
int build_node_lists(DFTR2_BG_Struct *r)
{
  if (!r->node_element_start) {
    INT_ error = 0;
    r->node_element_start = ug_alloc_array<INT_>(&error, static_cast<std::size_t>(r->nnode) + 2);
    if (error)
      return ug_error(102208, "unable to allocate required memory");
  }
  INT_ capacity = 0, length = 0;
  return ug2_ielin(1, r->nelem, &capacity, r->nnode, &length, r->connectivity, nullptr, &r->node_element_list,
                   r->node_element_start);
}

// Next pass number of the element search; the marks are cleared in a new
// record and when the count would overflow.
INT_ next_pass(DFTR2_BG_Struct *r)
{
  if (r->search_pass == -1 || r->search_pass > Max_Search_Pass) {
    ug_set_int(1, r->nelem, 0, r->search_marks);
    r->search_pass = 0;
  }
  return ++r->search_pass;
}

// Blended values at a point of triangle t with weights w.
int blend(const DFTR2_BG_Struct *r, INT_ t, const double w[3], double *Spacing, double *Metric,
          double *Log_Metric)
{
  const INT_ *n = r->connectivity + 3 * static_cast<std::size_t>(t);
  const double *s = r->spacing;
  *Spacing = w[0] * s[n[0]] + w[1] * s[n[1]] + w[2] * s[n[2]];
  if (!r->metric_flag)
    return 0;
  DFTR2_Met logmet = {0.0, 0.0, 0.0};
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c)
      logmet[c] += w[k] * r->log_metric[n[k]][c];
  DFTR2_Met local;
  double *met = Metric ? Metric : local;
  if (const INT_ status = dftr2_met_log2met(logmet, met, nullptr))
    return status;
  if (Log_Metric)
    for (int c = 0; c < 3; ++c)
      Log_Metric[c] = logmet[c];
  return 0;
}

} // namespace

int dftr2_bg_eval_malloc(INT_ Message_Flag, INT_ Metric_Flag, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                         INT_ Bin_Node_Limit, INT_ *Neighbors, double Bin_Factor, double Search_Tolerance,
                         INT_ *Connectivity, double *Spacing, DFTR2_Met *Metric, double *Coordinates)
{
  // A record left by an earlier, failed initialisation is not lost.
  dftr2_bg_eval_free();

  INT_ error = 0;
  auto *r = static_cast<DFTR2_BG_Struct *>(ug_malloc(&error, sizeof(DFTR2_BG_Struct)));
  if (error)
    return ug_error(102207, "unable to allocate required memory");
  *r = DFTR2_BG_Struct{};

  const std::size_t nelem = Number_of_Trias > 0 ? static_cast<std::size_t>(Number_of_Trias) : 0;
  const std::size_t nnode = Number_of_Nodes > 0 ? static_cast<std::size_t>(Number_of_Nodes) : 0;
  r->metric_flag = Metric_Flag ? 1 : 0;
  r->nelem = Number_of_Trias;
  r->nnode = Number_of_Nodes;
  r->bin_node_limit = Bin_Node_Limit;
  r->bin_tol = Bin_Factor;
  r->search_tol = Search_Tolerance;
  r->connectivity = Connectivity;
  r->coordinates = Coordinates;
  r->search_marks = ug_alloc_array<INT_>(&error, nelem + 1);
  if (Neighbors) {
    r->neighbours = Neighbors;
  } else {
    r->owns_neighbours = 1;
    r->neighbours = ug_alloc_array<INT_>(&error, 3 * (nelem + 1));
    r->node_element_start = ug_alloc_array<INT_>(&error, nnode + 2);
  }
  if (Spacing) {
    r->spacing = Spacing;
  } else {
    r->owns_spacing = 1;
    r->spacing = ug_alloc_array<double>(&error, nnode + 1);
  }
  if (r->metric_flag) {
    r->metric = Metric;
    r->log_metric = ug_alloc_array<DFTR2_Met>(&error, nnode + 1);
  }
  if (error) {
    free_record(r);
    return ug_error(102208, "unable to allocate required memory");
  }
  g_bg.dftr2_bg_struct_ptr = r;

  if (Message_Flag == 2)
    ug_message(
        ug_sprintf("Memory Allocation  : Nodes, Elements   =%10i%10i", Number_of_Nodes, Number_of_Trias));
  return 0;
}

int dftr2_bg_eval_inl(INT_ Message_Flag, INT_ Metric_Flag, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                      INT_ Bin_Node_Limit, INT_ **Neighbors, double Bin_Factor, double Search_Tolerance,
                      double Check_Tolerance, INT_ *Connectivity, double *Spacing, DFTR2_Met *Metric,
                      double *Coordinates)
{
  if (Message_Flag == 2)
    ug_message(
        ug_sprintf("Initializing BG    : Nodes, Elements   =%10i%10i", Number_of_Nodes, Number_of_Trias));

  int status = dftr2_bg_eval_malloc(Message_Flag, Metric_Flag, Number_of_Trias, Number_of_Nodes,
                                    Bin_Node_Limit, Neighbors ? *Neighbors : nullptr, Bin_Factor,
                                    Search_Tolerance, Connectivity, Spacing, Metric, Coordinates);
  if (status)
    return status;
  DFTR2_BG_Struct *r = g_bg.dftr2_bg_struct_ptr;
  if (!r)
    return ug_error(2201, "background grid structure is not allocated");
  if (Neighbors)
    *Neighbors = r->neighbours;

  // ug2_sign turns an all-clockwise triangulation around by exchanging nodes
  // 1 and 3; neighbours the caller gave are stored by the node they face and
  // must follow.
  const INT_ first_node = Number_of_Trias > 0 ? Connectivity[3] : 0;
  status = ug2_sign(Number_of_Trias, Connectivity, Coordinates);
  if (status)
    return status;
  if (!r->owns_neighbours && Number_of_Trias > 0 && Connectivity[3] != first_node)
    for (INT_ i = 1; i <= Number_of_Trias; ++i)
      std::swap(r->neighbours[3 * i], r->neighbours[3 * i + 2]);

  if (r->owns_neighbours) {
    status = build_node_lists(r);
    if (status)
      return status;
    status =
        ug2_ieliel(Number_of_Trias, r->node_element_list, Connectivity, r->node_element_start, r->neighbours);
    if (status)
      return status;
  }

  status = ug2_chk(Message_Flag, 1, Number_of_Trias, Number_of_Nodes, r->neighbours, Connectivity,
                   Check_Tolerance, Coordinates);
  if (status)
    return status;

  if (!r->metric_flag) {
    if (!r->owns_spacing)
      return 0;
    INT_ error = 0;
    ug_unique_ptr<INT_> count(ug_alloc_array<INT_>(&error, static_cast<std::size_t>(Number_of_Nodes) + 1));
    if (error)
      return ug_error(102201, "unable to allocate required memory");
    // A node in no triangle, or only in triangles of zero extent, has no
    // length to take; a zero spacing would later be divided by. (With such
    // a node the edge-length routine would zero every node.)
    ug_set_int(1, Number_of_Nodes, 0, count.get());
    for (INT_ j = 3; j < 3 * (Number_of_Trias + 1); ++j)
      count.get()[Connectivity[j]] = 1;
    INT_ bad = 0;
    for (INT_ i = 1; i <= Number_of_Nodes && !bad; ++i)
      bad = count.get()[i] ? 0 : i;
    if (!bad) {
      status = ug2_dff(0, Number_of_Trias, Number_of_Nodes, 0, nullptr, Connectivity, 1.0, count.get(),
                       Coordinates, r->spacing);
      if (status)
        return status;
      for (INT_ i = 1; i <= Number_of_Nodes && !bad; ++i)
        bad = r->spacing[i] > 0.0 && std::isfinite(r->spacing[i]) ? 0 : i;
    }
    if (bad)
      return ug_error(2214, ug_sprintf("background node %i has no positive spacing", bad).c_str());
    return 0;
  }

  for (INT_ i = 1; i <= Number_of_Nodes; ++i) {
    double *m = Metric[i];
    const double d = m[0] - m[2];
    if (std::fabs(d * d + 4.0 * m[1] * m[1]) < 1e-24) {
      m[0] += Check_Tolerance * std::fmax(m[0], m[2]);
      m[2] += Check_Tolerance * std::fmax(m[0], m[2]);
    }
  }
  if (r->owns_spacing)
    dftr2_met_met2df_n(Number_of_Nodes, Metric, r->spacing);
  return dftr2_logmet(Number_of_Nodes, 0, Metric, &r->log_metric);
}

int dftr2_bg_eval(INT_ *Hint, double *Spacing, double *Metric, double *Log_Metric, double u, double v)
{
  return dftr2_bg_eval2(Hint, 0, Spacing, Metric, Log_Metric, u, v);
}

int dftr2_bg_eval2(INT_ *Hint, INT_ Fallback, double *Spacing, double *Metric, double *Log_Metric, double u,
                   double v)
{
  DFTR2_BG_Struct *r = g_bg.dftr2_bg_struct_ptr;
  if (!r)
    return ug_error(2200, "background grid structure is not allocated");

  INT_ element = *Hint < 1 ? 1 : (*Hint > r->nelem ? r->nelem : *Hint);
  double w[3];
  INT_ found = ug2_srch(&element, next_pass(r), 1, r->nelem, r->neighbours, r->connectivity, r->search_tol,
                        r->search_tol2, u, v, r->search_marks, w, r->coordinates);
  if (found == UG2_SRCH_FOUND) {
    *Hint = element;
    return blend(r, element, w, Spacing, Metric, Log_Metric);
  }
  if (Fallback != 1)
    return DFTR2_OUTSIDE;

  if (!r->bins) {
    if (const INT_ status =
            qtb_create(0, r->nnode, r->bin_node_limit, r->spacing, r->coordinates, &r->bins, r->bin_tol))
      return status;
  }
  if (!r->node_element_list) {
    if (const int status = build_node_lists(r))
      return status;
  }
  const INT_ node = qtb_find(0, 0, r->coordinates, r->bins, u, v);
  if (node < 1)
    return DFTR2_OUTSIDE;

  // The exhaustive scan of the first search has tried every triangle; walks
  // from the triangles at the nearest node can still end in a boundary
  // triangle that the looser boundary tolerance accepts.
  const INT_ *list = r->node_element_list;
  for (INT_ j = r->node_element_start[node]; j < r->node_element_start[node + 1]; ++j) {
    element = list[j];
    found = ug2_srch(&element, next_pass(r), 0, r->nelem, r->neighbours, r->connectivity, r->search_tol,
                     r->search_tol2, u, v, r->search_marks, w, r->coordinates);
    if (found == UG2_SRCH_FOUND) {
      *Hint = element;
      return blend(r, element, w, Spacing, Metric, Log_Metric);
    }
  }

  *Spacing = r->spacing[node];
  if (r->metric_flag) {
    for (int c = 0; c < 3; ++c) {
      if (Metric)
        Metric[c] = r->metric[node][c];
      if (Log_Metric)
        Log_Metric[c] = r->log_metric[node][c];
    }
  }
  return 0;
}

void dftr2_bg_eval_free()
{
  free_record(g_bg.dftr2_bg_struct_ptr);
  g_bg.dftr2_bg_struct_ptr = nullptr;
}
