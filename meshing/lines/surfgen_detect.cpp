// Line/surface layer: lines detected on triangulations, discrete nodes and
// loops.
#include "surfgen_internal.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <new>
#include <unordered_map>

#include "dgeom.h"
#include "dgeom_eval.h"

using namespace surfgen_detail;

// ---------------------------------------------------------------------------
// Detected lines
// ---------------------------------------------------------------------------

void surfgen_free_lines_cpp()
{
  destroy_lines();
}

// The counter is raised before it is returned, so successive calls hand out rising ids and a line
// added with a fresh id sorts behind those numbered before it.
int surfgen_get_new_line_id_cpp()
{
  return ++g.max_line_id;
}

// Takes ownership of the line: it ends up in g.lines or, if the insertion runs out of memory, is
// deleted. The caller gets no signal of that, so one that must know has to reserve room first, as
// add_detected_line does.
void surfgen_add_line_cpp(SurfGen_Line *line)
{
  if (!line)
    return;
  // The list must stay sorted by id because line_slot does a binary search on it. A line with an
  // id already present goes behind the existing one.
  auto at = std::upper_bound(g.lines.begin(), g.lines.end(), line->id,
                             [](int v, const SurfGen_Line *l) { return v < l->id; });
  try {
    g.lines.insert(at, line);
  } catch (const std::bad_alloc &) {
    delete line;
  }
}

// Gives each line its own copy of the coordinates of its definition nodes. If it stops on an
// error, the lines before that point already have their new arrays and the rest keep the old ones.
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
    // Points count from 1, so one extra triple is allocated; triple 0 is zeroed and holds no
    // point.
    double *xd = ug_alloc_array<double>(&err, 3 * (static_cast<std::size_t>(line->n_def) + 1));
    if (err)
      return ug_error(103110, "unable to allocate required memory");
    xd[0] = xd[1] = xd[2] = 0.0;
    for (int i = 1; i <= line->n_def; ++i) {
      const INT_ n = line->nodes[i];
      for (int k = 0; k < 3; ++k)
        xd[3 * i + k] = x[3 * n + k];
    }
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
  // Both chain positions are inclusive and count from 0, while line nodes count from 1: first 2
  // and last 5 give n = 4, stored in nodes[1] to nodes[4].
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
    // Reserving here keeps ownership clear. With room for one more pointer the insertion cannot
    // run out of memory, so surfgen_add_line_cpp does not delete the line, and a failed reserve
    // reaches the catch below while the line still belongs to this function.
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
  node_edges.reserve(static_cast<std::size_t>(2 * m));
  for (int e = 0; e < m; ++e)
    for (int k = 0; k < 2; ++k) {
      // Where more than two edges of the group meet at a node, each later one overwrites the
      // second slot. A displaced edge is not lost: it stays unused until a chain reaches it from
      // its other end or the cursor starts a new chain with it.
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
    const int f = ne.first != e ? ne.first : ne.second;
    // An edge already taken ends the walk, so that each edge goes into exactly one chain.
    return used[static_cast<std::size_t>(f)] ? -1 : f;
  };
  auto far_node = [&](int e, int z) { return pairs[2 * e] == z ? pairs[2 * e + 1] : pairs[2 * e]; };

  while (remaining > 0) {
    // Edges never become unused again, so the cursor need not go back, and remaining > 0
    // guarantees that it finds one before the end.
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
    // Follows the chain from the second node of the starting edge. Edges (1,2), (1,4), (2,3),
    // (3,4) give 1, 2, 3, 4, 1: a closed chain holds its first node at both ends.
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
      if (w == chain.front()) {
        closed = true;
        break;
      }
    }
    // The starting edge is just the first unused one and may lie in the middle of an open chain,
    // so the part before it is collected by growing the front.
    if (!closed) {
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
    // The first and last entries are not tested, so the node where a closed chain begins is not a
    // candidate for a cut.
    for (std::size_t i = 1; i + 1 < chain.size(); ++i) {
      const double *p = x + 3 * chain[i - 1], *q = x + 3 * chain[i], *r = x + 3 * chain[i + 1];
      const double a0 = q[0] - p[0], a1 = q[1] - p[1], a2 = q[2] - p[2];
      const double b0 = r[0] - q[0], b1 = r[1] - q[1], b2 = r[2] - q[2];
      const double d = a0 * b0 + a1 * b1 + a2 * b2;
      const double aa = a0 * a0 + a1 * a1 + a2 * a2, bb = b0 * b0 + b1 * b1 + b2 * b2;
      // With an angle of 30 degrees c2 is 0.75. For unit edges a right-angle turn gives 0 - 0.75
      // and is cut, while a 20 degree turn gives about 0.88 - 0.75 and is kept. Keeping the sign
      // of d matters for a chain that folds back: d = -1 gives -1.75, where a plain square would
      // pass. An edge of zero length gives 0 and no cut.
      if (d * std::fabs(d) - c2 * aa * bb < 0.0) {
        if (int status = add_detected_line(key, chain, start, i, 0))
          return status;
        // The cut node is shared: it ends this line and begins the next. One cut is enough to turn
        // a closed chain into open lines, hence the cleared flag.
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

// The angle is in degrees. All triangle edges are sorted so that equal ones become neighbours, the
// feature edges are picked out of these runs, and each group is chained on its own, so a line does
// not run on where the set of adjoining surfaces changes.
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
      // Ordering the two nodes makes neighbouring triangles produce the same pair even though they
      // may run along the edge in opposite directions, such as 5 to 9 and 9 to 5.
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
      // An edge between two triangles of the same id is dropped. The key keeps repeated ids, so an
      // edge with ids 1, 1, 2 falls into another group than one with ids 1, 2.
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
    std::vector<SurfGen_Edge>().swap(edges);

    // The old lines go only after the groups are complete, so running out of memory before this
    // point leaves them in place.
    surfgen_free_lines_cpp();
    // The constant is a quarter of pi, so the division by 45 turns degrees into radians.
    const double c = std::cos(angle * 0.7853981633974483 / 45.0);
    for (const auto &[group_key, pairs] : groups)
      if (int status = chain_group(group_key, pairs, c * c, x))
        return status;
  } catch (const std::bad_alloc &) {
    return ug_error(103110, "unable to allocate required memory");
  }
  // The lines just made have node numbers but no coordinates yet; this fills them in.
  return surfgen_set_line_x_def_cpp();
}

// ---------------------------------------------------------------------------
// Discrete topology: nodes and loops
// ---------------------------------------------------------------------------

void surfgen_bedge_loop_detect()
{
  const INT_ ndef = dgeom_get_ndef();
  // Limits the pass to entries that exist both as definitions and in the surface table. Entry 0 is
  // not used, so fewer than two entries leave nothing to do.
  const std::size_t nentry =
      std::min<std::size_t>(ndef > 0 ? static_cast<std::size_t>(ndef) : 0, g.surfs.size());
  if (nentry < 2)
    return;
  // Lines of each definition id, in line (id) order, each once.
  std::unordered_map<int, std::vector<SurfGen_Line *>> by_surf;
  for (SurfGen_Line *line : g.lines)
    for (std::size_t k = 0; line->nodes && k < line->surf_ref.size(); ++k) {
      const int s = line->surf_ref[k];
      // A key such as 1, 1, 2 names surface 1 twice, but the line must enter the loops of that
      // surface once.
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
    // Cleared before the lookup, so that a surface without lines does not keep loops from an
    // earlier detection.
    entry.loops.clear();
    auto found = by_surf.find(entry.idef);
    if (found == by_surf.end())
      continue;
    ends.clear();
    open.clear();
    for (SurfGen_Line *line : found->second) {
      if (line->eType == 1) {
        // A closed line forms a loop by itself and takes no part in the matching of end nodes.
        entry.loops.push_back({{line, 0}});
        continue;
      }
      open.push_back(line);
      for (int z : {line->nodes[1], line_end(line)}) {
        // Holds up to two open lines per end node of this surface; a third one replaces b.
        Pair &p = ends[z];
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
      // Where more than two lines meet at a node the walk can enter a line that is already placed
      // and would not have to come back to l0. The number of lines left at the start of the loop
      // bounds its length.
      while (loop.size() <= c0) {
        const Pair &p = ends[z];
        SurfGen_Line *next = p.a == current ? p.b : p.a;
        if (!next || next == l0)
          break; // the chain ends on the surface, or the loop is closed
        const int start = next->nodes[1], end = line_end(next);
        // The flag tells that the loop runs through the line from its end to its start. Arriving
        // at node 20 on a line stored from 30 to 20 gives 1, and the walk goes on from 30.
        const bool reversed = z != start;
        loop.push_back({next, reversed ? 1 : 0});
        z = reversed ? start : end;
        current = next;
        auto s = slot.find(next);
        // A line met again has been counted already, so left drops once per line.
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

// The order of the steps is fixed: nodes are taken from the line ends, loops need lines and
// surface ids, and the last two calls need the final set of lines.
int surfgen_geom_detect_cpp(double angle)
{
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
    std::sort(ids.begin(), ids.end());
    // Sorted, unique ids give one record per end node in the order that the binary search in
    // node_slot needs.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    g.nodes.resize(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) {
      SurfGen_Node &n = g.nodes[k];
      n.id = ids[k];
      // Resizing keeps existing records, so their line lists from an earlier run must be emptied
      // before new pointers are added.
      n.lines.clear();
      n.df = 0.0;
      n.x = x[3 * ids[k]];
      n.y = x[3 * ids[k] + 1];
      n.z = x[3 * ids[k] + 2];
    }
    for (SurfGen_Line *line : g.lines) {
      // Both end ids were put into the table above, so the lookup has a record to find. A closed
      // line has the same node at both ends and enters its list twice.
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
    surfgen_bedge_loop_detect();
  } catch (const std::bad_alloc &) {
    return ug_error(103110, "unable to allocate required memory");
  }
  if (int status = dgeom_alloc_esf(static_cast<INT_>(g.lines.size())))
    return status;
  return surfgen_surf2line_setup();
}

int surfgen_geom_detect(double angle)
{
  return surfgen_geom_detect_cpp(angle);
}
