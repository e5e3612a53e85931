// Oct-tree bins: a loose oct-tree over a caller's three-dimensional nodes,
// answering which bins hold a point, which node is nearest to it, and which
// node duplicates it within a tolerance.
//
// The tree. Bin 0 is the root box. A bin that holds more than the node limit
// is split into eight children of half its extents, which take the next
// eight free bin indices in child order c = 0..7 (bit 0 of c: upper half in
// x, bit 1: in y, bit 2: in z); bins are split generation by generation.
//
//          z
//          |  6 ---- 7          child c covers, per axis, the lower half
//          | /|     /|          when its bit is 0 and the upper half
//          4 ---- 5  |          when it is 1; a node on a shared face
//          |  2 --|- 3          goes to the child with the smaller
//          | /    | /           number
//          0 ---- 1 --- x
//
// The bins are loose: a node may carry a radius (|size| x factor); it stays
// in the first child whose box it lies in or, failing that, whose box it
// reaches with its radius, and every bin records the largest radius among its
// nodes (dsbin), by which a search widens the bin's box.
//
// The arrays. ibin_first[b] is, for a split bin, minus the index of its
// first child; for a leaf, the position in inode_bin of its first node
// (at least 1). Entry nbin holds one past the last used position. The nodes
// of leaf b run from ibin_first[b] up to, not including, the entry of the
// first later bin whose entry is at least 2 (entry nbin when none is). Links
// are thereby skipped; an empty leaf listed before any node has entry 1 and
// so reads as the first non-empty leaf. Within a leaf, nodes are in
// ascending order. Every reader of the bins uses this rule (otb_leaf_range).
//
// Splitting stops, besides at the node limit, where halving can no longer
// separate the nodes of a bin: when all its nodes (not counting those that
// only reach it) sit at one point, when its box no longer shrinks in
// floating point, or at depth OTB_MAX_LEVEL. Such a bin stays a leaf with
// all of its nodes, so every node lies in some leaf.
//
// Ownership: otb_create allocates the record and its arrays through the
// counted memory of ug.h; the caller releases them with otb_free. The node
// array must stay unchanged while the bins are used. Each search overwrites
// ibin_found, so two searches on one bin set must not overlap.
#ifndef OTB_H
#define OTB_H

#include "ug.h"

// Deepest level a bin may be split to (the root is level 0).
constexpr INT_ OTB_MAX_LEVEL = 60;

struct OTB_Struct {
  INT_ nbin;         // bins: the root, every split bin and every leaf; 0 until built
  INT_ mbin;         // highest bin index the per-bin arrays have room for
  INT_ mlist;        // highest position inode_bin has room for
  INT_ *ibin_found;  // 2 mbin + 1: leaves found by the last search, from 0
  INT_ *inode_bin;   // mlist + 1: node indices grouped by leaf, from 1
  INT_ *ibin_first;  // mbin + 1: first node position, or -(first child)
  double xmax, xmin; // overall box of the node set
  double ymax, ymin;
  double zmax, zmin;
  double *dsbin; // mbin + 1: largest node radius assigned to the bin
  double *dxbin; // 3 (mbin + 1): extents in x, y, z
  double *x0bin; // 3 (mbin + 1): lower corner x, y, z
};

// Builds bins over nodes 1..n of xyz (three doubles per node, 1-based; entry
// 0 unused), with at most node_limit nodes per leaf where they can be
// separated. size (1-based, may be null) gives per-node sizes, of which
// |size| x size_factor is the node's radius. Message mode 2 reports the
// build. On failure (101900 to 101903, 1901) nothing is left allocated and
// *otb is null.
[[nodiscard]] INT_ otb_create(INT_ message_flag, INT_ n, INT_ node_limit, const double *size,
                              const double *xyz, OTB_Struct **otb, double size_factor);

// Releases the bin set; null does nothing.
void otb_free(OTB_Struct *otb);

// Leaf bins whose boxes, widened on every side by (dsbin + offset) x factor,
// hold (x, y, z): written to ibin_found[0 .. count-1] in the order found
// (level by level, children in index order). Mode 2 collects all of them,
// any other mode stops at the first. With box_test 1 a point outside the
// overall box finds nothing. Returns the count, also set in *count.
INT_ otb_srch(INT_ mode, INT_ box_test, INT_ *count, OTB_Struct *otb, double factor, double offset, double x,
              double y, double z);

// Nearest node to (x, y, z) among the nodes of the leaves that hold the
// point (widened by their node radii), skipping node skip; ties go to the
// node met first. 0 when no leaf holds the point or none holds another node.
INT_ otb_find(INT_ skip, INT_ message_flag, const double *xyz, OTB_Struct *otb, double x, double y, double z);

// First node other than skip closer to (x, y, z) than tolerance x length
// (strictly), in found-leaf and list order; 0 when there is none.
INT_ otb_find_dup(INT_ skip, INT_ message_flag, const double *xyz, OTB_Struct *otb, double length, double x,
                  double y, double z, double tolerance);

// Node positions [*first, *last) of leaf bin b by the range rule above.
void otb_leaf_range(const OTB_Struct *otb, INT_ b, INT_ *first, INT_ *last);

// Building blocks of otb_create: the record with room for 10 bins and n + 1
// list positions (101901, 101902), and growth of its arrays (101903; on
// failure the record keeps its old sizes and stays valid).
[[nodiscard]] INT_ otb_malloc(INT_ n, OTB_Struct **otb);
[[nodiscard]] INT_ otb_realloc(INT_ mbin, INT_ mlist, OTB_Struct *otb);

#endif
