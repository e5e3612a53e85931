// The host problem of the volume plug-in's tests (aim_plugin_host.h) with
// the analysis "vol": loaded from molv3AIM.so (as vorn_host runs it, after a
// surface analysis "surf" it is linked to) or made without a plug-in and
// driven by calling the library's entry points one by one, with a stand-in
// for the linked surface meshes.
#ifndef MOLV3AIM_FIXTURE_H
#define MOLV3AIM_FIXTURE_H

#include "aim_plugin_host.h"
#include "aim_util.h"
#include "host.h"
#include "molv3_Interface_internal.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

struct VolHost : AimPluginHost<aimStorage> {
  // Stand-in for the Surface_Mesh output of a surface analysis: references
  // of the given type carrying the given numbers of tessellations.
  std::vector<aimMeshRef> surfRefs;

  VolHost() : AimPluginHost(MOLV3AIM_ZIR_ROOT) {}
  // The instance goes before the stand-in references are unlinked, as the
  // host would end a run.
  ~VolHost()
  {
    if (direct) {
      aimCleanup(direct);
      direct = nullptr;
      if (c && c->analysis)
        unlink_surface();
    }
  }
  VolHost(const VolHost &) = delete;
  VolHost &operator=(const VolHost &) = delete;

  std::string vol_dir() const { return root() + "/vol"; }

  ego sphere(double x, double y, double z, double r)
  {
    const double data[4] = {x, y, z, r};
    ego body = nullptr;
    EXPECT_EQ(GX_makeSolidBody(p->kernelContext, GX_SPHERE, data, &body), 0);
    return body;
  }

  // The analysis without plug-in, its tables from the library's.
  void make_direct() { make_direct_as("molv3AIM", "vol", vol_dir(), NUMINPUT, NUMOUTPUT); }

  // Surface_Mesh as if linked to surface references of `type` holding
  // `maps[i]` tessellations each.
  void link_surface(const std::vector<int> &maps, int type = 2)
  {
    surfRefs.assign(maps.size(), aimMeshRef{});
    for (size_t i = 0; i < maps.size(); ++i) {
      surfRefs[i].type = type;
      surfRefs[i].mapCount = maps[i];
    }
    hostValue &v = in(inSurface_Mesh);
    v.vals.pointer = surfRefs.data();
    v.length = v.rows = static_cast<int>(maps.size());
    v.nullState = HOST_NOTNULL;
  }
  void unlink_surface()
  {
    hostValue &v = in(inSurface_Mesh);
    v.vals.pointer = nullptr;
    v.length = v.rows = 0;
    v.nullState = HOST_ISNULL;
  }
};

#endif
