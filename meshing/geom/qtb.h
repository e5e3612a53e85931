// Quad-tree bins: the planar twin of the oct-tree bins of otb.h, a loose
// quad-tree over a caller's two-dimensional nodes, answering which bins hold
// a point, which node is nearest to it, and which node duplicates it within
// a tolerance; and the combining of two planar grids along the boundary
// nodes they share.
//
// The tree. Bin 0 is the root box. A bin that holds more than the node limit
// is split into four children of half its extents, which take the next four
// free bin indices in child order c = 0..3 (bit 0 of c: upper half in x,
// bit 1: in y); bins are split generation by generation.
//
//      y
//      |  2 ---- 3       a node on a shared side goes to the child
//      |  |      |       with the smaller number; where rounding leaves
//      |  0 ---- 1 -- x  the upper half short, its extent is raised so
//                        that the children cover the parent exactly
//
// Loose bins, the arrays and the node range rule of a leaf are those of
// otb.h, with two extents and two corner values per bin (qtb_leaf_range).
// Splitting stops, besides at the node limit, where halving can no longer
// separate the nodes of a bin: when all its nodes sit at one point, when its
// box no longer shrinks in floating point, or at depth QTB_MAX_LEVEL. Such a
// bin stays a leaf with all of its nodes, so every node lies in some leaf.
//
// Ownership: qtb_create allocates the record and its arrays through the
// counted memory of ug.h; the caller releases them with qtb_free. The node
// array must stay unchanged while the bins are used; each search overwrites
// ibin_found.
#ifndef QTB_H
#define QTB_H

#include "ug.h"

// Deepest level a bin may be split to (the root is level 0).
constexpr INT_ QTB_MAX_LEVEL = 60;

struct QTB_Struct {
  INT_ nbin;         // bins: the root, every split bin and every leaf; 0 until built
  INT_ mbin;         // highest bin index the per-bin arrays have room for
  INT_ mlist;        // highest position inode_bin has room for
  INT_ *ibin_found;  // 2 mbin + 1: leaves found by the last search, from 0
  INT_ *inode_bin;   // mlist + 1: node indices grouped by leaf, from 1
  INT_ *ibin_first;  // mbin + 1: first node position, or -(first child)
  double xmax, xmin; // overall box of the node set
  double ymax, ymin;
  double *dsbin; // mbin + 1: largest node radius assigned to the bin
  double *dxbin; // 2 (mbin + 1): extents in x, y
  double *x0bin; // 2 (mbin + 1): lower corner x, y
};

// Builds bins over nodes 1..n of xy (two doubles per node, 1-based; entry 0
// unused), with at most node_limit nodes per leaf where they can be
// separated. size (1-based, may be null) gives per-node sizes, of which
// |size| x size_factor is the node's radius. Message mode 2 reports the
// build and every bin. On failure (102900 to 102903, 2901) nothing is left
// allocated and *qtb is null.
[[nodiscard]] INT_ qtb_create(INT_ message_flag, INT_ n, INT_ node_limit, const double *size,
                              const double *xy, QTB_Struct **qtb, double size_factor);

// Releases the bin set; null does nothing.
void qtb_free(QTB_Struct *qtb);

// Leaf bins whose boxes, widened on every side by (dsbin + offset) x factor,
// hold (x, y): written to ibin_found[0 .. count-1] in the order found. Mode
// 2 collects all of them, any other mode stops at the first. With box_test
// 1 a point outside the overall box finds nothing. Returns the count.
INT_ qtb_srch(INT_ mode, INT_ box_test, INT_ *count, QTB_Struct *qtb, double factor, double offset, double x,
              double y);

// Nearest node to (x, y) among the nodes of the leaves that hold the point,
// skipping node skip; ties go to the node met first. 0 when there is none.
INT_ qtb_find(INT_ skip, INT_ message_flag, const double *xy, QTB_Struct *qtb, double x, double y);

// First node closer to (x, y) than tolerance x length (strictly), in
// found-leaf and list order; 0 when there is none.
INT_ qtb_find_dup(INT_ message_flag, const double *xy, QTB_Struct *qtb, double length, double x, double y,
                  double tolerance);

// Node positions [*first, *last) of leaf bin b by the range rule.
void qtb_leaf_range(const QTB_Struct *qtb, INT_ b, INT_ *first, INT_ *last);

// Building blocks of qtb_create: the record with room for 10 bins and n + 1
// list positions (102901, 102902), and growth of its arrays (102903; on
// failure the record keeps its old sizes and stays valid).
[[nodiscard]] INT_ qtb_malloc(INT_ n, QTB_Struct **qtb);
[[nodiscard]] INT_ qtb_realloc(INT_ mbin, INT_ mlist, QTB_Struct *qtb);

// Combines two planar grids into the first: the second grid's boundary
// edges, quads, trias and nodes are appended (edge identifiers shifted so
// that its smallest follows the first grid's largest), boundary nodes of the
// first grid that a second-grid boundary node duplicates (within
// tolerance x the node's boundary spacing) are merged, and boundary edges
// whose both end nodes merged are dropped. With midpoint_check, a dropped
// edge of the first grid whose midpoint meets a second-grid node keeps that
// node and drops the second grid's edges to it (a coarse edge facing two
// fine ones); one whose midpoint meets nothing stays. With faces present,
// boundary nodes are renumbered first. With release_second, the second
// grid's arrays are freed and its counts set to 0. Message level > 0
// reports the counts before and after.
//
// Counts are in/out for the first grid, its arrays (1-based, counted memory)
// are replaced through the pointers: callers keep no copies of the old
// pointers. The first grid's quad and tria arrays are replaced only when
// the combined count is not 0. Returns 0, 102904 or 102905 (allocation), or
// the error of qtb_create; on failure both grids are left as they came.
[[nodiscard]] INT_ qtb_glue(INT_ midpoint_check, INT_ release_second, INT_ message_level, INT_ node_limit,
                            INT_ *Number_of_Bnd_Edges_1, INT_ *Number_of_Nodes_1, double size_factor,
                            double tolerance, INT_ *Number_of_Quads_1, INT_ *Number_of_Trias_1,
                            INT_ *Number_of_Bnd_Edges_2, INT_ *Number_of_Nodes_2, INT_ *Number_of_Quads_2,
                            INT_ *Number_of_Trias_2, INT_ **Bnd_Edge_Flag_1, INT_ **Bnd_Edge_ID_1,
                            INT_ **Bnd_Edge_Connectivity_1, INT_ **Quad_Connectivity_1,
                            INT_ **Tria_Connectivity_1, INT_ **Bnd_Edge_Flag_2, INT_ **Bnd_Edge_ID_2,
                            INT_ **Bnd_Edge_Connectivity_2, INT_ **Quad_Connectivity_2,
                            INT_ **Tria_Connectivity_2, double **Coordinates_1, double **Coordinates_2);

#endif
