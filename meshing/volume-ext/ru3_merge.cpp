// Grid merging: the added grid is appended to the accumulated one, arrays
// grown first and filled only once every one has grown, so that a failed
// allocation leaves both grids as they were.
#include "ru3_vgrid.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace
{

// Moves count values of an array from one 1-based position to another
// (overlapping ranges allowed).
template <class T> void move_values(T *data, std::int64_t from, std::int64_t to, std::int64_t count)
{
  // Positions index the array directly because slot 0 is unused. The bytes are moved as they are,
  // so T must be trivially copyable.
  if (count > 0 && from != to)
    std::memmove(data + to, data + from, static_cast<std::size_t>(count) * sizeof(T));
}

template <class T> void fill_values(T *data, std::int64_t at, std::int64_t count, T value)
{
  if (count > 0)
    std::fill(data + at, data + at + count, value);
}

// Appended rows: added rows behind the accumulated ones, node numbers shifted.
void append_rows(INT_ *acc, std::int64_t acc_count, const INT_ *added, std::int64_t added_count, INT_ width,
                 INT_ shift)
{
  // Row 0 is unused, so with 2 accumulated rows of width 3 the added rows start at entry 9. The
  // array must already have been grown to hold them.
  INT_ *to = acc + (acc_count + 1) * width;
  const std::int64_t n = added_count * width;
  if (!added) {
    fill_values<INT_>(to, 0, n, 0);
    return;
  }
  const INT_ *from = added + width;
  // The added grid numbers its nodes from 1 and its coordinates go behind the accumulated ones, so
  // with shift 10 its node 1 becomes 11. Connectivity and coordinates must therefore be appended
  // with the same old node count.
  for (std::int64_t i = 0; i < n; ++i)
    to[i] = from[i] + shift;
}

template <class T>
void append_values(T *acc, std::int64_t acc_count, const T *added, std::int64_t added_count, INT_ width,
                   T fallback)
{
  // Same layout as append_rows, but the values are copied unshifted because they are not node
  // numbers. Without an added array the new rows get the fallback.
  T *to = acc + (acc_count + 1) * width;
  const std::int64_t n = added_count * width;
  if (added)
    std::copy(added + width, added + width + n, to);
  else
    fill_values(to, 0, n, fallback);
}

// Values of one item kind per group (trias and quads, or the four element
// kinds), merged group by group: accumulated group k, added group k. The
// accumulated values are moved in place from the back, so nothing is
// overwritten before it has moved.
void merge_groups(INT_ *acc, bool acc_had, INT_ acc_fallback, const INT_ *added, INT_ added_fallback,
                  const std::vector<std::int64_t> &acc_counts, const std::vector<std::int64_t> &added_counts)
{
  const std::size_t groups = acc_counts.size();
  // First 1-based position of each group in the old, added and merged arrays. With 2 trias and 1
  // quad accumulated and 3 trias and 2 quads added, the quads start at 3, 4 and 6.
  std::vector<std::int64_t> acc_start(groups), added_start(groups), new_start(groups);
  std::int64_t a = 1, b = 1, m = 1;
  for (std::size_t g = 0; g < groups; ++g) {
    acc_start[g] = a;
    added_start[g] = b;
    new_start[g] = m;
    a += acc_counts[g];
    b += added_counts[g];
    m += acc_counts[g] + added_counts[g];
  }
  // The last group has to go first. In the example above, the accumulated quad moves from 3 to 6
  // before the added trias are written to 3 to 5; the other way round it would be lost. The test
  // decrements after comparing, so the unsigned index stops after group 0.
  for (std::size_t g = groups; g-- > 0;) {
    // An array that did not exist before the merge has no values to move, and its fresh memory
    // holds nothing usable, so the accumulated items get the fallback.
    if (acc_had)
      move_values(acc, acc_start[g], new_start[g], acc_counts[g]);
    else
      fill_values(acc, new_start[g], acc_counts[g], acc_fallback);
    const std::int64_t at = new_start[g] + acc_counts[g];
    if (added)
      std::copy(added + added_start[g], added + added_start[g] + added_counts[g], acc + at);
    else
      fill_values(acc, at, added_counts[g], added_fallback);
  }
}

} // namespace

// Appends the added grid to the accumulated one, then frees the added arrays and zeroes their
// counts. With Last_Merge_Flag set, the total is handed back through the added grid's arguments
// and the accumulated side is left empty. The fill steps join no coincident nodes: they only stack
// and renumber. Returns 0 or an error code.
int ru3_merge_mesh(
    INT_ Last_Merge_Flag, INT_ *Number_of_Surf_Edges, INT_ *Number_of_Surf_Trias, INT_ *Number_of_Surf_Quads,
    INT_ *Number_of_Bnd_Nodes, INT_ *Number_of_Vol_Tets, INT_ *Number_of_Vol_Pents_5,
    INT_ *Number_of_Vol_Pents_6, INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Nodes, INT_ Volume_ID,
    INT_ **Surf_Edge_ID_Flag, INT_ **Surf_Edge_Connectivity, INT_ **Surf_Grid_BC_Flag, INT_ **Surf_ID_Flag,
    INT_ **Surf_Reconnection_Flag, INT_ **Surf_Tria_Connectivity, INT_ **Surf_Quad_Connectivity,
    INT_ **Vol_ID_Flag, INT_ **Vol_Tet_Connectivity, INT_ **Vol_Pent_5_Connectivity,
    INT_ **Vol_Pent_6_Connectivity, INT_ **Vol_Hex_Connectivity, double **Coordinates,
    double **Initial_Normal_Spacing, double **BL_Thickness, INT_ *Acc_Number_of_Surf_Edges,
    INT_ *Acc_Number_of_Surf_Trias, INT_ *Acc_Number_of_Surf_Quads, INT_ *Acc_Number_of_Bnd_Nodes,
    INT_ *Acc_Number_of_Vol_Tets, INT_ *Acc_Number_of_Vol_Pents_5, INT_ *Acc_Number_of_Vol_Pents_6,
    INT_ *Acc_Number_of_Vol_Hexs, INT_ *Acc_Number_of_Nodes, INT_ **Acc_Surf_Edge_ID_Flag,
    INT_ **Acc_Surf_Edge_Connectivity, INT_ **Acc_Surf_Grid_BC_Flag, INT_ **Acc_Surf_ID_Flag,
    INT_ **Acc_Surf_Reconnection_Flag, INT_ **Acc_Surf_Tria_Connectivity, INT_ **Acc_Surf_Quad_Connectivity,
    INT_ **Acc_Vol_ID_Flag, INT_ **Acc_Vol_Tet_Connectivity, INT_ **Acc_Vol_Pent_5_Connectivity,
    INT_ **Acc_Vol_Pent_6_Connectivity, INT_ **Acc_Vol_Hex_Connectivity, double **Acc_Coordinates,
    double **Acc_Initial_Normal_Spacing, double **Acc_BL_Thickness)
{
  // The added and accumulated tables list their items in the same order, and the code below pairs
  // them by index. Counts: 0 edges, 1 trias, 2 quads, 3 boundary nodes, 4 to 7 the element kinds,
  // 8 nodes. A new entry must go into both tables and into the index lists further down.
  INT_ *add_counts[9] = {Number_of_Surf_Edges,  Number_of_Surf_Trias, Number_of_Surf_Quads,
                         Number_of_Bnd_Nodes,   Number_of_Vol_Tets,   Number_of_Vol_Pents_5,
                         Number_of_Vol_Pents_6, Number_of_Vol_Hexs,   Number_of_Nodes};
  INT_ *acc_counts[9] = {Acc_Number_of_Surf_Edges,  Acc_Number_of_Surf_Trias, Acc_Number_of_Surf_Quads,
                         Acc_Number_of_Bnd_Nodes,   Acc_Number_of_Vol_Tets,   Acc_Number_of_Vol_Pents_5,
                         Acc_Number_of_Vol_Pents_6, Acc_Number_of_Vol_Hexs,   Acc_Number_of_Nodes};
  INT_ **add_ints[12] = {
      Surf_Edge_ID_Flag,      Surf_Edge_Connectivity,  Surf_Grid_BC_Flag,       Surf_ID_Flag,
      Surf_Reconnection_Flag, Surf_Tria_Connectivity,  Surf_Quad_Connectivity,  Vol_ID_Flag,
      Vol_Tet_Connectivity,   Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Hex_Connectivity};
  INT_ **acc_ints[12] = {Acc_Surf_Edge_ID_Flag,       Acc_Surf_Edge_Connectivity,
                         Acc_Surf_Grid_BC_Flag,       Acc_Surf_ID_Flag,
                         Acc_Surf_Reconnection_Flag,  Acc_Surf_Tria_Connectivity,
                         Acc_Surf_Quad_Connectivity,  Acc_Vol_ID_Flag,
                         Acc_Vol_Tet_Connectivity,    Acc_Vol_Pent_5_Connectivity,
                         Acc_Vol_Pent_6_Connectivity, Acc_Vol_Hex_Connectivity};
  double **add_reals[3] = {Coordinates, Initial_Normal_Spacing, BL_Thickness};
  double **acc_reals[3] = {Acc_Coordinates, Acc_Initial_Normal_Spacing, Acc_BL_Thickness};

  // No accumulated nodes means this is the first merge: leftover arrays are released and the
  // counts cleared, so that the presence tests and sums below start from an empty grid.
  if (*Acc_Number_of_Nodes == 0) {
    for (INT_ **a : acc_ints) {
      ug_free(*a);
      *a = nullptr;
    }
    for (double **a : acc_reals) {
      ug_free(*a);
      *a = nullptr;
    }
    for (INT_ *c : acc_counts)
      *c = 0;
  }
  const INT_ shift = *Acc_Number_of_Nodes;
  // Added in 64 bits, because two valid counts can sum past INT_: 2,000,000,000 and 500,000,000
  // would already overflow 32 bits.
  auto sum = [](INT_ *a, INT_ *b) { return static_cast<std::int64_t>(*a) + *b; };
  const std::int64_t edges = sum(Acc_Number_of_Surf_Edges, Number_of_Surf_Edges);
  const std::int64_t trias = sum(Acc_Number_of_Surf_Trias, Number_of_Surf_Trias);
  const std::int64_t quads = sum(Acc_Number_of_Surf_Quads, Number_of_Surf_Quads);
  const std::int64_t faces = trias + quads;
  const std::int64_t tets = sum(Acc_Number_of_Vol_Tets, Number_of_Vol_Tets);
  const std::int64_t pyrs = sum(Acc_Number_of_Vol_Pents_5, Number_of_Vol_Pents_5);
  const std::int64_t pris = sum(Acc_Number_of_Vol_Pents_6, Number_of_Vol_Pents_6);
  const std::int64_t hexs = sum(Acc_Number_of_Vol_Hexs, Number_of_Vol_Hexs);
  const std::int64_t nodes = sum(Acc_Number_of_Nodes, Number_of_Nodes);
  const std::int64_t bnd_nodes = sum(Acc_Number_of_Bnd_Nodes, Number_of_Bnd_Nodes);
  // The combined face and element totals are checked too, since the flag arrays run over all faces
  // or all elements. Nothing has been grown at this point.
  for (std::int64_t c :
       {edges, trias, quads, tets, pyrs, pris, hexs, nodes, bnd_nodes, faces + 0, tets + pyrs + pris + hexs})
    if (c > INT32_MAX)
      return ug_error(100361, "unable to allocate required memory");

  // Rows of each integer array in the merged grid, its width, and whether it
  // is optional (present when either grid has it) or always present.
  const std::int64_t int_rows[12] = {
      edges, edges, faces, faces, faces, trias, quads, tets + pyrs + pris + hexs, tets, pyrs, pris, hexs};
  const INT_ int_width[12] = {1, 2, 1, 1, 1, 3, 4, 1, 4, 5, 6, 8};
  const std::int64_t real_rows[3] = {nodes, nodes, nodes};
  const INT_ real_width[3] = {3, 1, 1};
  bool int_present[12], real_present[3], int_acc_had[12], real_acc_had[3];
  for (int k = 0; k < 12; ++k) {
    // Edge IDs and the three per-face arrays may be absent from both grids, and then stay absent.
    // Index 7, the volume IDs, is forced present because its merge_groups call runs without a
    // test.
    const bool optional = k == 0 || (k >= 2 && k <= 4);
    // Must be recorded before growing, since afterwards the pointer is set either way. Both the
    // clean-up after a failure and the fallback choice in merge_groups need the earlier state.
    int_acc_had[k] = *acc_ints[k] != nullptr;
    int_present[k] = int_acc_had[k] || *add_ints[k] || (!optional && int_rows[k] > 0) || k == 7;
  }
  for (int k = 0; k < 3; ++k) {
    real_acc_had[k] = *acc_reals[k] != nullptr;
    real_present[k] = real_acc_had[k] || *add_reals[k] || (k == 0 && nodes > 0);
  }

  // Grow every array first; on a failure the arrays created here go again
  // and the grown ones keep their contents, so both grids stay as they were.
  INT_ error = 0;
  bool failed = false;
  for (int k = 0; k < 12 && !failed; ++k) {
    if (!int_present[k])
      continue;
    const INT_ before = error;
    // One row more than the count, for the unused row 0.
    INT_ *grown = ug_realloc_array<INT_>(&error, *acc_ints[k], ug_entries(int_rows[k] + 1, int_width[k]));
    // The pointer is replaced only on success, and the first failure ends both loops, so later
    // arrays are not touched.
    if (error != before || !grown)
      failed = true;
    else
      *acc_ints[k] = grown;
  }
  for (int k = 0; k < 3 && !failed; ++k) {
    if (!real_present[k])
      continue;
    const INT_ before = error;
    double *grown =
        ug_realloc_array<double>(&error, *acc_reals[k], ug_entries(real_rows[k] + 1, real_width[k]));
    if (error != before || !grown)
      failed = true;
    else
      *acc_reals[k] = grown;
  }
  if (failed) {
    // Only arrays that were absent before are released. The counts have not changed yet, so they
    // still describe the arrays that did grow.
    for (int k = 0; k < 12; ++k)
      if (!int_acc_had[k] && *acc_ints[k]) {
        ug_free(*acc_ints[k]);
        *acc_ints[k] = nullptr;
      }
    for (int k = 0; k < 3; ++k)
      if (!real_acc_had[k] && *acc_reals[k]) {
        ug_free(*acc_reals[k]);
        *acc_reals[k] = nullptr;
      }
    return ug_error(100361, "unable to allocate required memory");
  }

  // Fill: rows behind rows, per-face and per-element values group by group.
  if (int_present[0])
    append_values<INT_>(*Acc_Surf_Edge_ID_Flag, *Acc_Number_of_Surf_Edges, *Surf_Edge_ID_Flag,
                        *Number_of_Surf_Edges, 1, 0);
  // Connectivity arrays and the index of their count.
  const std::pair<int, int> rows[7] = {{1, 0}, {5, 1}, {6, 2}, {8, 4}, {9, 5}, {10, 6}, {11, 7}};
  // Each pair is an array index and a count index. Connectivity is stored per element kind, so new
  // rows simply go behind the old ones.
  for (const auto &[k, c] : rows)
    if (int_present[k])
      append_rows(*acc_ints[k], *acc_counts[c], *add_ints[k], *add_counts[c], int_width[k], shift);
  // Per-face flags hold all trias and then all quads in one array. Appending would put the added
  // trias behind the accumulated quads and break that order, hence the merge by group.
  const std::vector<std::int64_t> acc_face_groups{*Acc_Number_of_Surf_Trias, *Acc_Number_of_Surf_Quads};
  const std::vector<std::int64_t> add_face_groups{*Number_of_Surf_Trias, *Number_of_Surf_Quads};
  const INT_ face_fallback[3] = {1, 1, 0}; // BC, surface ID, reconnection
  for (int k = 2; k <= 4; ++k)
    if (int_present[k])
      merge_groups(*acc_ints[k], int_acc_had[k], face_fallback[k - 2], *add_ints[k], face_fallback[k - 2],
                   acc_face_groups, add_face_groups);
  // The volume IDs use the same scheme with four groups, in the order tets, pents 5, pents 6,
  // hexs.
  const std::vector<std::int64_t> acc_elem_groups{*Acc_Number_of_Vol_Tets, *Acc_Number_of_Vol_Pents_5,
                                                  *Acc_Number_of_Vol_Pents_6, *Acc_Number_of_Vol_Hexs};
  const std::vector<std::int64_t> add_elem_groups{*Number_of_Vol_Tets, *Number_of_Vol_Pents_5,
                                                  *Number_of_Vol_Pents_6, *Number_of_Vol_Hexs};
  // Volume_ID is used only when the added grid brings no IDs of its own, and a negative one
  // becomes 0. Accumulated elements without IDs get 0.
  merge_groups(*Acc_Vol_ID_Flag, int_acc_had[7], 0, *Vol_ID_Flag, std::max<INT_>(Volume_ID, 0),
               acc_elem_groups, add_elem_groups);
  for (int k = 0; k < 3; ++k)
    if (real_present[k])
      append_values<double>(*acc_reals[k], *Acc_Number_of_Nodes, *add_reals[k], *Number_of_Nodes,
                            real_width[k], 0.0);

  // Only after all filling, because every step above takes its write positions from the old
  // counts.
  for (int k = 0; k < 9; ++k) {
    *acc_counts[k] += *add_counts[k];
    *add_counts[k] = 0;
  }
  // The values have been copied, so the added arrays are released and nulled, ready for the caller
  // to load the next grid.
  for (INT_ **a : add_ints) {
    ug_free(*a);
    *a = nullptr;
  }
  for (double **a : add_reals) {
    ug_free(*a);
    *a = nullptr;
  }
  // Before the last merge the result stays on the accumulated side for the next call.
  if (!Last_Merge_Flag)
    return 0;

  // The finished grid goes back through the added grid's arguments, boundary
  // nodes first.
  for (int k = 0; k < 9; ++k) {
    *add_counts[k] = *acc_counts[k];
    *acc_counts[k] = 0;
  }
  // Only the pointers change hands. Nulling the accumulated side leaves each array with one owner.
  for (int k = 0; k < 12; ++k) {
    *add_ints[k] = *acc_ints[k];
    *acc_ints[k] = nullptr;
  }
  for (int k = 0; k < 3; ++k) {
    *add_reals[k] = *acc_reals[k];
    *acc_reals[k] = nullptr;
  }
  INT_ renumber_mode = 0;
  // Stacking leaves the boundary nodes of a later grid behind all nodes of the earlier ones, so
  // the nodes are reordered once, at the end. The return value is passed on unchanged; whatever it
  // is, the caller already owns the grid through the added grid's arguments.
  return ru3_reorderb2(
      *Number_of_Surf_Edges, *Number_of_Surf_Trias, *Number_of_Vol_Tets, *Number_of_Vol_Pents_5,
      *Number_of_Vol_Pents_6, *Number_of_Vol_Hexs, *Number_of_Nodes, &renumber_mode, *Number_of_Surf_Quads,
      *Surf_Edge_Connectivity, *Surf_Tria_Connectivity, *Vol_Tet_Connectivity, *Vol_Pent_5_Connectivity,
      *Vol_Pent_6_Connectivity, *Vol_Hex_Connectivity, *Surf_Quad_Connectivity, *BL_Thickness, nullptr,
      *Initial_Normal_Spacing, nullptr, nullptr, nullptr, *Coordinates);
}
