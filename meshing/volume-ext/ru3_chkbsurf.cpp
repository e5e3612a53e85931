// The volume mesher's input surface check. The steps run in a fixed order,
// each on what the earlier ones repaired: node use, coordinates, face
// angles, nodes at one place, node-to-face
// lists, transparent codes and surface IDs of open pieces, face neighbours
// and orientation, automatic BL-intersecting codes, code values, BL-
// intersecting sets, included angles, open edges, reconnection flags, the
// optional reconnection callback, objects and their orientation, BC
// neighbourhood and folds. The first positive status ends the check.
#include "ru3_bsurf.h"

#include "ru3.h"
#include "ru3_file.h"
#include "ru3_surf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

int chkbsurf_nomem()
{
  return ug_error(100364, "unable to allocate required memory");
}

// Marks (-1) the faces that use a node whose Node_Flag entry is set.
void chkbsurf_mark_nodes(INT_ n, INT_ nnode, const INT_ *conn, const INT_ *bad, INT_ *mark)
{
  for (INT_ f = 1; f <= n; ++f)
    for (int k = 0; k < 3; ++k) {
      const INT_ v = conn[3 * f + k];
      if (v >= 1 && v <= nnode && bad[v] != 0)
        mark[f] = -1;
    }
}

// Distinct nodes closer than RU3_NEAR_NODE_FRACTION of the shortest edge
// at either of them (an edge joining the two aside): the mesher's
// tolerances, all relative to the elements at hand, take such a pair for one
// point, and the elements between them come out flat or the surface cannot
// be recovered. Judged against the edges at the nodes, not against the
// whole surface, so that a surface graded far below its far field's size
// is judged by its own spacing.
//
// The search: each node gets the reach f * (its second shortest edge to a
// distinct neighbour), which bounds the limit of every pair it is in; a pair
// can only be near when it is closer than both reaches. The reaches are
// grouped into levels of a factor 16, and each level's nodes go into cells
// of that level's largest reach (never below 2^-40 of the extent, so that
// cell numbers stay small; larger cells only cost time). Every node looks
// for partners in the cells of its own and every coarser level that its own
// reach touches: a near pair is found from its node of the finer level.
//
// Sets bad[] of every node of a near pair and gives the count of pairs, the
// pair nearest for its edges (lower number first), its distance, the limit,
// and the shortest edge that sets it. order is work space of nnode + 1
// entries.
int chkbsurf_near(INT_ n, INT_ nnode, const INT_ *conn, const double *x, INT_ *order, INT_ *bad, INT_ *pairs,
                  INT_ *first_a, INT_ *first_b, double *apart, double *within, double *edge)
{
  *pairs = 0;
  if (nnode < 2 || n < 1)
    return 0;
  try {
    // The two shortest edges at each node, to distinct neighbours.
    std::vector<double> e1(static_cast<std::size_t>(nnode) + 1, HUGE_VAL), e2(e1);
    std::vector<INT_> to1(static_cast<std::size_t>(nnode) + 1, 0);
    // A length whose square would underflow or overflow is taken the slow
    // and safe way.
    const auto length = [x](INT_ a, INT_ b) {
      const double dx = x[3 * a] - x[3 * b], dy = x[3 * a + 1] - x[3 * b + 1],
                   dz = x[3 * a + 2] - x[3 * b + 2];
      const double l2 = dx * dx + dy * dy + dz * dz;
      return l2 > 1e-290 && l2 < 1e290 ? std::sqrt(l2) : std::hypot(dx, dy, dz);
    };
    const auto note = [&](INT_ a, INT_ b, double l) {
      const std::size_t i = static_cast<std::size_t>(a);
      if (b == to1[i]) {
        e1[i] = std::min(e1[i], l);
      } else if (l < e1[i]) {
        e2[i] = e1[i];
        e1[i] = l;
        to1[i] = b;
      } else {
        e2[i] = std::min(e2[i], l);
      }
    };
    for (INT_ f = 1; f <= n; ++f)
      for (int k = 0; k < 3; ++k) {
        const INT_ a = conn[3 * f + k], b = conn[3 * f + (k + 1) % 3];
        if (a < 1 || a > nnode || b < 1 || b > nnode || a == b)
          continue;
        const double l = length(a, b);
        note(a, b, l);
        note(b, a, l);
      }
    // The shortest edge at a that does not join it to b.
    const auto shortest = [&](INT_ a, INT_ b) {
      const std::size_t i = static_cast<std::size_t>(a);
      return to1[i] == b ? e2[i] : e1[i];
    };

    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
      lo[k] = hi[k] = x[3 + k];
    for (INT_ i = 2; i <= nnode; ++i)
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], x[3 * i + k]);
        hi[k] = std::max(hi[k], x[3 * i + k]);
      }
    const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    if (!(extent > 0.0))
      return 0;
    const double smallest_cell = std::ldexp(extent, -40);

    // Reach and level of each node; a node without a finite reach (no edge
    // to a second neighbour) is left out, as is one whose reach is 0.
    std::vector<double> reach(static_cast<std::size_t>(nnode) + 1, 0.0);
    std::vector<int> level(static_cast<std::size_t>(nnode) + 1, 0);
    std::vector<int> levels;
    INT_ counted = 0;
    for (INT_ i = 1; i <= nnode; ++i) {
      const double r = RU3_NEAR_NODE_FRACTION * e2[static_cast<std::size_t>(i)];
      if (!(r > 0.0) || !std::isfinite(r))
        continue;
      int e = 0;
      (void)std::frexp(r, &e); // r < 2^e
      const int l = e >= 0 ? e / 4 : -((-e + 3) / 4);
      reach[static_cast<std::size_t>(i)] = r;
      level[static_cast<std::size_t>(i)] = l;
      if (std::find(levels.begin(), levels.end(), l) == levels.end())
        levels.push_back(l); // a handful: a factor 16 each
      order[++counted] = i;
    }
    const auto cell_size = [&](int l) { return std::max(std::ldexp(1.0, 4 * l + 4), smallest_cell); };

    using Cell = std::array<std::int64_t, 4>; // level, then the cell's three numbers
    const auto cell_of = [&](int l, const double *p, double shift) {
      const double c = cell_size(l);
      Cell k{l, 0, 0, 0};
      for (int d = 0; d < 3; ++d)
        k[static_cast<std::size_t>(d) + 1] =
            static_cast<std::int64_t>(std::floor((p[d] + shift - lo[d]) / c));
      return k;
    };
    struct CellHash {
      std::size_t operator()(const Cell &c) const
      {
        // Cell numbers reach 2^40: the products wrap, as unsigned numbers.
        const auto u = [&c](std::size_t i) { return static_cast<std::uint64_t>(c[i]); };
        return static_cast<std::size_t>(u(0) * 2654435761u ^ u(1) * 73856093u ^ u(2) * 19349663u ^
                                        u(3) * 83492791u);
      }
    };
    std::vector<Cell> cells(static_cast<std::size_t>(nnode) + 1);
    for (INT_ k = 1; k <= counted; ++k) {
      const INT_ i = order[k];
      cells[static_cast<std::size_t>(i)] = cell_of(level[static_cast<std::size_t>(i)], x + 3 * i, 0.0);
    }
    std::sort(order + 1, order + counted + 1, [&](INT_ a, INT_ b) {
      return cells[static_cast<std::size_t>(a)] < cells[static_cast<std::size_t>(b)] ||
             (cells[static_cast<std::size_t>(a)] == cells[static_cast<std::size_t>(b)] && a < b);
    });
    // Each cell's run of nodes in that order.
    std::unordered_map<Cell, std::pair<INT_, INT_>, CellHash> runs;
    runs.reserve(static_cast<std::size_t>(counted));
    for (INT_ k = 1; k <= counted;) {
      INT_ e = k + 1;
      while (e <= counted &&
             cells[static_cast<std::size_t>(order[e])] == cells[static_cast<std::size_t>(order[k])])
        ++e;
      runs.emplace(cells[static_cast<std::size_t>(order[k])], std::pair{k, e});
      k = e;
    }

    double worst = HUGE_VAL; // the named pair's distance over its limit
    const auto test = [&](INT_ a, INT_ b) {
      const double d = length(a, b);
      const double e = std::min(shortest(a, b), shortest(b, a));
      const double limit = RU3_NEAR_NODE_FRACTION * e;
      if (!(d < limit))
        return;
      bad[a] = bad[b] = 1;
      const INT_ p = std::min(a, b), q = std::max(a, b);
      const double ratio = d / limit;
      if (++*pairs == 1 || ratio < worst ||
          (ratio == worst && (p < *first_a || (p == *first_a && q < *first_b)))) {
        worst = ratio;
        *first_a = p;
        *first_b = q;
        *apart = d;
        *within = limit;
        *edge = e;
      }
    };
    for (INT_ k = 1; k <= counted; ++k) {
      const INT_ b = order[k];
      const std::size_t ib = static_cast<std::size_t>(b);
      const double r = reach[ib];
      const double *p = x + 3 * b;
      for (const int l : levels) {
        if (l < level[ib])
          continue;
        const Cell c0 = cell_of(l, p, -r), c1 = cell_of(l, p, r);
        for (std::int64_t i = c0[1]; i <= c1[1]; ++i)
          for (std::int64_t j = c0[2]; j <= c1[2]; ++j)
            for (std::int64_t m = c0[3]; m <= c1[3]; ++m) {
              const auto run = runs.find(Cell{l, i, j, m});
              if (run == runs.end())
                continue;
              for (INT_ t = run->second.first; t < run->second.second; ++t) {
                const INT_ a = order[t];
                // A pair of one level is met from both nodes: once.
                if (a == b || (l == level[ib] && a < b))
                  continue;
                test(a, b);
              }
            }
      }
    }
  } catch (const std::bad_alloc &) {
    return chkbsurf_nomem();
  }
  return 0;
}

// Distinct nodes at one place: the surface would touch itself there, and
// the grid would hold an edge of no length or a flat element. Nodes are
// sorted by their coordinates; equal neighbours in that order coincide.
int chkbsurf_coincident(INT_ mode, INT_ n, INT_ nnode, const INT_ *conn, INT_ *mark, const double *x)
{
  INT_ error = 0;
  ug_unique_ptr<INT_> order_own(ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{nnode} + 1)));
  ug_unique_ptr<INT_> bad_own(ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{nnode} + 1)));
  if (error != 0)
    return chkbsurf_nomem();
  INT_ *order = order_own.get(), *bad = bad_own.get();
  for (INT_ i = 0; i <= nnode; ++i) {
    order[i] = i;
    bad[i] = 0;
  }
  auto less = [x](INT_ a, INT_ b) {
    return std::lexicographical_compare(x + 3 * a, x + 3 * a + 3, x + 3 * b, x + 3 * b + 3);
  };
  std::sort(order + 1, order + nnode + 1, less);
  INT_ pairs = 0, first_a = 0, first_b = 0;
  for (INT_ k = 2; k <= nnode; ++k) {
    const INT_ a = order[k - 1], b = order[k];
    if (less(a, b))
      continue;
    if (pairs++ == 0) {
      first_a = std::min(a, b);
      first_b = std::max(a, b);
    }
    bad[a] = bad[b] = 1;
  }
  const int number = mode == 1 ? 200322 : 337;
  if (pairs == 0) {
    double apart = 0.0, within = 0.0, edge = 0.0;
    const int status =
        chkbsurf_near(n, nnode, conn, x, order, bad, &pairs, &first_a, &first_b, &apart, &within, &edge);
    if (status != 0 || pairs == 0)
      return status;
    (void)ug_error(number, ug_sprintf("boundary nodes %i and %i are %.3g apart, closer than %.3g (%g of the "
                                      "shortest edge at either, %.3g)",
                                      first_a, first_b, apart, within, RU3_NEAR_NODE_FRACTION, edge)
                               .c_str());
    const double *p = x + 3 * first_a;
    ug_error_message(ug_sprintf("*** node %i is at (%.17g, %.17g, %.17g) ***", first_a, p[0], p[1], p[2]));
    if (pairs > 1)
      ug_error_message(ug_sprintf("*** and %i more pairs of boundary nodes that close ***", pairs - 1));
  } else {
    const double *p = x + 3 * first_a;
    (void)ug_error(number, ug_sprintf("boundary nodes %i and %i are at the same place (%.17g, %.17g, %.17g)",
                                      first_a, first_b, p[0], p[1], p[2])
                               .c_str());
    if (pairs > 1)
      ug_error_message(ug_sprintf("*** and %i more pairs of boundary nodes share a place ***", pairs - 1));
  }
  ug_error_message("*** the surface touches itself there: merge the nodes or separate the surfaces ***");
  if (mode == 1 && mark) {
    std::fill(mark + 1, mark + n + 1, 0);
    chkbsurf_mark_nodes(n, nnode, conn, bad, mark);
  }
  return number;
}

// Is face b the face a read backwards (the same three nodes, the other way
// round)?
bool chkbsurf_reversed(const INT_ *a, const INT_ *b)
{
  for (int r = 0; r < 3; ++r)
    if (b[r] == a[0] && b[(r + 1) % 3] == a[2] && b[(r + 2) % 3] == a[1])
      return true;
  return false;
}

// The surface IDs of a set of faces, as a list for a message.
std::string chkbsurf_ids(const std::set<INT_> &ids)
{
  std::string text;
  INT_ shown = 0;
  for (const INT_ id : ids) {
    if (shown == 8) {
      text += ug_sprintf(" and %i more", static_cast<INT_>(ids.size()) - shown);
      break;
    }
    text += (shown++ == 0 ? "" : ", ") + std::to_string(id);
  }
  return text;
}

// What the orientation steps did to each closed piece of the surface:
// turned[f] is 1 for a face that ends the other way round than it was given.
// A piece with most of its faces turned was given facing the other way as a
// whole; the others had single faces against their neighbours, now turned
// back. Whether a piece as given faces into itself is read from the sign of
// the volume it encloses, and the enclosing piece (External_Mode below 2) is
// the one that encloses the most: its normals must point into it, those of
// the bodies out of them, or every piece the other way round (a surface
// turned as a whole). Pieces that disagree describe no region and are
// refused. Otherwise a piece still facing against the rule is turned too
// (the object step judges a piece by a node on the box of all faces, which
// a body touching the far field reaches as well), and each turn is
// reported. A piece nested inside a body (ru3_ibo_depth) is turned,
// silently, to face into itself at an odd depth (the wall of a void in the
// body's solid) and out of itself at an even one (a body inside the void).
int chkbsurf_orientation(INT_ mode, INT_ closed, INT_ external_mode, INT_ n, INT_ nobj, const INT_ *bc,
                         const INT_ *id, const INT_ *obj, INT_ *conn, INT_ *nbr, INT_ *rf, INT_ *turned,
                         INT_ *mark, const double *x)
{
  struct Piece {
    INT_ faces = 0, turned = 0;
    bool transparent = false;
    double volume = 0.0; // enclosed, positive with the normals into it (as now)
    const double *anchor = nullptr;
    std::set<INT_> ids, turned_ids;
  };
  std::vector<Piece> piece;
  try {
    piece.resize(static_cast<std::size_t>(nobj) + 1);
    for (INT_ f = 1; f <= n; ++f) {
      const INT_ o = obj[f];
      if (o < 1 || o > nobj)
        continue;
      Piece &p = piece[static_cast<std::size_t>(o)];
      ++p.faces;
      p.transparent = p.transparent || (bc && ru3_gbc_is_transparent(bc[f]));
      const INT_ sid = id ? id[f] : 0;
      p.ids.insert(sid);
      if (turned[f] != 0) {
        ++p.turned;
        p.turned_ids.insert(sid);
      }
      // Measured from the piece's first node, which keeps the products of
      // the size of the piece, not of its distance from the origin.
      const double *a = x + 3 * conn[3 * f], *b = x + 3 * conn[3 * f + 1], *c = x + 3 * conn[3 * f + 2];
      if (p.anchor == nullptr)
        p.anchor = a;
      double u[3], v[3], w[3];
      for (int k = 0; k < 3; ++k) {
        u[k] = a[k] - p.anchor[k];
        v[k] = b[k] - p.anchor[k];
        w[k] = c[k] - p.anchor[k];
      }
      p.volume -= (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                   u[2] * (v[0] * w[1] - v[1] * w[0])) /
                  6.0;
    }
  } catch (const std::bad_alloc &) {
    return chkbsurf_nomem();
  }
  auto inverted = [&](const Piece &p) { return !p.transparent && 2 * p.turned > p.faces; };
  INT_ enclosing = 0;
  double largest = -1.0;
  for (INT_ o = 1; o <= nobj; ++o) {
    const Piece &p = piece[static_cast<std::size_t>(o)];
    if (p.transparent || p.faces == 0)
      continue;
    if (external_mode < 2 && std::fabs(p.volume) > largest) {
      largest = std::fabs(p.volume);
      enclosing = o;
    }
  }
  // The walls of voids in a body's solid, and bodies inside such voids, are
  // nested pieces: they face the domain by their depth (into a void's wall,
  // out of a body), and how they were given says nothing of it (the object
  // step turns every inner piece out of itself, and a grid from a file may
  // come either way), so they have no say in the rule below.
  std::vector<INT_> depth;
  try {
    depth.assign(static_cast<std::size_t>(nobj) + 1, 0);
  } catch (const std::bad_alloc &) {
    return chkbsurf_nomem();
  }
  if (closed != 0 && enclosing != 0)
    if (const int status = ru3_ibo_depth(enclosing, n, nobj, bc, obj, conn, depth.data(), x); status != 0)
      return status;
  auto voting = [&](INT_ o) {
    const Piece &p = piece[static_cast<std::size_t>(o)];
    return !p.transparent && p.faces > 0 && depth[static_cast<std::size_t>(o)] == 0;
  };
  auto wants_into = [&](INT_ o) { return o == enclosing || depth[static_cast<std::size_t>(o)] % 2 == 1; };
  // As given: into the piece when it encloses with its normals now, unless
  // it was turned as a whole.
  auto given_into = [&](const Piece &p) { return (p.volume > 0.0) != inverted(p); };
  auto against = [&](INT_ o) { return given_into(piece[static_cast<std::size_t>(o)]) != (o == enclosing); };
  INT_ wrong = 0, closed_pieces = 0;
  for (INT_ o = 1; o <= nobj; ++o)
    if (voting(o)) {
      ++closed_pieces;
      wrong += against(o);
    }
  if (closed != 0 && wrong > 0 && wrong < closed_pieces) {
    const int number = mode == 1 ? 200323 : 319;
    (void)ug_error(number, "closed boundary surfaces are oriented against each other");
    INT_ listed = 0;
    for (INT_ o = 1; o <= nobj; ++o) {
      if (!voting(o))
        continue;
      if (listed++ == 10) {
        ug_error_message(ug_sprintf("*** and %i more surfaces ***", closed_pieces - 10));
        break;
      }
      const Piece &p = piece[static_cast<std::size_t>(o)];
      ug_error_message(
          ug_sprintf("*** surface IDs %s (%s): normals point %s it ***", chkbsurf_ids(p.ids).c_str(),
                     o == enclosing ? "the enclosing surface" : "a body", given_into(p) ? "into" : "out of"));
    }
    ug_error_message(
        "*** normals must point into the domain: into the enclosing surface, out of each body ***");
    // The faces of the pieces that break the rule.
    if (mode == 1 && mark)
      for (INT_ f = 1; f <= n; ++f) {
        const INT_ o = obj[f];
        mark[f] = o >= 1 && o <= nobj && voting(o) && against(o) ? -1 : 0;
      }
    return number;
  }
  // The pieces the object step left against the rule, turned as ru3_ibor
  // turns one (nodes 2 and 3, their neighbours and their edge flags trade
  // places); then the turned faces are counted again.
  bool recount = false;
  for (INT_ f = 1; f <= n && closed != 0; ++f) {
    const INT_ o = obj[f];
    if (o < 1 || o > nobj)
      continue;
    const Piece &p = piece[static_cast<std::size_t>(o)];
    if (p.transparent || (p.volume > 0.0) == wants_into(o))
      continue;
    std::swap(conn[3 * f + 1], conn[3 * f + 2]);
    std::swap(nbr[3 * f + 1], nbr[3 * f + 2]);
    if (rf) {
      const INT_ v = rf[f];
      rf[f] = (v & ~6) | ((v & 2) << 1) | ((v & 4) >> 1);
    }
    turned[f] ^= 1;
    recount = true;
  }
  if (recount) {
    try {
      for (Piece &p : piece) {
        p.turned = 0;
        p.turned_ids.clear();
      }
      for (INT_ f = 1; f <= n; ++f) {
        const INT_ o = obj[f];
        if (o < 1 || o > nobj || turned[f] == 0)
          continue;
        Piece &p = piece[static_cast<std::size_t>(o)];
        ++p.turned;
        p.turned_ids.insert(id ? id[f] : 0);
      }
    } catch (const std::bad_alloc &) {
      return chkbsurf_nomem();
    }
  }
  for (INT_ o = 1; o <= nobj; ++o) {
    const Piece &p = piece[static_cast<std::size_t>(o)];
    // A nested piece faces as its depth asks, whichever way it came.
    if (p.turned == 0 || depth[static_cast<std::size_t>(o)] > 0)
      continue;
    if (inverted(p))
      ug_message(
          ug_sprintf("WARNING  : the closed surface of IDs %s faced away from the domain: %i of its %i "
                     "faces turned",
                     chkbsurf_ids(p.ids).c_str(), p.turned, p.faces));
    else
      ug_message(ug_sprintf("WARNING  : %i %s against %s neighbours turned, on surface IDs %s", p.turned,
                            p.turned == 1 ? "face" : "faces", p.turned == 1 ? "its" : "their",
                            chkbsurf_ids(p.turned_ids).c_str()));
  }
  return 0;
}

} // namespace

int ru3_chkbx(INT_ Check_Mode, INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes,
              const INT_ *Surf_Tria_Connectivity, INT_ *Face_Mark, const double *Coordinates)
{
  const INT_ nnode = Number_of_Nodes;
  const double *x = Coordinates;
  if (nnode <= 0 || x == nullptr)
    return 0;
  const bool marking = Check_Mode == 1;
  INT_ first = 0, far = 0;
  double largest = 0.0, lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool boxed = false;
  for (INT_ i = 1; i <= nnode; ++i) {
    const double *p = x + 3 * i;
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      if (first == 0)
        first = i;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      if (std::fabs(p[k]) > largest) {
        largest = std::fabs(p[k]);
        far = i;
      }
      lo[k] = boxed ? std::min(lo[k], p[k]) : p[k];
      hi[k] = boxed ? std::max(hi[k], p[k]) : p[k];
    }
    boxed = true;
  }
  const double extent = boxed ? std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}) : 0.0;
  const bool far_off = nnode > 1 && extent < RU3_RELATIVE_EXTENT_LIMIT * largest;
  const bool out_of_range =
      largest > RU3_COORDINATE_LIMIT || (nnode > 1 && extent < RU3_EXTENT_LIMIT) || far_off;
  if (first == 0 && !out_of_range)
    return 0;

  // The faces of the nodes at fault: the non-finite ones, or the farthest.
  if (marking && Face_Mark && Surf_Tria_Connectivity) {
    INT_ error = 0;
    ug_unique_ptr<INT_> bad_own(ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{nnode} + 1)));
    if (error != 0)
      return chkbsurf_nomem();
    INT_ *bad = bad_own.get();
    bad[0] = 0;
    for (INT_ i = 1; i <= nnode; ++i) {
      const double *p = x + 3 * i;
      const bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
      bad[i] = first != 0
                   ? !finite
                   : std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])}) > RU3_COORDINATE_LIMIT;
    }
    std::fill(Face_Mark + 1, Face_Mark + Number_of_Surf_Trias + 1, 0);
    chkbsurf_mark_nodes(Number_of_Surf_Trias, nnode, Surf_Tria_Connectivity, bad, Face_Mark);
  }
  if (first != 0) {
    const double *p = x + 3 * first;
    return ug_error(marking ? 200320 : 322,
                    ug_sprintf("node %i has a coordinate that is not a finite number (%g, %g, %g)", first,
                               p[0], p[1], p[2])
                        .c_str());
  }
  const int number = marking ? 200321 : 323;
  (void)ug_error(number, "node coordinates outside the range the mesher can carry");
  if (largest > RU3_COORDINATE_LIMIT) {
    const double *p = x + 3 * far;
    ug_error_message(ug_sprintf("*** node %i at (%g, %g, %g): coordinates must lie within +-%g ***", far,
                                p[0], p[1], p[2], RU3_COORDINATE_LIMIT));
  } else if (extent < RU3_EXTENT_LIMIT) {
    ug_error_message(ug_sprintf("*** the nodes span %g: the surface must be at least %g across ***", extent,
                                RU3_EXTENT_LIMIT));
  } else {
    const double *p = x + 3 * far;
    ug_error_message(
        ug_sprintf("*** the nodes span %g, at up to %g from the origin (node %i at (%g, %g, %g)): "
                   "the span must be at least %g of that distance ***",
                   extent, largest, far, p[0], p[1], p[2], RU3_RELATIVE_EXTENT_LIMIT));
  }
  ug_error_message("*** scale the surface or move it nearer the origin ***");
  return number;
}

int ru3_chkbsurf(const RU3_Chkbsurf_Param &P, INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes,
                 INT_ *Max_List_Length, INT_ *Low_Quality, INT_ *Surf_Grid_BC_Flag, INT_ *Surf_ID_Flag,
                 INT_ *Surf_Tria_Connectivity, INT_ *Surf_Reconnection_Flag, INT_ *Node_Work,
                 INT_ **Node_Face_List, INT_ *Face_Work_1, INT_ *Face_Work_2, INT_ *Face_Work_3,
                 INT_ *Surf_Tria_Neighbors, INT_ *Face_Mark, const double *Coordinates, void *Opaque_1,
                 void *Opaque_2, void *Opaque_3, RU3_Rec_Surf_Function Rec_Surf)
{
  const INT_ n = Number_of_Surf_Trias, nnode = Number_of_Nodes, mode = P.Check_Mode == 1 ? 1 : 0;
  const INT_ msg = P.mmsg;
  INT_ *bc = Surf_Grid_BC_Flag, *id = Surf_ID_Flag, *conn = Surf_Tria_Connectivity,
       *rf = Surf_Reconnection_Flag;
  INT_ *nbr = Surf_Tria_Neighbors;
  const double *x = Coordinates;
  int status = 0;
  INT_ list_length = 0;
  auto node_lists = [&] {
    return ru3_ibfin(n, Max_List_Length, nnode, &list_length, conn, Node_Face_List, Node_Work);
  };

  // 1, 2: node use (before anything reads a node), coordinates (before any
  // arithmetic on them), face angles and nodes at one place.
  if ((status = ru3_chkbn(mode, msg, n, nnode, conn, Node_Work, Face_Mark)) > 0)
    return status;
  if ((status = ru3_chkbx(mode, n, nnode, conn, Face_Mark, x)) > 0)
    return status;
  status = ru3_chkbq(mode, msg, n, conn, Face_Mark, x, P.angqbf, P.angqbfmin);
  // Without marking the angle test only answers -1; a fault must not pass
  // unreported, so it is repeated in marking mode for its error lines.
  if (status == -1)
    status = ru3_chkbq(1, msg, n, conn, Face_Mark, x, P.angqbf, P.angqbfmin);
  if (status > 0)
    return status;
  if ((status = chkbsurf_coincident(mode, n, nnode, conn, Face_Mark, x)) > 0)
    return status;

  // The faces as given, to tell which the orientation steps turn (5 and 17).
  INT_ error = 0;
  ug_unique_ptr<INT_> given_own(ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{n} + 1, 3)));
  ug_unique_ptr<INT_> turned_own(ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{n} + 1)));
  if (error != 0)
    return chkbsurf_nomem();
  INT_ *given = given_own.get(), *turned = turned_own.get();
  std::copy(conn, conn + 3 * (n + 1), given);
  std::fill(turned, turned + n + 1, 0);
  auto note_turns = [&] {
    for (INT_ f = 1; f <= n; ++f) {
      if (chkbsurf_reversed(given + 3 * f, conn + 3 * f))
        turned[f] ^= 1;
      std::copy(conn + 3 * f, conn + 3 * f + 3, given + 3 * f);
    }
  };

  // 3, 4: node lists; transparent codes and surface IDs of open pieces.
  if ((status = node_lists()) > 0)
    return status;
  if (P.msetbc != 0) {
    ru3_ibfibf0(P.msetbc, n, bc, *Node_Face_List, conn, Node_Work, Face_Work_1, Face_Work_2, nbr);
    ru3_idibf(msg, 1, n, bc, nbr, id, conn, Face_Work_1, P.angbd, x);
  }

  // 5: face neighbours, with duplicate, multiple-connection and orientation
  // checks.
  if ((status = ru3_ibfibf(mode, msg, P.Multiple_Connections, 1, n, bc, *Node_Face_List, conn, rf, nullptr,
                           Node_Work, Face_Work_1, Face_Work_2, nbr, Face_Mark, x)) > 0)
    return status;
  note_turns();

  // 6, 7: automatic BL-intersecting codes and their undoing; valid codes.
  ru3_setbcp(P.msetbc, n, P.Min_Patch_Faces, bc, nbr, id, conn, Face_Work_1, P.angbcp, Face_Work_2, x);
  ru3_chkbcp1(P.msetbc, n, bc, id, conn, x, P.angbcp);
  ru3_chkbcp2(P.msetbc, n, bc, nbr, id, conn, x, P.angbd);
  if ((status = ru3_chkbc0(mode, n, bc, Face_Mark)) > 0)
    return status;

  // 8: BL-intersecting sets, then sets of fixed faces.
  for (INT_ kind = 1; kind <= 2; ++kind) {
    INT_ nset = 0;
    ru3_iblisibf(kind, n, &nset, bc, nbr, id, Face_Work_1, Face_Work_2);
    ru3_chkblisbc(kind, n, &nset, nnode, bc, Node_Work, Face_Work_2, conn, rf);
  }

  // 9 to 11: lists again, included angles, orientation and open edges.
  if ((status = node_lists()) > 0)
    return status;
  if ((status = ru3_chkblis(mode, P.msetbc, n, bc, nbr, *Node_Face_List, Face_Mark, conn, P.angblismx,
                            Node_Work, x)) > 0)
    return status;
  if ((status = ru3_chkb(P.Closed_Domain_Flag, mode, msg, n, bc, nbr, conn, Face_Mark)) > 0)
    return status;

  // 12 to 14: reconnection flags, the reconnection mode and the callback.
  auto flags = [&] {
    ru3_set_irfibf(n, nbr, id, conn, rf, x, P.angrbfdd2, P.angrbfmxp);
    ru3_irfibf(n, nnode, bc, nbr, id, conn, rf, Node_Work);
  };
  flags();
  INT_ rec_mode = 0;
  if (P.Reconnection_Allowed != 0 && P.mrecbm != 0 && Rec_Surf) {
    if (P.mrecbm < 0)
      rec_mode = -P.mrecbm;
    else {
      const int low = ru3_chkbq(0, msg, n, conn, nullptr, x, P.angqbfm, 0.0);
      if (Low_Quality)
        *Low_Quality = low;
      rec_mode = low != 0 ? P.mrecbm : 0;
    }
  }
  if (rec_mode != 0) {
    if ((status = Rec_Surf(msg, 1, P.mrecbdw, rec_mode, P.Pass_Int_1, P.Pass_Int_2, P.Pass_Int_3, n, nnode,
                           nbr, id, conn, rf, nullptr, Face_Work_2, nullptr, Opaque_1, Opaque_2, Opaque_3, x,
                           P.angrbfdd, P.angrbfmxd, P.arrecbf, P.bfdwrec)) > 0)
      return status;
    flags();
  }
  // 15: still of low quality?
  {
    const int low = ru3_chkbq(0, msg, n, conn, nullptr, x, P.angqbfm, 0.0);
    if (Low_Quality)
      *Low_Quality = std::abs(low);
  }

  // 16, 17: lists again; objects, the external one, their orientation.
  if ((status = node_lists()) > 0)
    return status;
  INT_ nobj = 0;
  ru3_iboibf(msg, n, &nobj, nbr, Face_Work_1, Face_Work_2);
  // Reconnection swapped diagonals since step 5: faces are compared with
  // their state just before the objects are turned.
  std::copy(conn, conn + 3 * (n + 1), given);
  if ((status = ru3_ibor(P.Closed_Domain_Flag, mode, msg, P.mopen, n, nobj, bc, nbr, Face_Work_2, Face_Mark,
                         conn, rf, x)) > 0)
    return status;
  // The object step turns every inner piece out of itself, the wall of a
  // void in a body's solid too: such walls face into their void again.
  if (P.Closed_Domain_Flag != 0 && P.mopen < 2 &&
      (status = ru3_ibor_nested(n, nobj, bc, Face_Work_2, nbr, conn, rf, x)) > 0)
    return status;
  note_turns();
  if (P.Orientation_Check != 0 &&
      (status = chkbsurf_orientation(mode, P.Closed_Domain_Flag, P.mopen, n, nobj, bc, id, Face_Work_2, conn,
                                     nbr, rf, turned, Face_Mark, x)) > 0)
    return status;

  // 18, 19: BC neighbourhood and folds inside the domain.
  if ((status = ru3_chkbc(mode, n, nobj, bc, nbr, Face_Work_2, Face_Mark)) > 0)
    return status;
  if ((status = ru3_chkbda(mode, msg, n, nbr, conn, Face_Work_3, Face_Mark, x, P.angrbfsd)) > 0)
    return status;

  // 20: the checked surface under the case name.
  if (P.mw_bc_surf == 1) {
    std::string name;
    ug_case_name(name);
    name += ".BC";
    if (ru3_write_surf_grid_file(name, msg, nnode, 0, n, bc, id, nullptr, rf, conn, x) != 0)
      return ug_error(313, "error writing BC SURF surface grid file");
  }
  return 0;
}
