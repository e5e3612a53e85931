// Transparent boundary faces: duplication of the BL-generating transparent
// faces before layer growth, and removal of the internal ones once the
// volume grid stands.
//
// ru3_tbfd works on counted copies of the caller's arrays and hands the
// result over only when every caller array has grown: an allocation failure
// anywhere leaves the caller's grid exactly as it was. Node copies are
// counted per node (how many sheets meet there); a node gets as many new
// nodes as its mark says, the first used by the twins at once, the others
// handed out around nodes where several transparent sheets meet.
#include "ru3_vgrid.h"

#include "ru3.h"
#include "ru3_surf.h"

#include <algorithm>
#include <cstring>

namespace
{

// A counted 1-based array that can grow; null until sized.
template <class T> struct TbfArray {
  // Null until the first grow succeeds. Growing may move the block, so a raw pointer taken with
  // get() is only good until the next grow.
  ug_unique_ptr<T> p;
  // Makes room for entries 0 to count, each width wide. The first call zeroes the block, and later
  // code relies on this to read 0 as "not set". A later call keeps the old contents but leaves the
  // added tail unset, so the caller must fill it before reading.
  bool grow(std::int64_t count, std::int64_t width)
  {
    INT_ err = 0;
    const std::size_t n = ug_entries(count + 1, width);
    if (!p) {
      p.reset(ug_alloc_array<T>(&err, n));
      if (err == 0)
        std::memset(static_cast<void *>(p.get()), 0, n * sizeof(T));
      return err == 0;
    }
    return ug_realloc_owned(&err, p, n);
  }
  T *get() const { return p.get(); }
  T &operator[](std::int64_t i) const { return p.get()[i]; }
};

// Working copy of the surface grid. nf and nn are the counts in use, while the arrays may already
// have room for more. The has_ flags record which optional caller arrays exist, and an array whose
// flag is false stays null and must not be indexed.
struct TbfGrid {
  INT_ nf = 0, nn = 0;
  TbfArray<INT_> bc, id, mark, conn, carried, rf;
  TbfArray<double> r1, r2, x;
  bool has_mark = false, has_carried = false, has_rf = false, has_r1 = false, has_r2 = false;

  // Room for nf faces and nn nodes (contents kept, new entries unset).
  bool reserve(INT_ faces, INT_ nodes)
  {
    // The chain stops at the first failure, which may leave some arrays longer than others. That
    // is harmless for the contents, because nf and nn are left alone here and the callers give up
    // on false.
    bool ok = bc.grow(faces, 1) && id.grow(faces, 1) && conn.grow(faces, 3) && x.grow(nodes, 3);
    ok = ok && (!has_mark || mark.grow(faces, 1)) && (!has_carried || carried.grow(faces, 1)) &&
         (!has_rf || rf.grow(faces, 1)) && (!has_r1 || r1.grow(nodes, 1)) && (!has_r2 || r2.grow(nodes, 1));
    return ok;
  }
};

// Selects the faces to be duplicated. It stops matching once step 11 has recoded the faces, so
// later steps have to recognise a sheet face by its twin_face entry instead.
bool tbf_code(INT_ code)
{
  return code == -5 || code == -6;
}

// Neighbours of the current faces (ru3_ibfibf2); marking with marks.
int tbf_neighbours(TbfGrid &g, INT_ msg, ug_unique_ptr<INT_> &nbr)
{
  // The table is a fresh block that replaces the one held in nbr, so a raw pointer into the old
  // table dangles after this call and has to be fetched again. Entry 3 * f + k is the face across
  // the edge opposite local node k.
  INT_ *n = nullptr;
  const int status = ru3_ibfibf2(g.has_mark ? 1 : 0, msg, 1, 0, g.nf, g.bc.get(), g.conn.get(), nullptr,
                                 nullptr, &n, g.has_mark ? g.mark.get() : nullptr, g.x.get());
  nbr.reset(n);
  return status;
}

// Gives the local edge of g that links to f, or -1 when g does not link back. The callers test for
// -1 because the links need not be mutual.
int slot_of(const INT_ *nbr, INT_ g, INT_ f)
{
  for (int k = 0; k < 3; ++k)
    if (nbr[3 * g + k] == f)
      return k;
  return -1;
}

// 3. Faces touching their surface along one edge only are bisected there;
// nbr_owner holds the neighbours, grown with the faces.
int tbf_bisect(TbfGrid &g, ug_unique_ptr<INT_> &nbr_owner)
{
  // Links between sheets of different IDs are cut first, so that a face counts only neighbours on
  // its own sheet or on faces that are not sheets. The cuts last for this step only, since the
  // caller rebuilds the table afterwards.
  INT_ *nbr = nbr_owner.get();
  auto sheet = [&](INT_ f) { return tbf_code(g.bc[f]); };
  for (INT_ f = 1; f <= g.nf; ++f)
    if (sheet(f))
      for (int k = 0; k < 3; ++k) {
        const INT_ h = nbr[3 * f + k];
        if (h > 0 && sheet(h) && g.id[h] != g.id[f])
          nbr[3 * f + k] = 0;
      }
  // True when exactly one edge has a neighbour. The slot is meaningful only in that case, because
  // with two neighbours it would simply hold the last one found.
  auto one_neighbour = [&](INT_ f, int *slot) {
    int n = 0;
    for (int k = 0; k < 3; ++k)
      if (nbr[3 * f + k] > 0) {
        ++n;
        *slot = k;
      }
    return n == 1;
  };
  INT_ k_faces = 0;
  for (INT_ f = 1; f <= g.nf; ++f) {
    int slot = 0;
    k_faces += sheet(f) && one_neighbour(f, &slot);
  }
  if (k_faces > 0) {
    // Each bisection splits a face and its neighbour in two and adds one midpoint, so 3 such faces
    // need room for 6 more faces and 3 more nodes. The count is an upper bound: two faces that
    // have only each other are both counted but split once, as each has two neighbours afterwards.
    const INT_ nf_room = g.nf + 2 * k_faces, nn_room = g.nn + k_faces;
    if (!g.reserve(nf_room, nn_room))
      return ug_error(100328, "unable to allocate required memory");
    INT_ grow_err = 0;
    if (!ug_realloc_owned(&grow_err, nbr_owner, ug_entries(nf_room + 1, 3)))
      return ug_error(100328, "unable to allocate required memory");
    // The table may have moved while growing. From here on no array grows, so pointers and
    // references stay valid through the loop.
    nbr = nbr_owner.get();
    // The bound is fixed before the loop because g.nf rises inside it. The halves added here are
    // not examined again.
    const INT_ nf_before = g.nf;
    for (INT_ f = 1; f <= nf_before; ++f) {
      int k = 0;
      if (!sheet(f) || !one_neighbour(f, &k))
        continue;
      const INT_ h = nbr[3 * f + k];
      // Without a link back the node of h opposite the shared edge is unknown, so the pair is left
      // unsplit.
      const int kh = slot_of(nbr, h, f);
      if (kh < 0)
        continue;
      // f is read as r, p, q starting at the node opposite the shared edge p-q, which keeps its
      // orientation. s is the far node of h.
      const INT_ r = g.conn[3 * f + k], p = g.conn[3 * f + (k + 1) % 3], q = g.conn[3 * f + (k + 2) % 3];
      const INT_ s = g.conn[3 * h + kh];
      const INT_ m = ++g.nn;
      for (int a = 0; a < 3; ++a)
        g.x[3 * m + a] = 0.5 * (g.x[3 * p + a] + g.x[3 * q + a]);
      if (g.has_r1)
        g.r1[m] = 0.5 * (g.r1[p] + g.r1[q]);
      if (g.has_r2)
        g.r2[m] = 0.5 * (g.r2[p] + g.r2[q]);
      auto across = [&](INT_ face, INT_ v) { // neighbour across the edge opposite node v
        for (int j = 0; j < 3; ++j)
          if (g.conn[3 * face + j] == v)
            return nbr[3 * face + j];
        return INT_{0};
      };
      // The four outer links are read before anything is written, because f and h are reused for
      // two of the halves and their old nodes and links are overwritten below.
      const INT_ f_opp_p = across(f, p), f_opp_q = across(f, q), h_opp_p = across(h, p),
                 h_opp_q = across(h, q);
      // The new halves go to the end, so existing face numbers stay valid.
      const INT_ f2 = ++g.nf, h2 = ++g.nf;
      // Writes one half: nodes a, b, c and, in the same order, the face across the edge opposite
      // each. The four calls give f = r p m, f2 = r m q, h = s q m and h2 = s m p. This keeps the
      // orientation of h when it runs the shared edge from q to p, against the direction of f.
      auto set = [&](INT_ face, INT_ a, INT_ b, INT_ c, INT_ na, INT_ nb, INT_ nc, INT_ from) {
        g.conn[3 * face] = a;
        g.conn[3 * face + 1] = b;
        g.conn[3 * face + 2] = c;
        nbr[3 * face] = na;
        nbr[3 * face + 1] = nb;
        nbr[3 * face + 2] = nc;
        g.bc[face] = g.bc[from];
        g.id[face] = g.id[from];
        // Both halves of a split face get these values, so what the old face held in rf and
        // carried is dropped, unlike its code and ID.
        if (g.has_rf)
          g.rf[face] = 7;
        if (g.has_carried)
          g.carried[face] = 0;
      };
      set(f, r, p, m, h2, f2, f_opp_q, f);
      set(f2, r, m, q, h, f_opp_p, f, f);
      set(h, s, q, m, f2, h2, h_opp_p, h);
      set(h2, s, m, p, f, h_opp_q, h, h);
      if (g.has_mark)
        g.mark[f2] = g.mark[h2] = 0;
      // The faces across the moved edges now border the new faces.
      if (f_opp_p > 0)
        if (const int j = slot_of(nbr, f_opp_p, f); j >= 0)
          nbr[3 * f_opp_p + j] = f2;
      // h2 took over the edge s-p from h, so the face beyond must point to h2. Otherwise a later
      // bisection in this loop would find no link back and skip its pair.
      if (h_opp_q > 0)
        if (const int j = slot_of(nbr, h_opp_q, h); j >= 0)
          nbr[3 * h_opp_q + j] = h2;
    }
  }
  return 0;
}

// 12. Where several sheets meet, the further copies go round the node.
int tbf_go_round(TbfGrid &g, INT_ msg, INT_ nf_old, INT_ nb, ug_unique_ptr<INT_> &nbr_owner,
                 TbfArray<INT_> &copies, const TbfArray<INT_> &twin_face, TbfArray<INT_> &extras,
                 const TbfArray<INT_> &first_extra)
{
  if (const int status = tbf_neighbours(g, msg, nbr_owner); status != 0)
    return status;
  // Fetched after the rebuild, which now includes the twins. The table is not updated while nodes
  // are replaced below, so the walks use the links as they were before any replacement.
  INT_ *nbr = nbr_owner.get();
  TbfArray<INT_> marked;
  if (!marked.grow(g.nf, 1))
    return ug_error(100325, "unable to allocate required memory");
  // Only faces with a node of more than one copy can take part. The twin is marked along with its
  // face, because either side may be the one that borders a marked face.
  for (INT_ f = 1; f <= nf_old; ++f) {
    bool many = false;
    for (int k = 0; k < 3; ++k)
      many = many || copies[g.conn[3 * f + k]] > 1;
    if (many) {
      marked[f] = 1;
      if (twin_face[f] > 0)
        marked[twin_face[f]] = 1;
    }
  }
  // Replaces a by c in face s and in the faces met walking round a from s.
  auto replace_round = [&](INT_ s, INT_ a, INT_ c) {
    // The walk leaves s through the first linked edge at a and keeps going in that direction. prev
    // stops it from turning straight back.
    INT_ h = s, prev = 0;
    // The step limit ends the walk even if inconsistent links would lead it in a circle that
    // misses s.
    for (INT_ step = 0; step <= g.nf; ++step) {
      INT_ go = 0;
      for (int j = 0; j < 3; ++j)
        if (g.conn[3 * h + j] == a) {
          g.conn[3 * h + j] = c;
          // The two edges at a are those opposite the other two nodes.
          for (int e = 1; e <= 2; ++e) {
            const INT_ n = nbr[3 * h + (j + e) % 3];
            if (n > 0 && n != prev && go == 0)
              go = n;
          }
        }
      // The walk ends at an open edge or when the ring round a is closed.
      if (go == 0 || go == s)
        return;
      bool holds = false;
      for (int j = 0; j < 3; ++j)
        holds = holds || g.conn[3 * go + j] == a;
      // A next face that does not hold a has either been given another node already or does not
      // belong to this ring, so it is left as it is.
      if (!holds)
        return;
      prev = h;
      h = go;
    }
  };
  // The first pass starts only from faces without a twin, so nodes where a sheet meets other faces
  // are settled from there. The second pass also starts from sheet faces and serves the nodes
  // still left.
  for (int pass = 1; pass <= 2; ++pass) {
    INT_ handled = 0;
    for (INT_ f = 1; f <= nf_old; ++f) {
      if (!marked[f] || (pass == 1 && twin_face[f] > 0))
        continue;
      for (int k = 0; k < 3; ++k) {
        const INT_ h = nbr[3 * f + k];
        // h must be a face with a twin, or a twin itself. In either case twin_face[h] is the
        // opposite side, and that side receives the new node while f and h keep a.
        if (h <= 0 || !marked[h] || twin_face[h] == 0)
          continue;
        const INT_ a = g.conn[3 * f + (k + 1) % 3], b = g.conn[3 * f + (k + 2) % 3];
        // The test against nb has to come first, because extras has entries for the old nodes only
        // and a may be a new one. The zero test on extras lets a node be served once, and
        // copies[b] == 0 rejects edges whose other end was not on an open or ID edge in step 6.
        if (a > nb || copies[a] <= 1 || extras[a] == 0 || copies[b] == 0)
          continue;
        copies[a] = 1;
        replace_round(twin_face[h], a, first_extra[a]);
        copies[first_extra[a]] = 1;
        for (INT_ i = 1; i < extras[a]; ++i)
          replace_round(twin_face[h], a, first_extra[a] + i);
        extras[a] = 0;
        ++handled;
      }
    }
    if (msg == 2)
      ug_message(ug_sprintf("Duplicate Transp BF: Pass, E-Nodes Set =%10i%10i", pass, handled));
  }
  return 0;
}

// 13. The final check on the copies; then the hand-over: every caller array
// grows first, then counts and contents.
int tbf_hand_over(TbfGrid &g, INT_ msg, ug_unique_ptr<INT_> &nbr_owner, INT_ *Done,
                  INT_ *Number_of_Surf_Trias, INT_ *Number_of_Nodes, INT_ **Surf_Grid_BC_Flag,
                  INT_ **Surf_ID_Flag, INT_ **Face_Mark, INT_ **Surf_Tria_Connectivity, INT_ **Face_Array,
                  INT_ **Surf_Reconnection_Flag, double **Node_Array_1, double **Node_Array_2,
                  double **Coordinates)
{
  // 13. The final check, on the copies.
  if (const int status = tbf_neighbours(g, msg, nbr_owner); status != 0)
    return status;
  // This runs on the copies while the caller's arrays are still untouched, so a grid that fails
  // the check is never handed over.
  if (const int status = ru3_chkb(1, g.has_mark ? 1 : 0, msg, g.nf, g.bc.get(), nbr_owner.get(), g.conn.get(),
                                  g.has_mark ? g.mark.get() : nullptr);
      status != 0)
    return status;

  // Hand over: every caller array grows first, then counts and contents.
  INT_ err = 0;
  // After a failure the remaining arrays are skipped. Those already grown keep their new addresses
  // and old contents, and since the counts are not changed the caller still sees its old grid.
  auto grow_int = [&](INT_ **a, std::int64_t width) {
    if (err == 0 && a && *a) {
      INT_ *n = ug_realloc_array<INT_>(&err, *a, ug_entries(g.nf + 1, width));
      if (err == 0)
        *a = n;
    }
  };
  auto grow_real = [&](double **a, std::int64_t width) {
    if (err == 0 && a && *a) {
      double *n = ug_realloc_array<double>(&err, *a, ug_entries(g.nn + 1, width));
      if (err == 0)
        *a = n;
    }
  };
  grow_int(Surf_Grid_BC_Flag, 1);
  grow_int(Surf_ID_Flag, 1);
  grow_int(Surf_Tria_Connectivity, 3);
  if (g.has_mark)
    grow_int(Face_Mark, 1);
  if (g.has_carried)
    grow_int(Face_Array, 1);
  if (g.has_rf)
    grow_int(Surf_Reconnection_Flag, 1);
  grow_real(Coordinates, 3);
  if (g.has_r1)
    grow_real(Node_Array_1, 1);
  if (g.has_r2)
    grow_real(Node_Array_2, 1);
  if (err != 0)
    return ug_error(100325, "unable to allocate required memory");
  // Entry 0 is copied as well, which is why the lengths are the count plus one.
  auto copy_out = [](auto *dst, const auto &src, std::int64_t n) {
    std::copy(src.get(), src.get() + n, dst);
  };
  copy_out(*Surf_Grid_BC_Flag, g.bc, g.nf + 1);
  copy_out(*Surf_ID_Flag, g.id, g.nf + 1);
  copy_out(*Surf_Tria_Connectivity, g.conn, 3 * (g.nf + 1));
  copy_out(*Coordinates, g.x, 3 * (g.nn + 1));
  if (g.has_mark)
    copy_out(*Face_Mark, g.mark, g.nf + 1);
  if (g.has_carried)
    copy_out(*Face_Array, g.carried, g.nf + 1);
  if (g.has_rf)
    copy_out(*Surf_Reconnection_Flag, g.rf, g.nf + 1);
  if (g.has_r1)
    copy_out(*Node_Array_1, g.r1, g.nn + 1);
  if (g.has_r2)
    copy_out(*Node_Array_2, g.r2, g.nn + 1);
  *Number_of_Surf_Trias = g.nf;
  *Number_of_Nodes = g.nn;
  *Done = 1;
  return 0;
}

} // namespace

// Returns 0 on success and also when there is nothing to duplicate; Done tells the two apart and
// becomes 1 only after the hand-over. The optional arrays may be missing, given either as a null
// argument or as a pointer to null.
int ru3_tbfd(INT_ Message_Flag, INT_ *Done, INT_ *Number_of_Surf_Trias, INT_ *Number_of_Nodes,
             INT_ **Surf_Grid_BC_Flag, INT_ **Surf_ID_Flag, INT_ **Face_Mark, INT_ **Surf_Tria_Connectivity,
             INT_ **Face_Array, INT_ **Surf_Reconnection_Flag, double **Node_Array_1, double **Node_Array_2,
             double **Coordinates)
{
  const INT_ msg = Message_Flag, nf0 = *Number_of_Surf_Trias, nn0 = *Number_of_Nodes;
  *Done = 0;
  // 1. Anything to do?
  INT_ count = 0;
  for (INT_ f = 1; f <= nf0; ++f)
    count += tbf_code((*Surf_Grid_BC_Flag)[f]);
  if (count == 0)
    return 0;

  // Counted copies of the caller's grid.
  TbfGrid g;
  g.nf = nf0;
  g.nn = nn0;
  // Presence is decided once here, and the later steps test these flags instead of the arguments.
  g.has_mark = Face_Mark && *Face_Mark;
  g.has_carried = Face_Array && *Face_Array;
  g.has_rf = Surf_Reconnection_Flag && *Surf_Reconnection_Flag;
  g.has_r1 = Node_Array_1 && *Node_Array_1;
  g.has_r2 = Node_Array_2 && *Node_Array_2;
  if (!g.reserve(nf0, nn0)) {
    (void)ug_error(100326, "unable to allocate required memory"); // the step's own line comes first
    return ug_error(100327, "unable to allocate required memory");
  }
  auto copy_in = [](auto &dst, const auto *src, std::int64_t n) { std::copy(src, src + n, dst.get()); };
  copy_in(g.bc, *Surf_Grid_BC_Flag, nf0 + 1);
  copy_in(g.id, *Surf_ID_Flag, nf0 + 1);
  copy_in(g.conn, *Surf_Tria_Connectivity, 3 * (nf0 + 1));
  copy_in(g.x, *Coordinates, 3 * (nn0 + 1));
  if (g.has_mark)
    copy_in(g.mark, *Face_Mark, nf0 + 1);
  if (g.has_carried)
    copy_in(g.carried, *Face_Array, nf0 + 1);
  if (g.has_rf)
    copy_in(g.rf, *Surf_Reconnection_Flag, nf0 + 1);
  if (g.has_r1)
    copy_in(g.r1, *Node_Array_1, nn0 + 1);
  if (g.has_r2)
    copy_in(g.r2, *Node_Array_2, nn0 + 1);

  // 2. Neighbours of the current faces.
  ug_unique_ptr<INT_> nbr_owner;
  if (tbf_neighbours(g, msg, nbr_owner) != 0)
    return ug_error(100327, "unable to allocate required memory");

  if (const int status = tbf_bisect(g, nbr_owner))
    return status;

  // 4. The sheet faces now.
  INT_ t = 0;
  // Counted again because the halves from step 3 inherit the sheet code. This count sizes the room
  // for the twins, one for each sheet face.
  for (INT_ f = 1; f <= g.nf; ++f)
    t += tbf_code(g.bc[f]);
  if (msg == 2)
    ug_message(ug_sprintf("Duplicate Transp BF: BL-Transp Faces   =%10i", t));

  // 5. Boundary nodes; lists and neighbours again.
  INT_ nb = 0;
  // Steps 9 and 10 treat nb as the last node used by a face. Nodes above it are moved there
  // without changing the connectivity.
  ru3_nnodeb(g.nf, 0, &nb, g.conn.get(), nullptr);
  TbfArray<INT_> copies, node_mark, index, first_extra, extras;
  INT_ *list = nullptr, max_list = 0, length = 0;
  // index gets one more entry than there are nodes, since the faces at node v run from index[v] up
  // to index[v + 1] - 1. The first sizing zeroes the arrays, so copies and extras start at 0.
  if (!copies.grow(g.nn, 1) || !node_mark.grow(g.nn, 1) || !index.grow(g.nn + 1, 1) ||
      !first_extra.grow(g.nn, 1) || !extras.grow(g.nn, 1))
    return ug_error(100324, "unable to allocate required memory");
  if (const int status = ru3_ibfin(g.nf, &max_list, g.nn, &length, g.conn.get(), &list, index.get());
      status != 0)
    return status;
  ug_unique_ptr<INT_> list_owner(list);
  // The faces have changed since the last table, and this also brings back the links cut in step
  // 3.
  if (const int status = tbf_neighbours(g, msg, nbr_owner); status != 0)
    return status;
  INT_ *nbr = nbr_owner.get();
  auto sheet = [&](INT_ f) { return tbf_code(g.bc[f]); };
  // The test for h <= 0 also guards the ID lookup, which needs a real face number.
  auto open_or_other = [&](INT_ f, int k) {
    const INT_ h = nbr[3 * f + k];
    return h <= 0 || g.id[h] != g.id[f];
  };

  // 6. Copies per node from the sheets meeting at its open or ID edges.
  for (INT_ f = 1; f <= g.nf; ++f) {
    if (!sheet(f))
      continue;
    for (int k = 0; k < 3; ++k) {
      if (!open_or_other(f, k))
        continue;
      const INT_ a = g.conn[3 * f + (k + 1) % 3], b = g.conn[3 * f + (k + 2) % 3];
      // f itself is the first sheet at the edge. Faces that are not sheets count in pairs, as a
      // surface running through the edge has one on either side. A sheet ending on a wall gives 1
      // + 2 / 2 = 2, two sheets meeting there give 3, and a free rim gives 1.
      INT_ transparent = 1, other = 0;
      for (INT_ i = index[a]; i < index[a + 1]; ++i) {
        const INT_ h = list[i];
        if (h == f)
          continue;
        bool has_b = false;
        for (int j = 0; j < 3; ++j)
          has_b = has_b || g.conn[3 * h + j] == b;
        if (!has_b)
          continue;
        if (sheet(h))
          ++transparent;
        else
          ++other;
      }
      const INT_ value = transparent + other / 2;
      // A node keeps the highest value of its edges.
      copies[a] = std::max(copies[a], value);
      copies[b] = std::max(copies[b], value);
    }
  }
  // 7. Sheets of other IDs part where both edge nodes have more than two
  // copies.
  for (INT_ f = 1; f <= g.nf; ++f)
    if (sheet(f))
      for (int k = 0; k < 3; ++k) {
        // A cut edge reads as open in step 8. Two sheets that meet only each other give the value
        // 2 and stay linked; from 3 on they are separated.
        const INT_ h = nbr[3 * f + k];
        const INT_ a = g.conn[3 * f + (k + 1) % 3], b = g.conn[3 * f + (k + 2) % 3];
        if (h > 0 && sheet(h) && g.id[h] != g.id[f] && copies[a] > 2 && copies[b] > 2)
          nbr[3 * f + k] = 0;
      }
  // 8. Node marks: how many new nodes each node gets.
  for (INT_ f = 1; f <= g.nf; ++f)
    if (sheet(f))
      for (int k = 0; k < 3; ++k)
        node_mark[g.conn[3 * f + k]] = 1;
  // Passes the two end nodes of each sheet edge without a neighbour. An edge shared by two sheet
  // faces is still passed only if its link was cut, and then once from either side.
  auto each_open_edge = [&](auto fn) {
    for (INT_ f = 1; f <= g.nf; ++f)
      if (sheet(f))
        for (int k = 0; k < 3; ++k)
          if (nbr[3 * f + k] == 0)
            fn(g.conn[3 * f + (k + 1) % 3], g.conn[3 * f + (k + 2) % 3]);
  };
  // A node inside a sheet keeps mark 1 and is doubled. Nodes on an open edge get -1 first, meaning
  // shared by both sides unless the next pass finds further copies.
  each_open_edge([&](INT_ a, INT_ b) { node_mark[a] = node_mark[b] = -1; });
  // The original node serves as one of the copies, so a sheet ending on a wall with copies 2 needs
  // 2 - 1 = 1 new node.
  each_open_edge([&](INT_ a, INT_ b) {
    for (INT_ v : {a, b})
      if (node_mark[v] == -1 && copies[v] > 1)
        node_mark[v] = copies[v] - 1;
  });
  // Where a free rim runs into a node that would be split, that node stays single so that both
  // sides remain joined along the rim. The value -2 matches neither test, so the effect does not
  // spread from edge to edge within this pass.
  each_open_edge([&](INT_ a, INT_ b) {
    if (node_mark[a] > 0 && node_mark[b] == -1)
      node_mark[a] = -2;
    else if (node_mark[b] > 0 && node_mark[a] == -1)
      node_mark[b] = -2;
  });
  INT_ new_nodes = 0;
  for (INT_ v = 1; v <= g.nn; ++v) {
    if (node_mark[v] <= 0)
      node_mark[v] = 0;
    new_nodes += node_mark[v];
  }
  if (msg == 2)
    ug_message(ug_sprintf("Duplicate Transp BF: BL-Transp Nodes   =%10i", new_nodes));

  // 9. Room; the new nodes follow the boundary nodes, later nodes move up.
  const INT_ nf_old = g.nf, nn_old = g.nn;
  TbfArray<INT_> twin_node, twin_face;
  // twin_face is sized here for the first time and so starts at 0, which later means no twin.
  // copies is grown instead, and its new tail has to be cleared by hand.
  if (!g.reserve(nf_old + t, nn_old + new_nodes) || !twin_node.grow(nn_old, 1) ||
      !twin_face.grow(nf_old + t, 1) || !copies.grow(nn_old + new_nodes, 1))
    return ug_error(100325, "unable to allocate required memory");
  // The new nodes start with no copies.
  std::fill(copies.get() + nn_old + 1, copies.get() + nn_old + new_nodes + 1, 0);
  // Runs downwards so that no node is overwritten before it has moved. With nb = 10, 12 nodes and
  // 1 new one, 12 goes to 13 and then 11 to 12, which frees 11; upwards, node 12 would be lost.
  for (INT_ v = nn_old; v > nb; --v) {
    const INT_ to = v + new_nodes;
    for (int a = 0; a < 3; ++a)
      g.x[3 * to + a] = g.x[3 * v + a];
    if (g.has_r1)
      g.r1[to] = g.r1[v];
    if (g.has_r2)
      g.r2[to] = g.r2[v];
  }
  g.nn = nn_old + new_nodes;

  // 10. Nodes of the twins.
  INT_ next = nb;
  // Needs the move above to be finished, since the new nodes take the numbers from nb + 1. They
  // start at the same position as their original, so the two sides of a sheet coincide.
  for (INT_ v = 1; v <= nb; ++v) {
    const INT_ m = node_mark[v];
    twin_node[v] = v;
    if (m < 1)
      continue;
    for (INT_ i = 1; i <= m; ++i) {
      const INT_ c = ++next;
      for (int a = 0; a < 3; ++a)
        g.x[3 * c + a] = g.x[3 * v + a];
      if (g.has_r1)
        g.r1[c] = g.r1[v];
      if (g.has_r2)
        g.r2[c] = g.r2[v];
    }
    // A node inside a sheet goes to the twins at once. Where sheets meet other faces, the twins
    // keep the old node for now and the new numbers are stored as a run from first_extra, for step
    // 12 to hand out.
    if (m == 1 && copies[v] < 2)
      twin_node[v] = next;
    else {
      first_extra[v] = next - m + 1;
      extras[v] = m;
    }
  }
  // 11. The twins.
  const INT_ idmax = ug_max_int(1, nf_old, g.id.get()), idmin = ug_min_int(1, nf_old, g.id.get());
  // Stops at nf_old because the twins are appended during the loop. The codes of the originals
  // must not change before it ends, as sheet() reads them.
  for (INT_ f = 1; f <= nf_old; ++f) {
    if (!sheet(f))
      continue;
    const INT_ h = ++g.nf;
    const INT_ *c = &g.conn[3 * f];
    g.conn[3 * h] = twin_node[c[0]];
    // The last two nodes are swapped, so the twin faces the opposite way.
    g.conn[3 * h + 1] = twin_node[c[2]];
    g.conn[3 * h + 2] = twin_node[c[1]];
    // Shifts the IDs past the existing range. With IDs from 3 to 7 the offset is 5, so 3 becomes 8
    // and 7 becomes 12, and no twin shares an ID with an old face.
    g.id[h] = g.id[f] + idmax - idmin + 1;
    g.bc[h] = g.bc[f] == -5 ? -105 : -106;
    if (g.has_carried)
      g.carried[h] = g.carried[f];
    if (g.has_rf)
      g.rf[f] = g.rf[h] = 7;
    if (g.has_mark)
      g.mark[h] = 0;
    twin_face[f] = h;
    twin_face[h] = f;
  }
  // Recodes both sides in one sweep: -5 becomes -205 and its twin's -105 becomes -305, and
  // likewise -206 and -306 for -6. Other codes pass through unchanged.
  for (INT_ f = 1; f <= g.nf; ++f) {
    INT_ &code = g.bc[f];
    code = code == -5 ? -205 : code == -6 ? -206 : code == -105 ? -305 : code == -106 ? -306 : code;
  }

  if (const int status = tbf_go_round(g, msg, nf_old, nb, nbr_owner, copies, twin_face, extras, first_extra))
    return status;

  return tbf_hand_over(g, msg, nbr_owner, Done, Number_of_Surf_Trias, Number_of_Nodes, Surf_Grid_BC_Flag,
                       Surf_ID_Flag, Face_Mark, Surf_Tria_Connectivity, Face_Array, Surf_Reconnection_Flag,
                       Node_Array_1, Node_Array_2, Coordinates);
}

// Compacts the arrays in place and lowers the face count; the memory is not shrunk. Without a
// neighbour table each face with code 6 or -6 goes, with one only those that have been joined from
// both sides.
int ru3_rmtbf(INT_ *Number_of_Surf_Trias, INT_ Number_of_Vol_Tets, INT_ *Surf_Grid_BC_Flag,
              INT_ *Surf_ID_Flag, INT_ *Surf_Tria_Connectivity, INT_ *Surf_Reconnection_Flag,
              INT_ *Vol_Tet_Neighbors)
{
  const INT_ nf = *Number_of_Surf_Trias, nt = Number_of_Vol_Tets;
  INT_ *bc = Surf_Grid_BC_Flag, *nbr = Vol_Tet_Neighbors;
  auto internal = [&](INT_ f) { return bc[f] == 6 || bc[f] == -6; };
  if (nt <= 0 || nf <= 0)
    return 0;
  bool any = false;
  for (INT_ f = 1; f <= nf && !any; ++f)
    any = internal(f);
  if (!any)
    return 0;
  // Both tables first, so that a failure changes nothing.
  INT_ err = 0;
  ug_unique_ptr<INT_> owner_table, renumber;
  if (nbr) {
    owner_table.reset(ug_alloc_array<INT_>(&err, ug_entries(nf + 1)));
    if (err != 0)
      return ug_error(100320, "unable to allocate required memory");
    renumber.reset(ug_alloc_array<INT_>(&err, ug_entries(nf + 1)));
    if (err != 0)
      return ug_error(100321, "unable to allocate required memory");
  }
  INT_ *owner = owner_table.get(), *to = renumber.get();
  if (nbr) {
    // Tets of faces without one stay 0 (no message wanted here).
    (void)ru3_ielibf2(nf, nt, nbr, owner);
    // A |6| face seen from a tet other than its owner joins the two; the
    // owner entry then becomes -1, which marks the face for removal.
    for (INT_ e = 1; e <= nt; ++e)
      for (int k = 0; k < 4; ++k) {
        const INT_ n = nbr[4 * e + k];
        if (n >= 0 || !internal(-n))
          continue;
        // When the owner itself comes by, nothing happens yet. For face 9 between tets 4 and 20
        // with owner 4, tet 4 is passed over and tet 20 makes the link. A face with a tet on one
        // side only is therefore never joined and stays in the grid.
        const INT_ f = -n, other = owner[f];
        if (other <= 0 || other == e)
          continue;
        nbr[4 * e + k] = other;
        // The owner's side is rewritten at once, so the loop sees an interior link there if it
        // reaches that tet later.
        for (int j = 0; j < 4; ++j)
          if (nbr[4 * other + j] == -f) {
            nbr[4 * other + j] = e;
            break;
          }
        owner[f] = -1;
      }
  }
  // Reads the code at f, which is still the original one during compaction because kept never runs
  // ahead of f.
  auto removed = [&](INT_ f) { return internal(f) && (!nbr || owner[f] == -1); };
  INT_ kept = 0;
  for (INT_ f = 1; f <= nf; ++f) {
    if (removed(f)) {
      if (to)
        to[f] = 0;
      continue;
    }
    ++kept;
    if (to)
      to[f] = kept;
    for (int j = 0; j < 3; ++j)
      Surf_Tria_Connectivity[3 * kept + j] = Surf_Tria_Connectivity[3 * f + j];
    bc[kept] = bc[f];
    if (Surf_ID_Flag)
      Surf_ID_Flag[kept] = Surf_ID_Flag[f];
    if (Surf_Reconnection_Flag)
      Surf_Reconnection_Flag[kept] = Surf_Reconnection_Flag[f];
  }
  // Boundary entries are negated face numbers and must follow the renumbering. If face 2 of 5 is
  // removed, -5 becomes -4. The loop starts at 4, the first entry of tet 1.
  if (nbr)
    for (INT_ i = 4; i < 4 * (nt + 1); ++i)
      if (nbr[i] < 0 && -nbr[i] <= nf)
        nbr[i] = -to[-nbr[i]];
  *Number_of_Surf_Trias = kept;
  return 0;
}
