// The far-field region of a run with zones. When bodies share faces the
// surface mesher makes a zone of each body, and each zone is meshed inside
// its own surface. The far-field body's zone holds only the far-field
// faces: meshed alone it would fill the whole box, the other zones' space
// a second time. Its input surface therefore takes in the other zones'
// faces, less those two zones share (inside their union), so that the
// mesher fills the box around the union. Once the zones' nodes are joined
// the faces taken in are there twice: the far-field zone's copies go.
#include "molv3_Interface_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

// A boundary face with its per-face values; n[3] is 0 for a triangle.
struct ZoneFace {
  std::array<INT_, 4> n{};
  INT_ bc = 0, id = 0, rec = 0;
  size_t zone = 0; // the zone it came from (0-based)
  bool quad() const { return n[3] != 0; }
  std::array<INT_, 4> key() const
  {
    std::array<INT_, 4> k = n;
    std::sort(k.begin(), k.begin() + (quad() ? 4 : 3));
    return k;
  }
};

template <class T> T *molv3_zone_array(INT_ *err, size_t n)
{
  T *a = ug_alloc_array<T>(err, n);
  if (a)
    std::fill(a, a + n, T{});
  return a;
}

// Every face taken in finds its partner when it has one: the faces two
// zones share are matched by their nodes, and the nodes by their exact
// coordinates, so a zone whose copy of a point differs from another's in
// the last digits leaves both copies of a shared face unmatched, taken in
// (a wall inside the region to mesh). A face taken in whose points all lie
// within a millionth of its shortest edge of another such face's is such a
// pair. 0, or 103604 naming the first.
int molv3_zones_paired(const std::vector<ZoneFace> &others, const std::map<std::array<INT_, 4>, int> &copies,
                       const std::vector<std::array<double, 3>> &points)
{
  auto at = [&](INT_ n) -> const std::array<double, 3> & { return points[static_cast<size_t>(n) - 1]; };
  auto dist = [](const std::array<double, 3> &p, const std::array<double, 3> &q) {
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                     (p[2] - q[2]) * (p[2] - q[2]));
  };
  // The faces taken in by the smallest x of their points.
  std::vector<std::pair<double, size_t>> taken;
  for (size_t i = 0; i < others.size(); ++i)
    if (copies.at(others[i].key()) == 1) {
      const ZoneFace &f = others[i];
      double lo = at(f.n[0])[0];
      for (int k = 1; k < (f.quad() ? 4 : 3); ++k)
        lo = std::min(lo, at(f.n[static_cast<size_t>(k)])[0]);
      taken.emplace_back(lo, i);
    }
  std::sort(taken.begin(), taken.end());
  for (size_t t = 0; t < taken.size(); ++t) {
    const ZoneFace &f = others[taken[t].second];
    const int nk = f.quad() ? 4 : 3;
    double shortest = 1e300;
    for (int k = 0; k < nk; ++k)
      shortest = std::min(shortest,
                          dist(at(f.n[static_cast<size_t>(k)]), at(f.n[static_cast<size_t>((k + 1) % nk)])));
    const double tol = 1e-6 * shortest;
    for (size_t u = t + 1; u < taken.size() && taken[u].first <= taken[t].first + tol; ++u) {
      const ZoneFace &g = others[taken[u].second];
      if (g.quad() != f.quad())
        continue;
      double apart = 0;
      for (int k = 0; k < nk && apart <= tol; ++k) {
        double nearest = 1e300;
        for (int m = 0; m < nk; ++m)
          nearest = std::min(nearest, dist(at(f.n[static_cast<size_t>(k)]), at(g.n[static_cast<size_t>(m)])));
        apart = std::max(apart, nearest);
      }
      if (apart > tol)
        continue;
      return ug_error(103604,
                      ug_sprintf("far-field zone: a face of zone %d (surface ID %d) and one of zone %d "
                                 "(surface ID %d) lie on each other but do not share their nodes "
                                 "(points apart by up to %.3g): the zones' copies of a point must be "
                                 "equal",
                                 static_cast<int>(f.zone + 1), static_cast<int>(f.id),
                                 static_cast<int>(g.zone + 1), static_cast<int>(g.id), apart)
                          .c_str());
    }
  }
  return 0;
}

} // namespace

void Molv3ZoneSurface::take(Molv3ZoneSurface &o)
{
  std::swap(nbedge, o.nbedge), std::swap(ntria, o.ntria), std::swap(nquad, o.nquad),
      std::swap(nnode, o.nnode);
  std::swap(edgeId, o.edgeId), std::swap(edgeNodes, o.edgeNodes), std::swap(bcFlag, o.bcFlag);
  std::swap(surfId, o.surfId), std::swap(reconnection, o.reconnection), std::swap(trias, o.trias);
  std::swap(quads, o.quads), std::swap(x, o.x);
}

Molv3ZoneSurface::~Molv3ZoneSurface()
{
  for (INT_ *a : {edgeId, edgeNodes, bcFlag, surfId, reconnection, trias, quads})
    ug_free(a);
  ug_free(x);
}

void molv3_zone_surface_into(Molv3ZoneSurface *z, MOLV_Grid *grid)
{
  for (INT_ *a : {grid->Edge_ID_Flag, grid->Edge_Connectivity, grid->Surf_Grid_BC_Flag, grid->Surf_ID_Flag,
                  grid->Surf_Reconnection_Flag, grid->Surf_Tria_Connectivity, grid->Surf_Quad_Connectivity})
    ug_free(a);
  ug_free(grid->Coordinates);
  grid->Number_of_Surf_Edges = z->nbedge, grid->Number_of_Surf_Trias = z->ntria;
  grid->Number_of_Surf_Quads = z->nquad, grid->Number_of_Nodes = z->nnode;
  grid->Edge_ID_Flag = z->edgeId, grid->Edge_Connectivity = z->edgeNodes;
  grid->Surf_Grid_BC_Flag = z->bcFlag, grid->Surf_ID_Flag = z->surfId;
  grid->Surf_Reconnection_Flag = z->reconnection, grid->Surf_Tria_Connectivity = z->trias;
  grid->Surf_Quad_Connectivity = z->quads, grid->Coordinates = z->x;
  z->edgeId = z->edgeNodes = z->bcFlag = z->surfId = z->reconnection = z->trias = z->quads = nullptr;
  z->x = nullptr;
  z->nbedge = z->ntria = z->nquad = z->nnode = 0;
}

int molv3_wrap_zones(const std::vector<std::unique_ptr<Molv3ZoneSurface>> &zones, size_t farZone,
                     Molv3ZoneSurface *out)
{
  const Molv3ZoneSurface &own = *zones[farZone];
  // Nodes by their coordinates: the zones' copies of a point are the same
  // tessellation vertex.
  std::map<std::array<double, 3>, INT_> byPoint;
  std::vector<std::array<double, 3>> points;
  auto point = [&](const double *x) {
    const std::array<double, 3> p{x[0], x[1], x[2]};
    const auto [it, added] = byPoint.emplace(p, static_cast<INT_>(points.size()) + 1);
    if (added)
      points.push_back(p);
    return it->second;
  };
  auto faces_of = [&](const Molv3ZoneSurface &z, size_t zone, std::vector<ZoneFace> *faces) {
    for (INT_ j = 1; j <= z.ntria + z.nquad; ++j) {
      ZoneFace f;
      f.zone = zone;
      const bool quad = j > z.ntria;
      const INT_ *nodes = quad ? &z.quads[4 * (j - z.ntria)] : &z.trias[3 * j];
      for (int k = 0; k < (quad ? 4 : 3); ++k)
        f.n[static_cast<size_t>(k)] = point(&z.x[3 * nodes[k]]);
      f.bc = z.bcFlag ? z.bcFlag[j] : 0;
      f.id = z.surfId[j];
      f.rec = z.reconnection && j <= z.ntria ? z.reconnection[j] : 0;
      faces->push_back(f);
    }
  };
  // The far-field zone's own nodes keep their numbers.
  for (INT_ n = 1; n <= own.nnode; ++n)
    (void)point(&own.x[3 * n]);
  std::vector<ZoneFace> ownFaces, others;
  faces_of(own, farZone, &ownFaces);
  for (size_t z = 0; z < zones.size(); ++z)
    if (z != farZone)
      faces_of(*zones[z], z, &others);
  // Faces two zones share lie inside the union: both copies go.
  std::map<std::array<INT_, 4>, int> copies;
  for (const ZoneFace &f : others)
    ++copies[f.key()];
  if (const int st = molv3_zones_paired(others, copies, points); st != 0)
    return st;
  // A zone's faces point into that zone; taken into the far-field region
  // they bound it from the outside, so each is turned.
  std::vector<ZoneFace> faces = ownFaces;
  for (ZoneFace f : others)
    if (copies[f.key()] == 1) {
      if (f.quad())
        std::swap(f.n[1], f.n[3]);
      else
        std::swap(f.n[1], f.n[2]);
      faces.push_back(f);
    }
  // Numbers of the nodes in use: the own ones, then the others' in order.
  std::vector<INT_> to(points.size() + 1, 0);
  INT_ nnode = 0;
  for (INT_ n = 1; n <= own.nnode; ++n)
    to[static_cast<size_t>(n)] = ++nnode;
  for (const ZoneFace &f : faces)
    for (int k = 0; k < (f.quad() ? 4 : 3); ++k)
      if (to[static_cast<size_t>(f.n[static_cast<size_t>(k)])] == 0)
        to[static_cast<size_t>(f.n[static_cast<size_t>(k)])] = ++nnode;
  // Edges of every zone whose nodes stay, each once.
  std::map<std::array<INT_, 3>, bool> edgeSeen;
  std::vector<std::array<INT_, 3>> edges; // id, two nodes
  for (size_t z = 0; z < zones.size(); ++z) {
    const size_t zz = z == 0 ? farZone : (z <= farZone ? z - 1 : z); // own edges first
    const Molv3ZoneSurface &s = *zones[zz];
    for (INT_ e = 1; e <= s.nbedge; ++e) {
      INT_ a = to[static_cast<size_t>(point(&s.x[3 * s.edgeNodes[2 * e]]))],
           b = to[static_cast<size_t>(point(&s.x[3 * s.edgeNodes[2 * e + 1]]))];
      if (a == 0 || b == 0)
        continue;
      if (edgeSeen.emplace(std::array<INT_, 3>{s.edgeId[e], std::min(a, b), std::max(a, b)}, true).second)
        edges.push_back({s.edgeId[e], a, b});
    }
  }
  INT_ ntria = 0, nquad = 0;
  for (const ZoneFace &f : faces)
    (f.quad() ? nquad : ntria) += 1;
  const size_t nface = static_cast<size_t>(ntria + nquad);
  INT_ err = 0;
  Molv3ZoneSurface s;
  s.x = molv3_zone_array<double>(&err, 3 * (static_cast<size_t>(nnode) + 1));
  s.trias = molv3_zone_array<INT_>(&err, 3 * (static_cast<size_t>(ntria) + 1));
  s.quads = molv3_zone_array<INT_>(&err, 4 * (static_cast<size_t>(nquad) + 1));
  s.bcFlag = molv3_zone_array<INT_>(&err, nface + 1);
  s.surfId = molv3_zone_array<INT_>(&err, nface + 1);
  s.reconnection = molv3_zone_array<INT_>(&err, nface + 1);
  s.edgeId = molv3_zone_array<INT_>(&err, edges.size() + 1);
  s.edgeNodes = molv3_zone_array<INT_>(&err, 2 * (edges.size() + 1));
  if (err != 0 || !s.x || !s.trias || !s.quads || !s.bcFlag || !s.surfId || !s.reconnection || !s.edgeId ||
      !s.edgeNodes)
    return ug_error(103603, "unable to allocate required memory");
  for (size_t p = 1; p < to.size(); ++p)
    if (to[p] != 0)
      for (int d = 0; d < 3; ++d)
        s.x[3 * static_cast<size_t>(to[p]) + d] = points[p - 1][static_cast<size_t>(d)];
  // Triangles, then quads, each face's values in that order.
  INT_ j = 0, t = 0, q = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (const ZoneFace &f : faces) {
      if (f.quad() != (pass == 1))
        continue;
      ++j;
      if (f.quad()) {
        ++q;
        for (int k = 0; k < 4; ++k)
          s.quads[4 * q + k] = to[static_cast<size_t>(f.n[static_cast<size_t>(k)])];
      } else {
        ++t;
        for (int k = 0; k < 3; ++k)
          s.trias[3 * t + k] = to[static_cast<size_t>(f.n[static_cast<size_t>(k)])];
      }
      s.bcFlag[j] = f.bc, s.surfId[j] = f.id, s.reconnection[j] = f.rec;
    }
  for (size_t e = 0; e < edges.size(); ++e) {
    s.edgeId[e + 1] = edges[e][0];
    s.edgeNodes[2 * (e + 1)] = edges[e][1];
    s.edgeNodes[2 * (e + 1) + 1] = edges[e][2];
  }
  s.nnode = nnode, s.ntria = ntria, s.nquad = nquad, s.nbedge = static_cast<INT_>(edges.size());
  out->take(s);
  return 0;
}

void molv3_keep_faces(MOLV_Grid *grid, const std::function<bool(INT_ face, INT_ id, INT_ *bc)> &keep)
{
  const INT_ nt = grid->Number_of_Surf_Trias, nq = grid->Number_of_Surf_Quads;
  INT_ j = 0, t = 0, q = 0;
  for (INT_ i = 1; i <= nt + nq; ++i) {
    INT_ bc = grid->Surf_Grid_BC_Flag ? grid->Surf_Grid_BC_Flag[i] : 0;
    if (!keep(i, grid->Surf_ID_Flag[i], &bc))
      continue;
    ++j;
    grid->Surf_ID_Flag[j] = grid->Surf_ID_Flag[i];
    if (grid->Surf_Grid_BC_Flag)
      grid->Surf_Grid_BC_Flag[j] = bc;
    if (grid->Surf_Reconnection_Flag)
      grid->Surf_Reconnection_Flag[j] = grid->Surf_Reconnection_Flag[i];
    if (i <= nt) {
      ++t;
      for (int k = 0; k < 3; ++k)
        grid->Surf_Tria_Connectivity[3 * t + k] = grid->Surf_Tria_Connectivity[3 * i + k];
    } else {
      ++q;
      for (int k = 0; k < 4; ++k)
        grid->Surf_Quad_Connectivity[4 * q + k] = grid->Surf_Quad_Connectivity[4 * (i - nt) + k];
    }
  }
  grid->Number_of_Surf_Trias = t;
  grid->Number_of_Surf_Quads = q;
}
