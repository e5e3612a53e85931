// Bodies, kept tessellations, bounds and sensitivities through the real host
// and the real parametric modeller.
#include "aim_test_host.h"
#include "aim_transfer.h"
#include "dulm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace
{

// Top-level objects of the kernel context that holds `object`.
int objects_around(ego object)
{
  // Starts at 1 for the object itself, then follows the chain forwards and backwards, since the
  // object may stand anywhere in it. Tests compare two counts, so a tessellation left behind or
  // deleted shows up as a difference.
  int n = 1;
  ego at = object, next = nullptr, prev = nullptr;
  while (GX_getInfo(at, nullptr, nullptr, nullptr, nullptr, &next) == 0 && next) {
    ++n;
    at = next;
  }
  // Back to the start, so that the objects counted on the way forward are not counted again.
  at = object;
  while (GX_getInfo(at, nullptr, nullptr, nullptr, &prev, nullptr) == 0 && prev) {
    ++n;
    at = prev;
  }
  return n;
}

// The result is a new top-level object in the body's context. It is the caller's to delete until
// aim_newTess accepts it; from then on the host deletes it when it is replaced.
ego tessellate(ego body, double size = 0.5)
{
  const double params[3] = {size, 0.05, 20};
  ego tess = nullptr;
  EXPECT_EQ(GX_makeTessBody(body, params, &tess), 0);
  return tess;
}

// A host problem on a model: a box of width "span" and a sphere of radius "r"
// centred at the origin; "bbox" is the box's bounding box.
struct ModelHost {
  TestHost h;
  dulmModel *model = nullptr;
  ModelHost()
  {
    const std::string file = h.root() + "/model.json";
    std::filesystem::create_directories(h.root());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is loaded. The sphere, centred at x = 5 with radius 1.5, reaches down to x = 3.5
    // and stays clear of the box, which ends at 2.
    std::ofstream(file) << R"({"parameters": [{"name": "span", "value": 2.0}, {"name": "r", "value": 1.5},
        {"name": "v", "rows": 1, "columns": 3, "value": [1, 2, 3]}],
      "bodies": [{"primitive": "box", "origin": [0, 0, 0], "size": ["span", 1, 1]},
                 {"primitive": "sphere", "center": [5, 0, 0], "radius": "r"}],
      "outputs": [{"name": "bbox", "body": 1}]})";
    // Loaded into the host's own kernel context, so that model bodies and host share one context.
    EXPECT_EQ(dulmLoadModel(h.p->kernelContext, file.c_str(), &model), 0);
    EXPECT_EQ(vorn_setModeller(h.p, model), 0);
  }
  // "bbox" is the model's only output and therefore the first. Its value also carries the
  // derivatives, one entry in dots for each registered parameter.
  hostValue *bbox() const { return static_cast<hostValue *>(h.p->geometryOut[0]->blind); }
};

TEST(Bodies, ChangesAndKeptTessellations)
{
  TestHost h;
  ego bodies[2];
  for (int b = 0; b < 2; ++b) {
    const double data[6] = {2.0 * b, 0, 0, 1, 1, 1};
    ASSERT_EQ(GX_makeSolidBody(h.p->kernelContext, GX_BOX, data, &bodies[b]), 0);
  }
  // Only the first box is given to the host; the second serves below as a foreign body.
  ASSERT_EQ(vorn_setBodies(h.p, 1, bodies), 0);
  hostValue v;
  vorn_initValue(&v);
  v.type = HOST_DOUBLE;
  ASSERT_EQ(vorn_addInput(h.a, "x", &v), 0);
  // Before the first run the geometry counts as new. The run is what marks geometry and inputs as
  // seen.
  EXPECT_EQ(aim_newGeometry(h.a), 0);
  ASSERT_EQ(vorn_runAnalysis(h.a), 0);
  EXPECT_EQ(aim_newGeometry(h.a), AIM_NOCHANGE);
  EXPECT_EQ(aim_newAnalysisIn(h.a, 1), AIM_NOCHANGE);
  // Input indices count from 1 and there is one input, so 2 is out of range.
  EXPECT_EQ(aim_newAnalysisIn(h.a, 2), AIM_BADVALUE);
  vorn_initValue(&v);
  v.type = HOST_DOUBLE;
  v.vals.real = 2;
  ASSERT_EQ(vorn_setInput(h.a, 1, &v), 0);
  // Setting a value after the run makes the input new again.
  EXPECT_EQ(aim_newAnalysisIn(h.a, 1), 0);

  const char *text = nullptr;
  int n = 0;
  ego *list = nullptr;
  ASSERT_EQ(aim_getBodies(h.a, &text, &n, &list), 0);
  ASSERT_EQ(n, 1);
  // Taken before any tessellation exists, as the base for the two counts below.
  const int before = objects_around(list[0]);
  ego t1 = tessellate(list[0]);
  ASSERT_EQ(aim_newTess(h.a, t1), 0);
  ego t2 = tessellate(list[0]);
  ASSERT_EQ(aim_newTess(h.a, t2), 0); // deletes t1
  // Two tessellations were made and one remains, so the first was really deleted and not merely
  // dropped from the list.
  EXPECT_EQ(objects_around(list[0]), before + 1);
  EXPECT_EQ(h.a->analysis->tessellations[0], t2);
  // A foreign body's tessellation is appended, then replaced.
  ego f1 = tessellate(bodies[1]);
  // This body is not among the problem's bodies, so its tessellation goes behind theirs, in the
  // second place.
  ASSERT_EQ(aim_newTess(h.a, f1), 0);
  EXPECT_EQ(h.a->analysis->tessCount, 2);
  ego f2 = tessellate(bodies[1]);
  ASSERT_EQ(aim_newTess(h.a, f2), 0);
  EXPECT_EQ(h.a->analysis->tessCount, 2);
  EXPECT_EQ(h.a->analysis->tessellations[1], f2);
  // One kept tessellation for each of the two bodies: t2 and f2.
  EXPECT_EQ(objects_around(list[0]), before + 2);
  // An open tessellation, no tessellation, not a kernel object.
  ego open = nullptr;
  // Begun but never closed, so it is refused. A refused tessellation stays the caller's, which is
  // why the test deletes it itself.
  ASSERT_EQ(GX_initTessBody(list[0], &open), 0);
  EXPECT_EQ(aim_newTess(h.a, open), AIM_BADTESS);
  EXPECT_EQ(aim_newTess(h.a, nullptr), -2);
  // Readable memory that is no kernel object: the call can look at it and must turn it down by its
  // content.
  int junk[8] = {0};
  EXPECT_EQ(aim_newTess(h.a, reinterpret_cast<ego>(junk)), -3);
  (void)GX_deleteObject(open);
  (void)GX_deleteObject(bodies[1]); // refused while f2 uses it; closed with the context
}

TEST(Bodies, BoundsDiscretisationsAndDataSets)
{
  TestHost h;
  ego body = nullptr;
  const double data[6] = {0, 0, 0, 1, 1, 1};
  ASSERT_EQ(GX_makeSolidBody(h.p->kernelContext, GX_BOX, data, &body), 0);
  ASSERT_EQ(vorn_setBodies(h.p, 1, &body), 0);
  hostObject *bound = nullptr, *other = nullptr, *vs = nullptr, *xyz = nullptr, *pressure = nullptr;
  ASSERT_EQ(vorn_addBound(h.p, "wing", &bound), 0);
  ASSERT_EQ(vorn_addBound(h.p, "tail", &other), 0);
  ego tess = tessellate(body);
  ASSERT_EQ(aim_newTess(h.a, tess), 0);
  // The host keeps the address of this record and does not copy it, so what it changes later can
  // be read here directly.
  vornBodyDiscr bodys[1] = {};
  bodys[0].tessellation = tess;
  boundDiscr discr = {};
  discr.contextRef = h.a;
  discr.numBodies = 1;
  discr.bodys = bodys;
  // Ties analysis "a" to the bound "wing". "tail" gets no vertex set, so for "a" it is as good as
  // absent.
  ASSERT_EQ(vorn_addVertexSet(bound, h.a, &discr, &vs), 0);
  // The same six numbers serve twice: as 2 points of rank 3 for "xyz" and as 6 points of rank 1
  // for "pressure".
  const double values[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(vorn_addDataSet(vs, "xyz", 4, 2, 3, values, "m", &xyz), 0);
  ASSERT_EQ(vorn_addDataSet(vs, "pressure", 4, 6, 1, values, "Pa", &pressure), 0);

  int count = 0;
  char **names = nullptr;
  ASSERT_EQ(aim_getBounds(h.a, &count, &names), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "wing");
  // Frees the array alone; the names in it remain the host's.
  GX_free(names);
  // An analysis without bounds is no error: status 0 and a count of 0.
  EXPECT_EQ(aim_getBounds(h.b, &count, &names), 0);
  EXPECT_EQ(count, 0);
  void *found = nullptr;
  ASSERT_EQ(aim_getDiscr(h.a, "wing", &found), 0);
  EXPECT_EQ(found, &discr);
  // The bound exists but "a" has no part in it, and the answer is the same as for an unknown name.
  EXPECT_EQ(aim_getDiscr(h.a, "tail", &found), AIM_NOTFOUND);
  EXPECT_EQ(aim_getDiscrState(h.a, "wing"), 0);
  EXPECT_EQ(aim_getDiscrState(h.a, "none"), AIM_NOTFOUND);

  int method = 0, points = 0, rank = 0;
  double *d = nullptr;
  char *units = nullptr;
  // Data sets can be read only in the right phase: the same request fails after the analysis and
  // succeeds before it.
  h.a->entryPoint = AIM_PHASE_POST;
  EXPECT_EQ(aim_getDataSet(&discr, "pressure", &method, &points, &rank, &d, &units), AIM_BADENTRY);
  h.a->entryPoint = AIM_PHASE_PRE;
  ASSERT_EQ(aim_getDataSet(&discr, "pressure", &method, &points, &rank, &d, &units), 0);
  EXPECT_EQ(points, 6);
  EXPECT_STREQ(units, "Pa");
  EXPECT_EQ(aim_getDataSet(&discr, "missing", &method, &points, &rank, &d, &units), AIM_NOTFOUND);

  // Deleting the tessellation clears it from the discretisation and empties
  // every data set except the built-in "xyz".
  ASSERT_EQ(aim_deleteTess(h.a, tess), 0);
  EXPECT_EQ(bodys[0].tessellation, nullptr);
  EXPECT_EQ(static_cast<hostDataSet *>(pressure->blind)->data, nullptr);
  EXPECT_EQ(static_cast<hostDataSet *>(pressure->blind)->pointCount, 0);
  EXPECT_NE(static_cast<hostDataSet *>(xyz->blind)->data, nullptr);

  // A geometry change makes the bound out of date.
  ego again = nullptr;
  // Same numbers, same shape, but a new object: exchanging the body is enough to make the bound
  // out of date.
  ASSERT_EQ(GX_makeSolidBody(h.p->kernelContext, GX_BOX, data, &again), 0);
  ASSERT_EQ(vorn_setBodies(h.p, 1, &again), 0);
  EXPECT_EQ(aim_getDiscrState(h.a, "wing"), AIM_OUTOFDATE);
}

// Sends good and bad requests to one registry and then checks that only the good ones left an
// entry.
TEST(Sensitivities, RegistryMessages)
{
  ModelHost m;
  struct Case {
    const char *request;
    const char *line;
  };
  // "span" is a scalar and takes no index; "v" has 1 row and 3 columns and needs both. An empty
  // line marks a request that must succeed, and "span" comes twice to show that a repeat is
  // accepted.
  const Case cases[] = {
      {"nothing", " VORN Error: Object Not Found: nothing (vorn_getDeriv)!\n"},
      {"span[1]", " VORN Error: Object: span has no index (vorn_getDeriv)!\n"},
      {"v[1]", " VORN Error: Object: both indices in v[1] must be positive (vorn_getDeriv)!\n"},
      {"v[2,1]", " VORN Error: Object: v irow = 2 [1-1] (vorn_getDeriv)!\n"},
      {"v[1,4]", " VORN Error: Object: v icol = 4 [1-3] (vorn_getDeriv)!\n"},
      {"span", ""},
      {"span", ""},
      {"v[1,2]", ""},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    const int status = aim_registerGIN(m.h.p, c.request);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.request;
    // Status and output must agree: success exactly when nothing was printed.
    EXPECT_EQ(status == 0, std::string(c.line).empty()) << c.request;
  }
  ASSERT_EQ(m.h.p->registryCount, 2); // "span" once
  EXPECT_STREQ(m.h.p->registry[1].name, "v[1,2]");
  EXPECT_EQ(m.h.p->registry[1].row, 1);
  EXPECT_EQ(m.h.p->registry[1].column, 2);
  // Each registered parameter gets its own derivative slot on the output, one column wide since
  // both are single numbers.
  EXPECT_EQ(m.bbox()->dotCount, 2);
  EXPECT_EQ(m.bbox()->dots[0].count, 1);
  EXPECT_EQ(m.bbox()->dots[1].count, 1);
}

TEST(Sensitivities, GeometryOutputsAndTessellationVelocities)
{
  ModelHost m;
  m.h.p->stepSize = -1; // no element steps: step 0, the model is rebuilt
  ASSERT_EQ(aim_setSensitivity(m.h.a, "span", 1, 1), 0);
  // Parameters are numbered from 1 in the order they were registered; "r" becomes 2 further down.
  EXPECT_EQ(m.h.a->sensParameter, 1);
  const hostValue *b = m.bbox();
  ASSERT_EQ(b->dotCount, 1);
  ASSERT_NE(b->dots[0].values, nullptr);
  // Lower corner, then upper corner. The box runs from 0 to "span" in x, so only the upper x
  // moves, and at rate 1.
  const double expect[6] = {0, 0, 0, 1, 0, 0};
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(b->dots[0].values[k], expect[k], 1e-8) << k;
  EXPECT_EQ(aim_setSensitivity(m.h.a, "span", 2, 1), AIM_RANGEERR);
  EXPECT_EQ(aim_setSensitivity(m.h.a, "nothing", 1, 1), AIM_NOPARAM);

  // d(point)/dr on the sphere centred at (5, 0, 0) is its unit normal.
  ego sphere = m.model->bodies[2].body;
  ego tess = tessellate(sphere, 0.4);
  int n = 0;
  double *dxyz = nullptr;
  // The model's own tessellation slot and its output level are noted here, so that the checks
  // after the call can tell whether it left both as they were.
  const ego slot = m.model->bodies[2].tess;
  const int level = dulmSetOutLevel(m.model, 3);
  ASSERT_EQ(aim_tessSensitivity(m.h.a, "r", 1, 1, tess, &n, &dxyz), 0);
  EXPECT_EQ(m.h.a->sensParameter, 2);
  ego body = nullptr;
  int state = 0, total = 0;
  EXPECT_EQ(GX_statusTessBody(tess, &body, &state, &total), GX_SUCCESS);
  ASSERT_EQ(n, total);
  for (int g = 1; g <= n; ++g) {
    double x[3];
    int pt = 0, pi = 0;
    EXPECT_EQ(GX_getGlobal(tess, g, &pt, &pi, x), GX_SUCCESS);
    // Measured from the centre and divided by the radius 1.5 this is the normal: the point (6.5,
    // 0, 0) gives (1, 0, 0).
    x[0] -= 5;
    // Points count from 1 but the array from 0, three values to a point: point 2 starts at entry
    // 3.
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(dxyz[3 * (g - 1) + k], x[k] / 1.5, 1e-5) << g;
  }
  GX_free(dxyz);
  EXPECT_EQ(m.model->bodies[2].tess, slot);
  EXPECT_EQ(dulmSetOutLevel(m.model, level), 3);

  // Setting the sensitivity up rebuilt the model: its new sphere.
  (void)GX_deleteObject(tess);
  tess = tessellate(m.model->bodies[2].body, 0.4);
  // Only "span" and "r" are registered, so parameter 3 does not exist.
  EXPECT_EQ(aim_getSensitivity(m.h.a, tess, 3, 1, &n, &dxyz), AIM_BADVALUE);
  ASSERT_EQ(aim_getSensitivity(m.h.a, tess, 2, 1, &n, &dxyz), 0);
  GX_free(dxyz);
  // A failing call puts the slot and the output level back.
  (void)dulmSetOutLevel(m.model, 2); // answers the former level, not needed here
  EXPECT_LT(aim_getSensitivity(m.h.a, tess, 2, 99, &n, &dxyz), 0);
  EXPECT_EQ(m.model->bodies[2].tess, slot);
  // Answers the level 2 set before the failing call, which shows that the call did not leave its
  // own behind.
  EXPECT_EQ(dulmSetOutLevel(m.model, 0), 2);
  // Without a sensitivity set up the call is refused, although the same tessellation and indices
  // worked above.
  m.h.a->sensParameter = 0;
  EXPECT_EQ(aim_getSensitivity(m.h.a, tess, 2, 1, &n, &dxyz), AIM_BADENTRY);
  (void)GX_deleteObject(tess);
}

} // namespace
