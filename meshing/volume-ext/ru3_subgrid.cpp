// Sub-grid surgery of the quality re-generation: tets near selected faces
// are marked, the marked tets split into connected regions, a region is cut
// out as a grid of its own and, once re-meshed from its boundary, put back.
//
// The extraction and the re-insertion walk the region the same way (region
// tets ascending, faces opposite nodes 1 to 4), so the k-th boundary face of
// the sub-grid is the k-th face met by either walk. During re-insertion a
// tet outside the region that faced sub-grid face k holds the temporary
// entry -(Number_of_Surf_Trias + k) until the new tet across is known.
#include "ru3_vgrid.h"

#include "ru3.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{

// Nodes of the face opposite local node k (0..3), ordered so that the
// normal points into the tet.
constexpr int kSubFace[4][3] = {{1, 3, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 2}};

// Calls visit(e, k, kind, f) for each face of the region's tets in walk
// order, where kind is 0 cut face, 1 grid boundary face f taken here (the
// first tet that meets it), 2 a later meeting with an already taken face,
// 3 interior. Face_Counter gets the number of region tets at each grid face
// met (cleared for those faces first).
template <class Visit>
void sub_walk(INT_ region, INT_ ntet, const INT_ *nbr, const INT_ *label, INT_ *counter, Visit visit)
{
  for (INT_ e = 1; e <= ntet; ++e)
    if (label[e] == region)
      for (int k = 0; k < 4; ++k)
        if (nbr[4 * e + k] < 0)
          counter[-nbr[4 * e + k]] = 0;
  for (INT_ e = 1; e <= ntet; ++e)
    if (label[e] == region)
      for (int k = 0; k < 4; ++k)
        if (nbr[4 * e + k] < 0)
          ++counter[-nbr[4 * e + k]];
  // Taken faces carry their count negated.
  for (INT_ e = 1; e <= ntet; ++e) {
    if (label[e] != region)
      continue;
    for (int k = 0; k < 4; ++k) {
      const INT_ n = nbr[4 * e + k];
      if (n < 0) {
        const INT_ f = -n;
        if (counter[f] > 0) {
          counter[f] = -counter[f];
          visit(e, k, 1, f);
        } else
          visit(e, k, 2, f);
      } else if (n == 0 || label[n] != region)
        visit(e, k, 0, INT_{0});
      else
        visit(e, k, 3, INT_{0});
    }
  }
  // Counts back to positive for the caller.
  for (INT_ e = 1; e <= ntet; ++e)
    if (label[e] == region)
      for (int k = 0; k < 4; ++k)
        if (nbr[4 * e + k] < 0)
          counter[-nbr[4 * e + k]] = std::abs(counter[-nbr[4 * e + k]]);
}

} // namespace

int ru3_msd_elem(INT_ First_Selectable, INT_ Threshold, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets,
                 INT_ Number_of_Layers, INT_ Number_of_Nodes, INT_ *List_Size,
                 const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Tet_Connectivity, const INT_ *Face_Value,
                 INT_ **Node_Elem_List, INT_ **Node_Elem_Index, INT_ **Elem_Mark)
{
  const INT_ nf = Number_of_Surf_Trias, nt = Number_of_Vol_Tets, nn = Number_of_Nodes;
  if (nf < 1 || ug_max_int(1, nf, Face_Value) < Threshold)
    return 0;
  INT_ err = 0;
  const bool own_list = *Node_Elem_List == nullptr, own_index = *Node_Elem_Index == nullptr;
  ug_unique_ptr<INT_> list_owner, index_owner, node_mark(ug_alloc_array<INT_>(&err, ug_entries(nn + 1)));
  INT_ *new_marks = nullptr;
  if (*Elem_Mark == nullptr)
    new_marks = ug_alloc_array<INT_>(&err, ug_entries(nt + 1));
  if (own_index)
    index_owner.reset(ug_alloc_array<INT_>(&err, ug_entries(nn + 2)));
  if (err != 0) {
    ug_free(new_marks);
    return ug_error(100339, "unable to allocate required memory");
  }
  if (new_marks)
    *Elem_Mark = new_marks;
  INT_ *index = own_index ? index_owner.get() : *Node_Elem_Index;
  INT_ local_size = 0;
  INT_ *size = own_list ? &local_size : List_Size;
  INT_ *list = own_list ? nullptr : *Node_Elem_List;
  INT_ length = 0;
  const int status = ru3_ielin(1, nt, size, nn, &length, Vol_Tet_Connectivity, nullptr, &list, index);
  if (own_list)
    list_owner.reset(list);
  else
    *Node_Elem_List = list;
  if (status != 0)
    return ug_error(100339, "unable to allocate required memory");
  INT_ *mark = *Elem_Mark, *nm = node_mark.get();
  std::fill(mark, mark + nt + 1, 0);
  std::fill(nm, nm + nn + 1, 0);
  for (INT_ f = 1; f <= nf; ++f)
    if (Face_Value[f] >= Threshold)
      for (int k = 0; k < 3; ++k)
        nm[Surf_Tria_Connectivity[3 * f + k]] = 1;
  for (INT_ layer = 1; layer <= Number_of_Layers; ++layer)
    for (INT_ v = 1; v <= nn; ++v) {
      if (nm[v] != layer)
        continue;
      for (INT_ i = index[v]; i < index[v + 1]; ++i) {
        const INT_ e = list[i];
        if (mark[e])
          continue;
        mark[e] = 1;
        for (int k = 0; k < 4; ++k)
          if (nm[Vol_Tet_Connectivity[4 * e + k]] == 0)
            nm[Vol_Tet_Connectivity[4 * e + k]] = layer + 1;
      }
    }
  for (INT_ e = 1; e <= nt; ++e) {
    bool any = false;
    for (int k = 0; k < 4 && !any; ++k)
      any = nm[Vol_Tet_Connectivity[4 * e + k]] != 0;
    mark[e] = e >= First_Selectable && any ? 1 : 0;
  }
  return 0;
}

void ru3_iviel(INT_ Number_of_Vol_Tets, INT_ *Mode, const INT_ *Vol_Tet_Neighbors, INT_ *Work_List,
               INT_ *Vol_Region)
{
  const INT_ nt = Number_of_Vol_Tets;
  INT_ *label = Vol_Region;
  for (INT_ e = 1; e <= nt; ++e)
    label[e] = *Mode == 1 ? (label[e] > 0 ? 0 : -1) : 0;
  INT_ regions = 0;
  for (INT_ seed = 1; seed <= nt; ++seed) {
    if (label[seed] != 0)
      continue;
    label[seed] = ++regions;
    INT_ count = 0;
    Work_List[++count] = seed;
    for (INT_ head = 1; head <= count; ++head)
      for (int k = 0; k < 4; ++k) {
        const INT_ n = Vol_Tet_Neighbors[4 * Work_List[head] + k];
        if (n > 0 && n <= nt && label[n] == 0) {
          label[n] = regions;
          Work_List[++count] = n;
        }
      }
  }
  *Mode = regions;
}

void ru3_subgrid(INT_ Region, INT_ Task, INT_ Number_of_Surf_Trias, INT_ *Sub_Number_of_Surf_Trias,
                 INT_ *Sub_Number_of_Grid_Faces, INT_ Number_of_Vol_Tets, INT_ *Sub_Number_of_Vol_Tets,
                 INT_ Number_of_Nodes, INT_ *Sub_Number_of_Bnd_Nodes, INT_ *Sub_Number_of_Nodes,
                 const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag, const INT_ *Vol_Tet_Neighbors,
                 const INT_ *Vol_Tet_Connectivity, INT_ *Node_Map, const INT_ *Surf_Reconnection_Flag,
                 const INT_ *Vol_Region, INT_ *Sub_Surf_Grid_BC_Flag, INT_ *Sub_Surf_ID_Flag,
                 INT_ *Sub_Surf_Tria_Connectivity, INT_ *Sub_Vol_Tet_Connectivity, INT_ *Node_Mark,
                 INT_ *Sub_Surf_Reconnection_Flag, INT_ *Face_Counter, const double *Coordinates,
                 double *Sub_Coordinates)
{
  const INT_ nt = Number_of_Vol_Tets, nn = Number_of_Nodes, *tet = Vol_Tet_Connectivity;
  const INT_ *label = Vol_Region, *nbr = Vol_Tet_Neighbors;
  INT_ *mark = Node_Mark;
  if (Task == 1) {
    INT_ ntet = 0, nface = 0, ngrid = 0;
    for (INT_ e = 1; e <= nt; ++e)
      if (label[e] == Region) {
        ++ntet;
        for (int k = 0; k < 4; ++k)
          mark[tet[4 * e + k]] = -2;
      }
    sub_walk(Region, nt, nbr, label, Face_Counter, [&](INT_ e, int k, int kind, INT_) {
      if (kind != 0 && kind != 1)
        return;
      ++nface;
      ngrid += kind == 1;
      for (int j = 0; j < 3; ++j)
        mark[tet[4 * e + kSubFace[k][j]]] = -1;
    });
    INT_ nb = 0, all = 0;
    for (INT_ v = 1; v <= nn; ++v) {
      nb += mark[v] == -1;
      all += mark[v] == -1 || mark[v] == -2;
    }
    *Sub_Number_of_Vol_Tets = ntet;
    *Sub_Number_of_Surf_Trias = nface;
    *Sub_Number_of_Grid_Faces = ngrid;
    *Sub_Number_of_Bnd_Nodes = nb;
    *Sub_Number_of_Nodes = all;
    return;
  }
  if (Task != 2)
    return;
  // Nodes: boundary first, then interior, each in grid order.
  INT_ next = 0;
  for (const INT_ group : {-1, -2})
    for (INT_ v = 1; v <= nn; ++v)
      if (mark[v] == group) {
        mark[v] = ++next;
        Node_Map[next] = v;
        for (int a = 0; a < 3; ++a)
          Sub_Coordinates[3 * next + a] = Coordinates[3 * v + a];
      }
  INT_ ntet = 0;
  for (INT_ e = 1; e <= nt; ++e)
    if (label[e] == Region) {
      ++ntet;
      for (int k = 0; k < 4; ++k)
        Sub_Vol_Tet_Connectivity[4 * ntet + k] = mark[tet[4 * e + k]];
    }
  const INT_ highest =
      Surf_ID_Flag && Number_of_Surf_Trias > 0 ? ug_max_int(1, Number_of_Surf_Trias, Surf_ID_Flag) : 0;
  INT_ nface = 0, embedded = 0;
  sub_walk(Region, nt, nbr, label, Face_Counter, [&](INT_ e, int k, int kind, INT_ f) {
    if (kind != 0 && kind != 1)
      return;
    ++nface;
    for (int j = 0; j < 3; ++j)
      Sub_Surf_Tria_Connectivity[3 * nface + j] = mark[tet[4 * e + kSubFace[k][j]]];
    const bool both = kind == 1 && -Face_Counter[f] >= 2;
    if (Surf_Grid_BC_Flag)
      Sub_Surf_Grid_BC_Flag[nface] = both ? Surf_Grid_BC_Flag[f] : STD_RU3_GBC;
    if (Surf_ID_Flag)
      Sub_Surf_ID_Flag[nface] = kind == 0 ? highest + 1 : both ? highest + 2 + embedded : Surf_ID_Flag[f];
    if (Surf_Reconnection_Flag)
      Sub_Surf_Reconnection_Flag[nface] = kind == 1 && !both ? Surf_Reconnection_Flag[f] : 7;
    embedded += both;
  });
  *Sub_Number_of_Vol_Tets = ntet;
  *Sub_Number_of_Surf_Trias = nface;
}

void ru3_sgins(INT_ Region, INT_ Number_of_Surf_Trias, INT_ Sub_Number_of_Surf_Trias,
               INT_ *Number_of_Vol_Tets, INT_ New_Number_of_Vol_Tets, INT_ Region_Number_of_Vol_Tets,
               INT_ *Number_of_Nodes, INT_ Sub_Number_of_Bnd_Nodes, INT_ New_Number_of_Nodes,
               INT_ Old_Sub_Number_of_Nodes, INT_ *Vol_Tet_Neighbors, INT_ *Face_Work, INT_ *Elem_Map,
               const INT_ *Surf_Tria_Connectivity, INT_ *Vol_Tet_Connectivity, INT_ *Node_Map_New,
               INT_ *Vol_Region, const INT_ *, const INT_ *New_Vol_Tet_Neighbors, INT_ *Node_Mark,
               const INT_ *New_Vol_Tet_Connectivity, INT_ *Face_Counter, double *Coordinates,
               const double *New_Coordinates)
{
  const INT_ nf = Number_of_Surf_Trias, nt = *Number_of_Vol_Tets, nn = *Number_of_Nodes;
  const INT_ nsb = Sub_Number_of_Bnd_Nodes, nnew = New_Number_of_Vol_Tets;
  INT_ *tet = Vol_Tet_Connectivity, *nbr = Vol_Tet_Neighbors, *label = Vol_Region;
  double *x = Coordinates;

  // 1. Nodes.
  INT_ highest_bnd = 0;
  ru3_nnodeb(nf, 0, &highest_bnd, Surf_Tria_Connectivity, nullptr);
  INT_ next_new = nsb; // last new interior node handed out
  INT_ count = 0;
  auto is_interior = [&](INT_ s) { return s > nsb && s <= Old_Sub_Number_of_Nodes; };
  for (INT_ v = 1; v <= nn; ++v) {
    const INT_ s = Node_Mark[v];
    INT_ to = 0;
    // A node up to the highest boundary node is never dropped (that would
    // renumber boundary faces); on a grid with boundary nodes first no
    // interior region node lies there.
    if (is_interior(s) && next_new < New_Number_of_Nodes) {
      to = ++count;
      ++next_new;
      Node_Map_New[next_new] = to;
      for (int a = 0; a < 3; ++a)
        x[3 * to + a] = New_Coordinates[3 * next_new + a];
    } else if (v <= highest_bnd || !is_interior(s)) {
      to = ++count;
      for (int a = 0; a < 3; ++a)
        x[3 * to + a] = x[3 * v + a];
    }
    if (s >= 1 && s <= nsb)
      Node_Map_New[s] = to;
    Node_Mark[v] = to;
  }
  while (next_new < New_Number_of_Nodes) {
    ++next_new;
    Node_Map_New[next_new] = ++count;
    for (int a = 0; a < 3; ++a)
      x[3 * count + a] = New_Coordinates[3 * next_new + a];
  }
  *Number_of_Nodes = count;

  // 2. Faces: what lies behind each sub-grid face; outside tets get the
  // temporary entry.
  INT_ sf = 0;
  sub_walk(Region, nt, nbr, label, Face_Counter, [&](INT_ e, int k, int kind, INT_ f) {
    if (kind != 0 && kind != 1)
      return;
    ++sf;
    const INT_ n = nbr[4 * e + k];
    if (kind == 1)
      Face_Work[sf] = -f;
    else if (n == 0)
      Face_Work[sf] = 0;
    else {
      Face_Work[sf] = n;
      for (int j = 0; j < 4; ++j)
        if (nbr[4 * n + j] == e) {
          nbr[4 * n + j] = -(nf + sf);
          break;
        }
    }
  });
  (void)Sub_Number_of_Surf_Trias;

  // 3. Elements: old-to-new map, slots of the new tets.
  INT_ *old_to_new = Elem_Map, *slot = Elem_Map + nt;
  INT_ kept = 0, j = 0;
  for (INT_ e = 1; e <= nt; ++e) {
    if (label[e] == Region) {
      ++j;
      if (j <= nnew) {
        old_to_new[e] = ++kept;
        slot[j] = kept;
      } else
        old_to_new[e] = 0;
    } else
      old_to_new[e] = ++kept;
  }
  for (INT_ extra = Region_Number_of_Vol_Tets + 1; extra <= nnew; ++extra)
    slot[extra] = ++kept;
  // Tets outside the region move down with their references renumbered.
  for (INT_ e = 1; e <= nt; ++e) {
    if (label[e] == Region)
      continue;
    const INT_ to = old_to_new[e];
    label[to] = label[e];
    for (int k = 0; k < 4; ++k) {
      tet[4 * to + k] = Node_Mark[tet[4 * e + k]];
      const INT_ n = nbr[4 * e + k];
      nbr[4 * to + k] = n > 0 ? old_to_new[n] : n;
    }
  }
  // 4. The new tets and their links.
  for (INT_ i = 1; i <= nnew; ++i) {
    const INT_ t = slot[i];
    label[t] = Region;
    for (int k = 0; k < 4; ++k) {
      tet[4 * t + k] = Node_Map_New[New_Vol_Tet_Connectivity[4 * i + k]];
      const INT_ n = New_Vol_Tet_Neighbors[4 * i + k];
      INT_ link = 0;
      if (n > 0)
        link = slot[n];
      else if (n < 0) {
        const INT_ code = Face_Work[-n];
        if (code <= 0)
          link = code;
        else {
          link = old_to_new[code];
          for (int m = 0; m < 4; ++m)
            if (nbr[4 * link + m] == n - nf) {
              nbr[4 * link + m] = t;
              break;
            }
        }
      }
      nbr[4 * t + k] = link;
    }
  }
  *Number_of_Vol_Tets = kept;
}

INT_ ru3_nelem_est(INT_ Message_Flag, INT_ Number_of_Vol_Tets, const INT_ *Vol_Tet_Connectivity,
                   const double *Node_Spacing, const double *Coordinates)
{
  double sum = 0.0;
  for (INT_ e = 1; e <= Number_of_Vol_Tets; ++e) {
    const INT_ *v = Vol_Tet_Connectivity + 4 * static_cast<std::ptrdiff_t>(e);
    const double h =
        (Node_Spacing[v[0]] + Node_Spacing[v[1]] + Node_Spacing[v[2]] + Node_Spacing[v[3]]) / 4.0;
    if (!(h > 0.0))
      continue;
    sum += ru3_tet_vol(v[0], v[1], v[2], v[3], Coordinates) / (h * h * h);
  }
  double rounded = std::round(sum);
  if (!(rounded <= static_cast<double>(INT_MAX)))
    rounded = INT_MAX;
  if (rounded < static_cast<double>(INT_MIN))
    rounded = INT_MIN;
  const INT_ estimate = static_cast<INT_>(rounded);
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Maximum Estimate   : Elements          =%10i", estimate));
  return estimate;
}
