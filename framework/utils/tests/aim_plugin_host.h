// A host problem for an analysis plug-in's tests: a scratch root, bodies
// made in the problem's kernel context, the analysis either loaded from its
// plug-in object by the plug-in's own fixture or made without a plug-in and
// driven by calling the library's entry points one by one, and helpers to
// set inputs and read the error list as the host prints it. Each plug-in's
// fixture (molv4aim_fixture.h, molv3aim_fixture.h) builds on it.
#ifndef AIM_PLUGIN_HOST_H
#define AIM_PLUGIN_HOST_H

#include "aim_util.h"
#include "host.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

// The entry points of the plug-in library linked into the test.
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

// Storage: the plug-in's instance record (its aimStorage).
template <class Storage> struct AimPluginHost {
  ScratchDir dir;
  hostProblem *p = nullptr;
  aimContext *c = nullptr;
  Storage *direct = nullptr; // instance of an analysis driven directly

  // zir_root: where the host finds the plug-ins and the mesh writers.
  explicit AimPluginHost(const char *zir_root) { EXPECT_EQ(vorn_open(root().c_str(), zir_root, &p), 0); }
  ~AimPluginHost()
  {
    if (direct)
      aimCleanup(direct);
    vorn_close(p);
  }
  AimPluginHost(const AimPluginHost &) = delete;
  AimPluginHost &operator=(const AimPluginHost &) = delete;

  std::string root() const { return dir.file("root"); }

  // A box body in the problem's context.
  ego box(double x0, double y0, double z0, double dx, double dy, double dz)
  {
    const double data[6] = {x0, y0, z0, dx, dy, dz};
    ego body = nullptr;
    EXPECT_EQ(GX_makeSolidBody(p->kernelContext, GX_BOX, data, &body), 0);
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

  // The analysis `name` of plug-in `aim` without the plug-in object: its
  // ninput inputs and noutput outputs from the library's tables, its
  // directory analysis_dir made, and an instance for calling the entry
  // points one by one.
  void make_direct_as(const char *aim, const char *name, const std::string &analysis_dir, int ninput,
                      int noutput)
  {
    ASSERT_EQ(vorn_makeAnalysis(p, aim, name, &c), 0);
    std::filesystem::create_directories(analysis_dir);
    for (int i = 1; i <= ninput; ++i) {
      hostValue value;
      vorn_initValue(&value);
      char *input = nullptr;
      ASSERT_EQ(aimInputs(nullptr, c, i, &input, &value), 0) << i;
      ASSERT_EQ(vorn_addInput(c, input, &value), 0);
      GX_free(input);
    }
    for (int i = 1; i <= noutput; ++i) {
      hostValue value;
      vorn_initValue(&value);
      char *output = nullptr;
      ASSERT_EQ(aimOutputs(nullptr, c, i, &output, &value), 0) << i;
      ASSERT_EQ(vorn_addOutput(c, output, &value), 0);
      GX_free(output);
    }
    void *store = nullptr;
    int in = 0, out = 0, nf = 0, r1 = 0, r2 = 0;
    char **fn = nullptr;
    int *fr = nullptr, *fio = nullptr;
    ASSERT_EQ(aimInitialize(1, nullptr, c, &store, &r1, &r2, &in, &out, &nf, &fn, &fr, &fio), 0);
    direct = static_cast<Storage *>(store);
  }

  hostValue *inputs() { return c->analysis->inputValues; }
  hostValue &in(int index) { return c->analysis->inputValues[index - 1]; }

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
    return masked(testing::internal::GetCapturedStdout());
  }

  // Host output with the line numbers of its error lines masked as "<line>".
  static std::string masked(std::string out)
  {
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
