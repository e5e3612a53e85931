// Line/surface layer: topology records, building calls, line attributes,
// feature-line detection on triangulations and loop detection.
#include "surfgen.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <new>
#include <unordered_map>

#include "dcurv.h"
#include "dgeom.h"
#include "dgeom_eval.h"
#include "egen.h"
#include "egen_auto.h"
#include "otb.h"
#include "ug2.h"
#include "ug_param.h"

namespace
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
  // Node arrays count from 1: node i has its spacing at df[i] and its coordinates at x[3*i] to
  // x[3*i+2].
  double *df = nullptr;
  double *met = nullptr;
  double *x = nullptr;
  // Edge j, counted from 1, joins nodes ibe[2*j] and ibe[2*j+1], and idibe[j] is the id of its
  // line. As no edge has number 0, the chain search can use 0 for "no edge".
  INT_ *ibe = nullptr;
  INT_ *idibe = nullptr;
  // Boundary edges of each line id in edge order, built on first use, so
  // that every line finds its chain without a scan of all edges.
  bool indexed = false;
  std::unordered_map<int, std::vector<int>> edges_of_line;
};

// The single instance below is shared by all calls, so one body is built at a time. Line records
// keep their address while the vector of pointers grows, whereas nodes and surface entries are
// stored by value and move when their vectors reallocate.
struct SurfGen_State {
  std::vector<SurfGen_Node> nodes;
  std::vector<SurfGen_Line *> lines;
  std::vector<SurfGen_Surf> surfs;
  int max_line_id = 0;
  SurfGen_Line_BG line_bg;
};
SurfGen_State g;

bool is_transparent_code(int code)
{
  // The sign is dropped first, so -5 and 5 both count as transparent.
  const int a = code < 0 ? -code : code;
  return a == 3 || a == 4 || a == 5 || a == 6 || a == 105 || a == 106;
}

std::vector<SurfGen_Line *>::iterator line_slot(int id)
{
  return std::lower_bound(g.lines.begin(), g.lines.end(), id,
                          [](const SurfGen_Line *l, int v) { return l->id < v; });
}

std::vector<SurfGen_Node>::iterator node_slot(int id)
{
  // The same search on records stored by value: an insertion at this position can move every node,
  // so iterators and node pointers taken before it are no longer usable.
  return std::lower_bound(g.nodes.begin(), g.nodes.end(), id,
                          [](const SurfGen_Node &n, int v) { return n.id < v; });
}

int no_line()
{
  return ug_error(3115, "unable to find line");
}

// Entry of the surface table of definition idef, or null (silent).
const SurfGen_Surf *find_surf(int idef);

// End node of a line: the last definition point of a detected line, entry 2
// of a CAD line.
int line_end(const SurfGen_Line *line)
{
  // The nodes array of a CAD line has just three entries, so this depends on n_def being 0 for
  // such a line. surfgen_redistribute_cpp sets it back to 0 after a CAD line was sampled.
  return line->n_def > 0 ? line->nodes[line->n_def] : line->nodes[2];
}

void destroy_lines()
{
  for (SurfGen_Line *line : g.lines)
    delete line;
  g.lines.clear();
  // Restarting the counter makes the next detected line number 1 again. surfgen_geom_detect_cpp
  // relies on it when it sizes data by the number of lines.
  g.max_line_id = 0;
  // Loops and node lists point to the lines: they go with them.
  for (SurfGen_Node &n : g.nodes)
    n.lines.clear();
  for (SurfGen_Surf &s : g.surfs)
    s.loops.clear();
}

// Definition index of idef in the surface table, growing the table when the
// database has more definitions than the table has entries.
int surf_entry(int idef, SurfGen_Surf **entry)
{
  INT_ index = -1;
  if (int status = dgeom_def_find(idef, &index))
    return status;
  // With 4 entries and index 6 the table grows to 7. Growth can relocate the entries, so callers
  // use the returned pointer before anything else resizes the table.
  if (static_cast<std::size_t>(index) >= g.surfs.size())
    g.surfs.resize(static_cast<std::size_t>(index) + 1);
  *entry = &g.surfs[static_cast<std::size_t>(index)];
  return 0;
}

} // namespace

SurfGen_Line::~SurfGen_Line()
{
  // The record owns each of these arrays, so pointers handed out by surfgen_get_line_tess_cpp end
  // with the line.
  ug_free(nodes);
  ug_free(x_def);
  ug_free(s_gen);
  ug_free(x_gen);
  ug_free(u_gen);
  ug_free(s_def);
  ug_free(u_def);
  ug_free(geom);
  ug_free(x_def_spline);
}

std::ostream &operator<<(std::ostream &out, const SurfGen_Line &line)
{
  out << "id: " << line.id << " eType: " << line.eType << '\n';
  out << "nodes:";
  for (int i = 1; i <= line.n_def && line.nodes; ++i)
    out << ' ' << line.nodes[i];
  out << '\n' << "surf_ref: ";
  for (int s : line.surf_ref)
    out << s << ' ';
  out << '\n';
  return out;
}

// ---------------------------------------------------------------------------
// Building calls
// ---------------------------------------------------------------------------

void surfgen_alloc_surfs(int n)
{
  const std::size_t size = n >= 0 ? static_cast<std::size_t>(n) + 1 : 0;
  try {
    // Shrinking the table also destroys the loops of the entries that are cut off.
    g.surfs.resize(size);
  } catch (const std::bad_alloc &) {
    // The table keeps its size; later calls that need an entry grow it.
  }
}

void surfgen_set_surf_idef(int index, int idef)
{
  if (index >= 0 && static_cast<std::size_t>(index) < g.surfs.size())
    g.surfs[static_cast<std::size_t>(index)].idef = idef;
}

void surfgen_add_line_id(int id)
{
  auto at = line_slot(id);
  if (at != g.lines.end() && (*at)->id == id)
    return;
  // The new record is not yet owned by the list, so a failed insertion has to delete it.
  SurfGen_Line *line = new (std::nothrow) SurfGen_Line;
  if (!line)
    return; // the next call naming the line reports it missing
  line->id = id;
  try {
    g.lines.insert(at, line);
  } catch (const std::bad_alloc &) {
    delete line;
  }
}

void surfgen_add_node(int id, double x, double y, double z)
{
  // Lookup and insertion share one search; inserting at the found position keeps the nodes sorted
  // by id, on which surfgen_find_node_cpp depends.
  auto at = node_slot(id);
  if (at != g.nodes.end() && at->id == id)
    return;
  SurfGen_Node node;
  node.id = id;
  node.x = x;
  node.y = y;
  node.z = z;
  try {
    g.nodes.insert(at, std::move(node));
  } catch (const std::bad_alloc &) {
    // the next call naming the node reports it missing
  }
}

int surfgen_set_edge_range_type(int line_id, int kind, double t0, double t1)
{
  SurfGen_Line *line = surfgen_find_line_cpp(line_id);
  if (!line)
    return no_line();
  line->t_min = t0;
  line->t_max = t1;
  // Type 0 is treated as open and type 1 as closed by the code below, and type 2 is skipped when
  // points are distributed and boundary edges are written.
  line->eType = kind == 0 ? 0 : kind == 1 ? 1 : 2;
  return 0;
}

int surfgen_set_ref_edge_node(int line_id, int start_node, int end_node)
{
  SurfGen_Line *line = surfgen_find_line_cpp(line_id);
  if (!line)
    return no_line();
  SurfGen_Node *start = surfgen_find_node_cpp(start_node);
  SurfGen_Node *end = surfgen_find_node_cpp(end_node);
  if (!start || !end)
    return ug_error(3122, "unable to find node");
  INT_ err = 0;
  INT_ *nodes = ug_alloc_array<INT_>(&err, 3);
  if (err)
    return ug_error(103110, "unable to allocate required memory");
  // Everything that can fail comes before the first change to the line. With the room reserved,
  // the two push_backs cannot throw, so the line and the node lists change together.
  try {
    start->lines.reserve(start->lines.size() + 1);
    end->lines.reserve(end->lines.size() + 1);
  } catch (const std::bad_alloc &) {
    ug_free(nodes);
    return ug_error(103110, "unable to allocate required memory");
  }
  nodes[0] = 0;
  nodes[1] = start_node;
  nodes[2] = end_node;
  ug_free(line->nodes);
  line->nodes = nodes;
  start->lines.push_back(line);
  // A line that starts and ends at one node is entered in that node's list once here.
  if (end != start)
    end->lines.push_back(line);
  return 0;
}

int surfgen_set_nloop(int idef, int nloop)
{
  SurfGen_Surf *entry = nullptr;
  if (int status = surf_entry(idef, &entry))
    return status;
  // Existing loops are dropped even if the count stays the same, so surfgen_add_loop has to be
  // called again after this.
  entry->loops.clear();
  try {
    entry->loops.resize(nloop > 0 ? static_cast<std::size_t>(nloop) : 0);
  } catch (const std::bad_alloc &) {
    return ug_error(103110, "unable to allocate required memory");
  }
  return 0;
}

int surfgen_set_ref_surf_edge(int idef, int line_id)
{
  SurfGen_Line *line = surfgen_find_line_cpp(line_id);
  if (!line)
    return ug_error(3118, "unable to find line");
  try {
    // Repeated ids are kept on purpose of the readers: surfgen_get_inner_edges_cpp and
    // surfgen_cad_eval_face_curv_at_t_cpp give a meaning to an id that occurs twice.
    line->surf_ref.push_back(idef);
  } catch (const std::bad_alloc &) {
    return ug_error(103110, "unable to allocate required memory");
  }
  return 0;
}

int surfgen_add_loop(int idef, int loop_index, int n, const int *pairs)
{
  SurfGen_Surf *entry = nullptr;
  if (int status = surf_entry(idef, &entry))
    return status;
  if (n <= 0)
    return 0;
  // Loop indices count from 0 and the loops must have been sized by surfgen_set_nloop: after a
  // count of 2, indices 0 and 1 are accepted and 2 is an error.
  if (loop_index < 0 || static_cast<std::size_t>(loop_index) >= entry->loops.size())
    return ug_error(3123, "loop index out of range");
  std::vector<SurfGen_Loop_Entry> &loop = entry->loops[static_cast<std::size_t>(loop_index)];
  try {
    for (int k = 0; k < n; ++k) {
      SurfGen_Line *line = surfgen_find_line_cpp(pairs[2 * k]);
      if (line)
        loop.push_back({line, pairs[2 * k + 1] < 0 ? 1 : 0});
    }
  } catch (const std::bad_alloc &) {
    return ug_error(103110, "unable to allocate required memory");
  }
  return 0;
}

int surfgen_surf2line_setup()
{
  const INT_ ndef = dgeom_get_ndef();
  // Limiting the count by both the database and the table keeps the index valid in each. Entry 0
  // is not visited.
  const INT_ nentry = std::min<INT_>(ndef, static_cast<INT_>(g.surfs.size()));
  for (SurfGen_Line *line : g.lines)
    line->farfield = 0;
  for (INT_ i = 1; i < nentry; ++i) {
    INT_ index = i, ibc = 0;
    if (int status = dgeom_def_get_ibc(g.surfs[i].idef, &index, &ibc))
      return status;
    if (ibc == 0)
      for (auto &loop : g.surfs[i].loops)
        for (auto &e : loop)
          e.line->farfield = 1;
  }
  // Codes looked up by id once per definition.
  std::unordered_map<int, int> transparent_of;
  try {
    for (SurfGen_Line *line : g.lines) {
      std::size_t count = 0;
      for (int s : line->surf_ref) {
        auto it = transparent_of.find(s);
        // A surface usually borders several lines, so its code is fetched once and the answer kept
        // by id.
        if (it == transparent_of.end()) {
          INT_ index = -1, ibc = 0;
          if (int status = dgeom_def_get_ibc(s, &index, &ibc))
            return status;
          it = transparent_of.emplace(s, is_transparent_code(ibc) ? 1 : 0).first;
        }
        count += static_cast<std::size_t>(it->second);
      }
      // The flag needs all references to be transparent: codes 5 and 1 give a count of 1 out of 2,
      // hence 0. An empty list gives 0 out of 0, hence 1.
      line->transparent = count == line->surf_ref.size() ? 1 : 0;
    }
  } catch (const std::bad_alloc &) {
    return ug_error(103110, "unable to allocate required memory");
  }
  for (SurfGen_Line *line : g.lines)
    line->sf = 1e15;
  for (INT_ i = 1; i < nentry; ++i) {
    INT_ index = i;
    double sf = 1.0;
    if (int status = dgeom_def_get_sf(g.surfs[i].idef, &index, &sf))
      return status;
    for (auto &loop : g.surfs[i].loops)
      for (auto &e : loop)
        e.line->sf = std::min(e.line->sf, sf);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Detected lines
// ---------------------------------------------------------------------------

void surfgen_free_lines_cpp()
{
  destroy_lines();
}

int surfgen_get_new_line_id_cpp()
{
  return ++g.max_line_id;
}

// Takes ownership of the line. If the list cannot grow, the line is deleted and the caller is not
// told, so a caller that needs certainty reserves room first, as add_detected_line does. A line
// with an id already present is placed after the existing one.
void surfgen_add_line_cpp(SurfGen_Line *line)
{
  if (!line)
    return;
  auto at = std::upper_bound(g.lines.begin(), g.lines.end(), line->id,
                             [](int v, const SurfGen_Line *l) { return v < l->id; });
  try {
    g.lines.insert(at, line);
  } catch (const std::bad_alloc &) {
    delete line;
  }
}

// Copies the coordinates of each line's nodes from the discrete surface into x_def, the points
// that later calls measure and interpolate on. Both sides are 1-based, so point i of the line
// starts at 3*i and entry 0 is zeroed.
int surfgen_set_line_x_def_cpp()
{
  INT_ nbface = 0, nnode = 0, *ibcibf = nullptr, *idibf = nullptr, *inibf = nullptr;
  double *x = nullptr;
  if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
    return status;
  for (SurfGen_Line *line : g.lines) {
    if (!line)
      return no_line();
    INT_ err = 0;
    double *xd = ug_alloc_array<double>(&err, 3 * (static_cast<std::size_t>(line->n_def) + 1));
    if (err)
      return ug_error(103110, "unable to allocate required memory");
    xd[0] = xd[1] = xd[2] = 0.0;
    for (int i = 1; i <= line->n_def; ++i) {
      const INT_ n = line->nodes[i];
      for (int k = 0; k < 3; ++k)
        xd[3 * i + k] = x[3 * n + k];
    }
    // The old points are released only once the new block is filled, so a failed allocation leaves
    // this line as it was.
    ug_free(line->x_def);
    line->x_def = xd;
  }
  return 0;
}

namespace
{

// Makes a detected line of nodes chain[first..last] and adds it. 0 or 103110
// (nothing added).
int add_detected_line(const std::vector<int> &surf_ref, const std::deque<int> &chain, std::size_t first,
                      std::size_t last, int eType)
{
  SurfGen_Line *line = new (std::nothrow) SurfGen_Line;
  if (!line)
    return ug_error(103110, "unable to allocate required memory");
  // Both ends are included: chain positions 2 to 5 give 4 nodes, stored at nodes[1] to nodes[4].
  const int n = static_cast<int>(last - first + 1);
  INT_ err = 0;
  line->nodes = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(n) + 1);
  if (err) {
    delete line;
    return ug_error(103110, "unable to allocate required memory");
  }
  line->nodes[0] = 0;
  for (int i = 0; i < n; ++i)
    line->nodes[i + 1] = chain[first + static_cast<std::size_t>(i)];
  line->n_def = n;
  line->eType = eType;
  line->sf = 1.0;
  try {
    line->surf_ref = surf_ref;
    // With this slot reserved, the insertion inside surfgen_add_line_cpp cannot run out of memory.
    // Otherwise it would delete the line there and this function would still report success.
    g.lines.reserve(g.lines.size() + 1);
    line->id = surfgen_get_new_line_id_cpp();
    surfgen_add_line_cpp(line);
  } catch (const std::bad_alloc &) {
    delete line;
    return ug_error(103110, "unable to allocate required memory");
  }
  return 0;
}

// First and second edge of a node within one group (second -1 for none).
struct Node_Edges {
  int first;
  int second;
};

// Chains the edges of one surface-set group and cuts the chains at sharp
// turns. pairs holds (lo, hi) node pairs, 2 per edge.
int chain_group(const std::vector<int> &key, const std::vector<int> &pairs, double c2, const double *x)
{
  const int m = static_cast<int>(pairs.size() / 2);
  std::unordered_map<int, Node_Edges> node_edges;
  // Each edge brings two nodes, so 2 * m is the largest number of entries possible.
  node_edges.reserve(static_cast<std::size_t>(2 * m));
  for (int e = 0; e < m; ++e)
    for (int k = 0; k < 2; ++k) {
      // If more than two edges meet at a node, each later one replaces the second, so just the
      // first and the last can be followed from there.
      auto [it, added] = node_edges.try_emplace(pairs[2 * e + k], Node_Edges{e, -1});
      if (!added)
        it->second.second = e;
    }
  std::vector<char> used(static_cast<std::size_t>(m), 0);
  int remaining = m, cursor = 0;
  std::deque<int> chain;

  // The edge to follow from node z after arriving along edge e, or -1.
  auto next_edge = [&](int z, int e) {
    const Node_Edges &ne = node_edges.find(z)->second;
    if (ne.second < 0)
      return -1;
    // The other edge at the node continues the chain. If it has been used already, the walk ends,
    // which keeps an edge from entering two chains.
    const int f = ne.first != e ? ne.first : ne.second;
    return used[static_cast<std::size_t>(f)] ? -1 : f;
  };
  auto far_node = [&](int e, int z) { return pairs[2 * e] == z ? pairs[2 * e + 1] : pairs[2 * e]; };

  while (remaining > 0) {
    // Used edges never become free again, so the cursor moves forward only and the search for
    // start edges costs one pass over the group in total.
    while (used[static_cast<std::size_t>(cursor)])
      ++cursor;
    const int e0 = cursor;
    used[static_cast<std::size_t>(e0)] = 1;
    --remaining;
    chain.clear();
    chain.push_back(pairs[2 * e0]);
    chain.push_back(pairs[2 * e0 + 1]);
    bool closed = false;

    // Back end, then front end.
    int e = e0;
    // A chain of all m edges has m + 1 nodes, which bounds the walk.
    while (remaining > 0 && static_cast<int>(chain.size()) <= m + 1) {
      const int z = chain.back();
      const int f = next_edge(z, e);
      if (f < 0)
        break;
      const int w = far_node(f, z);
      chain.push_back(w);
      used[static_cast<std::size_t>(f)] = 1;
      --remaining;
      e = f;
      // A closed chain stores its start node at both ends: edges 1-2, 2-3 and 1-3 give the chain
      // 1, 2, 3, 1.
      if (w == chain.front()) {
        closed = true;
        break;
      }
    }
    if (!closed) {
      // The start edge may lie in the middle of an open chain, so the walk resumes from its first
      // node. For edges 1-5 and 1-7 the chain starts as 1, 5, finds nothing after 5, and becomes
      // 7, 1, 5.
      e = e0;
      while (remaining > 0 && static_cast<int>(chain.size()) <= m + 1) {
        const int z = chain.front();
        const int f = next_edge(z, e);
        if (f < 0)
          break;
        const int w = far_node(f, z);
        chain.push_front(w);
        used[static_cast<std::size_t>(f)] = 1;
        --remaining;
        e = f;
        if (w == chain.back())
          break;
      }
    }

    // Cut at every interior node where the chain turns by more than the
    // angle: d |d| < c^2 |a|^2 |b|^2 compares signed squared cosines.
    std::size_t start = 0;
    // Only interior positions are tested, as the first and last entries lack a neighbour on one
    // side within the chain.
    for (std::size_t i = 1; i + 1 < chain.size(); ++i) {
      const double *p = x + 3 * chain[i - 1], *q = x + 3 * chain[i], *r = x + 3 * chain[i + 1];
      const double a0 = q[0] - p[0], a1 = q[1] - p[1], a2 = q[2] - p[2];
      const double b0 = r[0] - q[0], b1 = r[1] - q[1], b2 = r[2] - q[2];
      const double d = a0 * b0 + a1 * b1 + a2 * b2;
      const double aa = a0 * a0 + a1 * a1 + a2 * a2, bb = b0 * b0 + b1 * b1 + b2 * b2;
      // Keeping the sign of d makes a backward turn always count as sharp. For an angle of 30, c2
      // is 0.75: unit edges turning by 45 give d = 0.707 and 0.5 - 0.75 < 0, a cut, while a turn
      // of 20 gives 0.883 - 0.75 > 0 and the line runs on.
      if (d * std::fabs(d) - c2 * aa * bb < 0.0) {
        if (int status = add_detected_line(key, chain, start, i, 0))
          return status;
        // Node i ends one line and begins the next, so both contain it. After a cut the remaining
        // piece is open, even if the chain was closed.
        start = i;
        closed = false;
      }
    }
    if (int status = add_detected_line(key, chain, start, chain.size() - 1, closed ? 1 : 0))
      return status;
  }
  return 0;
}

} // namespace

// Finds feature lines in three steps: collect the triangle edges and sort them so that equal ones
// are neighbours, keep borders and edges between surfaces grouped by the surfaces around them,
// then chain each group into lines. The previous lines are destroyed on the way, so pointers to
// them must not be kept across this call.
int surfgen_edge_detect_cpp(double angle)
{
  INT_ nbface = 0, nnode = 0, *ibcibf = nullptr, *idibf = nullptr, *inibf = nullptr;
  double *x = nullptr;
  if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
    return status;
  try {
    std::vector<SurfGen_Edge> edges;
    edges.reserve(3 * static_cast<std::size_t>(std::max<INT_>(nbface, 0)));
    for (INT_ f = 1; f <= nbface; ++f) {
      const INT_ *t = inibf + 3 * f;
      const int s = idibf[f];
      // Storing the smaller node first makes the edge look the same from both triangles: triangle
      // 4, 2, 9 gives (2,4), (2,9) and (4,9).
      edges.push_back({std::min(t[0], t[1]), std::max(t[0], t[1]), s});
      edges.push_back({std::min(t[1], t[2]), std::max(t[1], t[2]), s});
      edges.push_back({std::min(t[0], t[2]), std::max(t[0], t[2]), s});
    }
    std::sort(edges.begin(), edges.end());

    // Borders (one occurrence) and edges between different ids, grouped by
    // the sorted list of the ids around them.
    std::map<std::vector<int>, std::vector<int>> groups;
    std::vector<int> key;
    for (std::size_t i = 0; i < edges.size();) {
      std::size_t j = i + 1;
      while (j < edges.size() && edges[j].node_lo == edges[i].node_lo && edges[j].node_hi == edges[i].node_hi)
        ++j;
      const bool mixed = edges[j - 1].surf_id != edges[i].surf_id; // sorted: first and last differ
      // An edge seen once on surface 1 gets the key {1}, one between surfaces 1 and 2 gets {1, 2},
      // and one with two triangles of surface 1 is dropped as interior. Three triangles with ids
      // 1, 1 and 2 give {1, 1, 2}.
      if (j - i == 1 || mixed) {
        key.clear();
        for (std::size_t k = i; k < j; ++k)
          key.push_back(edges[k].surf_id);
        std::vector<int> &pairs = groups[key];
        pairs.push_back(edges[i].node_lo);
        pairs.push_back(edges[i].node_hi);
      }
      i = j;
    }
    // The edge list is no longer needed, and swapping it away returns its memory before the lines
    // are built.
    std::vector<SurfGen_Edge>().swap(edges);

    // Up to this point an error leaves the previous lines untouched.
    surfgen_free_lines_cpp();
    // The angle is in degrees: 45 becomes 0.7854 radians. An angle of 30 gives c = 0.866 and
    // passes on 0.75.
    const double c = std::cos(angle * 0.7853981633974483 / 45.0);
    // The map iterates in key order, so the same triangulation gives the same line ids each time.
    for (const auto &[group_key, pairs] : groups)
      if (int status = chain_group(group_key, pairs, c * c, x))
        return status;
  } catch (const std::bad_alloc &) {
    return ug_error(103110, "unable to allocate required memory");
  }
  return surfgen_set_line_x_def_cpp();
}

// ---------------------------------------------------------------------------
// Discrete topology: nodes and loops
// ---------------------------------------------------------------------------

void surfgen_bedge_loop_detect()
{
  // Builds the loops of each surface from its lines. A closed line is a loop of its own; open
  // lines are joined end to end through a table from each end node to its lines. The surface ids
  // and surf_ref have to be set before this runs, and earlier loops are replaced.
  const INT_ ndef = dgeom_get_ndef();
  const std::size_t nentry =
      std::min<std::size_t>(ndef > 0 ? static_cast<std::size_t>(ndef) : 0, g.surfs.size());
  if (nentry < 2)
    return;
  // Lines of each definition id, in line (id) order, each once.
  std::unordered_map<int, std::vector<SurfGen_Line *>> by_surf;
  for (SurfGen_Line *line : g.lines)
    for (std::size_t k = 0; line->nodes && k < line->surf_ref.size(); ++k) {
      const int s = line->surf_ref[k];
      // Only the first occurrence of an id counts, so a line that names a surface twice still
      // enters that surface's list once.
      if (std::find(line->surf_ref.begin(), line->surf_ref.begin() + static_cast<long>(k), s) ==
          line->surf_ref.begin() + static_cast<long>(k))
        by_surf[s].push_back(line);
    }

  struct Pair {
    SurfGen_Line *a = nullptr;
    SurfGen_Line *b = nullptr;
  };
  std::unordered_map<int, Pair> ends;
  std::vector<SurfGen_Line *> open;
  std::vector<char> placed;
  for (std::size_t i = 1; i < nentry; ++i) {
    SurfGen_Surf &entry = g.surfs[i];
    entry.loops.clear();
    auto found = by_surf.find(entry.idef);
    if (found == by_surf.end())
      continue;
    ends.clear();
    open.clear();
    for (SurfGen_Line *line : found->second) {
      if (line->eType == 1) {
        entry.loops.push_back({{line, 0}});
        continue;
      }
      open.push_back(line);
      for (int z : {line->nodes[1], line_end(line)}) {
        Pair &p = ends[z];
        // The first line at a node goes to a and a later one to b, with the last arrival staying
        // in b.
        if (!p.a)
          p.a = line;
        else
          p.b = line;
      }
    }
    // U: the open lines in id order; `placed` marks those taken out.
    placed.assign(open.size(), 0);
    std::unordered_map<const SurfGen_Line *, std::size_t> slot;
    for (std::size_t k = 0; k < open.size(); ++k)
      slot.emplace(open[k], k);
    std::size_t left = open.size(), cursor = 0;
    while (left > 0) {
      // At most c0 lines are still free when the loop starts, so the walk below has a fixed limit
      // even when lines branch at a node.
      const std::size_t c0 = left;
      entry.loops.emplace_back();
      std::vector<SurfGen_Loop_Entry> &loop = entry.loops.back();
      while (placed[cursor])
        ++cursor;
      SurfGen_Line *l0 = open[cursor];
      placed[cursor] = 1;
      --left;
      loop.push_back({l0, 0});
      if (left == 0)
        break;
      SurfGen_Line *current = l0;
      int z = line_end(l0);
      while (loop.size() <= c0) {
        const Pair &p = ends[z];
        // Crosses the node to the other line there. Take A from 1 to 2, B from 3 to 2 and C from 3
        // to 1: after A the node is 2, B does not start there and is entered as reversed, the node
        // becomes 3, and C follows forward to 1.
        SurfGen_Line *next = p.a == current ? p.b : p.a;
        if (!next || next == l0)
          break; // the chain ends on the surface, or the loop is closed
        const int start = next->nodes[1], end = line_end(next);
        const bool reversed = z != start;
        loop.push_back({next, reversed ? 1 : 0});
        z = reversed ? start : end;
        current = next;
        auto s = slot.find(next);
        // Only a line not placed before lowers the count; otherwise left would reach zero while
        // lines were still waiting.
        if (s != slot.end() && !placed[s->second]) {
          placed[s->second] = 1;
          --left;
        }
        if (left == 0)
          break;
      }
    }
  }
}

int surfgen_geom_detect_cpp(double angle)
{
  // Detection has to come first, because corners, surface entries and loops are all derived from
  // the new lines.
  if (int status = surfgen_edge_detect_cpp(angle))
    return status;
  INT_ nbface = 0, nnode = 0, *ibcibf = nullptr, *idibf = nullptr, *inibf = nullptr;
  double *x = nullptr;
  if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
    return status;
  try {
    std::vector<int> ids;
    ids.reserve(2 * g.lines.size());
    for (const SurfGen_Line *line : g.lines) {
      ids.push_back(line->nodes[1]);
      ids.push_back(line->nodes[line->n_def]);
    }
    // Sorting serves two purposes: unique can drop ends shared by several lines, and the node list
    // ends up in the id order that the binary search expects.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    g.nodes.resize(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) {
      SurfGen_Node &n = g.nodes[k];
      n.id = ids[k];
      // Entries that survive the resize still carry old values, so list and spacing are reset for
      // each.
      n.lines.clear();
      n.df = 0.0;
      n.x = x[3 * ids[k]];
      n.y = x[3 * ids[k] + 1];
      n.z = x[3 * ids[k] + 2];
    }
    // Pointers into the node list are taken only now that its size is final. A closed line has one
    // node at both ends and is listed there twice.
    for (SurfGen_Line *line : g.lines) {
      surfgen_find_node_cpp(line->nodes[1])->lines.push_back(line);
      surfgen_find_node_cpp(line->nodes[line->n_def])->lines.push_back(line);
    }
    const INT_ ndef = dgeom_get_ndef();
    g.surfs.resize(static_cast<std::size_t>(std::max<INT_>(ndef, 0)) + 1);
    for (INT_ i = 1; i < ndef; ++i) {
      INT_ idef = 0, idefc = 0, itype = 0, status = 0;
      dgeom_def_get_info(i, &idef, &idefc, &itype, &status);
      g.surfs[static_cast<std::size_t>(i)].idef = idef;
    }
    // The loop search finds lines by the surface ids written just above, so it cannot run earlier.
    surfgen_bedge_loop_detect();
  } catch (const std::bad_alloc &) {
    return ug_error(103110, "unable to allocate required memory");
  }
  // Line ids restarted at 1 during the detection, so the number of lines is also the highest id.
  if (int status = dgeom_alloc_esf(static_cast<INT_>(g.lines.size())))
    return status;
  return surfgen_surf2line_setup();
}

int surfgen_geom_detect(double angle)
{
  return surfgen_geom_detect_cpp(angle);
}

// ---------------------------------------------------------------------------
// Lookups and small operations
// ---------------------------------------------------------------------------

SurfGen_Line *surfgen_find_line_cpp(int id)
{
  auto at = line_slot(id);
  // The search may stop at the next larger id, hence the comparison. The pointer stays valid until
  // the line is destroyed, however much the list grows.
  return at != g.lines.end() && (*at)->id == id ? *at : nullptr;
}

SurfGen_Node *surfgen_find_node_cpp(int id)
{
  auto at = node_slot(id);
  // The pointer leads into the vector itself and is lost when a node is added or the list is
  // resized.
  return at != g.nodes.end() && at->id == id ? &*at : nullptr;
}

int surfgen_get_line_type_cpp(int id)
{
  const SurfGen_Line *line = surfgen_find_line_cpp(id);
  // An unknown id is answered with type 0, the same as an open line, so the answer does not prove
  // that the line exists.
  return line ? line->eType : 0;
}

double surfgen_get_line_sf_cpp(int id)
{
  const SurfGen_Line *line = surfgen_find_line_cpp(id);
  // An unknown line gets the neutral factor 1.0.
  return line ? line->sf : 1.0;
}

double surfgen_get_line_sf(int id)
{
  return surfgen_get_line_sf_cpp(id);
}

// Copies the pointers, not the records, which stay owned by the state. A shortage of memory shows
// as an empty list, which looks the same as a body without lines.
void surfgen_get_lines(std::vector<SurfGen_Line *> &lines)
{
  try {
    lines = g.lines;
  } catch (const std::bad_alloc &) {
    lines.clear();
  }
}

int surfgen_get_corners_cpp(std::vector<int> &ids, std::vector<double> &xyz)
{
  try {
    ids.resize(g.nodes.size());
    xyz.resize(3 * g.nodes.size());
  } catch (const std::bad_alloc &) {
    return ug_error(103110, "unable to allocate required memory");
  }
  // Unlike most arrays here, these two count from 0: the corner at position k has its coordinates
  // at xyz[3*k] onwards, in order of node id.
  for (std::size_t k = 0; k < g.nodes.size(); ++k) {
    ids[k] = g.nodes[k].id;
    xyz[3 * k] = g.nodes[k].x;
    xyz[3 * k + 1] = g.nodes[k].y;
    xyz[3 * k + 2] = g.nodes[k].z;
  }
  return 0;
}

// Takes the line out of the list without deleting it, matching by pointer rather than id. Node
// lists and loops are left as they are.
void surfgen_erase_line(SurfGen_Line *line)
{
  auto at = std::find(g.lines.begin(), g.lines.end(), line);
  if (at != g.lines.end())
    g.lines.erase(at);
}

void surfgen_free_cpp()
{
  // The lines go first, since destroy_lines still visits the nodes and surface entries. The swaps
  // then return the storage, which clear() would keep.
  destroy_lines();
  std::vector<SurfGen_Node>().swap(g.nodes);
  std::vector<SurfGen_Surf>().swap(g.surfs);
}

void surfgen_free()
{
  surfgen_free_cpp();
}

const std::vector<SurfGen_Node> &surfgen_nodes()
{
  // The reference shows the live list, so its elements change with later building calls.
  return g.nodes;
}
const std::vector<SurfGen_Line *> &surfgen_lines()
{
  return g.lines;
}
const std::vector<SurfGen_Surf> &surfgen_surfs()
{
  return g.surfs;
}

// ---------------------------------------------------------------------------
// Line distributions
// ---------------------------------------------------------------------------

namespace
{

int alloc_error(int number)
{
  return ug_error(number, "unable to allocate required memory");
}

double *new_doubles(INT_ *err, std::size_t n)
{
  return ug_alloc_array<double>(err, n);
}

// Replaces *slot by block (freeing the old one).
template <class T> void replace(T **slot, T *block)
{
  // The line takes over block, which must therefore not be the array already in the slot.
  ug_free(*slot);
  *slot = block;
}

double dist2(const double *a, const double *b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

int int_param(UG_Param_Struct *param, const char *name, int fallback)
{
  INT_ v = fallback;
  // The value counts only when the lookup answers 1; any other answer gives the fallback.
  return ug_get_int_param(name, &v, param) == 1 ? v : fallback;
}

double double_param(UG_Param_Struct *param, const char *name, double fallback)
{
  double v = fallback;
  return ug_get_double_param(name, &v, param) == 1 ? v : fallback;
}

// Moves s_gen[2 .. n_gen-1] proportionally so that the positions end at
// s_end, and pins the ends to s_start and s_end.
void rescale_s_gen(SurfGen_Line *l, double s_start, double s_end)
{
  const int n = l->n_gen;
  const double last = l->s_gen[n];
  // The background chain and the line's own points can differ slightly in length. If the positions
  // end at 2.0 and the line at 2.1, f is 1.05 and a position of 1.0 moves to 1.05. A last position
  // of zero or less gives a factor of 1.
  const double f = last > 0.0 ? s_end / last : 1.0;
  for (int i = 2; i < n; ++i)
    l->s_gen[i] *= f;
  // Setting the ends directly keeps rounding from leaving them just inside or outside the
  // interpolation range.
  l->s_gen[1] = s_start;
  l->s_gen[n] = s_end;
}

} // namespace

int SurfGen_Line::allocate_data(int n)
{
  INT_ err = 0;
  // Both arrays are obtained before either is installed, so on failure s_def, u_def and n_def
  // still belong together. x_def is not touched, and the caller has to make it match n.
  double *s = new_doubles(&err, static_cast<std::size_t>(n) + 1);
  if (err)
    return alloc_error(103111);
  double *u = new_doubles(&err, static_cast<std::size_t>(n) + 1);
  if (err) {
    ug_free(s);
    return alloc_error(103112);
  }
  replace(&s_def, s);
  replace(&u_def, u);
  n_def = n;
  return 0;
}

int SurfGen_Line::surfgen_set_data(int geom_type)
{
  if (geom_type == 1) {
    // A CAD line is sampled at 1000 parameters at equal steps, so a range of 0 to 1 is cut into
    // 999 intervals. The samples link the position along the curve to the parameter.
    constexpr int n = 1000;
    INT_ err = 0;
    double *x = new_doubles(&err, 3 * (static_cast<std::size_t>(n) + 1));
    if (err)
      return alloc_error(103110);
    if (int status = allocate_data(n)) {
      ug_free(x);
      return status;
    }
    replace(&x_def, x);
    // The stored spline was made for the old points and would give wrong positions with the new
    // ones.
    replace(&x_def_spline, static_cast<double *>(nullptr));
    for (int i = 1; i < n; ++i)
      u_def[i] = t_min + (i - 1) * (t_max - t_min) / (n - 1);
    // Assigned rather than computed, so the last sample is exactly at the end of the range.
    u_def[n] = t_max;
    for (int i = 1; i <= n; ++i)
      if (int status = dgeom_eval_xyz_at_t(1, id, u_def[i], &x[3 * i], &x[3 * i + 1], &x[3 * i + 2]))
        return status;
    egen_sd(1, n, 3, s_def, x_def);
    return 0;
  }
  if (geom_type == 2) {
    // A detected line needs its points first, which surfgen_set_line_x_def_cpp supplies.
    if (!x_def)
      return no_line();
    if (int status = allocate_data(n_def))
      return status;
    replace(&x_def_spline, static_cast<double *>(nullptr));
    egen_sd(1, n_def, 3, s_def, x_def);
    for (int i = 1; i <= n_def; ++i)
      u_def[i] = s_def[i];
  }
  return 0;
}

int SurfGen_Line::surfgen_get_end_point_x(int geom_type, double *start, double *end)
{
  if (geom_type == 1) {
    const SurfGen_Node *a = nodes ? surfgen_find_node_cpp(nodes[1]) : nullptr;
    if (!a)
      return ug_error(3110, "unable to find end point");
    // Only an open line has a second end node here; for the other types the start point is
    // returned twice.
    const SurfGen_Node *b = eType == 0 ? surfgen_find_node_cpp(nodes[2]) : a;
    if (!b)
      return ug_error(3111, "unable to find end point");
    start[0] = a->x, start[1] = a->y, start[2] = a->z;
    end[0] = b->x, end[1] = b->y, end[2] = b->z;
  } else if (geom_type == 2 && x_def && n_def > 0) {
    std::copy(x_def + 3, x_def + 6, start);
    std::copy(x_def + 3 * n_def, x_def + 3 * n_def + 3, end);
  }
  return 0;
}

int SurfGen_Line::surfgen_get_end_point_u(int geom_type, double *u0, double *u1)
{
  if (geom_type == 2) {
    // Computed on first use, since a detected line starts out with points but without positions.
    if (!s_def)
      if (int status = surfgen_set_data(2))
        return status;
    *u0 = s_def[1];
    *u1 = s_def[n_def];
  } else if (geom_type == 1) {
    *u0 = t_min;
    *u1 = t_max;
  }
  return 0;
}

namespace
{

// The line named on the background edges at the first inner generated
// point of a line, or on the edge that joins its two points when it has no
// inner point (0 when there is none). Lines of separate bodies that run
// along one curve (open sheets meeting edge to edge) share the nodes of the
// glued background surface, and each background edge names one line only;
// the other lines find their chain through this one.
int coincident_bg_line(const SurfGen_Line_BG &bg, int n_gen, const double *x_gen)
{
  if (n_gen < 2 || !x_gen)
    return 0;
  const double tol = dgeom_get_glue_tol();
  auto at = [&](int node, const double *p) {
    // The tolerance scales with the local spacing: with 0.01 and a spacing of 2, points up to 0.02
    // apart match. Squares are compared to avoid the root.
    const double d = tol * bg.df[node];
    return dist2(bg.x + 3 * node, p) <= d * d;
  };
  const double *a = x_gen + 3, *b = x_gen + 6;
  for (int j = 1; j <= bg.nbedge; ++j) {
    const int p = bg.ibe[2 * j], q = bg.ibe[2 * j + 1];
    // Point 2 is an inner point if there are more than two, and then one matching node identifies
    // the edge. With just two points both are ends that other lines may share, so both must match
    // the same edge, in either order.
    const bool hit = n_gen > 2 ? at(p, b) || at(q, b) : (at(p, a) && at(q, b)) || (at(q, a) && at(p, b));
    if (hit)
      return bg.idibe[j];
  }
  return 0;
}

} // namespace

int SurfGen_Line::surfgen_get_line_bg(int geom_type, int *count, double **s, double **df)
{
  *count = 0;
  *s = *df = nullptr;
  if (eType == 2)
    return 0;
  SurfGen_Line_BG &bg = g.line_bg;
  // No background grid is not an error at this level: the count stays 0, and
  // surfgen_redistribute_standard reports it.
  if (!bg.ibe || !bg.idibe || !bg.x || !bg.df)
    return 0;
  // Up to two chain edges per node, in edge order; an edge with the end
  // nodes of the first is ignored, a third replaces the second.
  std::unordered_map<int, std::pair<int, int>> slots;
  // Compares edges without regard to direction, so 4-9 equals 9-4. Without this, a doubled edge
  // would look like a continuation of the chain at both of its nodes.
  auto same_ends = [&](int e, int f) {
    return std::min(bg.ibe[2 * e], bg.ibe[2 * e + 1]) == std::min(bg.ibe[2 * f], bg.ibe[2 * f + 1]) &&
           std::max(bg.ibe[2 * e], bg.ibe[2 * e + 1]) == std::max(bg.ibe[2 * f], bg.ibe[2 * f + 1]);
  };
  int nchain = 0;
  try {
    // The index covers all lines and is shared by them, so only the first line after
    // surfgen_set_line_bg pays for it.
    if (!bg.indexed) {
      for (int j = 1; j <= bg.nbedge; ++j)
        bg.edges_of_line[bg.idibe[j]].push_back(j);
      bg.indexed = true;
    }
    auto found = bg.edges_of_line.find(id);
    // No edge carries this line's id, so its points from the previous distribution are used to
    // find the line that took its edges.
    if (found == bg.edges_of_line.end()) {
      const int twin = coincident_bg_line(bg, n_gen, x_gen);
      if (twin != 0)
        found = bg.edges_of_line.find(twin);
    }
    if (found == bg.edges_of_line.end())
      return 0;
    nchain = static_cast<int>(found->second.size());
    slots.reserve(2 * found->second.size());
    for (int j : found->second)
      for (int k = 0; k < 2; ++k) {
        auto [it, added] = slots.try_emplace(bg.ibe[2 * j + k], std::pair<int, int>{j, 0});
        if (!added && !same_ends(it->second.first, j))
          it->second.second = j;
      }
  } catch (const std::bad_alloc &) {
    // A half-filled index must not survive: a later call would append the same edges again.
    bg.edges_of_line.clear();
    bg.indexed = false;
    return alloc_error(103100);
  }
  double p0[3], p1[3];
  if (int status = surfgen_get_end_point_x(geom_type, p0, p1))
    return status;
  int e = 0;
  double best = 0.0;
  // The chain starts at the node closest to the line's start point. Nodes count from 1, so e == 0
  // means that none has been chosen yet.
  for (const auto &[node, edges] : slots) {
    const double d = dist2(bg.x + 3 * node, p0);
    if (e == 0 || d < best || (d == best && node < e)) // the lowest node wins ties
      e = node, best = d;
  }
  const auto &se = slots[e];
  // An open line must start at a node with one edge, and a closed line at a node with two.
  if ((eType == 0 && se.second != 0) || (eType == 1 && se.second == 0)) {
    ug_error_message("*** ERROR 3103 : edge connectivity is wrong");
    return 3103;
  }
  auto far_end = [&](int edge, int node) {
    return bg.ibe[2 * edge] == node ? bg.ibe[2 * edge + 1] : bg.ibe[2 * edge];
  };
  int second = far_end(se.first, e);
  // A closed line can be walked either way round from its start. The neighbour closer to the
  // second point of the previous distribution is taken, so the line keeps its direction.
  if (eType == 1 && x_gen && n_gen >= 2) {
    const int other = far_end(se.second, e);
    if (dist2(bg.x + 3 * other, x_gen + 6) <= dist2(bg.x + 3 * second, x_gen + 6))
      second = other;
  }
  INT_ err = 0;
  std::vector<int> chain;
  try {
    chain.reserve(static_cast<std::size_t>(nchain) + 1);
    chain.push_back(e);
    int prev = e, cur = second;
    // nchain edges have at most nchain + 1 nodes, which stops the walk if the edges do not form a
    // simple chain.
    while (static_cast<int>(chain.size()) <= nchain) {
      chain.push_back(cur);
      const auto &sc = slots[cur];
      if (sc.second == 0)
        break;
      int next = far_end(sc.first, cur);
      // One of the two edges leads back to where the walk came from, so the other one is followed.
      if (next == prev)
        next = far_end(sc.second, cur);
      // The walk is back at its start, which is stored a second time: nodes 5, 6, 7 in a ring give
      // 5, 6, 7, 5.
      if (next == e) {
        chain.push_back(e);
        break;
      }
      prev = cur;
      cur = next;
    }
  } catch (const std::bad_alloc &) {
    return alloc_error(103100);
  }
  const int n = static_cast<int>(chain.size());
  ug_unique_ptr<double> pts(new_doubles(&err, 3 * (static_cast<std::size_t>(n) + 1)));
  ug_unique_ptr<double> sv(new_doubles(&err, static_cast<std::size_t>(n) + 1));
  ug_unique_ptr<double> dv(new_doubles(&err, static_cast<std::size_t>(n) + 1));
  // One check covers the three allocations, and the owners above free whatever succeeded.
  if (err)
    return alloc_error(n == nchain + 1 ? 103100 : 103101);
  for (int i = 1; i <= n; ++i) {
    const int node = chain[static_cast<std::size_t>(i - 1)];
    std::copy(bg.x + 3 * node, bg.x + 3 * node + 3, pts.get() + 3 * i);
    dv.get()[i] = bg.df[node];
  }
  // In squared form: the chain may miss the line's end by 0.0001 of the local spacing. With a
  // spacing of 0.5 that is 0.00005.
  if (dist2(pts.get() + 3 * n, p1) > 1e-8 * dv.get()[n] * dv.get()[n])
    return ug_error(3108, "last node does not match");
  egen_sd(1, n, 3, sv.get(), pts.get());
  *count = n;
  *s = sv.release();
  *df = dv.release();
  return 0;
}

int SurfGen_Line::surfgen_redistribute_standard(UG_Param_Struct *param, int type, int geom_type, double scale,
                                                double cdfn, double cdfr)
{
  const int m = eType == 1 ? int_param(param, "min_nseg_loop", 0) : int_param(param, "min_nseg", 0);
  int nbg = 0;
  double *s_raw = nullptr, *df_raw = nullptr;
  // This has to come before the generated arrays are cleared, because the chain search still reads
  // the previous x_gen and n_gen.
  if (int status = surfgen_get_line_bg(geom_type, &nbg, &s_raw, &df_raw))
    return status;
  ug_unique_ptr<double> s_bg(s_raw), df_bg(df_raw);
  if (nbg == 0 || !s_raw || !df_raw)
    return ug_error(3109, "error in background mesh setup");
  if (!s_def)
    if (int status = surfgen_set_data(geom_type))
      return status;
  replace(&s_gen, static_cast<double *>(nullptr));
  replace(&x_gen, static_cast<double *>(nullptr));
  replace(&u_gen, static_cast<double *>(nullptr));
  n_gen = 0;
  INT_ count = 0;
  double *out = nullptr;
  // Spacing values along the chain are turned into point positions. The scale is applied for type
  // 3 only; other types pass 1.0.
  if (int status = egen_gen(1, 0, 1, nbg, &count, df_raw, cdfn, cdfr, type == 3 ? scale : 1.0, 0.0, 0.0,
                            s_raw[1], s_raw[nbg], s_raw, &out))
    return status;
  s_gen = out;
  n_gen = count;
  // n_gen points make n_gen - 1 segments, so n_gen <= m means too few. With m = 4, four points are
  // replaced by five at 0, 1/4, 1/2, 3/4 and 1 of the chain length. Lines marked short are exempt.
  if (!short_line && m > 0 && n_gen <= m) {
    INT_ err = 0;
    double *even = new_doubles(&err, static_cast<std::size_t>(m) + 2);
    if (err)
      return alloc_error(103102);
    for (int i = 1; i <= m + 1; ++i)
      even[i] = (i - 1) * s_raw[nbg] / m;
    replace(&s_gen, even);
    n_gen = m + 1;
  }
  return 0;
}

// Turns the generated positions into coordinates. Detected lines are interpolated between their
// definition points; CAD lines are evaluated at u_gen, so surfgen_interpolate_u_gen has to run
// before.
int SurfGen_Line::surfgen_eval_x_gen(int geom_type, int spline_flag)
{
  if (n_gen < 1)
    return 0;
  INT_ err = 0;
  double *x = new_doubles(&err, 3 * (static_cast<std::size_t>(n_gen) + 1));
  if (err)
    return alloc_error(103102);
  replace(&x_gen, x);
  x[0] = x[1] = x[2] = 0.0;
  if (geom_type == 2) {
    if (!s_def)
      if (int status = surfgen_set_data(2))
        return status;
    // The positions were generated along the background chain and are first fitted to the length
    // of this line.
    rescale_s_gen(this, s_def[1], s_def[n_def]);
    if (int status = egen_intp(1, n_def, 1, n_gen, spline_flag, 3, s_def, x_def, s_gen, x))
      return status;
    // The ends are copied, not interpolated, so lines that share a node meet in exactly the same
    // point.
    std::copy(x_def + 3, x_def + 6, x + 3);
    std::copy(x_def + 3 * n_def, x_def + 3 * n_def + 3, x + 3 * n_gen);
  } else if (geom_type == 1) {
    for (int i = 1; i <= n_gen; ++i)
      if (int status = dgeom_eval_xyz_at_t(1, id, u_gen[i], &x[3 * i], &x[3 * i + 1], &x[3 * i + 2]))
        return status;
    const SurfGen_Node *a = nodes ? surfgen_find_node_cpp(nodes[1]) : nullptr;
    if (!a)
      return ug_error(3101, "unable to find end point");
    const SurfGen_Node *b = surfgen_find_node_cpp(nodes[2]);
    if (!b)
      return ug_error(3100, "unable to reset end point");
    // The curve's own end values are overwritten by the node coordinates, so all lines at a corner
    // agree there.
    x[3] = a->x, x[4] = a->y, x[5] = a->z;
    x[3 * n_gen] = b->x, x[3 * n_gen + 1] = b->y, x[3 * n_gen + 2] = b->z;
  }
  return 0;
}

int SurfGen_Line::surfgen_interpolate_u_gen()
{
  INT_ err = 0;
  double *u = new_doubles(&err, static_cast<std::size_t>(n_gen) + 1);
  if (err)
    return alloc_error(103104);
  replace(&u_gen, u);
  rescale_s_gen(this, s_def[1], s_def[n_def]);
  // Looks up the curve parameter for each position, using the samples of surfgen_set_data as a
  // table from s_def to u_def.
  if (int status = egen_intp(1, n_def, 1, n_gen, 0, 1, s_def, u_def, s_gen, u))
    return status;
  u[1] = t_min;
  u[n_gen] = t_max;
  return 0;
}

// Places the inner points on cubic curves instead of straight pieces. Segment j runs from
// definition point j to j + 1, and its two inner control points lie at geom + 6*j and three values
// further, so surfgen_extract_geom has to be done first.
int SurfGen_Line::surfgen_interpolate_x_gen_high_order()
{
  if (!geom)
    return ug_error(3116, "line geom is not set up yet");
  if (n_gen < 1)
    return 0;
  if (!s_def)
    if (int status = surfgen_set_data(2))
      return status;
  rescale_s_gen(this, s_def[1], s_def[n_def]);
  INT_ err = 0;
  double *x = new_doubles(&err, 3 * (static_cast<std::size_t>(n_gen) + 1));
  if (err)
    return alloc_error(103103);
  replace(&x_gen, x);
  x[0] = x[1] = x[2] = 0.0;
  int j = 1;
  for (int i = 2; i < n_gen; ++i) {
    const double e = s_gen[i];
    // The positions increase, so the segment index never has to go back. It stops at n_def - 1,
    // the last segment.
    while (j < n_def - 1 && e > s_def[j + 1])
      ++j;
    const double *p0 = x_def + 3 * j, *p3 = x_def + 3 * (j + 1), *c1 = geom + 6 * j, *c2 = c1 + 3;
    const double o = (e - s_def[j]) / (s_def[j + 1] - s_def[j]), r = 1.0 - o;
    for (int c = 0; c < 3; ++c) {
      // Outside the segment the nearer end is used. The same two tests catch a segment of zero
      // length, where o is not a usable number.
      if (e <= s_def[j])
        x[3 * i + c] = p0[c];
      else if (e >= s_def[j + 1])
        x[3 * i + c] = p3[c];
      else
        x[3 * i + c] = r * r * r * p0[c] + 3 * o * r * r * c1[c] + 3 * o * o * r * c2[c] + o * o * o * p3[c];
    }
  }
  std::copy(x_def + 3, x_def + 6, x + 3);
  std::copy(x_def + 3 * n_def, x_def + 3 * n_def + 3, x + 3 * n_gen);
  return 0;
}

// Takes the curvature stored per surface node, picks it up at the line's nodes and interpolates it
// to the m positions in s. The result goes to k, which the caller provides.
int SurfGen_Line::surfgen_interpolate_curvature(int spline_flag, int m, const double *s, double *k)
{
  double *c0 = nullptr;
  if (int status = dcurv_get_discrete_data_curv(&c0, nullptr, nullptr, nullptr))
    return status;
  if (!s_def)
    if (int status = surfgen_set_data(2))
      return status;
  INT_ err = 0;
  ug_unique_ptr<double> kn(new_doubles(&err, static_cast<std::size_t>(n_def) + 1));
  if (err)
    return alloc_error(103122);
  for (int i = 1; i <= n_def; ++i)
    kn.get()[i] = c0[nodes[i]];
  return egen_intp(1, n_def, 1, m, spline_flag, 1, s_def, kn.get(), s, k);
}

int SurfGen_Line::surfgen_extract_geom()
{
  INT_ err = 0;
  double *gm = new_doubles(&err, 6 * (static_cast<std::size_t>(n_def) + 1));
  if (err)
    return alloc_error(103114);
  for (int c = 0; c < 6; ++c)
    gm[c] = 0.0;
  // The block is installed only after the extraction succeeded, so a failure keeps the earlier
  // geometry.
  if (int status = dcurv_extract_boundary_geom(n_def, nodes, gm)) {
    ug_free(gm);
    return status;
  }
  replace(&geom, gm);
  return 0;
}

// The state takes over the five arrays and releases them with ug_free. The previous set is freed
// first, so arrays already held here must not be passed in again.
void surfgen_set_line_bg(int nnode, int nbedge, double *df, double *met, double *x, INT_ *ibe, INT_ *idibe)
{
  surfgen_free_line_bg();
  SurfGen_Line_BG &bg = g.line_bg;
  bg.nnode = nnode;
  bg.nbedge = nbedge;
  bg.df = df;
  bg.met = met;
  bg.x = x;
  bg.ibe = ibe;
  bg.idibe = idibe;
}

void surfgen_free_line_bg()
{
  SurfGen_Line_BG &bg = g.line_bg;
  ug_free(bg.df);
  ug_free(bg.met);
  ug_free(bg.x);
  ug_free(bg.ibe);
  ug_free(bg.idibe);
  bg.nnode = bg.nbedge = 0;
  bg.df = bg.met = bg.x = nullptr;
  bg.ibe = bg.idibe = nullptr;
  // The index refers to edges of the grid just freed and has to go with it.
  bg.indexed = false;
  bg.edges_of_line.clear();
}

int surfgen_set_line_geom_cpp()
{
  for (SurfGen_Line *l : g.lines)
    if (l->eType != 2)
      if (int status = l->surfgen_extract_geom())
        return status;
  return 0;
}

int surfgen_set_line_geom()
{
  return surfgen_set_line_geom_cpp();
}

int surfgen_interpolate_high_order()
{
  for (SurfGen_Line *l : g.lines)
    if (l->eType != 2)
      if (int status = l->surfgen_interpolate_x_gen_high_order())
        return status;
  return 0;
}

namespace
{

// Parameter range of a line for the ideal spacing.
int line_range(SurfGen_Line *l, int geom_type, double *r0, double *r1)
{
  *r0 = *r1 = 0.0;
  // Detected lines are measured by position along the line, CAD lines by curve parameter.
  if (geom_type == 2) {
    if (!l->s_def)
      if (int status = l->surfgen_set_data(2))
        return status;
    *r0 = l->s_def[1];
    *r1 = l->s_def[l->n_def];
  } else if (geom_type == 1) {
    *r0 = l->t_min;
    *r1 = l->t_max;
  }
  return 0;
}

bool transparent_or_farfield_code(int code)
{
  return code == 0 || is_transparent_code(code);
}

// Loops of single-loop surfaces whose lines are all open and not farfield:
// two short lines in the walk mark the surface and its lines short.
void mark_short_lines(UG_Param_Struct *param)
{
  const INT_ ndef = std::min<INT_>(dgeom_get_ndef(), static_cast<INT_>(g.surfs.size()));
  // All flags are cleared before the search, so an early return below leaves the remaining
  // surfaces unmarked instead of carrying old marks.
  for (INT_ i = 1; i < ndef; ++i)
    g.surfs[static_cast<std::size_t>(i)].short_flag = 0;
  for (INT_ i = 1; i < ndef; ++i) {
    SurfGen_Surf &entry = g.surfs[static_cast<std::size_t>(i)];
    INT_ index = i, ibc = 0;
    if (dgeom_def_get_ibc(entry.idef, &index, &ibc) != 0)
      return;
    if (transparent_or_farfield_code(ibc) || entry.loops.size() != 1 || entry.loops[0].empty())
      continue;
    const auto &loop = entry.loops[0];
    if (std::any_of(loop.begin(), loop.end(),
                    [](const SurfGen_Loop_Entry &e) { return e.line->farfield || e.line->eType != 0; }))
      continue;
    double direction[3] = {0.0, 0.0, 0.0}, length = 1e300;
    int count = 0;
    // The walk is primed with the last line of the loop, so the first line is compared with its
    // real predecessor and the corner where the loop closes is included.
    egen_auto_set_previous_cpp(loop.back().line->id, param, direction, &length, !loop.back().reversed);
    for (const SurfGen_Loop_Entry &e : loop)
      egen_auto_count_short_line_cpp(e.line->id, param, direction, &length, !e.reversed, &count);
    // Exactly two qualify; a count of one or three leaves the surface unmarked.
    if (count == 2) {
      entry.short_flag = 1;
      for (const SurfGen_Loop_Entry &e : loop)
        e.line->short_line = 1;
    }
  }
}

// Spacing at one node from the ideal end spacings of its lines.
int node_spacing(UG_Param_Struct *param, SurfGen_Node &node)
{
  struct NodeSpace_ {
    SurfGen_Line *line;
    double v;
    double length;
  };
  // Transparent lines shape the spacing only at nodes where no solid line arrives.
  const bool any_solid = std::any_of(node.lines.begin(), node.lines.end(),
                                     [](const SurfGen_Line *l) { return !l->transparent; });
  std::vector<NodeSpace_> spaces;
  for (SurfGen_Line *l : node.lines) {
    if (l->farfield || l->eType == 2 || (any_solid && l->transparent))
      continue;
    double ds, de, length;
    if (int status = egen_auto_get_ideal_df_cpp(l->id, param, &ds, &de, &length))
      return status;
    // A line offers the spacing of whichever of its ends lies at this node.
    spaces.push_back({l, l->nodes[1] == node.id ? ds : de, length});
  }
  if (spaces.empty()) {
    // No line limits this node, which a very large value expresses.
    node.df = 1e300;
    return 0;
  }
  double vmin = 1e300, lmin = 1e300;
  const SurfGen_Line *lline = nullptr;
  bool any_short = false;
  for (const NodeSpace_ &n : spaces) {
    // The line lengths take part, so the spacing never exceeds the shortest line at the node.
    vmin = std::min({vmin, n.v, n.length});
    if (n.length < lmin)
      lmin = n.length, lline = n.line;
    any_short = any_short || n.line->short_line;
  }
  node.df = vmin;
  if (!any_short)
    return 0;
  // A short line would force fine spacing on its long neighbours, so a coarser candidate is sought
  // among lines over five times its length. With lengths 0.1 and 2.0 and spacings 0.05 and 0.4,
  // vmin is 0.05 and alt is 0.4.
  double alt = 1e300;
  for (const NodeSpace_ &n : spaces)
    if (n.v > lmin && n.length > 5.0 * lmin)
      alt = std::min(alt, n.v);
  if (alt == 1e300 || lline->surf_ref.size() != 2)
    return 0;
  const SurfGen_Surf *a = find_surf(lline->surf_ref[0]), *b = find_surf(lline->surf_ref[1]);
  INT_ index = -1, c = 0;
  if (int status = dgeom_def_get_ibc(lline->surf_ref[1], &index, &c))
    return status;
  const int flags = (a && a->short_flag ? 1 : 0) + (b && b->short_flag ? 1 : 0);
  // The coarser value is used when both surfaces of the shortest line are marked short, or when
  // one is and the second surface has code 2, -2 or 4.
  if (flags == 2 || (flags == 1 && (c == -2 || c == 2 || c == 4)))
    node.df = alt;
  return 0;
}

} // namespace

// Balances the ideal spacings between lines that meet. Node values are taken from the lines, then
// written back to the lines' ends, and the node values serve as scratch space that is zeroed at
// the end.
int surfgen_reset_ideal_df_cpp(UG_Param_Struct *param)
{
  const int geom_type = int_param(param, "geom_type", 1);
  const double cdfr = double_param(param, "cdfr", 1.1);
  mark_short_lines(param);
  int status = 0;
  try {
    // The second pass reads the line data left by the first, so a small spacing can influence
    // nodes one line further away.
    for (int pass = 0; pass < 2 && status == 0; ++pass) {
      for (SurfGen_Node &node : g.nodes)
        if ((status = node_spacing(param, node)) != 0)
          break;
      for (SurfGen_Line *l : g.lines) {
        if (status != 0 || l->farfield || l->eType == 2)
          continue;
        const SurfGen_Node *start = l->nodes ? surfgen_find_node_cpp(l->nodes[1]) : nullptr;
        if (!start) {
          status = ug_error(3112, "unable to find starting point");
          break;
        }
        const SurfGen_Node *end = nullptr;
        // A CAD line without a second end node is closed and ends where it starts.
        if (geom_type == 1)
          end = l->nodes[2] < 1 ? start : surfgen_find_node_cpp(l->nodes[2]);
        else if (geom_type == 2)
          end = surfgen_find_node_cpp(l->nodes[l->n_def]);
        if (!end) {
          status = ug_error(3113, "unable to find end point");
          break;
        }
        status = egen_auto_set_ideal_df_cpp(l->id, start->df, end->df, cdfr);
      }
    }
  } catch (const std::bad_alloc &) {
    status = alloc_error(103110);
  }
  // Runs after a failure as well, so no scratch value is left in the nodes.
  for (SurfGen_Node &node : g.nodes)
    node.df = 0.0;
  return status;
}

int surfgen_redistribute_farfield(UG_Param_Struct *param)
{
  const int geom_type = int_param(param, "geom_type", 1);
  for (SurfGen_Line *l : g.lines) {
    if (l->eType == 2 || !l->farfield)
      continue;
    double r0, r1;
    if (int status = line_range(l, geom_type, &r0, &r1))
      return status;
    if (int status = egen_auto_redistribute_farfield_cpp(geom_type, l->id, param, &l->n_gen, &l->s_gen,
                                                         &l->x_gen, r0, r1, &l->u_gen))
      return status;
  }
  return 0;
}

int surfgen_redistribute_cpp(UG_Param_Struct *param, int type, double scale)
{
  const int geom_type = int_param(param, "geom_type", 1);
  const double cdfn = double_param(param, "cdfn", 0.3);
  const double cdfr = double_param(param, "cdfr", 1.1);
  const int high_order = int_param(param, "high_order_eval", 0);
  // Checked before any line is changed, so an unknown type leaves the existing distribution
  // intact.
  if (type < 1 || type > 4)
    return ug_error(3117, "unknown distribution type");
  std::vector<SurfGen_Line *> lines;
  try {
    // The loops run on a copy of the list, so they do not depend on the live list staying the same
    // during the calls below.
    lines = g.lines;
  } catch (const std::bad_alloc &) {
    return alloc_error(103110);
  }
  if (type == 4) {
    int n = static_cast<int>(lines.size());
    // The ideal data is addressed by line id, which can exceed the number of lines: ids 2, 5 and 9
    // need room for 9, not 3.
    for (const SurfGen_Line *l : lines)
      if (l->eType != 2)
        n = std::max(n, l->id);
    if (n > 0) { // a body without lines has nothing to distribute
      if (int status = egen_auto_allocate_ideal_data_cpp(n))
        return status;
      // Each line first gets its ideal spacing on its own. Only when all of them have one can
      // surfgen_reset_ideal_df_cpp balance them at the nodes, and the final points are generated
      // after that.
      for (SurfGen_Line *l : lines) {
        if (l->eType == 2 || l->farfield)
          continue;
        double r0, r1;
        if (int status = line_range(l, geom_type, &r0, &r1))
          return status;
        if (int status = egen_auto_redistribute_ideal_cpp(geom_type, l->id, param, r0, r1))
          return status;
      }
      if (int status = surfgen_reset_ideal_df_cpp(param))
        return status;
      for (SurfGen_Line *l : lines)
        if (l->eType != 2 && !l->farfield)
          if (int status = egen_auto_redistribute_evolve_cpp(geom_type, l->id, param, &l->n_gen, &l->s_gen,
                                                             &l->x_gen, &l->u_gen))
            return status;
      // Farfield lines were skipped by the ideal steps above and get their points here.
      if (int status = surfgen_redistribute_farfield(param))
        return status;
    }
    if (high_order != 0 && geom_type >= 2)
      return surfgen_interpolate_high_order();
    return 0;
  }
  // All lines finish reading the background grid in this loop, so it can be released right after
  // it.
  for (SurfGen_Line *l : lines)
    if (l->eType != 2)
      if (int status = l->surfgen_redistribute_standard(param, type, geom_type, scale, cdfn, cdfr))
        return status;
  surfgen_free_line_bg();
  for (SurfGen_Line *l : lines) {
    if (l->eType == 2)
      continue;
    if (geom_type == 1) {
      // Parameters must be found while the samples exist, since the sample arrays are dropped just
      // below.
      if (int status = l->surfgen_interpolate_u_gen())
        return status;
      replace(&l->s_def, static_cast<double *>(nullptr));
      replace(&l->u_def, static_cast<double *>(nullptr));
      replace(&l->x_def, static_cast<double *>(nullptr));
      replace(&l->x_def_spline, static_cast<double *>(nullptr));
      // The nodes array of a CAD line has three entries, so leaving n_def at 1000 would send
      // line_end far past its end.
      l->n_def = 0;
    }
    if (int status = l->surfgen_eval_x_gen(geom_type, 1))
      return status;
  }
  if (high_order != 0 && geom_type >= 2)
    return surfgen_interpolate_high_order();
  return 0;
}

int surfgen_redistribute(UG_Param_Struct *param, int type, double scale)
{
  return surfgen_redistribute_cpp(param, type, scale);
}

// ---------------------------------------------------------------------------
// Boundary edges and line queries
// ---------------------------------------------------------------------------

namespace
{

// Output arrays of a boundary-edge builder, handed to the caller as soon as
// they exist.
struct Bedge_Out {
  int *nbe;
  INT_ **idibe;
  INT_ **inibe;
  double **uv;
  double **xyz;
};

const SurfGen_Surf *find_surf(int idef)
{
  // The smaller of the two counts keeps the index valid in both the database and the table.
  const INT_ ndef = std::min<INT_>(dgeom_get_ndef(), static_cast<INT_>(g.surfs.size()));
  for (INT_ i = 0; i < ndef; ++i) {
    INT_ id = 0;
    if (dgeom_def_get_idef(i, &id) == idef)
      return &g.surfs[static_cast<std::size_t>(i)];
  }
  return nullptr;
}

// Sizes and allocates the outputs for the loops of surf. 0 or number.
int alloc_bedge(const SurfGen_Surf &surf, const Bedge_Out &o, int number)
{
  int nbe = 0;
  for (const auto &loop : surf.loops)
    for (const SurfGen_Loop_Entry &e : loop)
      if (e.line->eType != 2 && e.line->n_gen > 1)
        nbe += e.line->n_gen - 1;
  const std::size_t n1 = static_cast<std::size_t>(nbe) + 1;
  INT_ err = 0;
  *o.idibe = ug_alloc_array<INT_>(&err, n1);
  *o.inibe = ug_alloc_array<INT_>(&err, 2 * n1);
  *o.uv = ug_alloc_array<double>(&err, 2 * n1);
  *o.xyz = ug_alloc_array<double>(&err, 3 * n1);
  // The arrays are already in the caller's pointers at this point, so the caller frees them even
  // after an error. nbe is set on success only.
  if (err)
    return alloc_error(number);
  *o.nbe = nbe;
  return 0;
}

// Writes the loops' nodes and edges; uv_of(entry, point index, uv out)
// gives the uv of a generated point.
template <class UV> int write_bedge(const SurfGen_Surf &surf, const Bedge_Out &o, UV &&uv_of)
{
  INT_ *ids = *o.idibe, *ends = *o.inibe;
  double *uv = *o.uv, *xyz = *o.xyz;
  int b = 1;
  for (const auto &loop : surf.loops) {
    const int first = b;
    for (const SurfGen_Loop_Entry &e : loop) {
      const SurfGen_Line *l = e.line;
      // The same lines are left out as in alloc_bedge; a difference between the two tests would
      // make the writes disagree with the array sizes.
      if (l->eType == 2 || l->n_gen <= 1)
        continue;
      for (int k = 0; k < l->n_gen - 1; ++k) {
        // Each line writes all its points but the last in walking direction. With 4 points, a
        // forward line takes 1, 2, 3 and a reversed one 4, 3, 2.
        const int i = e.reversed ? l->n_gen - k : k + 1;
        const int node = b + k;
        std::copy(l->x_gen + 3 * i, l->x_gen + 3 * i + 3, xyz + 3 * node);
        if (int status = uv_of(e, i, uv + 2 * node))
          return status;
        ends[2 * node] = node;
        ends[2 * node + 1] = node + 1;
        ids[node] = e.reversed ? -l->id : l->id;
      }
      b += l->n_gen - 1;
    }
    // The last edge was written towards a node that does not exist in this loop, so it is
    // redirected to the first one. With nodes 1 to 16 the edge 16-17 becomes 16-1.
    if (b > first)
      ends[2 * (b - 1) + 1] = first;
  }
  return 0;
}

void clear_bedge(const Bedge_Out &o)
{
  *o.nbe = 0;
  *o.idibe = *o.inibe = nullptr;
  *o.uv = *o.xyz = nullptr;
}

} // namespace

int surfgen_cad_eval_bedge_cpp(int idef, int *nbe, INT_ **idibe, INT_ **inibe, double **uv, double **xyz)
{
  const Bedge_Out o{nbe, idibe, inibe, uv, xyz};
  // Cleared first, so an early error returns null pointers and not whatever the caller had in
  // them.
  clear_bedge(o);
  const SurfGen_Surf *surf = find_surf(idef);
  if (!surf)
    return ug_error(3121, "unable to find surface definition");
  if (int status = alloc_bedge(*surf, o, 103109))
    return status;
  return write_bedge(*surf, o, [idef](const SurfGen_Loop_Entry &e, int i, double *p) {
    // The sense is passed along with the parameter, so a line used twice by one surface can have a
    // different uv for each direction.
    return dgeom_cad_eval_uv_at_t(idef, e.line->id, e.reversed ? -1 : 1, e.line->u_gen[i], p);
  });
}

int surfgen_cad_eval_bedge(int idef, int *nbe, INT_ **idibe, INT_ **inibe, double **uv, double **xyz)
{
  return surfgen_cad_eval_bedge_cpp(idef, nbe, idibe, inibe, uv, xyz);
}

// The lines know coordinates but not the surface's uv, so uv is recovered by matching points. The
// surface's boundary nodes are put into a search structure, each definition point of a line is
// looked up there, and the uv found is interpolated to the generated points.
int surfgen_discrete_eval_bedge_cpp(int idef, int *nbe, INT_ **idibe, INT_ **inibe, double **uv, double **xyz)
{
  const Bedge_Out o{nbe, idibe, inibe, uv, xyz};
  clear_bedge(o);
  INT_ index = -1, itype, nbedge, nbface, nnode, *def_idibe, *def_inibe, *inibf, *idibf;
  double *u_def_surf, *x_def_surf;
  if (int status = dgeom_def_get(idef, &index, &itype, &nbedge, &nbface, &nnode, &def_idibe, &def_inibe,
                                 &inibf, &idibf, &u_def_surf, &x_def_surf))
    return status;
  INT_ nwork = 0, *work = nullptr;
  if (int status = dgeom_def_get_inibe_work(idef, &index, &nwork, &work))
    return status;

  // Boundary nodes numbered 1..nb in node order.
  INT_ err = 0;
  const std::size_t nn1 = static_cast<std::size_t>(nnode) + 1;
  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&err, nn1));
  ug_unique_ptr<INT_> edges(ug_alloc_array<INT_>(&err, 2 * (static_cast<std::size_t>(nwork) + 1)));
  if (err)
    return alloc_error(103105);
  INT_ *mp = map.get(), *ed = edges.get();
  for (INT_ i = 0; i <= nnode; ++i)
    mp[i] = 0;
  // A first pass marks the nodes on boundary edges, a second numbers them: boundary nodes 3, 7 and
  // 8 become 1, 2 and 3, and 0 keeps meaning "not on the boundary".
  for (INT_ j = 1; j <= nwork; ++j)
    mp[work[2 * j]] = mp[work[2 * j + 1]] = 1;
  INT_ nb = 0;
  for (INT_ i = 1; i <= nnode; ++i)
    if (mp[i])
      mp[i] = ++nb;
  for (INT_ j = 1; j <= nwork; ++j) {
    ed[2 * j] = mp[work[2 * j]];
    ed[2 * j + 1] = mp[work[2 * j + 1]];
  }
  ug_unique_ptr<double> buv(ug_alloc_array<double>(&err, 2 * (static_cast<std::size_t>(nb) + 1)));
  ug_unique_ptr<double> bxyz(ug_alloc_array<double>(&err, 3 * (static_cast<std::size_t>(nb) + 1)));
  ug_unique_ptr<double> bdf(ug_alloc_array<double>(&err, static_cast<std::size_t>(nb) + 1));
  if (err)
    return alloc_error(103105);
  for (INT_ i = 1; i <= nnode; ++i)
    if (mp[i]) {
      std::copy(u_def_surf + 2 * i, u_def_surf + 2 * i + 2, buv.get() + 2 * mp[i]);
      std::copy(x_def_surf + 3 * i, x_def_surf + 3 * i + 3, bxyz.get() + 3 * mp[i]);
    }
  for (INT_ i = 0; i <= nb; ++i)
    bdf.get()[i] = 0.0;
  double *edge_df = nullptr;
  if (int status = egen_df(nwork, 3, nb, ed, bdf.get(), &edge_df, nullptr, bxyz.get()))
    return status;
  // Only the spacing per node is wanted; the array per edge is released at once.
  ug_free(edge_df);
  double hmin = 1e300;
  for (INT_ i = 1; i <= nb; ++i)
    hmin = std::min(hmin, bdf.get()[i]);
  INT_ node_limit = 0, node_limit_min = 0;
  double size_factor = 0.0;
  dgeom_get_otb_params(&node_limit, &node_limit_min, &size_factor);
  OTB_Struct *otb_raw = nullptr; // no bins for a surface without boundary
  if (nb > 0)
    if (int status = otb_create(0, nb, node_limit, bdf.get(), bxyz.get(), &otb_raw, size_factor)) {
      // A failed creation may have left a partly built structure behind, which is released before
      // returning.
      otb_free(otb_raw);
      return status;
    }
  std::unique_ptr<OTB_Struct, void (*)(OTB_Struct *)> otb(otb_raw, otb_free);
  const double tol = dgeom_get_glue_tol();

  const SurfGen_Surf *surf = find_surf(idef);
  if (!surf)
    return ug_error(3119, "unable to find surface definition");
  if (int status = alloc_bedge(*surf, o, 103107))
    return status;
  // uv of the generated points of the entry being written, interpolated
  // along s_def from the boundary nodes that the definition points match.
  const SurfGen_Line *current = nullptr;
  ug_unique_ptr<double> uv_def, uv_gen;
  auto prepare = [&](SurfGen_Line *l) -> int {
    if (!l->s_def)
      if (int status = l->surfgen_set_data(2))
        return status;
    INT_ e2 = 0;
    uv_def.reset(ug_alloc_array<double>(&e2, 2 * (static_cast<std::size_t>(l->n_def) + 1)));
    uv_gen.reset(ug_alloc_array<double>(&e2, 2 * (static_cast<std::size_t>(l->n_gen) + 1)));
    if (e2)
      return alloc_error(103108);
    for (int i = 1; i <= l->n_def; ++i) {
      const double *p = l->x_def + 3 * i;
      // Without boundary nodes there is no search structure, and the point is reported as not
      // found.
      const INT_ hit = otb ? otb_find_dup(0, 0, bxyz.get(), otb.get(), hmin, p[0], p[1], p[2], tol) : 0;
      if (hit < 1)
        return ug_error(3120, "unable to find point");
      std::copy(buv.get() + 2 * hit, buv.get() + 2 * hit + 2, uv_def.get() + 2 * i);
    }
    // uv has two components, and the positions s_gen must already be fitted to s_def, which
    // surfgen_eval_x_gen does.
    return egen_intp(1, l->n_def, 1, l->n_gen, 0, 2, l->s_def, uv_def.get(), l->s_gen, uv_gen.get());
  };
  return write_bedge(*surf, o, [&](const SurfGen_Loop_Entry &e, int i, double *p) -> int {
    // write_bedge asks for all points of an entry in a row, so the interpolation is done once per
    // line and reused until the line changes.
    if (e.line != current) {
      current = e.line;
      if (int status = prepare(e.line)) {
        // The arrays are incomplete after a failure, so they must not pass as those of this line.
        current = nullptr;
        return status;
      }
    }
    p[0] = uv_gen.get()[2 * i];
    p[1] = uv_gen.get()[2 * i + 1];
    return 0;
  });
}

int surfgen_discrete_eval_bedge(int idef, int *nbe, INT_ **idibe, INT_ **inibe, double **uv, double **xyz)
{
  return surfgen_discrete_eval_bedge_cpp(idef, nbe, idibe, inibe, uv, xyz);
}

// Hands out the line's own arrays, not copies: the caller must not free them, and a new
// distribution replaces them. An unknown line gives 0 points and null pointers, yet still returns
// 0.
int surfgen_get_line_tess_cpp(int line_id, int *n, double **u, double **xyz)
{
  const SurfGen_Line *l = surfgen_find_line_cpp(line_id);
  *n = l ? l->n_gen : 0;
  *u = l ? l->u_gen : nullptr;
  *xyz = l ? l->x_gen : nullptr;
  return 0;
}

int surfgen_get_line_tess(int line_id, int *n, double **u, double **xyz)
{
  return surfgen_get_line_tess_cpp(line_id, n, u, xyz);
}

int surfgen_get_inner_edges_cpp(int *nnode, int *nedge, INT_ **edges, double **xyz, double **spacing)
{
  *nnode = *nedge = 0;
  *edges = nullptr;
  *xyz = *spacing = nullptr;
  auto inner = [](const SurfGen_Line *l) {
    if (l->eType == 2 || l->n_gen < 1)
      return false;
    // A line is inner when one surface occurs twice in its list: {3, 3} qualifies, {3, 4} does
    // not. Sorting a copy brings equal ids together without disturbing the line's own order.
    std::vector<int> ids = l->surf_ref;
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
  };
  int np = 0, ne = 0;
  try {
    for (const SurfGen_Line *l : g.lines)
      if (inner(l))
        np += l->n_gen, ne += l->n_gen - 1;
  } catch (const std::bad_alloc &) {
    return alloc_error(103121);
  }
  if (np == 0)
    return 0;
  *nnode = np;
  *nedge = ne;
  INT_ err = 0;
  INT_ *ed = ug_alloc_array<INT_>(&err, 2 * (static_cast<std::size_t>(ne) + 1));
  double *x = ug_alloc_array<double>(&err, 3 * (static_cast<std::size_t>(np) + 1));
  double *ds = ug_alloc_array<double>(&err, static_cast<std::size_t>(np) + 1);
  *edges = ed;
  *xyz = x;
  *spacing = ds;
  if (err)
    return alloc_error(103121);
  int p = 0, e = 0;
  for (const SurfGen_Line *l : g.lines) {
    if (!inner(l))
      continue;
    const int n = l->n_gen;
    for (int i = 1; i <= n; ++i) {
      std::copy(l->x_gen + 3 * i, l->x_gen + 3 * i + 3, x + 3 * (p + i));
      const double before = i > 1 ? std::sqrt(dist2(l->x_gen + 3 * i, l->x_gen + 3 * (i - 1))) : -1.0;
      const double after = i < n ? std::sqrt(dist2(l->x_gen + 3 * i, l->x_gen + 3 * (i + 1))) : -1.0;
      // The spacing is the mean of the distances to both neighbours, so 0.2 and 0.4 give 0.3. An
      // end point uses its single distance, and a line with just one point gets 0.
      ds[p + i] = before < 0.0 ? std::max(after, 0.0) : after < 0.0 ? before : 0.5 * (before + after);
      if (i < n) {
        ++e;
        ed[2 * e] = p + i;
        ed[2 * e + 1] = p + i + 1;
      }
    }
    p += n;
  }
  return 0;
}

int surfgen_get_inner_edges(int *nnode, int *nedge, INT_ **edges, double **xyz, double **spacing)
{
  return surfgen_get_inner_edges_cpp(nnode, nedge, edges, xyz, spacing);
}

// Names the line under each boundary edge by locating the generated points of the lines among the
// surface nodes. Only nodes with a negative flag are searched, and inner points decide for longer
// lines, while lines of two points are matched as whole edges.
int surfgen_eval_idibe_cpp(int nnode, int nbedge, const INT_ *ibe, const double *xyz, const double *spacing,
                           const INT_ *flags, INT_ **idibe)
{
  *idibe = nullptr;
  int a = 0;
  for (int i = 1; i <= nnode; ++i)
    a += flags[i] < 0 ? 1 : 0;
  INT_ err = 0;
  const std::size_t a1 = static_cast<std::size_t>(a) + 1;
  ug_unique_ptr<double> gx(ug_alloc_array<double>(&err, 3 * a1));
  ug_unique_ptr<double> gs(ug_alloc_array<double>(&err, a1));
  ug_unique_ptr<INT_> gmap(ug_alloc_array<INT_>(&err, a1));
  ug_unique_ptr<INT_> node_line(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nnode) + 1));
  ug_unique_ptr<INT_> out(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nbedge) + 1));
  if (err)
    return alloc_error(103128);
  int k = 0;
  double hmin = 1e300;
  for (int i = 1; i <= nnode; ++i) {
    node_line.get()[i] = 0;
    if (flags[i] >= 0)
      continue;
    ++k;
    std::copy(xyz + 3 * i, xyz + 3 * i + 3, gx.get() + 3 * k);
    gs.get()[k] = spacing[i];
    // The search works on the compact numbering, and gmap leads back to the surface node.
    gmap.get()[k] = i;
    hmin = std::min(hmin, spacing[i]);
  }
  node_line.get()[0] = 0;
  INT_ node_limit = 0, node_limit_min = 0;
  double size_factor = 0.0;
  dgeom_get_otb_params(&node_limit, &node_limit_min, &size_factor);
  OTB_Struct *otb_raw = nullptr; // no bins without nodes on lines
  if (a > 0)
    if (int status = otb_create(0, a, node_limit, gs.get(), gx.get(), &otb_raw, size_factor)) {
      otb_free(otb_raw);
      return status;
    }
  std::unique_ptr<OTB_Struct, void (*)(OTB_Struct *)> otb(otb_raw, otb_free);
  const double tol = dgeom_get_glue_tol();
  auto find = [&](const double *p) {
    const INT_ hit = a > 0 ? otb_find_dup(0, 0, gx.get(), otb.get(), hmin, p[0], p[1], p[2], tol) : 0;
    return hit > 0 ? gmap.get()[hit] : 0;
  };
  struct Line2Node_ {
    int line;
    int lo;
    int hi;
  };
  std::vector<Line2Node_> singles;
  try {
    for (const SurfGen_Line *l : g.lines) {
      if (l->eType == 2)
        continue;
      if (l->n_gen > 2) {
        for (int i = 2; i < l->n_gen; ++i) {
          const int node = find(l->x_gen + 3 * i);
          if (node == 0)
            return ug_error(3104, "node not found");
          node_line.get()[node] = l->id;
        }
      } else if (l->n_gen == 2) {
        const int p = find(l->x_gen + 3);
        if (p == 0)
          return ug_error(3105, "node not found");
        const int q = find(l->x_gen + 6);
        if (q == 0)
          return ug_error(3106, "node not found");
        // Without an inner point the line is remembered by its two end nodes, smaller first, so
        // the direction of the edge does not matter later.
        singles.push_back({l->id, std::min(p, q), std::max(p, q)});
      }
    }
  } catch (const std::bad_alloc &) {
    return alloc_error(103128);
  }
  INT_ *o = out.get();
  o[0] = 0;
  for (int j = 1; j <= nbedge; ++j) {
    const int p = ibe[2 * j], q = ibe[2 * j + 1];
    // Both ends carry flag -3, so neither node can name the line, and the edge is looked up among
    // the two-point lines.
    if (flags[p] == -3 && flags[q] == -3) {
      const int lo = std::min(p, q), hi = std::max(p, q);
      auto it = std::find_if(singles.begin(), singles.end(),
                             [&](const Line2Node_ &r) { return r.lo == lo && r.hi == hi; });
      if (it == singles.end())
        return ug_error(3107, "node not found");
      o[j] = it->line;
    } else {
      o[j] = std::max(node_line.get()[p], node_line.get()[q]);
    }
  }
  *idibe = out.release();
  return 0;
}

int surfgen_eval_idibe(int nnode, int nbedge, const INT_ *ibe, const double *xyz, const double *spacing,
                       const INT_ *flags, INT_ **idibe)
{
  return surfgen_eval_idibe_cpp(nnode, nbedge, ibe, xyz, spacing, flags, idibe);
}

int surfgen_discrete_eval_xyz_at_t_cpp(int line_id, double t, double *x, double *y, double *z)
{
  SurfGen_Line *l = surfgen_find_line_cpp(line_id);
  if (!l)
    return ug_error(3114, "no line found");
  if (!l->s_def)
    if (int status = l->surfgen_set_data(2))
      return status;
  double p[3];
  // The spline is passed by address and kept with the line, and surfgen_set_data discards it
  // whenever it recomputes the positions.
  if (int status = egen_intpi(1, l->n_def, 1, 3, &l->x_def_spline, l->s_def, t, l->x_def, p))
    return status;
  *x = p[0], *y = p[1], *z = p[2];
  return 0;
}

int surfgen_discrete_eval_xyz_at_t(int line_id, double t, double *x, double *y, double *z)
{
  return surfgen_discrete_eval_xyz_at_t_cpp(line_id, t, x, y, z);
}

// Finds the largest absolute principal curvature at parameter t over the surfaces around the line.
// Each surface is treated once, at the first place where it occurs in the list.
int surfgen_cad_eval_face_curv_at_t_cpp(int line_id, double *kmax, double t, double margin)
{
  *kmax = 0.0;
  const SurfGen_Line *l = surfgen_find_line_cpp(line_id);
  if (!l)
    return 3113;
  const std::vector<int> &refs = l->surf_ref;
  for (std::size_t k = 0; k < refs.size(); ++k) {
    const int s = refs[k];
    if (std::find(refs.begin(), refs.begin() + static_cast<long>(k), s) !=
        refs.begin() + static_cast<long>(k))
      continue;
    const bool twice = std::find(refs.begin() + static_cast<long>(k) + 1, refs.end(), s) != refs.end();
    // A surface that occurs twice meets the line along two parts of its uv range, so both senses
    // are evaluated. For any other surface the sense is 0.
    const int senses[2] = {twice ? 1 : 0, -1};
    for (int q = 0; q < (twice ? 2 : 1); ++q) {
      double uv[2], d[6], k1 = 0.0, k2 = 0.0;
      int status = dgeom_cad_eval_uv_at_t(s, line_id, senses[q], t, uv);
      if (status == 0)
        status = dgeom_eval_curv_at_uv(s, uv[0], uv[1], margin, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &k1,
                                       &k2);
      // A negative status is not passed on as an error: the curvature is reported as 1e300 and the
      // remaining surfaces are not examined. A positive status is returned to the caller.
      if (status < 0) {
        *kmax = 1e300;
        return 0;
      }
      if (status > 0)
        return status;
      *kmax = std::max({*kmax, std::fabs(k1), std::fabs(k2)});
    }
  }
  return 0;
}
