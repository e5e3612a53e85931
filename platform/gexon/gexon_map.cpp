// Mapping one body onto another of the same topology, and moving a
// tessellation onto such a body.
//
// GX_mapBody pairs the faces of the two bodies by equal values of a face
// attribute (the modeller's "_faceID"), the edges by an edge attribute when
// one is given, else by the mapped faces they bound, and the nodes by the
// mapped edges they end (ties, as between the edges of two faces that meet
// twice, go to the nearest entity). When every entity keeps its number the
// answer is the destination body itself; otherwise it is a copy carrying the
// integer attributes ".fMap", ".eMap" and ".nMap": entry i is the number in
// the destination of entity i + 1 of the source.
//
// GX_mapTessBody rebuilds a tessellation on the destination through the
// public filling calls: the entities follow the maps, edge points keep their
// place in the (proportionally mapped) t range, face points their place in
// the (u, v) range, and the points are evaluated on the new geometry, so the
// tessellation lies on the new body.
#include "gexon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct List {
  int n = 0;
  ego *items = nullptr;
  ~List() { GX_free(items); }
};

int entities(ego body, int oclass, List &out, ego ref = nullptr)
{
  return GX_getBodyTopos(body, ref, oclass, &out.n, &out.items);
}

// The attribute value of an object as comparable text; empty when absent.
std::string value_of(ego object, const char *name)
{
  if (!name)
    return {};
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *str = nullptr;
  if (GX_attributeRet(object, name, &atype, &len, &ints, &reals, &str) != GX_SUCCESS)
    return {};
  std::string v = std::to_string(atype) + ":";
  if (atype == GX_ATTRINT)
    for (int i = 0; i < len; ++i)
      v += std::to_string(ints[i]) + ",";
  else if (atype == GX_ATTRREAL || atype == GX_ATTRCSYS)
    for (int i = 0; i < len; ++i) {
      char b[40];
      std::snprintf(b, sizeof b, "%a,", reals[i]);
      v += b;
    }
  else if (atype == GX_ATTRSTRING && str)
    v += str;
  return v;
}

// Maps by attribute value: 1 when the attribute is absent on every entity of
// both bodies (nothing to map by), 0 when mapped, GX_TOPOERR otherwise.
int map_by_attribute(const List &src, const List &dst, const char *name, std::vector<int> &map)
{
  std::vector<std::string> a(src.n), b(dst.n);
  bool any = false;
  for (int i = 0; i < src.n; ++i)
    any = !(a[i] = value_of(src.items[i], name)).empty() || any;
  for (int j = 0; j < dst.n; ++j)
    any = !(b[j] = value_of(dst.items[j], name)).empty() || any;
  if (!any)
    return 1;
  map.assign(src.n, 0);
  std::vector<bool> used(dst.n, false);
  for (int i = 0; i < src.n; ++i) {
    int found = 0;
    for (int j = 0; j < dst.n; ++j)
      if (!a[i].empty() && a[i] == b[j]) {
        if (found)
          return GX_TOPOERR; // not unique
        found = j + 1;
      }
    if (!found || used[found - 1])
      return GX_TOPOERR;
    used[found - 1] = true;
    map[i] = found;
  }
  return GX_SUCCESS;
}

// A representative point: a node's coordinates, an edge's middle.
void point_of(ego object, double *xyz)
{
  ego geom = nullptr, *kids = nullptr;
  int oclass = 0, mtype = 0, n = 0, *senses = nullptr;
  double limits[4] = {0, 0, 0, 0};
  xyz[0] = xyz[1] = xyz[2] = 0;
  if (GX_getTopology(object, &geom, &oclass, &mtype, limits, &n, &kids, &senses) != GX_SUCCESS)
    return;
  if (oclass == GX_NODE) {
    std::copy(limits, limits + 3, xyz);
    return;
  }
  const double t = 0.5 * (limits[0] + limits[1]);
  double r[9];
  if (GX_evaluate(object, &t, r) == GX_SUCCESS)
    std::copy(r, r + 3, xyz);
}

// Maps the entities of `src` (class oclass) by the mapped numbers of their
// neighbours of class `by` (bmap), ties to the nearest entity.
int map_by_neighbours(ego sBody, ego dBody, const List &src, const List &dst, int by,
                      const std::vector<int> &bmap, std::vector<int> &map)
{
  auto key = [&](ego body, ego object, bool mapped, std::vector<int> &k) {
    List adj;
    const int st = entities(body, by, adj, object);
    if (st != GX_SUCCESS)
      return st;
    k.clear();
    for (int i = 0; i < adj.n; ++i) {
      const int index = GX_indexBodyTopo(body, adj.items[i]);
      if (index < 1)
        return GX_TOPOERR;
      k.push_back(mapped ? bmap[index - 1] : index);
    }
    std::sort(k.begin(), k.end());
    return GX_SUCCESS;
  };
  std::vector<std::vector<int>> dkeys(dst.n);
  for (int j = 0; j < dst.n; ++j)
    if (int st = key(dBody, dst.items[j], false, dkeys[j]))
      return st;
  map.assign(src.n, 0);
  std::vector<bool> used(dst.n, false);
  for (int i = 0; i < src.n; ++i) {
    std::vector<int> k;
    if (int st = key(sBody, src.items[i], true, k))
      return st;
    double p[3], q[3], best = 0;
    point_of(src.items[i], p);
    for (int j = 0; j < dst.n; ++j) {
      if (used[j] || dkeys[j] != k)
        continue;
      point_of(dst.items[j], q);
      const double d = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
      if (!map[i] || d < best) {
        map[i] = j + 1;
        best = d;
      }
    }
    if (!map[i])
      return GX_TOPOERR;
    used[map[i] - 1] = true;
  }
  return GX_SUCCESS;
}

bool identity(const std::vector<int> &map)
{
  for (size_t i = 0; i < map.size(); ++i)
    if (map[i] != static_cast<int>(i) + 1)
      return false;
  return true;
}

int map_bodies(ego sBody, ego dBody, const char *fAttr, const char *eAttr, ego *mapped)
{
  if (mapped == nullptr)
    return GX_NODATA;
  *mapped = nullptr;
  int sc = 0, dc = 0, smt = 0, dmt = 0;
  int st = GX_getInfo(sBody, &sc, &smt, nullptr, nullptr, nullptr);
  if (st == GX_SUCCESS)
    st = GX_getInfo(dBody, &dc, &dmt, nullptr, nullptr, nullptr);
  if (st != GX_SUCCESS)
    return st;
  if (sc != GX_BODY || dc != GX_BODY)
    return GX_NOTBODY;
  List sf, df, se, de, sn, dn;
  if ((st = entities(sBody, GX_FACE, sf)) || (st = entities(dBody, GX_FACE, df)) ||
      (st = entities(sBody, GX_EDGE, se)) || (st = entities(dBody, GX_EDGE, de)) ||
      (st = entities(sBody, GX_NODE, sn)) || (st = entities(dBody, GX_NODE, dn)))
    return st;
  if (smt != dmt || sf.n != df.n || se.n != de.n || sn.n != dn.n)
    return GX_TOPOERR;
  std::vector<int> fmap, emap, nmap;
  st = map_by_attribute(sf, df, fAttr, fmap);
  if (st < 0)
    return st;
  if (st == 1) {
    fmap.resize(sf.n);
    for (int i = 0; i < sf.n; ++i)
      fmap[i] = i + 1;
  }
  st = eAttr ? map_by_attribute(se, de, eAttr, emap) : 1;
  if (st < 0)
    return st;
  if (st == 1 && (st = map_by_neighbours(sBody, dBody, se, de, GX_FACE, fmap, emap)) != GX_SUCCESS) {
    // Edges that bound no face (wire bodies) keep their numbers.
    if (sf.n != 0)
      return st;
    emap.resize(se.n);
    for (int i = 0; i < se.n; ++i)
      emap[i] = i + 1;
  }
  if ((st = map_by_neighbours(sBody, dBody, sn, dn, GX_EDGE, emap, nmap)) != GX_SUCCESS)
    return st;
  if (identity(fmap) && identity(emap) && identity(nmap)) {
    *mapped = dBody;
    return GX_SUCCESS;
  }
  ego copy = nullptr;
  if ((st = GX_copyObject(dBody, nullptr, &copy)) != GX_SUCCESS)
    return st;
  if ((st = GX_attributeAdd(copy, ".fMap", GX_ATTRINT, sf.n, fmap.data(), nullptr, nullptr)) ||
      (st = GX_attributeAdd(copy, ".eMap", GX_ATTRINT, se.n, emap.data(), nullptr, nullptr)) ||
      (st = GX_attributeAdd(copy, ".nMap", GX_ATTRINT, sn.n, nmap.data(), nullptr, nullptr))) {
    (void)GX_deleteObject(copy); // clean-up: one still in use goes with its context
    return st;
  }
  *mapped = copy;
  return GX_SUCCESS;
}

std::vector<int> int_attr(ego body, const char *name, int n)
{
  std::vector<int> map(n);
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *str = nullptr;
  if (GX_attributeRet(body, name, &atype, &len, &ints, &reals, &str) == GX_SUCCESS && atype == GX_ATTRINT &&
      len == n) {
    map.assign(ints, ints + n);
  } else {
    for (int i = 0; i < n; ++i)
      map[i] = i + 1;
  }
  return map;
}

double scale(double x, const double *from, const double *to)
{
  const double span = from[1] - from[0];
  return span == 0 ? to[0] : to[0] + (x - from[0]) / span * (to[1] - to[0]);
}

// The two node numbers (1-based) of an edge, the second equal to the first
// for a one-node edge.
int edge_nodes(ego body, ego edge, int *n0, int *n1, double *trange)
{
  ego geom = nullptr, *kids = nullptr;
  int oclass = 0, mtype = 0, n = 0, *senses = nullptr;
  double limits[4];
  const int st = GX_getTopology(edge, &geom, &oclass, &mtype, limits, &n, &kids, &senses);
  if (st != GX_SUCCESS)
    return st;
  trange[0] = limits[0];
  trange[1] = limits[1];
  *n0 = n > 0 ? GX_indexBodyTopo(body, kids[0]) : 0;
  *n1 = n > 1 ? GX_indexBodyTopo(body, kids[1]) : *n0;
  return GX_SUCCESS;
}

void node_xyz(ego node, double *xyz)
{
  point_of(node, xyz);
}

} // namespace

int GX_mapBody(ego sBody, ego dBody, const char *fAttr, ego *mapped)
{
  return map_bodies(sBody, dBody, fAttr, nullptr, mapped);
}

int GX_mapBody2(ego sBody, ego dBody, const char *fAttr, const char *eAttr, ego *mapped)
{
  return map_bodies(sBody, dBody, fAttr, eAttr, mapped);
}

int GX_mapTessBody(ego tess, ego body, ego *mapped)
{
  if (mapped == nullptr)
    return GX_NODATA;
  *mapped = nullptr;
  int oclass = 0, mtype = 0;
  int st = GX_getInfo(body, &oclass, &mtype, nullptr, nullptr, nullptr);
  if (st != GX_SUCCESS)
    return st;
  if (oclass != GX_BODY)
    return GX_NOTBODY;
  ego old = GXS_tessBody(tess);
  if (old == nullptr)
    return GX_NOTTESS;
  List of, nf, oe, ne, on, nn;
  if ((st = entities(old, GX_FACE, of)) || (st = entities(body, GX_FACE, nf)) ||
      (st = entities(old, GX_EDGE, oe)) || (st = entities(body, GX_EDGE, ne)) ||
      (st = entities(old, GX_NODE, on)) || (st = entities(body, GX_NODE, nn)))
    return st;
  if (of.n != nf.n || oe.n != ne.n || on.n != nn.n)
    return GX_TOPOERR;
  const std::vector<int> fmap = int_attr(body, ".fMap", of.n), emap = int_attr(body, ".eMap", oe.n),
                         nmap = int_attr(body, ".nMap", on.n);
  ego out = nullptr;
  if ((st = GX_initTessBody(body, &out)) != GX_SUCCESS)
    return st;
  auto fail = [&](int status) {
    (void)GX_deleteObject(out); // clean-up: one still in use goes with its context
    return status;
  };
  // Edges: per old edge, whether its points run the other way on the new one.
  std::vector<bool> reversed(oe.n, false);
  std::vector<std::vector<double>> newEdgeXyz(oe.n);
  for (int e = 1; e <= oe.n; ++e) {
    int npts = 0;
    const double *xyz = nullptr, *t = nullptr;
    if ((st = GX_getTessEdge(tess, e, &npts, &xyz, &t)) != GX_SUCCESS)
      return fail(st);
    ego newEdge = ne.items[emap[e - 1] - 1];
    int a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    double r0[2], r1[2];
    if ((st = edge_nodes(old, oe.items[e - 1], &a0, &a1, r0)) != GX_SUCCESS ||
        (st = edge_nodes(body, newEdge, &b0, &b1, r1)) != GX_SUCCESS)
      return fail(st);
    const bool rev = a0 > 0 && nmap[a0 - 1] != b0 && nmap[a0 - 1] == b1;
    reversed[e - 1] = rev;
    std::vector<double> nt(npts), nx(3 * static_cast<size_t>(npts));
    for (int k = 0; k < npts; ++k) {
      const int src = rev ? npts - 1 - k : k;
      const double s = scale(t[src], r0, r1);
      nt[k] = rev ? r1[0] + r1[1] - s : s;
      double r[9];
      if ((st = GX_evaluate(newEdge, &nt[k], r)) != GX_SUCCESS)
        return fail(st);
      std::copy(r, r + 3, nx.begin() + 3 * k);
    }
    // The end points are the new edge's nodes exactly.
    if (npts >= 2 && b0 > 0) {
      node_xyz(nn.items[b0 - 1], nx.data());
      node_xyz(nn.items[b1 - 1], nx.data() + 3 * (npts - 1));
    }
    if ((st = GX_setTessEdge(out, emap[e - 1], npts, nx.data(), nt.data())) != GX_SUCCESS)
      return fail(st);
    newEdgeXyz[e - 1] = std::move(nx);
  }
  for (int f = 1; f <= of.n; ++f) {
    int npts = 0, ntri = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    if ((st = GX_getTessFace(tess, f, &npts, &xyz, &uv, &ptype, &pindex, &ntri, &tris, &tric)) != GX_SUCCESS)
      return fail(st);
    ego newFace = nf.items[fmap[f - 1] - 1];
    double r0[4], r1[4];
    int periodic = 0;
    if ((st = GX_getRange(of.items[f - 1], r0, &periodic)) != GX_SUCCESS ||
        (st = GX_getRange(newFace, r1, &periodic)) != GX_SUCCESS)
      return fail(st);
    std::vector<double> nx(3 * static_cast<size_t>(npts)), nuv(2 * static_cast<size_t>(npts));
    for (int k = 0; k < npts; ++k) {
      nuv[2 * k] = scale(uv[2 * k], r0, r1);
      nuv[2 * k + 1] = scale(uv[2 * k + 1], r0 + 2, r1 + 2);
      if (ptype[k] == 0) {
        node_xyz(nn.items[nmap[pindex[k] - 1] - 1], &nx[3 * k]);
      } else if (ptype[k] > 0) {
        const std::vector<double> &ex = newEdgeXyz[pindex[k] - 1];
        const int m = static_cast<int>(ex.size() / 3);
        const int j = reversed[pindex[k] - 1] ? m - ptype[k] : ptype[k] - 1;
        std::copy(ex.begin() + 3 * j, ex.begin() + 3 * j + 3, nx.begin() + 3 * k);
      } else {
        double r[18];
        if ((st = GX_evaluate(newFace, &nuv[2 * k], r)) != GX_SUCCESS)
          return fail(st);
        std::copy(r, r + 3, nx.begin() + 3 * k);
      }
    }
    if ((st = GX_setTessFace(out, fmap[f - 1], npts, nx.data(), nuv.data(), ntri, tris)) != GX_SUCCESS)
      return fail(st);
  }
  if ((st = GX_attributeDup(tess, out)) != GX_SUCCESS)
    return fail(st);
  ego b = nullptr;
  int state = 0, n = 0;
  if (GX_statusTessBody(out, &b, &state, &n) != 0)
    return fail(GX_TOPOERR);
  *mapped = out;
  return GX_SUCCESS;
}
