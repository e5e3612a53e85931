// The hole around the boundary faces that recovery left: every element that
// such a face cuts goes, and so does whatever the hole then cuts off from
// the recovered boundary, so that sub-grid recovery can fill the hole from
// its surface.
#include "molv3.h"
#include "molv3_inls_internal.h"

#include <algorithm>
#include <vector>

namespace
{

// Faces of an element opposite node 1, 2, 3, 4.
constexpr int kHoleFace[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
constexpr int kHoleEdge[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

struct HoleGrid {
  INT_ nelem;
  INT_ *ieliel;
  const INT_ *inibf, *iniel, *ielin, *ielin_index;
  const double *x;
  double t1, t2;

  const double *p(INT_ n) const { return x + 3 * n; }
  // Does an edge of face f pierce a face of element e (pairs sharing a node
  // are not tested)?
  bool face_edges_pierce(INT_ f, INT_ e) const
  {
    const INT_ *t = inibf + 3 * f, *c = iniel + 4 * e;
    for (int j = 0; j < 3; ++j) {
      const INT_ a = t[j], b = t[(j + 1) % 3];
      for (const auto &fc : kHoleFace) {
        const INT_ n0 = c[fc[0]], n1 = c[fc[1]], n2 = c[fc[2]];
        if (a == n0 || a == n1 || a == n2 || b == n0 || b == n1 || b == n2)
          continue;
        if (molv3_inls_pierces(p(a), p(b), p(n0), p(n1), p(n2), t1, t2))
          return true;
      }
    }
    return false;
  }
  // Does an edge of element e pierce face f?
  bool element_edges_pierce(INT_ f, INT_ e) const
  {
    const INT_ *t = inibf + 3 * f, *c = iniel + 4 * e;
    for (const auto &ed : kHoleEdge) {
      const INT_ a = c[ed[0]], b = c[ed[1]];
      if (a == t[0] || a == t[1] || a == t[2] || b == t[0] || b == t[1] || b == t[2])
        continue;
      if (molv3_inls_pierces(p(a), p(b), p(t[0]), p(t[1]), p(t[2]), t1, t2))
        return true;
    }
    return false;
  }
  // Deleted elements lose their links, and their neighbours the links to them.
  void cut_off(const std::vector<INT_> &gone) const
  {
    for (const INT_ e : gone)
      for (int k = 0; k < 4; ++k) {
        const INT_ n = ieliel[4 * e + k];
        if (n > 0)
          for (int j = 0; j < 4; ++j)
            if (ieliel[4 * n + j] == e)
              ieliel[4 * n + j] = 0;
        ieliel[4 * e + k] = 0;
      }
  }
};

} // namespace

void molv3_dxel_flag_unrecovered(INT_ nbface, INT_ nelem, const INT_ *ibfel, INT_ *ieliel, const INT_ *inibf,
                                 const INT_ *iniel, const INT_ *ielin, const INT_ *ielin_index, double t1,
                                 double t2, INT_ *flag, const double *x)
{
  const HoleGrid g{nelem, ieliel, inibf, iniel, ielin, ielin_index, x, t1, t2};
  for (INT_ e = 1; e <= nelem; ++e)
    flag[e] = 1;

  // Elements that the faces' edges pierce.
  std::vector<INT_> gone;
  for (INT_ f = 1; f <= nbface; ++f) {
    if (ibfel[f] != 0)
      continue;
    for (int j = 0; j < 3; ++j) {
      const INT_ n = inibf[3 * f + j];
      for (INT_ l = ielin_index[n]; l < ielin_index[n + 1]; ++l) {
        const INT_ e = ielin[l];
        if (flag[e] == 1 && g.face_edges_pierce(f, e)) {
          flag[e] = 0;
          gone.push_back(e);
        }
      }
    }
  }
  g.cut_off(gone);

  std::vector<INT_> stamp(nelem + 1, 0), node_stamp, queue;
  INT_ stamp_value = 0;
  INT_ nnode_seen = 0;
  for (INT_ e = 1; e <= nelem; ++e)
    for (int k = 0; k < 4; ++k)
      nnode_seen = std::max(nnode_seen, iniel[4 * e + k]);
  node_stamp.assign(nnode_seen + 1, 0);

  for (INT_ pass = 1; pass <= nelem; ++pass) {
    // a. Elements left without any neighbour.
    for (INT_ round = 1; round <= nelem; ++round) {
      gone.clear();
      for (INT_ e = 1; e <= nelem; ++e)
        if (flag[e] == 1 && ieliel[4 * e] == 0 && ieliel[4 * e + 1] == 0 && ieliel[4 * e + 2] == 0 &&
            ieliel[4 * e + 3] == 0) {
          flag[e] = 0;
          gone.push_back(e);
        }
      if (gone.empty())
        break;
      g.cut_off(gone);
    }

    // b. Pieces that the hole cut off from the recovered boundary. A piece
    // found to reach the boundary is remembered (safe) for this pass.
    std::vector<INT_> deleted;
    std::vector<char> safe(nelem + 1, 0);
    for (INT_ e = 1; e <= nelem; ++e) {
      if (flag[e] != 1 || safe[e])
        continue;
      const INT_ *nb = ieliel + 4 * e;
      const int zeros = (nb[0] == 0) + (nb[1] == 0) + (nb[2] == 0) + (nb[3] == 0);
      if (zeros == 0)
        continue;
      ++stamp_value;
      queue.assign(1, e);
      stamp[e] = stamp_value;
      bool boundary = false;
      for (std::size_t head = 0, layer = 0; head < queue.size() && !boundary && layer <= std::size_t(nelem);
           ++layer) {
        const std::size_t end = queue.size();
        for (; head < end && !boundary; ++head) {
          const INT_ c = queue[head];
          for (int k = 0; k < 4; ++k) {
            const INT_ n = ieliel[4 * c + k];
            if (n < 0 || (n > 0 && safe[n])) {
              boundary = true;
              break;
            }
            if (n > 0 && flag[n] == 1 && stamp[n] != stamp_value) {
              stamp[n] = stamp_value;
              queue.push_back(n);
            }
          }
        }
      }
      if (boundary) {
        for (const INT_ c : queue)
          safe[c] = 1;
      } else if (queue.size() > 1 || zeros == 4) {
        for (const INT_ c : queue) {
          flag[c] = 0;
          deleted.push_back(c);
        }
      }
    }

    // c. Elements within pass + 1 layers around the faces' nodes whose
    // edges pierce a face.
    for (INT_ f = 1; f <= nbface; ++f) {
      if (ibfel[f] != 0)
        continue;
      ++stamp_value;
      std::vector<INT_> nodes(inibf + 3 * f, inibf + 3 * f + 3), found;
      for (const INT_ n : nodes)
        node_stamp[n] = stamp_value;
      for (INT_ layer = 0; layer <= pass && !nodes.empty(); ++layer) {
        std::vector<INT_> next;
        for (const INT_ n : nodes)
          for (INT_ l = ielin_index[n]; l < ielin_index[n + 1]; ++l) {
            const INT_ e = ielin[l];
            if (stamp[e] == stamp_value)
              continue;
            stamp[e] = stamp_value;
            found.push_back(e);
            for (int k = 0; k < 4; ++k) {
              const INT_ m = iniel[4 * e + k];
              if (node_stamp[m] != stamp_value) {
                node_stamp[m] = stamp_value;
                next.push_back(m);
              }
            }
          }
        nodes.swap(next);
      }
      for (const INT_ e : found)
        if (flag[e] == 1 && g.element_edges_pierce(f, e)) {
          flag[e] = 0;
          deleted.push_back(e);
        }
    }

    // d.
    g.cut_off(deleted);
    if (deleted.empty())
      break;
  }
  for (INT_ e = 1; e <= nelem; ++e)
    flag[e] = flag[e] > 0 ? 1 : 0;
}
