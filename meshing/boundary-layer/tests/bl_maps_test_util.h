// The maps between a surface's grid faces and nodes and its BL faces and
// nodes, for the tests that drive the layer routines on hand-made surfaces.
#ifndef BL_MAPS_TEST_UTIL_H
#define BL_MAPS_TEST_UTIL_H

#include "kibo3_internal.h"
#include "ru3_surf.h"
#include "ug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// A surface whose faces of grid BC -1 grow layers. The owner fills nbface,
// nnode, ibcibf (per face, 1-based), inibf (3 per face, 1-based) and x (3 per
// node, 1-based) and calls build_maps(), which sets the face neighbours, the
// BL faces and nodes with their maps both ways, and the BL node coordinates;
// or fills inibf and x and calls build_maps with the face IDs.
struct BlSurfaceMaps {
  INT_ nbface = 0, nnode = 0, nblf = 0, nblnb = 0, nblnb1 = 0;
  std::vector<INT_> ibcibf, inibf, ibfibf, iblnbinb, iblfibf, iniblf, iblfiblf, iblfiblnb, inbiblnb;
  std::vector<double> x, xbl;

  // nbface and nnode from the sizes of idibf (per face, 1-based) and x, grid
  // BC -1 for the faces of ID 1 and `other` for the rest, then build_maps().
  void build_maps(const std::vector<INT_> &idibf, INT_ other)
  {
    nbface = static_cast<INT_>(idibf.size()) - 1;
    nnode = static_cast<INT_>(x.size() / 3) - 1;
    ibcibf.assign(nbface + 1, 0);
    for (INT_ f = 1; f <= nbface; ++f)
      ibcibf[f] = idibf[f] == 1 ? -1 : other;
    build_maps();
  }

  void build_maps()
  {
    INT_ *nb = nullptr;
    std::vector<INT_> irf(nbface + 1, 0);
    EXPECT_EQ(ru3_ibfibf2(0, 0, 1, 0, nbface, ibcibf.data(), inibf.data(), irf.data(), nullptr, &nb, nullptr,
                          x.data()),
              0);
    ibfibf.assign(nb, nb + 3 * (nbface + 1));
    ug_free(nb);
    for (INT_ &v : ibfibf)
      v = std::max<INT_>(v, 0);
    iblnbinb.assign(nnode + 2, 0);
    kibo3_iblnbinb(nbface, &nblnb, &nblnb1, nnode, ibcibf.data(), iblnbinb.data(), inibf.data());
    kibo3_iblnbiblf(nbface, &nblf, nnode, ibcibf.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
    iblfibf.assign(nblf + 1, 0);
    iniblf.assign(3 * (nblf + 1), 0);
    iblfiblf.assign(3 * (nblf + 1), 0);
    iblfiblnb.assign(nblnb + 2, 0);
    inbiblnb.assign(nblnb + 2, 0);
    std::vector<INT_> work(std::max(nnode, nbface) + 2, 0);
    kibo3_iblnbiblf(nbface, &nblf, nnode, ibcibf.data(), iblfibf.data(), iblfiblnb.data(), work.data(),
                    iblnbinb.data(), iniblf.data(), inibf.data());
    kibo3_iblfiblf(nbface, nblf, iblfibf.data(), ibfibf.data(), work.data(), iblfiblf.data());
    kibo3_iblfiblnb(nblf, iblfiblf.data(), iblfiblnb.data(), iniblf.data());
    xbl.assign(3 * (nblnb + 1), 0.0);
    for (INT_ n = 1; n <= nnode; ++n)
      if (const INT_ b = iblnbinb[n]; b > 0) {
        inbiblnb[b] = n;
        std::copy(&x[3 * n], &x[3 * n] + 3, &xbl[3 * b]);
      }
  }
};

#endif
