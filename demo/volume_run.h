// The arguments of one volume-mesher run in a demonstration, owned by the
// record and freed with it, and copies of fixture arrays the mesher may
// take over.
#ifndef DEMO_VOLUME_RUN_H
#define DEMO_VOLUME_RUN_H

#include "ug.h"

#include <algorithm>
#include <vector>

// The mesher's arguments, owned here.
struct Run {
  INT_ nbl = 0, nnodebg = 0, nelembg = 0, nnode = 0, nnodesrc = 0, nquad = 0, nbface = 0, nelemc8 = 0,
       nelemc5 = 0, nelemc6 = 0, nelem = 0;
  INT_ *ierribf = nullptr, *ibcibf = nullptr, *idibf = nullptr, *irfibf = nullptr, *iniq = nullptr,
       *inibf = nullptr, *inielc8 = nullptr, *inielc5 = nullptr, *inielc6 = nullptr, *iniel = nullptr,
       *ielielbg = nullptr, *inielbg = nullptr;
  double *x = nullptr, *ds = nullptr, *del = nullptr, *xbg = nullptr, *dfbg = nullptr, *metbg = nullptr,
         *xsrc = nullptr, *dfsrc = nullptr, *metsrc = nullptr;
  Run() = default;
  Run(const Run &) = delete;
  Run &operator=(const Run &) = delete;
  ~Run()
  {
    for (INT_ *a :
         {ierribf, ibcibf, idibf, irfibf, iniq, inibf, inielc8, inielc5, inielc6, iniel, ielielbg, inielbg})
      ug_free(a);
    for (double *a : {x, ds, del, xbg, dfbg, metbg, xsrc, dfsrc, metsrc})
      ug_free(a);
  }
};

template <class T> T *copy_of(const std::vector<T> &v)
{
  INT_ err = 0;
  T *a = ug_alloc_array<T>(&err, v.size());
  if (a)
    std::copy(v.begin(), v.end(), a);
  return a;
}

#endif
