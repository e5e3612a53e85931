// State and helpers that the translation units of the line/surface layer
// share (surfgen.h is the layer's face); private to this folder.
#ifndef SURFGEN_INTERNAL_H
#define SURFGEN_INTERNAL_H

#include "surfgen.h"
#include "ug_param.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace surfgen_detail
{

// The topology of the body being meshed; lives from the first building call
// to surfgen_free. Nodes and lines are sorted by id; the surface table is
// indexed by definition index. Loop entries and node line lists point into
// `lines`, whose records are destroyed only together with those references.
// Background surface grid of the next standard distribution: its nodal
// spacing and coordinates, its boundary edges and their line ids. Owned
// from surfgen_set_line_bg to surfgen_free_line_bg.
struct SurfGen_Line_BG {
  int nnode = 0;
  int nbedge = 0;
  double *df = nullptr;
  double *met = nullptr;
  double *x = nullptr;
  INT_ *ibe = nullptr;
  INT_ *idibe = nullptr;
  // Boundary edges of each line id in edge order, built on first use, so
  // that every line finds its chain without a scan of all edges.
  bool indexed = false;
  std::unordered_map<int, std::vector<int>> edges_of_line;
};

struct SurfGen_State {
  std::vector<SurfGen_Node> nodes;
  std::vector<SurfGen_Line *> lines;
  std::vector<SurfGen_Surf> surfs;
  int max_line_id = 0;
  SurfGen_Line_BG line_bg;
};
extern SurfGen_State g;

inline bool is_transparent_code(int code)
{
  const int a = code < 0 ? -code : code;
  return a == 3 || a == 4 || a == 5 || a == 6 || a == 105 || a == 106;
}

inline std::vector<SurfGen_Line *>::iterator line_slot(int id)
{
  return std::lower_bound(g.lines.begin(), g.lines.end(), id,
                          [](const SurfGen_Line *l, int v) { return l->id < v; });
}

inline std::vector<SurfGen_Node>::iterator node_slot(int id)
{
  return std::lower_bound(g.nodes.begin(), g.nodes.end(), id,
                          [](const SurfGen_Node &n, int v) { return n.id < v; });
}

inline int no_line()
{
  return ug_error(3115, "unable to find line");
}

// Entry of the surface table of definition idef, or null (silent).
const SurfGen_Surf *find_surf(int idef);

// End node of a line: the last definition point of a detected line, entry 2
// of a CAD line.
inline int line_end(const SurfGen_Line *line)
{
  return line->n_def > 0 ? line->nodes[line->n_def] : line->nodes[2];
}

// Destroys every line; loops and node line lists, which point to them, are
// emptied too.
void destroy_lines();

inline int alloc_error(int number)
{
  return ug_error(number, "unable to allocate required memory");
}

// Replaces *slot by block (freeing the old one).
template <class T> inline void replace(T **slot, T *block)
{
  ug_free(*slot);
  *slot = block;
}

inline double dist2(const double *a, const double *b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

} // namespace surfgen_detail

#endif
