// A manifold core surface.
//
// The gap-region surface handed to the tetrahedral mesher is the input
// surface plus the core's outer quads, so the core must be bounded by a
// closed manifold surface. The flags of the levels do not promise that: the
// gap boxes of a coarse lattice can leave two core cells that meet only
// along an edge, or only at a vertex, with both cells beside them in the
// gap (and cells of two levels can meet so). The core surface then holds an
// edge in four quads, or a vertex whose quads form two fans, and no
// tetrahedral mesher fills the gap around it. This step takes such cells out
// of the core (they become gap cells, -1) until the surface is a manifold.
// It only removes cells: every distance the gap rule kept still holds.
//
// The test at a vertex. Around a lattice vertex lie eight octants, each in
// a core cell of some level or not. The core surface is one disc at the
// vertex exactly when the core octants are connected across octant faces
// and so are the other octants:
//
//        core {0,3}: an edge contact     core {0,7}: a vertex contact
//        +---+---+                        (opposite octants)
//        | 2 | 3#|   octant o = bx + 2 by + 4 bz,
//        +---+---+   b = 1 on the + side of the vertex
//        |#0 | 1 |
//        +---+---+
//
// A configuration that is not a manifold along an edge shows also at the
// edge's end, which is a corner of a core cell, so testing the corners of
// the core cells of every level finds every fault.
//
// The mend at a vertex. When the core octants fall apart, the largest part
// stays (more octants, then more core face neighbours of its cells, then the
// coarser cell, then the lower octant) and the cells of the other parts go.
// When the other octants fall apart, one core cell that joins two of their
// parts goes (the one with the fewest core face neighbours); the vertex is
// tested again until it is a manifold.
//
// Levels. All lattices lie on the lattice of the finest level; a position
// is a cell (or vertex) of that lattice counted from the base level's
// origin. Where a fine cell goes that lies against the face of a coarser
// core cell, every finer core cell against that face goes too, so that a
// coarse face still meets either four finer faces or none (the merge of the
// levels relies on it).
#include "fyx3_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{

using Fyx3_Pos = std::array<std::int64_t, 3>;

// One level's lattice on the finest lattice.
struct Fyx3_Level_View {
  INT_ *flag = nullptr;
  INT_ n[3] = {0, 0, 0};
  std::int64_t o[3] = {0, 0, 0}; // origin
  std::int64_t s = 1;            // cell edge
  std::int64_t sy = 0, sz = 0;
};

// A core cell: its view, its index in the view's flags and its lower corner;
// view -1 when a position lies in no core cell.
struct Fyx3_Core_Cell {
  int view = -1;
  std::int64_t c = 0;
  Fyx3_Pos lo{0, 0, 0};
};

// For every set of octants (bit o: octant o), whether it is connected
// across octant faces (the empty set counts as connected).
struct Fyx3_Octant_Table {
  bool connected[256];
  Fyx3_Octant_Table()
  {
    for (int m = 0; m < 256; ++m) {
      int start = 0;
      while (start < 8 && !(m >> start & 1))
        ++start;
      if (start == 8) {
        connected[m] = true;
        continue;
      }
      int seen = 1 << start, stack[8], top = 0;
      stack[top++] = start;
      while (top > 0) {
        const int o = stack[--top];
        for (const int b : {1, 2, 4}) {
          const int q = o ^ b;
          if ((m >> q & 1) && !(seen >> q & 1)) {
            seen |= 1 << q;
            stack[top++] = q;
          }
        }
      }
      connected[m] = seen == m;
    }
  }
};

const Fyx3_Octant_Table fyx3_octants;

bool fyx3_manifold_mask(unsigned m)
{
  return fyx3_octants.connected[m] && fyx3_octants.connected[~m & 255u];
}

// Components of the octant set m: comp[o] = component number (0..) or -1.
int fyx3_octant_components(unsigned m, int comp[8])
{
  int n = 0;
  for (int o = 0; o < 8; ++o)
    comp[o] = -1;
  for (int o = 0; o < 8; ++o) {
    if (!(m >> o & 1) || comp[o] >= 0)
      continue;
    int stack[8], top = 0;
    stack[top++] = o;
    comp[o] = n;
    while (top > 0) {
      const int p = stack[--top];
      for (const int b : {1, 2, 4}) {
        const int q = p ^ b;
        if ((m >> q & 1) && comp[q] < 0) {
          comp[q] = n;
          stack[top++] = q;
        }
      }
    }
    ++n;
  }
  return n;
}

class Fyx3_Core
{
public:
  explicit Fyx3_Core(fyx3_ic_struct *ic)
  {
    const INT_ nlevel = ic[1].nlevel;
    INT_ finest = 0;
    for (INT_ l = 1; l <= nlevel; ++l)
      if (ic[l].nx > 0 && ic[l].iflag != nullptr)
        finest = l;
    if (finest == 0)
      return;
    const double h = ic[finest].dsize;
    for (INT_ l = 1; l <= nlevel; ++l) {
      const fyx3_ic_struct &r = ic[l];
      if (r.nx <= 0 || r.iflag == nullptr)
        continue;
      Fyx3_Level_View v;
      v.flag = r.iflag;
      v.n[0] = r.nx;
      v.n[1] = r.ny;
      v.n[2] = r.nz;
      v.s = std::int64_t{1} << (finest - l);
      v.o[0] = std::llround((r.xmin - ic[1].xmin) / h);
      v.o[1] = std::llround((r.ymin - ic[1].ymin) / h);
      v.o[2] = std::llround((r.zmin - ic[1].zmin) / h);
      v.sy = r.nx;
      v.sz = static_cast<std::int64_t>(r.nx) * r.ny;
      views_.push_back(v);
    }
  }

  std::int64_t removed() const { return removed_; }

  // Tests the corners of every core cell; mends every vertex that is not a
  // manifold, and the vertices its removals touch, until none is left.
  void mend()
  {
    std::vector<Fyx3_Pos> queue;
    for (std::size_t w = 0; w < views_.size(); ++w)
      scan(static_cast<int>(w), queue);
    while (!queue.empty()) {
      const Fyx3_Pos p = queue.back();
      queue.pop_back();
      mend_vertex(p, queue);
    }
  }

private:
  std::vector<Fyx3_Level_View> views_;
  std::int64_t removed_ = 0;

  bool core_at(const Fyx3_Level_View &v, const Fyx3_Pos &p, std::int64_t *c, Fyx3_Pos *lo) const
  {
    std::int64_t idx[3];
    for (int a = 0; a < 3; ++a) {
      const std::int64_t d = p[a] - v.o[a];
      if (d < 0 || d / v.s >= v.n[a])
        return false;
      idx[a] = d / v.s;
    }
    *c = 1 + idx[0] + v.sy * idx[1] + v.sz * idx[2];
    if (v.flag[*c] != 1)
      return false;
    for (int a = 0; a < 3; ++a)
      (*lo)[a] = v.o[a] + idx[a] * v.s;
    return true;
  }

  // The core cell holding position p (a cell of the finest lattice).
  Fyx3_Core_Cell at(const Fyx3_Pos &p) const
  {
    Fyx3_Core_Cell r;
    for (std::size_t w = 0; w < views_.size(); ++w)
      if (core_at(views_[w], p, &r.c, &r.lo)) {
        r.view = static_cast<int>(w);
        return r;
      }
    return Fyx3_Core_Cell{};
  }

  static Fyx3_Pos octant_cell(const Fyx3_Pos &vertex, int o)
  {
    return {vertex[0] - 1 + (o & 1), vertex[1] - 1 + (o >> 1 & 1), vertex[2] - 1 + (o >> 2 & 1)};
  }

  // Core face neighbours of a cell, one probe per face.
  int face_neighbours(const Fyx3_Core_Cell &cell) const
  {
    const std::int64_t s = views_[cell.view].s;
    int n = 0;
    for (int a = 0; a < 3; ++a)
      for (const std::int64_t step : {std::int64_t{-1}, s}) {
        Fyx3_Pos p = cell.lo;
        p[a] += step;
        n += at(p).view >= 0 ? 1 : 0;
      }
    return n;
  }

  // Queues the vertices of level w whose octants at that level are partly
  // core: every vertex where the core surface can be other than a disc.
  // Along a lattice line the octants of a vertex are two columns of four
  // cells, the previous vertex's second column its first.
  void scan(int w, std::vector<Fyx3_Pos> &queue)
  {
    // Bits 0..3 of a column (rows (j-1,k-1), (j,k-1), (j-1,k), (j,k)) to
    // the octants 0, 2, 4, 6.
    static constexpr unsigned spread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                            0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};
    const Fyx3_Level_View &v = views_[w];
    const INT_ nx = v.n[0], ny = v.n[1], nz = v.n[2];
    const bool alone = views_.size() == 1;
    for (INT_ k = 1; k <= nz + 1; ++k)
      for (INT_ j = 1; j <= ny + 1; ++j) {
        // Row q's cell i is rows[q][i]; null outside the lattice.
        const INT_ *rows[4];
        for (int q = 0; q < 4; ++q) {
          const INT_ jj = j - 1 + (q & 1), kk = k - 1 + (q >> 1);
          rows[q] =
              jj < 1 || jj > ny || kk < 1 || kk > nz ? nullptr : v.flag + v.sy * (jj - 1) + v.sz * (kk - 1);
        }
        if (rows[0] == nullptr && rows[1] == nullptr && rows[2] == nullptr && rows[3] == nullptr)
          continue;
        unsigned prev = 0;
        for (INT_ i = 1; i <= nx + 1; ++i) {
          unsigned cur = 0;
          if (i <= nx)
            for (int q = 0; q < 4; ++q)
              cur |= (rows[q] != nullptr && rows[q][i] == 1 ? 1u : 0u) << q;
          const unsigned m = spread[prev] | spread[cur] << 1;
          prev = cur;
          if (m == 0 || m == 255 || (alone && fyx3_manifold_mask(m)))
            continue;
          queue.push_back({v.o[0] + (i - 1) * v.s, v.o[1] + (j - 1) * v.s, v.o[2] + (k - 1) * v.s});
        }
      }
  }

  void mend_vertex(const Fyx3_Pos &vertex, std::vector<Fyx3_Pos> &queue)
  {
    Fyx3_Core_Cell cell[8];
    unsigned m = 0;
    for (int o = 0; o < 8; ++o) {
      cell[o] = at(octant_cell(vertex, o));
      m |= (cell[o].view >= 0 ? 1u : 0u) << o;
    }
    if (fyx3_manifold_mask(m))
      return;
    int comp[8];
    const int ncomp = fyx3_octant_components(m, comp);
    std::vector<Fyx3_Core_Cell> gone;
    if (ncomp > 1) {
      // Keep the largest part of the core octants.
      int best = -1;
      std::array<std::int64_t, 4> best_key{};
      for (int c = 0; c < ncomp; ++c) {
        std::int64_t count = 0, faces = 0, coarse = 0, first = 8;
        for (int o = 0; o < 8; ++o) {
          if (comp[o] != c)
            continue;
          ++count;
          first = std::min<std::int64_t>(first, o);
          coarse = std::max(coarse, views_[cell[o].view].s);
          bool repeated = false;
          for (int q = 0; q < o; ++q)
            repeated = repeated || (comp[q] == c && same(cell[q], cell[o]));
          if (!repeated)
            faces += face_neighbours(cell[o]);
        }
        const std::array<std::int64_t, 4> key{count, faces, coarse, -first};
        if (best < 0 || key > best_key) {
          best = c;
          best_key = key;
        }
      }
      for (int o = 0; o < 8; ++o)
        if (comp[o] >= 0 && comp[o] != best)
          gone.push_back(cell[o]);
    } else {
      // The other octants fall apart: take out a core cell between them.
      int other[8];
      (void)fyx3_octant_components(~m & 255u, other);
      int pick = -1, pick_parts = 0, pick_faces = 0;
      std::int64_t pick_s = 0;
      for (int o = 0; o < 8; ++o) {
        if (!(m >> o & 1))
          continue;
        // The parts of the other octants this one touches.
        int parts = 0, seen[3];
        for (const int b : {1, 2, 4}) {
          const int q = other[o ^ b];
          if (q >= 0 && std::find(seen, seen + parts, q) == seen + parts)
            seen[parts++] = q;
        }
        if (parts == 0)
          continue;
        // Joining two parts first; an octant touching one part only still
        // brings two parts closer (opposite octants).
        parts = std::min(parts, 2);
        const int faces = face_neighbours(cell[o]);
        const std::int64_t s = views_[cell[o].view].s;
        const bool better =
            pick < 0 || parts > pick_parts ||
            (parts == pick_parts && (faces < pick_faces || (faces == pick_faces && s < pick_s)));
        if (better) {
          pick = o;
          pick_parts = parts;
          pick_faces = faces;
          pick_s = s;
        }
      }
      if (pick < 0)
        return; // cannot happen: some core octant borders the others
      gone.push_back(cell[pick]);
    }
    for (const Fyx3_Core_Cell &c : gone)
      remove(c, queue);
    queue.push_back(vertex);
  }

  static bool same(const Fyx3_Core_Cell &a, const Fyx3_Core_Cell &b)
  {
    return a.view == b.view && a.c == b.c;
  }

  // Takes a cell (and what must go with it) out of the core and queues the
  // vertices whose octants changed.
  void remove(const Fyx3_Core_Cell &first, std::vector<Fyx3_Pos> &queue)
  {
    std::vector<Fyx3_Core_Cell> stack{first};
    while (!stack.empty()) {
      const Fyx3_Core_Cell x = stack.back();
      stack.pop_back();
      INT_ &flag = views_[x.view].flag[x.c];
      if (flag != 1)
        continue;
      flag = -1;
      ++removed_;
      const std::int64_t s = views_[x.view].s;
      for (int o = 0; o < 8; ++o)
        queue.push_back({x.lo[0] + (o & 1) * s, x.lo[1] + (o >> 1 & 1) * s, x.lo[2] + (o >> 2 & 1) * s});
      if (views_.size() == 1)
        continue;
      // Finer core cells around it have vertices on its boundary.
      for (std::int64_t k = -1; k <= s; ++k)
        for (std::int64_t j = -1; j <= s; ++j)
          for (std::int64_t i = -1; i <= s; ++i) {
            if (i >= 0 && i < s && j >= 0 && j < s && k >= 0 && k < s)
              continue;
            const Fyx3_Core_Cell n = at({x.lo[0] + i, x.lo[1] + j, x.lo[2] + k});
            if (n.view < 0 || views_[n.view].s >= s)
              continue;
            const std::int64_t t = views_[n.view].s;
            for (int o = 0; o < 8; ++o)
              queue.push_back(
                  {n.lo[0] + (o & 1) * t, n.lo[1] + (o >> 1 & 1) * t, n.lo[2] + (o >> 2 & 1) * t});
          }
      // A coarser core cell across a face: the finer cells against that
      // face go with this one.
      for (int a = 0; a < 3; ++a)
        for (const std::int64_t step : {std::int64_t{-1}, s}) {
          Fyx3_Pos p = x.lo;
          p[a] += step;
          const Fyx3_Core_Cell N = at(p);
          if (N.view < 0 || views_[N.view].s <= s)
            continue;
          const std::int64_t S = views_[N.view].s;
          const int a1 = (a + 1) % 3, a2 = (a + 2) % 3;
          Fyx3_Pos q = x.lo;
          q[a] = step < 0 ? N.lo[a] + S : N.lo[a] - 1; // the layer against N's face
          for (std::int64_t u = 0; u < S; ++u)
            for (std::int64_t w = 0; w < S; ++w) {
              q[a1] = N.lo[a1] + u;
              q[a2] = N.lo[a2] + w;
              const Fyx3_Core_Cell c = at(q);
              if (c.view >= 0 && views_[c.view].s < S)
                stack.push_back(c);
            }
        }
    }
  }
};

} // namespace

std::int64_t fyx3_set_manifold_core(fyx3_ic_struct *ic)
{
  Fyx3_Core core(ic);
  core.mend();
  return core.removed();
}
