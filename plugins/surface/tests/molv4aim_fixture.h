// A host problem for the plug-in's tests: a scratch root, bodies made in the
// problem's kernel context, the analysis "surf" either loaded from
// molv4AIM.so (runs go through the host exactly as vorn_host runs them) or
// made without a plug-in and driven by calling the library's entry points
// (to reach one stage at a time), and helpers to set inputs and read the
// error list as the host prints it.
#ifndef MOLV4AIM_FIXTURE_H
#define MOLV4AIM_FIXTURE_H

#include "aim_util.h"
#include "host.h"
#include "molv4_Interface_internal.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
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

// $ZIR_ROOT, where the mesh writers are found, for one test.
struct ZirRoot {
  std::string saved;
  bool had;
  ZirRoot()
  {
    const char *old = std::getenv("ZIR_ROOT");
    had = old != nullptr;
    saved = had ? old : "";
    setenv("ZIR_ROOT", MOLV4AIM_ZIR_ROOT, 1);
  }
  ~ZirRoot()
  {
    if (had)
      setenv("ZIR_ROOT", saved.c_str(), 1);
    else
      unsetenv("ZIR_ROOT");
  }
};

struct SurfHost {
  ScratchDir dir;
  hostProblem *p = nullptr;
  aimContext *c = nullptr;
  aimStorage *direct = nullptr; // instance of an analysis driven directly

  SurfHost() { EXPECT_EQ(vorn_open(root().c_str(), MOLV4AIM_ZIR_ROOT, &p), 0); }
  ~SurfHost()
  {
    if (direct)
      aimCleanup(direct);
    vorn_close(p);
  }
  SurfHost(const SurfHost &) = delete;
  SurfHost &operator=(const SurfHost &) = delete;

  std::string root() const { return dir.file("root"); }
  std::string surf_dir() const { return root() + "/surf"; }

  // A box body in the problem's context.
  ego box(double x0, double y0, double z0, double dx, double dy, double dz)
  {
    const double data[6] = {x0, y0, z0, dx, dy, dz};
    ego body = nullptr;
    EXPECT_EQ(GX_makeSolidBody(p->kernelContext, GX_BOX, data, &body), 0);
    return body;
  }

  // The bodies of a CAD file, copied into the problem's context.
  std::vector<ego> bodies_of(const std::string &path)
  {
    ego model = nullptr;
    EXPECT_EQ(GX_loadModel(p->kernelContext, 0, path.c_str(), &model), 0) << path;
    std::vector<ego> out;
    if (!model)
      return out;
    ego geom = nullptr, *children = nullptr;
    int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
    double limits[4];
    EXPECT_EQ(GX_getTopology(model, &geom, &oclass, &mtype, limits, &nchild, &children, &senses), 0);
    for (int i = 0; i < nchild; ++i) {
      ego copy = nullptr;
      EXPECT_EQ(GX_copyObject(children[i], nullptr, &copy), 0);
      out.push_back(copy);
    }
    (void)GX_deleteObject(model);
    return out;
  }

  static void add_real(ego object, const char *name, double value)
  {
    EXPECT_EQ(GX_attributeAdd(object, name, GX_ATTRREAL, 1, nullptr, &value, nullptr), 0);
  }
  static void add_text(ego object, const char *name, const char *text)
  {
    EXPECT_EQ(GX_attributeAdd(object, name, GX_ATTRSTRING, 0, nullptr, nullptr, text), 0);
  }
  static ego face(ego body, int index)
  {
    int n = 0;
    ego *faces = nullptr;
    EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &n, &faces), 0);
    ego f = index >= 1 && index <= n ? faces[index - 1] : nullptr;
    GX_free(faces);
    return f;
  }

  void set_bodies(std::vector<ego> bodies)
  {
    ASSERT_EQ(vorn_setBodies(p, static_cast<int>(bodies.size()), bodies.data()), 0);
  }

  // The analysis through the plug-in object, as the host command loads it.
  void load()
  {
    testing::internal::CaptureStdout();
    const int status = vorn_loadAnalysis(p, "molv4AIM", "surf", &c);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << out;
  }

  // The analysis without plug-in: its inputs and outputs from the library's
  // tables and an instance for calling the entry points one by one.
  void make_direct()
  {
    ASSERT_EQ(vorn_makeAnalysis(p, "molv4AIM", "surf", &c), 0);
    std::filesystem::create_directories(surf_dir());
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
  // A vector of texts (Mesh_Format): one text after another.
  void set_texts(const char *name, const std::vector<std::string> &texts)
  {
    size_t size = 0;
    for (const std::string &t : texts)
      size += t.size() + 1;
    hostValue v;
    vorn_initValue(&v);
    v.type = HOST_STRING;
    v.shape = HOST_VECTOR;
    v.length = v.rows = static_cast<int>(texts.size());
    v.vals.string = static_cast<char *>(GX_alloc(size));
    size_t at = 0;
    for (const std::string &t : texts) {
      std::memcpy(v.vals.string + at, t.c_str(), t.size() + 1);
      at += t.size() + 1;
    }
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
  void set_int(const char *name, int type, int x)
  {
    hostValue v;
    vorn_initValue(&v);
    v.type = type;
    v.vals.integer = x;
    v.nullState = HOST_NOTNULL;
    set(name, v);
  }
  void set_sizing(const std::vector<std::pair<std::string, std::string>> &tuples)
  {
    hostValue v;
    vorn_initValue(&v);
    v.type = HOST_TUPLE;
    v.shape = HOST_VECTOR;
    v.length = v.rows = static_cast<int>(tuples.size());
    v.vals.tuple = static_cast<hostTuple *>(GX_calloc(tuples.size(), sizeof(hostTuple)));
    for (size_t i = 0; i < tuples.size(); ++i) {
      v.vals.tuple[i].name = GX_strdup(tuples[i].first.c_str());
      v.vals.tuple[i].value = GX_strdup(tuples[i].second.c_str());
    }
    v.nullState = HOST_NOTNULL;
    set("Mesh_Sizing", v);
  }

  // Runs the loaded analysis; *printed gets what the host printed (error
  // lists included), line numbers masked as "<line>".
  int run(std::string *printed)
  {
    testing::internal::CaptureStdout();
    const int status = vorn_runAnalysis(c);
    *printed = masked(testing::internal::GetCapturedStdout());
    return status;
  }

  // The error list of a directly driven analysis as the host prints it.
  std::string errors()
  {
    testing::internal::CaptureStdout();
    vorn_printErrors(c, stdout);
    return masked(testing::internal::GetCapturedStdout());
  }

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

// The lines of a text.
inline std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

// True when `block` occurs in `lines` as consecutive lines.
inline bool has_block(const std::vector<std::string> &lines, const std::vector<std::string> &block)
{
  for (size_t i = 0; i + block.size() <= lines.size(); ++i) {
    size_t k = 0;
    while (k < block.size() && lines[i + k] == block[k])
      ++k;
    if (k == block.size())
      return true;
  }
  return false;
}

#endif
