// Line/surface layer: the small boundary topology of the body being meshed,
// between the geometry database (dgeom.h) and the surface mesher.
//
// Nodes are model vertices or the end points of feature lines found on a
// triangulation; lines are model edges or detected feature lines; every
// surface definition has its boundary loops as ordered lists of lines, each
// entry with a flag that says whether the loop runs the line end to start.
// Neighbouring definitions reach the same line records, so that a line's
// points are generated once and shared.
//
// The topology is built either by the kernel adaptor through the building
// calls (one model edge per line, one face per definition), or on discrete
// geometry by surfgen_geom_detect (feature lines, their end nodes, loops).
//
// Identifiers are plain ints: a line id is the model edge index or a number
// handed out by surfgen_get_new_line_id_cpp; a node id is the model node
// index or the node's index in the database's discrete surface grid; idef is
// the id of a definition in the geometry database, whose index (1..ndef-1)
// is its place in the surface table.
//
// Nodes and lines are kept sorted by id (each add goes to its sorted place,
// a second add of an existing id is ignored) and found by binary search. The
// whole topology is process-wide state of this layer, unguarded: a forked
// worker works on its copy. Everything is released by surfgen_free.
//
// Status: 0, or an error number reported once through ug_error_message.
// Errors of the database are passed on unchanged.
#ifndef SURFGEN_H
#define SURFGEN_H

#include <ostream>
#include <vector>

#include "ug.h"

struct UG_Param_Struct;
class SurfGen_Line;

// A topology node (value record held in the node vector).
class SurfGen_Node
{
public:
  int id = 0;
  std::vector<SurfGen_Line *> lines; // lines that start or end here (not owned)
  double df = 0.0;                   // spacing at the node while a distribution runs, else 0
  double x = 0.0, y = 0.0, z = 0.0;
};

// A line: a model edge or a detected feature line. Heap record owned by the
// layer once added; its arrays are 1-based, taken with ug_malloc and freed
// by the destructor.
class SurfGen_Line
{
public:
  SurfGen_Line() = default;
  ~SurfGen_Line();
  SurfGen_Line(const SurfGen_Line &) = delete;
  SurfGen_Line &operator=(const SurfGen_Line &) = delete;

  int id = 0;
  std::vector<int> surf_ref; // ids of the definitions bounded, in recorded order
  int eType = 0;             // 0 open, 1 closed, 2 degenerate (never distributed)
  double sf = 1.0;           // scale factor (smallest of the loops holding the line)
  int farfield = 0;          // 1 when a farfield definition's loop holds the line
  int transparent = 0;       // 1 when every surf_ref entry is transparent (or none)
  int short_line = 0;        // exempt from the minimum-segment rule
  int n_def = 0;             // definition points
  int n_gen = 0;             // generated points
  double t_min = 0.0, t_max = 0.0;
  INT_ *nodes = nullptr;          // CAD: [1] start, [2] end node id; detected: node index per point
  double *x_def = nullptr;        // 3 per definition point
  double *s_def = nullptr;        // arc length per definition point
  double *u_def = nullptr;        // curve parameter per definition point
  double *s_gen = nullptr;        // arc length per generated point
  double *x_gen = nullptr;        // 3 per generated point
  double *u_gen = nullptr;        // curve parameter per generated point
  double *x_def_spline = nullptr; // spline coefficients of x_def over s_def
  double *geom = nullptr;         // 6 per definition point: inner Bezier points of its segment

  // Distribution steps of one line (0 or an error number).
  // n_def = n with new s_def and u_def of n + 1 doubles. 103111, 103112.
  [[nodiscard]] int allocate_data(int n);
  // Definition data: geom_type 1 samples the CAD edge at 1000 parameters
  // (x_def, u_def, s_def); 2 takes the arc length of x_def.
  [[nodiscard]] int surfgen_set_data(int geom_type);
  // The line's chain of background boundary nodes: *count points with arc
  // length s and spacing df (new arrays for the caller; none when no edge
  // of the background grid names the line). 3103, 3108, 103100, 103101.
  [[nodiscard]] int surfgen_get_line_bg(int geom_type, int *count, double **s, double **df);
  // x_gen from s_gen (discrete, through x_def) or u_gen (CAD, through the
  // edge evaluator); the end points are the line's own ends exactly.
  [[nodiscard]] int surfgen_eval_x_gen(int geom_type, int spline_flag);
  // u_gen of a CAD line from s_gen over the samples; ends t_min, t_max.
  [[nodiscard]] int surfgen_interpolate_u_gen();
  // x_gen of a discrete line through the cubic segment curves of geom.
  [[nodiscard]] int surfgen_interpolate_x_gen_high_order();
  // Standard distribution of one line from the background chain.
  [[nodiscard]] int surfgen_redistribute_standard(UG_Param_Struct *param, int type, int geom_type,
                                                  double scale, double cdfn, double cdfr);
  // Start and end point (CAD: the nodes; discrete: x_def ends). 3110, 3111.
  [[nodiscard]] int surfgen_get_end_point_x(int geom_type, double *start, double *end);
  // Parameter range (CAD: t_min, t_max; discrete: s_def ends).
  [[nodiscard]] int surfgen_get_end_point_u(int geom_type, double *u0, double *u1);
  // Larger nodal curvature interpolated along s_def at the m positions s
  // (k: m + 1 doubles, 1-based). 103122.
  [[nodiscard]] int surfgen_interpolate_curvature(int spline_flag, int m, const double *s, double *k);
  // geom of this line from the discrete edge geometry. 103114.
  [[nodiscard]] int surfgen_extract_geom();
};

// Debug print: "id: <id> eType: <type>", the nodes, the surf_ref ids.
std::ostream &operator<<(std::ostream &out, const SurfGen_Line &line);

// One entry of a boundary loop.
struct SurfGen_Loop_Entry {
  SurfGen_Line *line;
  int reversed; // 1: the loop runs the line from its end to its start
};

// The loops of one definition (value record held in the surface table).
class SurfGen_Surf
{
public:
  int idef = 0;
  int short_flag = 0;
  std::vector<std::vector<SurfGen_Loop_Entry>> loops;
};

// One mesh-edge occurrence of the feature-line detection, ordered by
// (node_lo, node_hi, surf_id).
struct SurfGen_Edge {
  int node_lo;
  int node_hi;
  int surf_id;
  friend bool operator<(const SurfGen_Edge &a, const SurfGen_Edge &b)
  {
    if (a.node_lo != b.node_lo)
      return a.node_lo < b.node_lo;
    if (a.node_hi != b.node_hi)
      return a.node_hi < b.node_hi;
    return a.surf_id < b.surf_id;
  }
};

// ---------------------------------------------------------------------------
// Building calls of the kernel adaptor, in the order the adaptor makes them
// ---------------------------------------------------------------------------

// Surface table of n + 1 entries; new entries have idef 0 and no loops.
void surfgen_alloc_surfs(int n);
// Entry index gets idef (an index outside the table is ignored).
void surfgen_set_surf_idef(int index, int idef);
// New line with this id, sf 1 and everything else empty.
void surfgen_add_line_id(int id);
// New node with no lines and df 0.
void surfgen_add_node(int id, double x, double y, double z);
// t range and kind (0 open, 1 closed, other: 2 degenerate). 0 or 3115.
[[nodiscard]] int surfgen_set_edge_range_type(int line_id, int kind, double t0, double t1);
// End nodes of a CAD line (nodes[1], nodes[2]); the line is recorded at both
// nodes (once when they are the same). 0, 3115, 3122 or 103110.
[[nodiscard]] int surfgen_set_ref_edge_node(int line_id, int start_node, int end_node);
// Replaces the loops of definition idef by nloop empty ones. 0, or the
// lookup error of the database (1800, 1801).
[[nodiscard]] int surfgen_set_nloop(int idef, int nloop);
// Records that the line bounds definition idef. 0 or 3118.
[[nodiscard]] int surfgen_set_ref_surf_edge(int idef, int line_id);
// Appends n (line id, sense) pairs (pairs[2k], pairs[2k + 1], 0-based) to
// loop loop_index (from 0) of idef; reversed = sense < 0; unknown lines are
// skipped; nothing for n <= 0. 0, 1800, 1801 or 3123.
[[nodiscard]] int surfgen_add_loop(int idef, int loop_index, int n, const int *pairs);
// farfield, transparent and sf of every line from the loops, surf_ref and the
// definitions' BC codes and scale factors. 0 or a database error.
[[nodiscard]] int surfgen_surf2line_setup();

// ---------------------------------------------------------------------------
// Detected lines
// ---------------------------------------------------------------------------

// Destroys every line (and the loops and node lists that refer to them); the
// next new line id is 1.
void surfgen_free_lines_cpp();
[[nodiscard]] int surfgen_get_new_line_id_cpp();
// Takes over a line created by the caller (placed by its id).
void surfgen_add_line_cpp(SurfGen_Line *line);
// x_def of every line from the discrete surface grid at its nodes. 0, 3115
// or 103110 (lines keep their previous x_def on failure).
[[nodiscard]] int surfgen_set_line_x_def_cpp();
// Feature lines of the database's discrete surface: borders and edges
// between different surface ids, cut where they turn by more than angle
// (degrees). Replaces all lines. 0, 103110, or the error of the coordinates.
[[nodiscard]] int surfgen_edge_detect_cpp(double angle);

// Nodes, loops and line attributes of the discrete geometry after the
// feature-line detection. 0 or an error.
[[nodiscard]] int surfgen_geom_detect(double angle);
[[nodiscard]] int surfgen_geom_detect_cpp(double angle);
// Loops of every definition from the lines and their surf_ref.
void surfgen_bedge_loop_detect();

// ---------------------------------------------------------------------------
// Line distributions
// ---------------------------------------------------------------------------

// Keeps a background surface grid for the next standard distribution,
// taking over the arrays (1-based; met may be null; idibe: line id per
// boundary edge); the previous one is released first.
void surfgen_set_line_bg(int nnode, int nbedge, double *df, double *met, double *x, INT_ *ibe, INT_ *idibe);
void surfgen_free_line_bg();
// geom of every non-degenerate line from the discrete edge geometry.
// 0, 103114 or an error of the extraction.
[[nodiscard]] int surfgen_set_line_geom();
[[nodiscard]] int surfgen_set_line_geom_cpp();
// x_gen of every non-degenerate line through its segment curves. 0, 3116.
[[nodiscard]] int surfgen_interpolate_high_order();

// ---------------------------------------------------------------------------
// Boundary edges and line queries
// ---------------------------------------------------------------------------

// Boundary edges of a definition from the lines of its loops: *nbe edges
// (= nodes), signed line id per edge (negative where the loop runs the line
// backwards), node pairs (edge k starts at node k; the last edge of a loop
// ends at the loop's first node), uv (2 per node) and xyz (3 per node), all
// 1-based, allocated here and the caller's (also after a failure).
// CAD: uv from the edge's parameters on the face. 0, 3121, 103109 or an
// evaluator error.
[[nodiscard]] int surfgen_cad_eval_bedge(int idef, int *nbe, INT_ **idibe, INT_ **inibe, double **uv,
                                         double **xyz);
[[nodiscard]] int surfgen_cad_eval_bedge_cpp(int idef, int *nbe, INT_ **idibe, INT_ **inibe, double **uv,
                                             double **xyz);
// Discrete: uv interpolated from the definition's own boundary nodes that
// the line's definition points duplicate. 0, 3119, 3120, 103105 to 103108
// or a service error.
[[nodiscard]] int surfgen_discrete_eval_bedge(int idef, int *nbe, INT_ **idibe, INT_ **inibe, double **uv,
                                              double **xyz);
[[nodiscard]] int surfgen_discrete_eval_bedge_cpp(int idef, int *nbe, INT_ **idibe, INT_ **inibe, double **uv,
                                                  double **xyz);
// The line's n_gen, u_gen and x_gen: the line's own arrays (copy them, never
// free them); 0 and nulls when the line does not exist. Returns 0.
[[nodiscard]] int surfgen_get_line_tess(int line_id, int *n, double **u, double **xyz);
[[nodiscard]] int surfgen_get_line_tess_cpp(int line_id, int *n, double **u, double **xyz);
// Gives the line n points (u and xyz, 1-based, copied) in place of its
// generated ones; s_gen becomes their running chord length. A line that
// does not exist or is degenerate, or fewer than 2 points, changes nothing.
// The line's points then match boundary points placed from elsewhere (an
// edge shared with a body meshed before). 0 or 103129.
[[nodiscard]] int surfgen_set_line_tess(int line_id, int n, const double *u, const double *xyz);
// Points (xyz, 3 each) and edges (2 each) of the lines that bound one
// definition on both sides, each line with its own points; spacing per
// point: its segment length at the line ends, the mean of both inside. All
// 1-based and allocated here for the caller; counts 0 and nulls without
// such lines. 0 or 103121.
[[nodiscard]] int surfgen_get_inner_edges(int *nnode, int *nedge, INT_ **edges, double **xyz,
                                          double **spacing);
[[nodiscard]] int surfgen_get_inner_edges_cpp(int *nnode, int *nedge, INT_ **edges, double **xyz,
                                              double **spacing);
// Line id of every boundary edge of a background surface grid (flags
// negative on nodes on lines, -3 where lines end); *idibe (nbedge + 1) is
// allocated here. 0, 3104 to 3107, 103128 or an error of the bins.
[[nodiscard]] int surfgen_eval_idibe(int nnode, int nbedge, const INT_ *ibe, const double *xyz,
                                     const double *spacing, const INT_ *flags, INT_ **idibe);
[[nodiscard]] int surfgen_eval_idibe_cpp(int nnode, int nbedge, const INT_ *ibe, const double *xyz,
                                         const double *spacing, const INT_ *flags, INT_ **idibe);
// Point at arc length t of a detected line (cubic spline of x_def); the
// argument order of the database's discrete slot. 0, 3114 or an error of
// the interpolation.
[[nodiscard]] int surfgen_discrete_eval_xyz_at_t(int line_id, double t, double *x, double *y, double *z);
[[nodiscard]] int surfgen_discrete_eval_xyz_at_t_cpp(int line_id, double t, double *x, double *y, double *z);
// Largest |principal curvature| of the faces along a CAD line at t (a face
// on both sides is seen with senses +1 and -1); a negative evaluator status
// gives 1e300. 0, 3113 (no message) or an evaluator error.
[[nodiscard]] int surfgen_cad_eval_face_curv_at_t_cpp(int line_id, double *kmax, double t, double margin);

// ---------------------------------------------------------------------------
// Lookups and small operations
// ---------------------------------------------------------------------------

SurfGen_Line *surfgen_find_line_cpp(int id);         // null when absent
SurfGen_Node *surfgen_find_node_cpp(int id);         // null when absent (valid until the next node add)
[[nodiscard]] int surfgen_get_line_type_cpp(int id); // eType, 0 when absent
double surfgen_get_line_sf(int id);                  // sf, 1.0 when absent
double surfgen_get_line_sf_cpp(int id);
void surfgen_get_lines(std::vector<SurfGen_Line *> &lines); // copy of the line vector
// Every node's id and x, y, z (3 per node), in id order. Returns 0.
[[nodiscard]] int surfgen_get_corners_cpp(std::vector<int> &ids, std::vector<double> &xyz);
// Removes the pointer from the line vector (the record is not destroyed).
void surfgen_erase_line(SurfGen_Line *line);
// Destroys lines, nodes and surface entries; the next new line id is 1.
void surfgen_free();
void surfgen_free_cpp();

// Read access for callers and tests: the node vector (sorted by id), the
// line vector (sorted by id) and the surface table.
const std::vector<SurfGen_Node> &surfgen_nodes();
const std::vector<SurfGen_Line *> &surfgen_lines();
const std::vector<SurfGen_Surf> &surfgen_surfs();

#endif
