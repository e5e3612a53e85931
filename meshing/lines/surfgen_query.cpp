// Line/surface layer: lookups and small operations on the records.
#include "surfgen_internal.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "dgeom.h"

using namespace surfgen_detail;

// ---------------------------------------------------------------------------
// Lookups and small operations
// ---------------------------------------------------------------------------

SurfGen_Line *surfgen_find_line_cpp(int id)
{
  // The slot may be past the end or hold a different id, so both are tested before the record is
  // handed out; an unknown id gives null.
  auto at = line_slot(id);
  return at != g.lines.end() && (*at)->id == id ? *at : nullptr;
}

SurfGen_Node *surfgen_find_node_cpp(int id)
{
  auto at = node_slot(id);
  // The nodes are stored by value, so this pointer goes stale once g.nodes reallocates or is
  // freed.
  return at != g.nodes.end() && at->id == id ? &*at : nullptr;
}

int surfgen_get_line_type_cpp(int id)
{
  const SurfGen_Line *line = surfgen_find_line_cpp(id);
  // An unknown id gives 0, which is also the type of an open line, so callers cannot tell the two
  // apart here.
  return line ? line->eType : 0;
}

double surfgen_get_line_sf_cpp(int id)
{
  const SurfGen_Line *line = surfgen_find_line_cpp(id);
  return line ? line->sf : 1.0;
}

double surfgen_get_line_sf(int id)
{
  return surfgen_get_line_sf_cpp(id);
}

void surfgen_get_lines(std::vector<SurfGen_Line *> &lines)
{
  try {
    // Copies the pointers only, so the caller's list shares its records with g.lines.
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
  // Node k fills xyz[3k] to xyz[3k + 2]; the third node (k = 2) lands in 6, 7 and 8.
  for (std::size_t k = 0; k < g.nodes.size(); ++k) {
    ids[k] = g.nodes[k].id;
    xyz[3 * k] = g.nodes[k].x;
    xyz[3 * k + 1] = g.nodes[k].y;
    xyz[3 * k + 2] = g.nodes[k].z;
  }
  return 0;
}

void surfgen_erase_line(SurfGen_Line *line)
{
  // Matches by address, and a line that is not listed changes nothing.
  auto at = std::find(g.lines.begin(), g.lines.end(), line);
  if (at != g.lines.end())
    g.lines.erase(at);
}

void surfgen_free_cpp()
{
  destroy_lines();
  // Swapping with an empty temporary also gives back the capacity, which clear() would keep.
  std::vector<SurfGen_Node>().swap(g.nodes);
  std::vector<SurfGen_Surf>().swap(g.surfs);
}

void surfgen_free()
{
  surfgen_free_cpp();
}

const std::vector<SurfGen_Node> &surfgen_nodes()
{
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
