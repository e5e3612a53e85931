// A host problem for the volume plug-in's tests: a scratch root, bodies made
// in the problem's kernel context, the analysis "vol" either loaded from
// molv3AIM.so (as vorn_host runs it, after a surface analysis "surf" it is
// linked to) or made without a plug-in and driven by calling the library's
// entry points one by one, with a stand-in for the linked surface meshes.
#ifndef MOLV3AIM_FIXTURE_H
#define MOLV3AIM_FIXTURE_H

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

extern "C" {
int aimInitialize(int, const char *, void *, void **, int *, int *, int *, int *, int *, char ***, int **,
                  int **);
int aimInputs(void *, void *, int, char **, hostValue *);
int aimOutputs(void *, void *, int, char **, hostValue *);
int aimUpdateState(void *, void *, hostValue *);
int aimPreAnalysis(void *, void *, hostValue *);
int aimPostAnalysis(void *, void *, int, hostValue *);
int aimCalcOutput(void *, void *, int, hostValue *);
void aimCleanup(void *);
}

struct VolHost {
  ScratchDir dir;
  hostProblem *p = nullptr;
  aimContext *c = nullptr;
  aimStorage *direct = nullptr; // instance of an analysis driven directly
  // Stand-in for the Surface_Mesh output of a surface analysis: references
  // of the given type carrying the given numbers of tessellations.
  std::vector<aimMeshRef> surfRefs;

  VolHost() { EXPECT_EQ(vorn_open(root().c_str(), MOLV3AIM_ZIR_ROOT, &p), 0); }
  ~VolHost()
  {
    if (direct)
      aimCleanup(direct);
    if (c && c->analysis && direct)
      unlink_surface();
    vorn_close(p);
  }
  VolHost(const VolHost &) = delete;
  VolHost &operator=(const VolHost &) = delete;

  std::string root() const { return dir.file("root"); }
  std::string vol_dir() const { return root() + "/vol"; }

  ego box(double x0, double y0, double z0, double dx, double dy, double dz)
  {
    const double data[6] = {x0, y0, z0, dx, dy, dz};
    ego body = nullptr;
    EXPECT_EQ(GX_makeSolidBody(p->kernelContext, GX_BOX, data, &body), 0);
    return body;
  }
  ego sphere(double x, double y, double z, double r)
  {
    const double data[4] = {x, y, z, r};
    ego body = nullptr;
    EXPECT_EQ(GX_makeSolidBody(p->kernelContext, GX_SPHERE, data, &body), 0);
    return body;
  }
  static void add_real(ego object, const char *name, double value)
  {
    EXPECT_EQ(GX_attributeAdd(object, name, GX_ATTRREAL, 1, nullptr, &value, nullptr), 0);
  }
  void set_bodies(std::vector<ego> bodies)
  {
    ASSERT_EQ(vorn_setBodies(p, static_cast<int>(bodies.size()), bodies.data()), 0);
  }

  // The analysis without plug-in, its tables from the library's.
  void make_direct()
  {
    ASSERT_EQ(vorn_makeAnalysis(p, "molv3AIM", "vol", &c), 0);
    std::filesystem::create_directories(vol_dir());
    for (int i = 1; i <= NUMINPUT; ++i) {
      hostValue value;
      vorn_initValue(&value);
      char *name = nullptr;
      ASSERT_EQ(aimInputs(nullptr, c, i, &name, &value), 0) << i;
      ASSERT_EQ(vorn_addInput(c, name, &value), 0);
      GX_free(name);
    }
    for (int i = 1; i <= NUMOUTPUT; ++i) {
      hostValue value;
      vorn_initValue(&value);
      char *name = nullptr;
      ASSERT_EQ(aimOutputs(nullptr, c, i, &name, &value), 0) << i;
      ASSERT_EQ(vorn_addOutput(c, name, &value), 0);
      GX_free(name);
    }
    void *store = nullptr;
    int in = 0, out = 0, nf = 0, r1 = 0, r2 = 0;
    char **fn = nullptr;
    int *fr = nullptr, *fio = nullptr;
    ASSERT_EQ(aimInitialize(1, nullptr, c, &store, &r1, &r2, &in, &out, &nf, &fn, &fr, &fio), 0);
    direct = static_cast<aimStorage *>(store);
  }

  hostValue *inputs() { return c->analysis->inputValues; }
  hostValue &in(int index) { return c->analysis->inputValues[index - 1]; }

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

  void set(const char *name, hostValue &value)
  {
    const int index = vorn_inputIndex(c, name);
    ASSERT_GT(index, 0) << name;
    ASSERT_EQ(vorn_setInput(c, index, &value), 0) << name;
  }
  void set_text(const char *name, const char *text)
  {
    hostValue v;
    vorn_initValue(&v);
    v.type = HOST_STRING;
    v.vals.string = GX_strdup(text);
    v.nullState = HOST_NOTNULL;
    set(name, v);
  }
  void set_real(const char *name, double x)
  {
    hostValue v;
    vorn_initValue(&v);
    v.type = HOST_DOUBLE;
    v.vals.real = x;
    v.nullState = HOST_NOTNULL;
    set(name, v);
  }

  // The error list of a directly driven analysis as the host prints it,
  // line numbers masked as "<line>".
  std::string errors()
  {
    testing::internal::CaptureStdout();
    vorn_printErrors(c, stdout);
    std::string out = testing::internal::GetCapturedStdout();
    for (size_t at = 0; (at = out.find(':', at)) != std::string::npos; ++at) {
      size_t end = at + 1;
      while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end])))
        ++end;
      if (end > at + 1 && out.compare(end, 4, " in ") == 0)
        out.replace(at + 1, end - at - 1, "<line>");
    }
    return out;
  }
};

#endif
