// Line/surface layer: the topology records and the building calls.
#include "surfgen_internal.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "dgeom.h"

using namespace surfgen_detail;

// Holds the topology of the body being meshed and fills it call by call. Lines, nodes and surface
// entries are added first, then the references between them, because a call that names a missing
// line or node fails or skips it. The state owns the lines through raw pointers, while node lists
// and loops merely point at them, so destroy_lines empties those lists together with the records.
// surfgen_surf2line_setup comes last: it derives flags and size factors for each line from the
// finished loops and surface references. Calls that return int give 0 on success and an error
// number otherwise.
SurfGen_State surfgen_detail::g;

void surfgen_detail::destroy_lines()
{
  for (SurfGen_Line *line : g.lines)
    delete line;
  g.lines.clear();
  g.max_line_id = 0;
  // Loops and node lists point to the lines: they go with them.
  for (SurfGen_Node &n : g.nodes)
    n.lines.clear();
  for (SurfGen_Surf &s : g.surfs)
    s.loops.clear();
}

namespace
{

// Definition index of idef in the surface table, growing the table when the
// database has more definitions than the table has entries.
int surf_entry(int idef, SurfGen_Surf **entry)
{
  INT_ index = -1;
  if (int status = dgeom_def_find(idef, &index))
    return status;
  // Growth can move the entries, so the pointer handed out holds only until the table is resized
  // again.
  if (static_cast<std::size_t>(index) >= g.surfs.size())
    g.surfs.resize(static_cast<std::size_t>(index) + 1);
  *entry = &g.surfs[static_cast<std::size_t>(index)];
  return 0;
}

} // namespace

SurfGen_Line::~SurfGen_Line()
{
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
  // Node lists are 1-based, and nothing is printed for a line whose n_def is 0, even if its end
  // nodes are set.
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
  // Entries are addressed from 1, so 4 surfaces need 5 entries; a negative n empties the table.
  const std::size_t size = n >= 0 ? static_cast<std::size_t>(n) + 1 : 0;
  try {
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
  // The first record of an id wins: a repeated call changes nothing and keeps the attributes
  // already set.
  if (at != g.lines.end() && (*at)->id == id)
    return;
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
  // Kinds other than 0 and 1 all become type 2, so a kind of 7 is stored as 2.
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
  // Room in both node lists is reserved before the line changes, so the push_backs below cannot
  // throw and a failure leaves the old end nodes in place.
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
  if (end != start)
    end->lines.push_back(line);
  return 0;
}

int surfgen_set_nloop(int idef, int nloop)
{
  SurfGen_Surf *entry = nullptr;
  if (int status = surf_entry(idef, &entry))
    return status;
  entry->loops.clear();
  try {
    // A count of zero or less leaves the surface without loops, and surfgen_add_loop then rejects
    // any index for it.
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
  const INT_ nentry = std::min<INT_>(ndef, static_cast<INT_>(g.surfs.size()));
  for (SurfGen_Line *line : g.lines)
    line->farfield = 0;
  for (INT_ i = 1; i < nentry; ++i) {
    INT_ index = i, ibc = 0;
    if (int status = dgeom_def_get_ibc(g.surfs[i].idef, &index, &ibc))
      return status;
    // Code 0 marks the lines of the surface as farfield, and one such surface is enough. The flags
    // were zeroed above, so a repeated setup does not keep old marks.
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
        if (it == transparent_of.end()) {
          INT_ index = -1, ibc = 0;
          if (int status = dgeom_def_get_ibc(s, &index, &ibc))
            return status;
          it = transparent_of.emplace(s, is_transparent_code(ibc) ? 1 : 0).first;
        }
        count += static_cast<std::size_t>(it->second);
      }
      // Each reference has to be transparent: with one transparent surface of two, 1 is not 2 and
      // the flag is 0. A line without references compares 0 with 0 and gets 1.
      line->transparent = count == line->surf_ref.size() ? 1 : 0;
    }
  } catch (const std::bad_alloc &) {
    return ug_error(103110, "unable to allocate required memory");
  }
  // The large start value lets the smallest factor win, so surfaces with 1.0 and 0.5 give 0.5. A
  // line that is in no loop keeps 1e15.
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
