// Set-up of the surface definitions from discrete input, and the set-up that
// completes both the discrete and the CAD path.
//
// Discrete input is a triangulation held by the geometry database whose
// faces carry surface ids; every distinct id becomes one discrete definition
// (type 2) under the glue-only composite of the whole geometry (record 0).
// The input may first be edited (ids kept or removed, ids merged into sets)
// and a far-field box may be appended. Ids are always taken from the
// database's list of distinct ids: ids may be spread up to 2^31 - 1.
#include "molv4_geom.h"
#include "molv4_geom_internal.h"

#include "dgeom.h"
#include "molv4.h"
#include "ru3.h"
#include "ru3_surf.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace molv4_geom;

namespace
{

// The distinct surface ids of the discrete input, ascending.
std::vector<INT_> input_ids()
{
  // The status is ignored because a failed lookup leaves nid at 0 or list null, and both give an
  // empty vector. The ids are copied out, so a caller's vector does not depend on the database's
  // own list.
  INT_ nid = 0, *list = nullptr;
  (void)dgeom_get_id_list_disc_def(&nid, &list);
  if (nid <= 0 || !list)
    return {};
  return std::vector<INT_>(list, list + nid);
}

// The position of id in a parameter list, -1 when absent.
INT_ position(const std::vector<INT_> &list, INT_ id)
{
  // Linear search, so the list may be in any order, and a repeated id resolves to its first entry.
  const auto it = std::find(list.begin(), list.end(), id);
  return it == list.end() ? -1 : static_cast<INT_>(it - list.begin());
}

// Negative flags are the boundary-layer variants of the same type. A flag without a case here,
// such as 105, gives an empty string and leaves its table column blank.
const char *bc_name(INT_ ibc)
{
  switch (ibc) {
  case 1:
    return "STD";
  case -1:
    return "STD w/BL";
  case 0:
    return "FARFIELD";
  case 2:
    return "BL_INT";
  case 3:
    return "TRANSP_SRC";
  case 4:
    return "TRANSP_BL_INT";
  case 5:
    return "TRANSP";
  case -5:
    return "TRANSP w/BL";
  case 6:
    return "TRANSP_INTRNL";
  case -6:
    return "TRANSP_INTRNL w/BL";
  default:
    return "";
  }
}

struct DefInfo {
  INT_ idef = 0, idefc = 0, itype = 0, status = 0;
};

// The lookup status is dropped, so a field the lookup does not write keeps its zero default.
DefInfo info(INT_ index)
{
  DefInfo d;
  dgeom_def_get_info(index, &d.idef, &d.idefc, &d.itype, &d.status);
  return d;
}

// The far-field box: corner signs and the corners of each face.
constexpr int ff_sign[8][3] = {{-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
                               {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
// Corners are numbered from 1, so reading ff_sign takes corner - 1, while nnode + corner is
// directly the node number of an appended corner. The corner order gives outward normals by the
// right-hand rule: face 1 runs 1, 2, 3, 4 at the top and points to +z.
constexpr int ff_face[6][4] = {{1, 2, 3, 4}, {5, 8, 7, 6}, {1, 4, 8, 5},
                               {2, 6, 7, 3}, {1, 5, 6, 2}, {4, 3, 7, 8}};
// Faces that share an edge with each face, numbered from 1. The opposite face is left out: face 1
// lists 3, 5, 4, 6 and not 2.
constexpr int ff_nbr[6][4] = {{3, 5, 4, 6}, {3, 5, 4, 6}, {1, 6, 2, 5},
                              {1, 6, 2, 5}, {1, 4, 2, 3}, {1, 4, 2, 3}};

} // namespace

// Gives the faces of each merge set one new id, counted on from the largest input id M. With
// merge_ids 2, 5, 7, merge_sets 2, 1 and M = 9, faces with ids 2 and 5 become 10 and faces with id
// 7 become 11. Returns 0 without touching the data when either list is empty.
int molv4_discrete_geom_merge_ids(UG_Param_Struct *param)
{
  const INT_ mmsg = ug_get_int_param_or("mmsg", 1, param);
  const std::vector<INT_> ids = get_int_vector(param, "merge_ids");
  const std::vector<INT_> sets = get_int_vector(param, "merge_sets");
  if (ids.empty() || sets.empty())
    return 0;
  if (mmsg) {
    blank_line();
    ug_message("DGEOM    : Merge Discrete Geometry Definition IDs for each Merge Set");
  }
  // merge_sets holds the number of ids in each set, and merge_ids holds the members of the sets
  // one after another, so the counts must add up to the length of merge_ids. The sum is wider than
  // INT_ so that large counts cannot overflow it.
  long long total = 0;
  for (INT_ n : sets)
    total += n;
  if (total != static_cast<long long>(ids.size()))
    return ug_error(2021, "input numbers of virtual composites IDs doesn't match");
  // Both the binary search and back() below depend on this list being ascending.
  const std::vector<INT_> present = input_ids();
  INT_ nbface = 0, *idibf = nullptr;
  (void)dgeom_get_disc_def_idibf(&nbface, &idibf);
  bool all = nbface > 0 && idibf && !present.empty();
  for (std::size_t k = 0; k < ids.size() && all; ++k)
    all = std::binary_search(present.begin(), present.end(), ids[k]);
  if (!all)
    return ug_error(2022, "DGEOM grid ID data doesn't have all composite grid IDs");
  // Taken before any face is renumbered, so the new ids and the table printed at the end use the
  // same base.
  const INT_ M = present.back();
  // New id of every input id that belongs to a set (later sets win).
  std::vector<std::pair<INT_, INT_>> map;
  std::size_t first = 0;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const INT_ n = sets[s];
    // An empty set still uses up its number: with counts 2, 0, 1 and M = 9 the new ids are 10 and
    // 12.
    if (n <= 0)
      continue;
    for (INT_ k = 0; k < n; ++k)
      map.emplace_back(ids[first + static_cast<std::size_t>(k)], M + static_cast<INT_>(s) + 1);
    first += static_cast<std::size_t>(n);
  }
  // The sort must be stable: entries with the same input id stay in set order, and the upper_bound
  // below then steps back to the last of them. An id listed in sets 1 and 2 therefore ends up as M
  // + 2.
  std::stable_sort(map.begin(), map.end(), [](auto &a, auto &b) { return a.first < b.first; });
  for (INT_ f = 1; f <= nbface; ++f) {
    auto it = std::upper_bound(map.begin(), map.end(), idibf[f],
                               [](INT_ v, const std::pair<INT_, INT_> &e) { return v < e.first; });
    // The first test covers an id below every map entry, where there is nothing to step back to.
    // Faces whose id is in no set keep their id.
    if (it != map.begin() && (it - 1)->first == idibf[f])
      idibf[f] = (it - 1)->second;
  }
  // The face ids were changed in place, and input_ids reads the distinct ids from the database, so
  // the list has to be renewed before anyone asks for it again.
  if (int status = dgeom_set_id_list_disc_def())
    return status;
  if (mmsg) {
    blank_line();
    ug_message("DGEOM    :        New   Input ");
    ug_message("DGEOM    : Definition   Definition");
    ug_message("DGEOM    :         ID   IDs");
    first = 0;
    for (std::size_t s = 0; s < sets.size(); ++s) {
      const INT_ n = std::max<INT_>(sets[s], 0);
      std::vector<INT_> members(ids.begin() + static_cast<long>(first),
                                ids.begin() + static_cast<long>(first + static_cast<std::size_t>(n)));
      first += static_cast<std::size_t>(n);
      // The continuation prefix is 13 blanks wide to match the head: one blank, ten digits and two
      // blanks after the colon.
      wrapped_ids(ug_sprintf("DGEOM    : %10d  ", static_cast<int>(M + static_cast<INT_>(s) + 1)), members,
                  "DGEOM    :" + std::string(13, ' '));
    }
  }
  return 0;
}

// Drops the faces that keep_ids or rm_ids exclude, together with the nodes no remaining face uses,
// and compacts the arrays in place. Faces and nodes count from 1, so entry 0 of each array is
// unused and face f has its nodes at 3 * f.
int molv4_discrete_geom_edit(UG_Param_Struct *param)
{
  const std::vector<INT_> keep = get_int_vector(param, "keep_ids");
  const std::vector<INT_> rm = get_int_vector(param, "rm_ids");
  if (keep.empty() && rm.empty())
    return 0;
  if (!keep.empty() && !rm.empty())
    return ug_error(2019, "use either keep_ids OR rm_ids - using BOTH is not allowed");
  // Only values above 1 are lowered. With auto_mode at 1, the component steps that later code runs
  // for auto_mode 2 are skipped.
  if (ug_get_int_param_or("auto_mode", 2, param) > 1)
    ug_set_int_param("auto_mode", 1, param);
  // Removing faces can leave the surface open. With mclosed 0 molv4_geom_setup skips the far-field
  // BC check, and with add_ff_geom 0 no box is appended. These settings change even if the
  // database turns out to hold no faces.
  ug_set_int_param("mclosed", 0, param);
  ug_set_int_param("add_ff_geom", 0, param);
  ug_set_int_param("auto_set_ff_bc", 0, param);

  DGEOM_Data_Struct *d = dgeom_get_data_struct();
  if (!d || d->disc_nbface <= 0)
    return 0;
  const INT_ nbface = d->disc_nbface, nnode = d->disc_nnode;
  INT_ err = 0;
  ug_unique_ptr<INT_> face_kept(ug_alloc_array<INT_>(&err, ug_entries(nbface + 1)));
  ug_unique_ptr<INT_> node_map(ug_alloc_array<INT_>(&err, ug_entries(nnode + 1)));
  if (err)
    return no_memory(102021);
  INT_ *kept = face_kept.get(), *map = node_map.get();
  std::fill(map, map + nnode + 1, 0);
  for (INT_ f = 1; f <= nbface; ++f) {
    const INT_ id = d->disc_idibf[f];
    const bool listed = keep.empty() ? position(rm, id) >= 0 : position(keep, id) >= 0;
    // With keep_ids {3} a face of id 3 stays and one of id 5 goes; with rm_ids {3} it is the other
    // way round. A listed id that no face carries has no effect.
    kept[f] = keep.empty() ? !listed : listed;
    if (kept[f])
      for (int k = 0; k < 3; ++k)
        map[d->disc_inibf[3 * f + k]] = 1;
  }
  // The marks in map are now replaced by new node numbers: if node 2 of 4 is unused, map becomes
  // 1, 0, 2, 3. Since nn never exceeds n, the copy within disc_x does not overwrite a node still
  // to be read.
  INT_ nn = 0;
  for (INT_ n = 1; n <= nnode; ++n)
    if (map[n]) {
      map[n] = ++nn;
      for (int k = 0; k < 3; ++k)
        d->disc_x[3 * nn + k] = d->disc_x[3 * n + k];
    }
  // The same forward compaction for the faces. The nodes of a kept face were all marked above, so
  // map gives each of them a number of at least 1.
  INT_ nf = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    if (kept[f]) {
      ++nf;
      d->disc_idibf[nf] = d->disc_idibf[f];
      if (d->disc_ibcibf)
        d->disc_ibcibf[nf] = d->disc_ibcibf[f];
      for (int k = 0; k < 3; ++k)
        d->disc_inibf[3 * nf + k] = map[d->disc_inibf[3 * f + k]];
    }
  // Shrinking keeps the blocks valid whether or not it succeeds.
  INT_ *ibcibf = ug_realloc_array<INT_>(&err, d->disc_ibcibf, ug_entries(nf + 1));
  INT_ *idibf = ug_realloc_array<INT_>(&err, d->disc_idibf, ug_entries(nf + 1));
  INT_ *inibf = ug_realloc_array<INT_>(&err, d->disc_inibf, ug_entries(nf + 1, 3));
  double *x = ug_realloc_array<double>(&err, d->disc_x, ug_entries(nn + 1, 3));
  // The pointers go back into the structure before err is tested, because a block may have moved
  // even when a later one failed. The counts follow at once so that they match the compacted
  // contents.
  d->disc_ibcibf = ibcibf, d->disc_idibf = idibf, d->disc_inibf = inibf, d->disc_x = x;
  d->disc_nbface = nf, d->disc_nnode = nn;
  if (err)
    return no_memory(102022);
  if (int status = dgeom_set_disc_def_data(nf, nn, ibcibf, idibf, inibf, x))
    return status;
  // Clearing both lists makes a repeated call return at the top instead of filtering the data
  // again.
  ug_set_int_param_vector("keep_ids", 0, nullptr, param);
  ug_set_int_param_vector("rm_ids", 0, nullptr, param);
  return 0;
}

// Finds the bounding box of each definition from the nodes of its faces and stores it in the
// database. The definitions must already exist, since faces with an id that has no record are
// passed over. Record 0, the composite, is left out.
int molv4_discrete_max_min_x(INT_ nbface, const INT_ *idibf, const INT_ *inibf, const double *x)
{
  const INT_ ndef = dgeom_get_ndef();
  // Definitions by id for one pass over the faces.
  std::vector<std::pair<INT_, INT_>> by_id;
  for (INT_ index = 1; index < ndef; ++index)
    by_id.emplace_back(info(index).idef, index);
  std::sort(by_id.begin(), by_id.end());
  // Six values per record: the maxima in 0 to 2, then the minima in 3 to 5.
  std::vector<double> box(static_cast<std::size_t>(std::max<INT_>(ndef, 1)) * 6, 0.0);
  std::vector<char> seen(static_cast<std::size_t>(std::max<INT_>(ndef, 1)), 0);
  for (INT_ f = 1; f <= nbface; ++f) {
    // Indices in by_id start at 1, so the pair (id, 0) sorts just before the entry for that id.
    // For id 4 at index 2 the search for (4, 0) lands on (4, 2).
    auto it = std::lower_bound(by_id.begin(), by_id.end(), std::make_pair(idibf[f], INT_{0}));
    if (it == by_id.end() || it->first != idibf[f])
      continue;
    const std::size_t i = static_cast<std::size_t>(it->second);
    double *b = &box[6 * i];
    for (int k = 0; k < 3; ++k) {
      const double *p = x + 3 * inibf[3 * f + k];
      for (int a = 0; a < 3; ++a) {
        // The first node of a definition sets the box outright. Comparing with the initial zeros
        // would pull the origin in: nodes between 5 and 7 would get a minimum of 0.
        b[a] = seen[i] ? std::max(b[a], p[a]) : p[a];
        b[3 + a] = seen[i] ? std::min(b[3 + a], p[a]) : p[a];
      }
      seen[i] = 1;
    }
  }
  for (INT_ index = 1; index < ndef; ++index) {
    // The call takes the index by address, so a copy is passed and the loop counter cannot be
    // changed. A definition without faces is given a box of zeros.
    INT_ i = index;
    const double *b = &box[6 * static_cast<std::size_t>(index)];
    if (int status = dgeom_def_set_max_min_x(info(index).idef, &i, b, b + 3))
      return status;
  }
  return 0;
}

// Builds each definition's list of neighbours from the faces on either side of an edge. ibfibf
// holds three neighbour faces per face, so the surface check that fills it has to run first.
int molv4_discrete_idef2idef(INT_ nbface, const INT_ *ibfibf, const INT_ *idibf)
{
  const INT_ ndef = dgeom_get_ndef();
  std::vector<std::pair<INT_, INT_>> by_id;
  for (INT_ index = 1; index < ndef; ++index)
    by_id.emplace_back(info(index).idef, index);
  std::sort(by_id.begin(), by_id.end());
  std::vector<std::vector<INT_>> lists(static_cast<std::size_t>(std::max<INT_>(ndef, 1)));
  for (INT_ f = 1; f <= nbface; ++f) {
    auto it = std::lower_bound(by_id.begin(), by_id.end(), std::make_pair(idibf[f], INT_{0}));
    if (it == by_id.end() || it->first != idibf[f])
      continue;
    std::vector<INT_> &list = lists[static_cast<std::size_t>(it->second)];
    for (int k = 0; k < 3; ++k) {
      const INT_ g = ibfibf[3 * f + k];
      // A value of 0 or less means there is no neighbour face to look at; this test must come
      // first, as g is then used as an index.
      if (g <= 0 || idibf[g] == idibf[f])
        continue;
      // Keeps the ids distinct, in the order they are first met. The search is linear in the
      // number of neighbours, not of faces.
      if (std::find(list.begin(), list.end(), idibf[g]) == list.end())
        list.push_back(idibf[g]);
    }
  }
  for (INT_ index = 1; index < ndef; ++index) {
    const std::vector<INT_> &list = lists[static_cast<std::size_t>(index)];
    INT_ err = 0;
    // A list holds distinct ids other than the definition's own, so ndef entries suffice when
    // every face id has a record. The array is handed to the database call and is not freed here.
    INT_ *owned = ug_alloc_array<INT_>(&err, ug_entries(ndef));
    if (err)
      return no_memory(102019);
    std::copy(list.begin(), list.end(), owned);
    INT_ i = index;
    if (int status = dgeom_def_set_idef2idef(info(index).idef, &i, static_cast<INT_>(list.size()), owned))
      return status;
  }
  return 0;
}

// Appends a box of six far-field definitions around the input: a cube for add_ff_geom 1, otherwise
// a box with the proportions of the geometry. It relies on record 0 and the BC flags of the
// definitions being set already.
int molv4_discrete_geom_add_ff(INT_ message_flag, UG_Param_Struct *param)
{
  const INT_ add_ff = ug_get_int_param_or("add_ff_geom", 0, param);
  if (add_ff == 0)
    return 0;
  const INT_ ndef = dgeom_get_ndef();
  for (INT_ index = 1; index < ndef; ++index) {
    INT_ ibc = 0, i = index;
    (void)dgeom_def_get_ibc(info(index).idef, &i, &ibc);
    // Flag 0 is the far-field BC. If a definition already has it, the input brings its own outer
    // boundary, and the request for a box is cleared.
    if (ibc == 0) {
      ug_set_int_param("add_ff_geom", 0, param);
      return 0;
    }
  }
  const double ff_size = ug_get_double_param_or("ff_size", 10.0, param);
  DGEOM_Data_Struct *d = dgeom_get_data_struct();
  const INT_ nbface = d ? d->disc_nbface : 0, nnode = d ? d->disc_nnode : 0;
  if (nnode <= 0)
    return 0;
  double lo[3], hi[3], centre[3], half[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = hi[a] = d->disc_x[3 + a];
    for (INT_ n = 2; n <= nnode; ++n) {
      lo[a] = std::min(lo[a], d->disc_x[3 * n + a]);
      hi[a] = std::max(hi[a], d->disc_x[3 * n + a]);
    }
    centre[a] = 0.5 * (hi[a] + lo[a]);
    // ff_size scales the extent about the centre. Nodes from 0 to 2 with ff_size 10 give centre 1
    // and half width 10, so the box runs from -9 to 11.
    half[a] = ff_size * 0.5 * (hi[a] - lo[a]);
  }
  if (add_ff == 1) {
    const double h = std::max({half[0], half[1], half[2]});
    half[0] = half[1] = half[2] = h;
  }
  const std::vector<INT_> ids = input_ids();
  const INT_ M = ids.empty() ? 0 : ids.back();

  // Grow every input array first; the counts change only once all have grown.
  INT_ err = 0;
  // Six quads split into two trias each make 12 faces, and the box has 8 corners.
  const INT_ nf = nbface + 12, nn = nnode + 8;
  d->disc_x = ug_realloc_array<double>(&err, d->disc_x, ug_entries(nn + 1, 3));
  d->disc_idibf = ug_realloc_array<INT_>(&err, d->disc_idibf, ug_entries(nf + 1));
  d->disc_inibf = ug_realloc_array<INT_>(&err, d->disc_inibf, ug_entries(nf + 1, 3));
  d->disc_ibcibf = ug_realloc_array<INT_>(&err, d->disc_ibcibf, ug_entries(nf + 1));
  ug_unique_ptr<INT_> iniq(ug_alloc_array<INT_>(&err, ug_entries(7, 4)));
  if (err)
    return no_memory(102001);
  for (int c = 0; c < 8; ++c)
    for (int a = 0; a < 3; ++a)
      d->disc_x[3 * (nnode + 1 + c) + a] = centre[a] + ff_sign[c][a] * half[a];
  // The quads go after the trias in the per-face arrays for the split.
  for (int q = 0; q < 6; ++q) {
    // The sides get ids M + 1 to M + 6, one definition each, counted on from the largest input id.
    d->disc_idibf[nbface + 1 + q] = M + q + 1;
    d->disc_ibcibf[nbface + 1 + q] = 0;
    for (int k = 0; k < 4; ++k)
      iniq.get()[4 * (q + 1) + k] = nnode + ff_face[q][k];
  }
  INT_ ntria = nbface, nquad = 6, *quad_map = nullptr;
  // The face arrays are passed by address so that the split can replace the pointers held in the
  // structure. ntria is passed the same way and serves as the new face count below.
  const int split = molv4_qtria(&ntria, &nquad, &d->disc_idibf, &d->disc_ibcibf, &d->disc_inibf, iniq.get(),
                                &quad_map, d->disc_x);
  // Freed before the status is tested, so the map is released on both paths.
  ug_free(quad_map);
  if (split)
    return split;
  if (int status =
          dgeom_set_disc_def_data(ntria, nn, d->disc_ibcibf, d->disc_idibf, d->disc_inibf, d->disc_x))
    return status;

  const INT_ idc = info(0).idef;
  for (int q = 0; q < 6; ++q) {
    INT_ index = -1;
    const INT_ id = M + q + 1;
    if (int status = dgeom_def_set(id, &index, idc, DGEOM_DISCRETE))
      return status;
    if (int status = dgeom_def_set_ibc(id, &index, 0))
      return status;
    double bmax[3], bmin[3];
    for (int a = 0; a < 3; ++a) {
      bmax[a] = -HUGE_VAL, bmin[a] = HUGE_VAL;
      for (int k = 0; k < 4; ++k) {
        // Each side is flat, so in one direction its maximum and minimum coincide: for side 1 both
        // z values are centre + half.
        const double v = centre[a] + ff_sign[ff_face[q][k] - 1][a] * half[a];
        bmax[a] = std::max(bmax[a], v), bmin[a] = std::min(bmin[a], v);
      }
    }
    if (int status = dgeom_def_set_max_min_x(id, &index, bmax, bmin))
      return status;
    INT_ *list = ug_alloc_array<INT_>(&err, 4);
    if (err)
      return no_memory(102020);
    // The neighbours are entered from the table because molv4_discrete_idef2idef ran before these
    // sides existed. With M = 9, side 1 has id 10 and neighbours 12, 14, 13, 15.
    for (int k = 0; k < 4; ++k)
      list[k] = M + ff_nbr[q][k];
    if (int status = dgeom_def_set_idef2idef(id, &index, 4, list))
      return status;
  }
  // Keeps a further call from adding a second box.
  ug_set_int_param("add_ff_geom", 0, param);
  if (message_flag) {
    blank_line();
    ug_message(
        ug_sprintf("MOLV4    : Add-on FarField Size = %g X %g X %g", 2 * half[0], 2 * half[1], 2 * half[2]));
  }
  return 0;
}

// Rejects a far-field definition (flag 0) that touches a definition with a negative flag, one that
// generates a boundary layer. It reads the neighbour lists, so those must be stored first.
int molv4_discrete_check_bc(INT_ message_flag)
{
  if (message_flag) {
    blank_line();
    ug_message("MOLV4    : Check Grid BCs");
    blank_line();
  }
  bool error = false;
  const INT_ ndef = dgeom_get_ndef();
  for (INT_ index = 1; index < ndef; ++index) {
    const INT_ idef = info(index).idef;
    INT_ ibc = 0, i = index, n = 0, *list = nullptr;
    (void)dgeom_def_get_ibc(idef, &i, &ibc);
    if (ibc != 0)
      continue;
    (void)dgeom_def_get_idef2idef(idef, &i, &n, &list);
    bool headed = false;
    for (INT_ k = 0; k < n; ++k) {
      INT_ j = -1, jbc = 0;
      if (dgeom_def_find(list[k], &j) != 0)
        continue;
      (void)dgeom_def_get_ibc(list[k], &j, &jbc);
      if (jbc >= 0)
        continue;
      // The heading is printed once per far-field definition, ahead of its first conflicting
      // neighbour. The loops carry on after a conflict, so the user sees all of them before error
      // 2020 is returned.
      if (!headed)
        ug_error_message(
            ug_error_text(UG_Error_Shape::open, 0,
                          ug_sprintf("definition ID %i has a FarField Grid BC and is connected to",
                                     static_cast<int>(idef))));
      headed = true;
      error = true;
      ug_error_message(ug_error_text(
          UG_Error_Shape::open, 0,
          ug_sprintf("definition ID %i with a BL generating Grid BC", static_cast<int>(list[k]))));
    }
  }
  if (error) {
    ug_error_message(ug_error_text(UG_Error_Shape::closed, 2020, "Grid BCs are wrong", "MOLV4"));
    return 2020;
  }
  if (message_flag)
    ug_message("MOLV4    : Grid BCs are OK");
  return 0;
}

// Turns the edited triangulation into database records. The order matters: the composite and the
// discrete definitions come first, then boxes and BC flags, then the surface check, whose face
// neighbours feed the neighbour lists, and last the optional far-field box.
int molv4_discrete_geom_setup(INT_ message_flag, UG_Param_Struct *param)
{
  if (message_flag) {
    blank_line();
    ug_message("MOLV4    : Discrete Geometry Setup");
  }
  if (int status = molv4_discrete_geom_edit(param))
    return status;
  DGEOM_Data_Struct *d = dgeom_get_data_struct();
  const std::vector<INT_> ids = input_ids();
  if (!d || d->disc_nbface <= 0 || ids.empty())
    return ug_error(1860, "discrete surface data with an invalid count or node number");
  const INT_ idmin = ids.front();
  // Picks a composite id below every input id: a smallest id of 1 or 5 gives 0, 0 gives -1, and -3
  // gives -4.
  const INT_ idc = idmin - 1 < 0 ? idmin - 1 : 0;
  INT_ index = -1;
  // The composite has to be the first record, because the loops over discrete definitions start at
  // index 1 and molv4_discrete_geom_add_ff takes its parent id from record 0.
  if (int status = dgeom_def_set(idc, &index, idc, DGEOM_GLUE_ONLY))
    return status;
  if (int status = dgeom_def_set_ibc(idc, &index, 0))
    return status;
  for (INT_ id : ids) {
    index = -1;
    if (int status = dgeom_def_set(id, &index, idc, DGEOM_DISCRETE))
      return status;
  }
  if (int status = molv4_discrete_max_min_x(d->disc_nbface, d->disc_idibf, d->disc_inibf, d->disc_x))
    return status;

  // BC flags per definition: -1, then the BC id lists of the table.
  const INT_ ndef = dgeom_get_ndef();
  const INT_ n = ndef - 1;
  INT_ err = 0;
  ug_unique_ptr<INT_> flags(ug_alloc_array<INT_>(&err, ug_entries(n + 1)));
  ug_unique_ptr<INT_> def_ids(ug_alloc_array<INT_>(&err, ug_entries(n + 1)));
  if (err)
    return no_memory(102023);
  flags.get()[0] = def_ids.get()[0] = 0;
  for (INT_ k = 1; k <= n; ++k) {
    // A definition the BC lists do not mention keeps -1, the standard BC with a boundary layer.
    flags.get()[k] = -1;
    def_ids.get()[k] = info(k).idef;
  }
  // The routine is given one entry per definition in place of one per face, with the definition
  // ids standing where face ids would.
  if (int status = ru3_set_ibcibf(0, UG_PROG_MOLV4, n, flags.get(), def_ids.get(), param))
    return status;
  for (INT_ k = 1; k <= n; ++k) {
    INT_ i = k;
    if (int status = dgeom_def_set_ibc(def_ids.get()[k], &i, flags.get()[k]))
      return status;
  }

  // The surface check on the input with the faces' BC flags from the
  // definitions just set.
  d->disc_ibcibf_set = 0;
  INT_ nbface = 0, nnode = 0, *ibcibf = nullptr, *idibf = nullptr, *inibf = nullptr;
  double *x = nullptr;
  if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
    return status;
  const INT_ mclosed = ug_get_int_param_or("mclosed", 1, param);
  INT_ nobj = 0, *ibfibf = nullptr, *iobj = nullptr;
  int status =
      ru3_chkbsurf2(message_flag, 1, mclosed, 1, 1, nbface, &nobj, nnode, ibcibf, &ibfibf, &iobj, inibf, x);
  // Ownership is taken before the status is tested, so both arrays are released on an early return
  // too.
  ug_unique_ptr<INT_> own_ibfibf(ibfibf), own_iobj(iobj);
  if (status)
    return status;
  // A definition whose faces the check made transparent takes that flag.
  std::vector<char> done(static_cast<std::size_t>(ndef), 0);
  std::vector<std::pair<INT_, INT_>> by_id;
  for (INT_ k = 1; k < ndef; ++k)
    by_id.emplace_back(info(k).idef, k);
  std::sort(by_id.begin(), by_id.end());
  for (INT_ f = 1; f <= nbface; ++f) {
    auto it = std::lower_bound(by_id.begin(), by_id.end(), std::make_pair(idibf[f], INT_{0}));
    // Only the first face met for each definition decides; done skips the rest.
    if (it == by_id.end() || it->first != idibf[f] || done[static_cast<std::size_t>(it->second)])
      continue;
    done[static_cast<std::size_t>(it->second)] = 1;
    const INT_ b = ibcibf[f], a = std::abs(b);
    // Flags 3 and 4 count only when positive, while 5, 6, 105 and 106 count with either sign. The
    // sign is kept when the flag is stored. With any other flag the definition stays as it was.
    if (b == 3 || b == 4 || a == 5 || a == 6 || a == 105 || a == 106) {
      INT_ i = it->second;
      if ((status = dgeom_def_set_ibc(idibf[f], &i, b)))
        return status;
    }
  }
  // Needs ibfibf, so it has to come before the arrays are released.
  if ((status = molv4_discrete_idef2idef(nbface, ibfibf, idibf)))
    return status;
  own_ibfibf.reset();
  own_iobj.reset();

  // Per-definition settings.
  const INT_ auto_mode = ug_get_int_param_or("auto_mode", 2, param);
  const INT_ mier4 = ug_get_int_param_or("mier4", 1, param);
  const INT_ mquad = ug_get_int_param_or("mquad", 0, param);
  const std::vector<INT_> cmp_ids = get_int_vector(param, "cmp_ids"),
                          cmp_list = get_int_vector(param, "cmp_list");
  const std::vector<INT_> mier_ids = get_int_vector(param, "mier_ids"),
                          mier_list = get_int_vector(param, "mier_list");
  const std::vector<INT_> erw_ids = get_int_vector(param, "erw_ids");
  const std::vector<double> erw_list = get_double_vector(param, "erw_list");
  const std::vector<INT_> quad_ids = get_int_vector(param, "quad_ids");
  const std::vector<INT_> sf_ids = get_int_vector(param, "sf_ids");
  const std::vector<double> sf_list = get_double_vector(param, "sf_list");
  // An id list and its value list are used only if their lengths agree; otherwise the pair is
  // ignored and every definition gets the default. Ids 3, 7 with the single value 1 therefore set
  // nothing.
  auto listed = [](const auto &ids_, const auto &list, INT_ id) {
    return ids_.size() == list.size() ? position(ids_, id) : INT_{-1};
  };
  for (INT_ k = 1; k < ndef; ++k) {
    const INT_ id = info(k).idef;
    INT_ i = k, ibc = 0;
    (void)dgeom_def_get_ibc(id, &i, &ibc);
    // A component number is taken over only for the standard flags 1 and -1, and only if it is
    // positive. After keep_ids or rm_ids auto_mode is at most 1, so this step is skipped.
    if (std::abs(ibc) == 1 && auto_mode == 2) {
      const INT_ p = listed(cmp_ids, cmp_list, id);
      if (p >= 0 && cmp_list[static_cast<std::size_t>(p)] > 0)
        if ((status = dgeom_def_set_icmp(id, &i, cmp_list[static_cast<std::size_t>(p)])))
          return status;
    }
    INT_ p = listed(mier_ids, mier_list, id);
    INT_ mier = p >= 0 ? mier_list[static_cast<std::size_t>(p)] : mier4;
    // Limits the flag to -1 up to 2: 5 becomes 2, -4 becomes -1, and 0, 1 and 2 pass unchanged.
    mier = mier > 2 ? 2 : (mier < 0 ? -1 : mier);
    p = listed(erw_ids, erw_list, id);
    const double erw = p >= 0 ? erw_list[static_cast<std::size_t>(p)] : 0.0;
    const INT_ quad = position(quad_ids, id) >= 0 ? 1 : mquad;
    p = listed(sf_ids, sf_list, id);
    const double sf = p >= 0 ? sf_list[static_cast<std::size_t>(p)] : 1.0;
    if ((status = dgeom_def_set_mier(id, &i, mier)) || (status = dgeom_def_set_erw(id, &i, erw)) ||
        (status = dgeom_def_set_mquad(id, &i, quad)) || (status = dgeom_def_set_sf(id, &i, sf)))
      return status;
  }
  // Comes last because it looks for a far-field flag among the finished definitions. The box sides
  // are thus not part of the surface check or of the settings loop above.
  return molv4_discrete_geom_add_ff(message_flag, param);
}

// Completes the definitions for either kind of input: far-field BCs, spacing and proximity
// components, then the BC check for closed discrete input. The records must exist before the call.
// With message_flag 0 it stops after that work, as what follows only prints tables.
int molv4_geom_setup(INT_ message_flag, UG_Param_Struct *param)
{
  const INT_ auto_mode = ug_get_int_param_or("auto_mode", 2, param);
  const INT_ geom_type = ug_get_int_param_or("geom_type", 1, param);
  const INT_ mclosed = ug_get_int_param_or("mclosed", 1, param);
  if (int status = molv4_set_ff_bc(param))
    return status;
  if (int status = molv4_set_spacing(message_flag, param))
    return status;
  if (auto_mode == 2) {
    // With no components given they are set here; otherwise the given numbering is checked and
    // reordered.
    if (dgeom_get_ncmp() == 0) {
      if (int status = molv4_set_cmp())
        return status;
    } else if (int status = dgeom_def_check_and_reorder_cmp())
      return status;
  }
  if (mclosed && geom_type == 2)
    if (int status = molv4_discrete_check_bc(message_flag))
      return status;
  if (!message_flag)
    return 0;
  const INT_ ndef = dgeom_get_ndef();
  if (geom_type == 2) {
    blank_line();
    ug_message("MOLV4    : Definition Neighbor Map Information");
    blank_line();
    ug_message("MOLV4    : IER = Definition Isolated Edge Refinement Flag");
    ug_message("MOLV4    : ER = Definition Edge Refinement Flag");
    ug_message("MOLV4    : Note that Definition Edge Refinement and Definition Scale Factor");
    ug_message("MOLV4    : are not applicable for Definitions with a FarField Grid BC");
    ug_message("MOLV4    : Note also that Definition Scale Factors shown here are");
    ug_message("MOLV4    : multiplied by the Global Scale Factor");
    blank_line();
    ug_message("MOLV4    : Definition   IER       ER    Scale   Neighbor");
    ug_message("MOLV4    :         ID  Flag   Weight   Factor   Definitions");
    for (INT_ k = 1; k < ndef; ++k) {
      const INT_ id = info(k).idef;
      INT_ i = k, ibc = 0, mier = 0, n = 0, *list = nullptr;
      double erw = 0.0, sf = 1.0;
      (void)dgeom_def_get_ibc(id, &i, &ibc);
      (void)dgeom_def_get_mier(id, &i, &mier);
      (void)dgeom_def_get_erw(id, &i, &erw);
      (void)dgeom_def_get_sf(id, &i, &sf);
      (void)dgeom_def_get_idef2idef(id, &i, &n, &list);
      // Edge weight and scale factor do not apply to a far-field definition, so NA stands in their
      // columns. Both forms have the same width, which the 37 blanks of the continuation lines
      // match.
      const std::string head = ibc == 0 ? ug_sprintf("MOLV4    : %10d%6d       NA       NA  ",
                                                     static_cast<int>(id), static_cast<int>(mier))
                                        : ug_sprintf("MOLV4    : %10d%6d%9.2g%9.2g  ", static_cast<int>(id),
                                                     static_cast<int>(mier), erw, sf);
      wrapped_ids(head, std::vector<INT_>(list, list + n), "MOLV4    :" + std::string(37, ' '));
    }
  }
  blank_line();
  ug_message("MOLV4    : Geometry Definition Information");
  blank_line();
  ug_message("MOLV4    : Definition              Definition   Composite             Grid BC");
  ug_message("MOLV4    :         ID                    Type          ID                Type");
  // Starts at 0, unlike the loops above, so that the composite is listed as well.
  for (INT_ k = 0; k < ndef; ++k) {
    const DefInfo di = info(k);
    INT_ i = k, ibc = 0, eff = 0;
    (void)dgeom_def_get_ibc(di.idef, &i, &ibc);
    (void)dgeom_def_get_eff(di.idef, &i, &eff);
    const char *type = di.itype == DGEOM_CAD         ? (eff ? "effective CAD geometry" : "CAD geometry")
                       : di.itype == DGEOM_DISCRETE  ? "discrete geometry"
                       : di.itype == DGEOM_COMPOSITE ? "standard composite"
                       : di.itype == DGEOM_GLUE_ONLY ? "glue-only composite"
                                                     : "";
    const std::string text = ug_sprintf("%23s", type);
    // The glue-only composite shows dashes in place of a parent id and a BC, although a flag of 0
    // is stored for it.
    if (di.itype == DGEOM_GLUE_ONLY)
      ug_message(ug_sprintf("MOLV4    : %10i%24s           -                   -", static_cast<int>(di.idef),
                            text.c_str()));
    else
      ug_message(ug_sprintf("MOLV4    : %10i%24s  %10i%20s", static_cast<int>(di.idef), text.c_str(),
                            static_cast<int>(di.idefc), bc_name(ibc)));
  }
  const INT_ ncmp = dgeom_get_ncmp();
  if (auto_mode == 2 && ncmp >= 2) {
    blank_line();
    ug_message(ug_sprintf("MOLV4    : Case has %d Proximity Checking Components", static_cast<int>(ncmp)));
    blank_line();
    for (INT_ c = 1; c <= ncmp; ++c) {
      std::vector<INT_> members;
      for (INT_ k = 1; k < ndef; ++k) {
        INT_ i = k, icmp = 0;
        const INT_ id = info(k).idef;
        (void)dgeom_def_get_icmp(id, &i, &icmp);
        if (icmp == c)
          members.push_back(id);
      }
      // A component number without members prints nothing. The 33 blanks line up with the head for
      // a component number of one digit.
      if (!members.empty())
        wrapped_ids(ug_sprintf("MOLV4    : Component %d includes Definitions", static_cast<int>(c)), members,
                    "MOLV4    :" + std::string(33, ' '));
    }
  }
  return 0;
}
