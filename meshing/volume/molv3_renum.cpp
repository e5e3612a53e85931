// Locality order of the volume grid's elements: a Morton curve through the
// element centroids in the box of the nodes.
#include "molv3_renum.h"

#include <algorithm>
#include <cstdint>

namespace
{

// The 21 low bits of v spread to every third bit.
std::uint64_t renum_spread(std::uint64_t v)
{
  // Masking to 21 bits keeps three spread values, shifted by 0, 1 and 2, within 63 bits and off
  // each other's positions. The value 3 (binary 11) comes out as 9 (binary 1001).
  v &= 0x1fffff;
  v = (v | v << 32) & 0x1f00000000ffffull;
  v = (v | v << 16) & 0x1f0000ff0000ffull;
  v = (v | v << 8) & 0x100f00f00f00f00full;
  v = (v | v << 4) & 0x10c30c30c30c30c3ull;
  v = (v | v << 2) & 0x1249249249249249ull;
  return v;
}

struct RenumKey {
  std::uint64_t key;
  INT_ elem;
};

} // namespace

int molv3_renumber_elements(INT_ First, INT_ Number_of_Elements, INT_ Number_of_Nodes, INT_ *iniel,
                            INT_ *ieliel, INT_ *Node_Elem_Hint, const double *x)
{
  const INT_ first = std::max<INT_>(First, 1), n = Number_of_Elements;
  if (n - first + 1 < 2)
    return 0;
  const std::size_t m = static_cast<std::size_t>(n - first + 1);
  INT_ error = 0;
  ug_unique_ptr<RenumKey> keys(ug_alloc_array<RenumKey>(&error, m));
  ug_unique_ptr<INT_> rows(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(m), 8)));
  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&error, m));
  if (error)
    return ug_error(100105, "unable to allocate required memory");

  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (INT_ p = 1; p <= Number_of_Nodes; ++p)
    for (int c = 0; c < 3; ++c) {
      const double v = x[3 * p + c];
      lo[c] = p == 1 ? v : std::min(lo[c], v);
      hi[c] = p == 1 ? v : std::max(hi[c], v);
    }
  // One extent serves all three axes, so the curve's cells are cubes whatever the shape of the
  // box. With no extent the scale is 0, all keys are 0 and the elements keep their order.
  const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  // Centroids times four (the sum of the nodes) against four times the box.
  const double scale = extent > 0 ? static_cast<double>(0x1fffff) / (4.0 * extent) : 0.0;
  for (INT_ e = first; e <= n; ++e) {
    const INT_ *en = iniel + 4 * e;
    std::uint64_t key = 0;
    for (int c = 0; c < 3; ++c) {
      const double s = x[3 * en[0] + c] + x[3 * en[1] + c] + x[3 * en[2] + c] + x[3 * en[3] + c];
      // Rounding can carry the value slightly outside the box; the clamp keeps the cast to
      // unsigned defined and the result within 21 bits.
      const double q = std::clamp((s - 4.0 * lo[c]) * scale, 0.0, static_cast<double>(0x1fffff));
      key |= renum_spread(static_cast<std::uint64_t>(q)) << c;
    }
    keys.get()[e - first] = {key, e};
  }
  std::sort(keys.get(), keys.get() + m, [](const RenumKey &a, const RenumKey &b) {
    // std::sort is not stable, so the element number settles equal keys and the result is the same
    // on every run.
    return a.key != b.key ? a.key < b.key : a.elem < b.elem;
  });
  // This inverts the sorted list: the map is indexed by old number and gives the new one. With
  // first = 5, if old element 9 sorts to the front, map[4] = 5.
  for (std::size_t i = 0; i < m; ++i)
    map.get()[keys.get()[i].elem - first] = first + static_cast<INT_>(i);

  // Numbers outside first..n pass through, which covers boundary codes of 0 or less and the
  // elements below first.
  auto renamed = [&](INT_ v) { return v >= first && v <= n ? map.get()[v - first] : v; };
  INT_ *r = rows.get();
  // The rows are gathered in a scratch array in their new order, since writing straight back would
  // overwrite rows still to be read.
  for (std::size_t i = 0; i < m; ++i) {
    const INT_ e = keys.get()[i].elem;
    for (int k = 0; k < 4; ++k) {
      r[8 * i + k] = iniel[4 * e + k];
      r[8 * i + 4 + k] = renamed(ieliel[4 * e + k]);
    }
  }
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t e = static_cast<std::size_t>(first) + i;
    std::copy(r + 8 * i, r + 8 * i + 4, iniel + 4 * e);
    std::copy(r + 8 * i + 4, r + 8 * i + 8, ieliel + 4 * e);
  }
  for (INT_ e = 1; e < first; ++e)
    for (int k = 0; k < 4; ++k)
      ieliel[4 * e + k] = renamed(ieliel[4 * e + k]);
  if (Node_Elem_Hint)
    for (INT_ p = 1; p <= Number_of_Nodes; ++p)
      Node_Elem_Hint[p] = renamed(Node_Elem_Hint[p]);
  return 0;
}
