// The host problem of the plug-in's tests (aim_plugin_host.h) with the
// analysis "surf": loaded from molv4AIM.so (runs go through the host exactly
// as vorn_host runs them) or made without a plug-in and driven by calling
// the library's entry points (to reach one stage at a time); CAD bodies,
// attributes and the surface mesher's inputs.
#ifndef MOLV4AIM_FIXTURE_H
#define MOLV4AIM_FIXTURE_H

#include "aim_plugin_host.h"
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

struct SurfHost : AimPluginHost<aimStorage> {
  SurfHost() : AimPluginHost(MOLV4AIM_ZIR_ROOT) {}

  std::string surf_dir() const { return root() + "/surf"; }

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
  void make_direct() { make_direct_as("molv4AIM", "surf", surf_dir(), NUMINPUT, NUMOUTPUT); }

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
