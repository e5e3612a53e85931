// Level meshes: node numbers (core-surface nodes first), coordinates,
// hexahedra and core-surface quads of every level, and the surface objects
// of the input surface, of each level's core surface and of the merged core.
#include "fyx3_internal.h"
#include "ru3.h"
#include "ru3_bsurf.h"
#include "ru3_surf.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// Local corner nodes (0-based: 0 = (i,j,k), 1 = (i+1,j,k), 2 = (i+1,j+1,k),
// 3 = (i,j+1,k), 4..7 the same at k+1) of the six faces.
constexpr int fyx3_face_nodes[6][4] = {{0, 3, 7, 4}, {2, 1, 5, 6}, {1, 0, 4, 5},
                                       {3, 2, 6, 7}, {0, 1, 2, 3}, {5, 4, 7, 6}};

// Index arithmetic of one level's lattice, with i running fastest and all indices 1-based. With nx
// = 4 and ny = 3, cell (2,3,1) is 2 + 4*2 + 12*0 = 10. No bounds are checked; callers keep i, j, k
// in range.
struct Fyx3_Grid {
  INT_ nx, ny, nz;
  // Strides to the next row and layer: sy and sz for cells, ny1 and nz1 for nodes, of which each
  // direction has one more than cells. They are 64-bit so that index products of large lattices do
  // not overflow.
  std::int64_t sy, sz, ny1, nz1;
  explicit Fyx3_Grid(const fyx3_ic_struct &r)
      : nx(r.nx), ny(r.ny), nz(r.nz), sy(r.nx), sz(static_cast<std::int64_t>(r.nx) * r.ny), ny1(r.nx + 1),
        nz1(static_cast<std::int64_t>(r.nx + 1) * (r.ny + 1))
  {
  }
  std::int64_t c(INT_ i, INT_ j, INT_ k) const { return i + sy * (j - 1) + sz * (k - 1); }
  // Node at corner m (0..7) of a cell, in the corner numbering of fyx3_face_nodes. With nx = 4 and
  // ny = 3 the strides are 5 and 20, so corner 6 of cell (1,1,1) is 2 + 5 + 20 = 27.
  std::int64_t node(INT_ i, INT_ j, INT_ k, int m) const
  {
    static constexpr int di[8] = {0, 1, 1, 0, 0, 1, 1, 0}, dj[8] = {0, 0, 1, 1, 0, 0, 1, 1},
                         dk[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    return (i + di[m]) + ny1 * (j - 1 + dj[m]) + nz1 * (k - 1 + dk[m]);
  }
  // Cell across face f (0-based) or 0 at the lattice border.
  std::int64_t across(INT_ i, INT_ j, INT_ k, int f) const
  {
    // The faces go -i, +i, -j, +j, -k, +k and must match the rows of fyx3_face_nodes. Cell indices
    // start at 1, which leaves 0 free to mean the border.
    switch (f) {
    case 0:
      return i > 1 ? c(i - 1, j, k) : 0;
    case 1:
      return i < nx ? c(i + 1, j, k) : 0;
    case 2:
      return j > 1 ? c(i, j - 1, k) : 0;
    case 3:
      return j < ny ? c(i, j + 1, k) : 0;
    case 4:
      return k > 1 ? c(i, j, k - 1) : 0;
    default:
      return k < nz ? c(i, j, k + 1) : 0;
    }
  }
};

// Calls fn(cell, i, j, k, face, across) for every core-surface face of the
// level, in increasing cell index and face order.
template <class Fn> void fyx3_for_surface_faces(const fyx3_ic_struct &r, Fn &&fn)
{
  const Fyx3_Grid g(r);
  const INT_ *f = r.iflag;
  for (INT_ k = 1; k <= g.nz; ++k)
    for (INT_ j = 1; j <= g.ny; ++j)
      for (INT_ i = 1; i <= g.nx; ++i) {
        const std::int64_t c = g.c(i, j, k);
        if (f[c] < 1)
          continue;
        for (int face = 0; face < 6; ++face) {
          const std::int64_t a = g.across(i, j, k, face);
          // A face on the lattice border counts as surface, and fn then gets 0 for the cell
          // across. The border test comes first because entry 0 of the flags is no cell.
          if (a == 0 || f[a] < 1)
            fn(c, i, j, k, face, a);
        }
      }
}

// The working surface of an object map made of the core surface's split
// trias: their nodes (1-based, 3 per tria, from inibfc) into the working
// trias and the quad each came from (iqt) into quad_of, for trias
// 1..nbface_split. The working arrays are the caller's, sized for them.
void fyx3_qtria_split_conv(INT_ nbface_split, const INT_ *inibfc, const INT_ *iqt, INT_ *tri, INT_ *quad_of)
{
  // Entries 0..2 belong to the unused tria 0, so the copy starts at 3 on both sides.
  if (nbface_split > 0)
    std::memcpy(tri + 3, inibfc + 3, sizeof(INT_) * 3 * static_cast<std::size_t>(nbface_split));
  for (INT_ i = 1; i <= nbface_split; ++i)
    quad_of[i] = iqt[i];
}

} // namespace

// Numbers the nodes of each level's core and sizes its mesh arrays. Nodes are first marked (-2
// core, -1 core surface) and then numbered in two sweeps, surface first, so that 1..nnodeb are the
// surface nodes. A core block of 3x3x3 cells has 64 nodes: 1..56 on the surface, 57..64 inside.
int fyx3_set_node_map(fyx3_ic_struct *ic)
{
  for (INT_ level = 1; level <= ic[1].nlevel; ++level) {
    fyx3_ic_struct &r = ic[level];
    if (r.nx == 0)
      continue;
    const Fyx3_Grid g(r);
    const std::int64_t ncell = fyx3_ncell(r), nn = fyx3_nlnode(r);
    INT_ *f = r.iflag, *nd = r.inode;
    std::int64_t nhex = 0, nquad = 0;
    // Nodes that touch no core cell keep this 0, and the coordinate loop of fyx3_set_mesh_data
    // skips them.
    for (std::int64_t p = 0; p <= nn; ++p)
      nd[p] = 0;
    for (INT_ k = 1; k <= g.nz; ++k)
      for (INT_ j = 1; j <= g.ny; ++j)
        for (INT_ i = 1; i <= g.nx; ++i)
          if (f[g.c(i, j, k)] > 0) {
            ++nhex;
            for (int m = 0; m < 8; ++m)
              nd[g.node(i, j, k, m)] = -2;
          }
    (void)ncell;
    // This has to follow the marking above: it overwrites -2 with -1 on the surface nodes, and the
    // other order would lose them.
    fyx3_for_surface_faces(r, [&](std::int64_t, INT_ i, INT_ j, INT_ k, int face, std::int64_t) {
      ++nquad;
      for (int m = 0; m < 4; ++m)
        nd[g.node(i, j, k, fyx3_face_nodes[face][m])] = -1;
    });
    // Numbers follow the lattice index. They are positive, so a numbered node is not mistaken for
    // one still marked -2 in the second sweep.
    std::int64_t nnode = 0;
    for (std::int64_t p = 1; p <= nn; ++p)
      if (nd[p] == -1)
        nd[p] = static_cast<INT_>(++nnode);
    const std::int64_t nnodeb = nnode;
    for (std::int64_t p = 1; p <= nn; ++p)
      if (nd[p] == -2)
        nd[p] = static_cast<INT_>(++nnode);
    // The counts are kept in 64 bits up to here and must fit INT_ before they are narrowed for the
    // allocation.
    if (nhex >= INT32_MAX || nquad >= INT32_MAX || nnode >= INT32_MAX)
      return ug_error(102503, "unable to allocate required memory");
    // The old counts are dropped before the arrays are resized; the later steps read these four as
    // the sizes of the new arrays.
    r.nhex = r.nnode = r.nnodeb = r.nquad = 0;
    const int status =
        fyx3_realloc_ic_struct(level, 0, 0, 0, static_cast<INT_>(nhex), static_cast<INT_>(nnode),
                               static_cast<INT_>(nnodeb), static_cast<INT_>(nquad), ic);
    if (status != 0)
      return status;
  }
  return 0;
}

// Fills coordinates and hexahedra from the node map, so fyx3_set_node_map must have run on the
// same flags. A change of the flags in between would give hexahedra with node number 0.
void fyx3_set_mesh_data(INT_ mmsg, fyx3_ic_struct *ic)
{
  if (mmsg >= 1)
    fyx3_message(4, 0, 0, 0, 0.0);
  for (INT_ level = 1; level <= ic[1].nlevel; ++level) {
    fyx3_ic_struct &r = ic[level];
    if (r.nx == 0)
      continue;
    const Fyx3_Grid g(r);
    const INT_ *nd = r.inode, *f = r.iflag;
    double *xc = r.xc;
    INT_ *hexes = r.inielc8;
    const double h = r.dsize;
    if (r.nnode > 0)
      for (INT_ k = 1; k <= g.nz + 1; ++k)
        for (INT_ j = 1; j <= g.ny + 1; ++j)
          for (INT_ i = 1; i <= g.nx + 1; ++i) {
            // The same index as corner 0 of cell (i,j,k), written out because i, j, k here also
            // run over the upper border, where there is no cell.
            const INT_ n = nd[i + g.ny1 * (j - 1) + g.nz1 * (k - 1)];
            if (n <= 0)
              continue;
            double *p = &xc[3 * static_cast<std::size_t>(n)];
            // Each coordinate is computed from the origin rather than by adding h repeatedly, so
            // rounding does not build up along a row.
            p[0] = r.xmin + (i - 1) * h;
            p[1] = r.ymin + (j - 1) * h;
            p[2] = r.zmin + (k - 1) * h;
          }
    // Hexahedra are 1-based with 8 entries each: the first fills 8..15, the second 16..23. Their
    // order is that of the core cells, which the hexq numbers of fyx3_set_ref_bnd_data rely on.
    std::size_t e = 8;
    if (r.nhex > 0)
      for (INT_ k = 1; k <= g.nz; ++k)
        for (INT_ j = 1; j <= g.ny; ++j)
          for (INT_ i = 1; i <= g.nx; ++i)
            if (f[g.c(i, j, k)] > 0)
              for (int m = 0; m < 8; ++m)
                hexes[e++] = nd[g.node(i, j, k, m)];
    if (mmsg >= 1)
      fyx3_message(4, r.nnode, r.nhex, level, 0.0);
  }
  if (mmsg >= 1)
    fyx3_message(900, 0, 0, 0, 0.0);
}

// Builds the core-surface quads of each level with their face, hexahedron, object and ID. It needs
// the node numbers, the array sizes and the coordinates of the two steps before it.
int fyx3_set_ref_bnd_data(INT_ mmsg, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic)
{
  if (mmsg >= 1)
    fyx3_message(5, 0, 0, 0, 0.0);
  // Core-surface IDs lie above every input ID, also when those are all 0 or
  // below.
  INT_ offset = 0;
  for (INT_ i = 1; i <= bmesh->nbface; ++i)
    offset = std::max(offset, bmesh->idibf[i]);
  for (INT_ level = 1; level <= ic[1].nlevel; ++level) {
    fyx3_ic_struct &r = ic[level];
    if (r.nx == 0)
      continue;
    const Fyx3_Grid g(r);
    const INT_ *nd = r.inode, *f = r.iflag;
    INT_ *faceq = r.ifaceq, *hexq = r.ihexq, *quad = r.iniqc;
    // The quads in the order of fyx3_for_surface_faces, each with its face
    // and its hexahedron (the running count of core cells).
    INT_ q = 0, hex = 0;
    for (INT_ k = 1; k <= g.nz; ++k)
      for (INT_ j = 1; j <= g.ny; ++j)
        for (INT_ i = 1; i <= g.nx; ++i) {
          const std::int64_t c = g.c(i, j, k);
          if (f[c] < 1)
            continue;
          // Core cells without a surface face are counted too; otherwise the number would drift
          // from the hexahedron order of fyx3_set_mesh_data.
          ++hex;
          for (int face = 0; face < 6; ++face) {
            const std::int64_t a = g.across(i, j, k, face);
            // This test and the loop order must stay equal to those of fyx3_for_surface_faces:
            // that walk sized these arrays, and fyx3_set_ref_bnd_obj_map matches its results to
            // the quads by position.
            if (a != 0 && f[a] >= 1)
              continue;
            ++q;
            faceq[q] = face + 1;
            hexq[q] = hex;
            // The corner order of each face makes the right-hand normal point into the core cell,
            // away from the cell across.
            for (int m = 0; m < 4; ++m)
              quad[4 * static_cast<std::size_t>(q) + m] = nd[g.node(i, j, k, fyx3_face_nodes[face][m])];
          }
        }
    r.nbobj = 0;
    if (r.nquad > 0) {
      // No trias are passed, so the objects of quads 1..nquad land directly in iobjq. The IDs are
      // formed below, where the offset is added.
      const int status = fyx3_set_bnd_obj_map(0, mmsg, 0, 0, &r.nbobj, r.nquad, &r.iobjq, nullptr, nullptr,
                                              nullptr, nullptr, r.iniqc, nullptr, nullptr, r.xc);
      if (status != 0)
        return status;
      for (INT_ p = 1; p <= r.nquad; ++p)
        r.idq[p] = offset + r.iobjq[p];
    }
    // Keeps the IDs of the levels apart. If the largest input ID is 7 and the first level has 2
    // objects, these get 8 and 9, and the next level starts at 10.
    offset += r.nbobj;
    if (mmsg >= 1)
      fyx3_message(5, r.nquad, r.nnodeb, level, 0.0);
  }
  if (mmsg >= 1)
    fyx3_message(900, 0, 0, 0, 0.0);
  return 0;
}

// Assigns an object number to each face of a surface of trias and quads. It works on trias alone,
// finds their neighbours, numbers the objects from these and carries the numbers back. In iobjbf
// the trias come first and quad q is at nbface + q; with split trias given, quad q is at q.
int fyx3_set_bnd_obj_map(INT_ offset, INT_ mmsg, INT_ nbface, INT_ nbface_split, INT_ *nbobj, INT_ nquad,
                         INT_ **iobjbf, INT_ *idibf, INT_ *idt, INT_ *inibf, INT_ *inibfc, INT_ *iniq,
                         INT_ *iqt, INT_ *irft, double *x)
{
  (void)idt;
  (void)irft;
  INT_ err = 0;
  // The working surface: the trias, then the quads split in two, or the
  // split trias of the core surface.
  INT_ nt = nbface_split > 0 ? nbface_split : nbface;
  // Split trias already cover the quads, so the quads are not split a second time.
  INT_ nq = nbface_split > 0 ? 0 : nquad;
  ug_unique_ptr<INT_> tri(
      fyx3_alloc_array<INT_>(&err, ug_entries(static_cast<std::int64_t>(nt) + 2 * nq + 1, 3)));
  ug_unique_ptr<INT_> rec;
  if (err != 0)
    return ug_error(102505, "unable to allocate required memory");
  // Source quad of each working tria (0 for the caller's trias).
  const std::unique_ptr<INT_[]> quad_of_owner =
      fyx3_work_array<INT_>(static_cast<std::size_t>(nt) + 2 * static_cast<std::size_t>(nq) + 1);
  INT_ *quad_of = quad_of_owner.get();
  if (nbface_split > 0)
    fyx3_qtria_split_conv(nbface_split, inibfc, iqt, tri.get(), quad_of);
  else if (nt > 0)
    std::memcpy(tri.get() + 3, inibf + 3, sizeof(INT_) * 3 * static_cast<std::size_t>(nt));
  for (INT_ q = 1; q <= nq; ++q) {
    const INT_ *c = &iniq[4 * static_cast<std::size_t>(q)];
    // Quad q becomes working trias nt + 2q - 1 and nt + 2q, cut along the diagonal from corner 0
    // to corner 2, both with the quad's winding. With nt = 10, quad 3 gives trias 15 and 16.
    INT_ *a = tri.get() + 3 * static_cast<std::size_t>(nt + 2 * q - 1);
    a[0] = c[0];
    a[1] = c[1];
    a[2] = c[2];
    a[3] = c[0];
    a[4] = c[2];
    a[5] = c[3];
    quad_of[nt + 2 * q - 1] = quad_of[nt + 2 * q] = q;
  }
  const INT_ nw = nt + 2 * nq;
  // Room for whichever is larger, the working trias or the caller's faces, plus the unused entry
  // 0. The caller's pointer is replaced after the error test below.
  INT_ *grown =
      ug_realloc_array<INT_>(&err, *iobjbf,
                             ug_entries(std::max<std::int64_t>(static_cast<std::int64_t>(nw),
                                                               static_cast<std::int64_t>(nbface) + nquad) +
                                        1));
  if (err != 0)
    return ug_error(102506, "unable to allocate required memory");
  *iobjbf = grown;
  const std::unique_ptr<INT_[]> obj_owner = fyx3_work_array<INT_>(static_cast<std::size_t>(nw) + 1),
                                work_owner = fyx3_work_array<INT_>(static_cast<std::size_t>(nw) + 1);
  INT_ *obj = obj_owner.get();
  INT_ *nbr = nullptr;
  INT_ nobj = 0;
  // An empty surface skips the neighbour search and reports 0 objects.
  if (nw > 0) {
    const int status = ru3_ibfibf2(0, mmsg >= 2 ? mmsg : 0, 1, 0, nw, nullptr, tri.get(), nullptr, nullptr,
                                   &nbr, nullptr, x);
    if (status != 0) {
      // The neighbour array is released on this path as well as after its use below.
      ug_free(nbr);
      return status;
    }
    ru3_iboibf(0, nw, &nobj, nbr, work_owner.get(), obj);
    ug_free(nbr);
  }
  *nbobj = nobj;
  INT_ *o = *iobjbf;
  if (nbface_split > 0) {
    // Several trias may write the same quad, and the last one stands. Trias whose quad number is
    // outside 1..nquad are passed over.
    for (INT_ i = 1; i <= nt; ++i)
      if (quad_of[i] >= 1 && quad_of[i] <= nquad)
        o[quad_of[i]] = obj[i];
  } else {
    for (INT_ i = 1; i <= nbface; ++i)
      o[i] = obj[i];
    // Both halves of a quad write its one entry. With nbface = 10, trias 15 and 16 both go to
    // entry 13, for quad 3.
    for (INT_ i = nt + 1; i <= nw; ++i)
      o[nbface + quad_of[i]] = obj[i];
  }
  if (offset != 0 && idibf != nullptr)
    for (INT_ i = 1; i <= nbface + nquad; ++i)
      idibf[i] = offset + o[i];
  return 0;
}

// Finds for each core-surface quad the input-surface object that faces it across the gap. Each
// input tria stamps its object on the cells of its box, the objects spread through the gap cells,
// and each quad reads the cell across its face.
void fyx3_set_ref_bnd_obj_map(INT_ mmsg, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic)
{
  if (mmsg >= 1)
    fyx3_message(6, 0, 0, 0, 0.0);
  for (INT_ level = 1; level <= ic[1].nlevel; ++level) {
    fyx3_ic_struct &r = ic[level];
    if (r.nx == 0)
      continue;
    if (mmsg >= 1)
      fyx3_message(6, level, 0, 0, 0.0);
    const Fyx3_Grid g(r);
    const std::int64_t ncell = fyx3_ncell(r);
    const std::unique_ptr<INT_[]> obj_owner = fyx3_work_array<INT_>(static_cast<std::size_t>(ncell) + 1);
    INT_ *obj = obj_owner.get();
    const INT_ mg = bmesh->mgrowth;
    // Mode 1 applies growth on all levels, mode 2 on the last level alone.
    const bool growth = mg == 1 || (mg == 2 && level == r.nlevel);
    for (INT_ ibf = 1; ibf <= bmesh->nbface; ++ibf) {
      INT_ b[6];
      if (!fyx3_tria_cell_box(*bmesh, r, ibf, growth, mg == 1, b))
        continue;
      // The box bounds are inclusive. Where boxes overlap, the tria with the higher index
      // overwrites the earlier object.
      for (INT_ k = b[4]; k <= b[5]; ++k)
        for (INT_ j = b[2]; j <= b[3]; ++j)
          for (INT_ i = b[0]; i <= b[1]; ++i)
            obj[g.c(i, j, k)] = bmesh->iobjbf[ibf];
    }
    // Spreading through the gap cells, one layer per pass, lower cell
    // indices first within a layer.
    if (g.nx >= 3 && g.ny >= 3 && g.nz >= 3) {
      const INT_ *f = r.iflag;
      // Recovers i, j, k from the cell index: with nx = 4 and ny = 3, cell 10 gives (2,3,1). Only
      // interior cells spread, since at the border c - 1 or c + 1 could land in another row and
      // the larger strides outside the array.
      auto interior = [&](std::int64_t c) {
        const std::int64_t c0 = c - 1;
        const INT_ i = static_cast<INT_>(c0 % g.nx) + 1, j = static_cast<INT_>((c0 / g.nx) % g.ny) + 1,
                   k = static_cast<INT_>(c0 / g.sz) + 1;
        return i > 1 && i < g.nx && j > 1 && j < g.ny && k > 1 && k < g.nz;
      };
      std::vector<std::int64_t> front, next;
      for (std::int64_t c = 1; c <= ncell; ++c)
        if (obj[c] > 0 && f[c] == -1 && interior(c))
          front.push_back(c);
      while (!front.empty()) {
        next.clear();
        for (const std::int64_t c : front)
          for (const std::int64_t n : {c - 1, c + 1, c - g.sy, c + g.sy, c - g.sz, c + g.sz})
            if (f[n] == -1 && obj[n] == 0) {
              // Setting the object at once means a cell is claimed once and enters the next layer
              // once, so the loop ends. When two front cells reach it, the one earlier in the
              // front wins.
              obj[n] = obj[c];
              next.push_back(n);
            }
        front.clear();
        for (const std::int64_t c : next)
          if (interior(c))
            front.push_back(c);
        // Cells were collected in the order they were reached; sorting restores the
        // lower-index-first rule, so the result does not depend on the neighbour order.
        std::sort(front.begin(), front.end());
      }
    }
    for (INT_ q = 1; q <= r.nquad; ++q)
      r.iobjadj[q] = 0;
    INT_ q = 0;
    fyx3_for_surface_faces(r, [&](std::int64_t, INT_, INT_, INT_, int, std::int64_t a) {
      ++q;
      // The value is 0 when the quad lies on the lattice border or when no object reached the cell
      // across.
      r.iobjadj[q] = a == 0 ? 0 : obj[a];
    });
  }
  if (mmsg >= 1)
    fyx3_message(900, 0, 0, 0, 0.0);
}
