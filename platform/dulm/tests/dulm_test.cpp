// The modeller's velocities against their analytic values at every point of
// a tessellation: a box whose width is a design parameter moves its +x face
// with unit normal velocity and no other face; a sphere growing in radius
// moves each point by x / r. Output derivatives, topology changes and bad
// model files are checked too.
#include "dulm.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Opens a kernel context for the length of one test. Declare it before any Model in the same
// scope: locals are destroyed in reverse order, so the model and its tessellation are deleted
// while the context is still open.
struct Kernel {
  ego context = nullptr;
  // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function and
  // cannot be used in a constructor.
  Kernel() { EXPECT_EQ(GX_open(&context), GX_SUCCESS); }
  ~Kernel() { (void)GX_close(context); }
};

// A model file in a scratch folder, loaded; freed with its tessellation.
struct Model {
  // Members are destroyed after the destructor body has run, so the scratch folder outlives the
  // model.
  ScratchDir dir;
  dulmModel *m = nullptr;
  ego tess = nullptr;
  int status = 0;
  Model(ego context, const std::string &json)
  {
    write_file(dir.file("model.json"), json);
    testing::internal::CaptureStdout();
    // A refused load does not fail here: the result is kept in status for the test to assert on,
    // and the line that a failure prints is captured and dropped. Each test must check status
    // before it touches m.
    status = dulmLoadModel(context, dir.file("model.json").c_str(), &m);
    testing::internal::GetCapturedStdout();
  }
  ~Model()
  {
    // The tessellation was made by the test and dulmFree does not delete it, so it goes here,
    // before the body it was made from. After a refused load both pointers are null, and dulmFree
    // accepts null.
    if (tess)
      (void)GX_deleteObject(tess);
    dulmFree(m);
  }
  int param(const char *name)
  {
    int i = 0;
    EXPECT_EQ(dulmFindPmtr(m, name, &i), 0);
    return i;
  }
  // Tessellates body 1 and puts it in the body's slot.
  void tessellate()
  {
    const double params[3] = {0.25, 0.01, 15};
    ASSERT_EQ(GX_makeTessBody(m->bodies[1].body, params, &tess), GX_SUCCESS);
    m->bodies[1].tess = tess;
  }
  // Every point of face f of the tessellation: (u, v), position, velocity.
  struct Points {
    std::vector<double> uv, xyz, vel;
  };
  // Asks the modeller for the velocities and the kernel for the points of the same face, and pairs
  // them by position in the arrays. If the two counts differ, the result stays empty, and the
  // callers' size assertions then end the test.
  Points face_points(int f)
  {
    Points p;
    int n = 0, np = 0, ntri = 0;
    const double *vels = nullptr, *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    EXPECT_EQ(dulmGetTessVel(m, 1, DULM_FACE, f, &n, &vels), 0);
    EXPECT_EQ(GX_getTessFace(tess, f, &np, &xyz, &uv, &ptype, &pindex, &ntri, &tris, &tric), GX_SUCCESS);
    EXPECT_EQ(n, np);
    if (n == np && vels) {
      // The velocities belong to the model and last only until the next call on it, so everything
      // is copied: two numbers a point for uv, three for position and velocity.
      p.uv.assign(uv, uv + 2 * n);
      p.xyz.assign(xyz, xyz + 3 * n);
      p.vel.assign(vels, vels + 3 * n);
    }
    return p;
  }
};

// Outward unit normal of a face at (u, v).
void normal(ego face, const double *uv, double n[3])
{
  double r[18];
  ASSERT_EQ(GX_evaluate(face, uv, r), GX_SUCCESS);
  int oclass = 0, mtype = 0, nchild = 0;
  ego geom = nullptr, *children = nullptr;
  int *senses = nullptr;
  double limits[4];
  ASSERT_EQ(GX_getTopology(face, &geom, &oclass, &mtype, limits, &nchild, &children, &senses), GX_SUCCESS);
  // Cross product of the two surface tangents: r[3..5] is taken as the derivative along u and
  // r[6..8] as the one along v.
  n[0] = r[4] * r[8] - r[5] * r[7];
  n[1] = r[5] * r[6] - r[3] * r[8];
  n[2] = r[3] * r[7] - r[4] * r[6];
  // mtype acts as the face's orientation sign. With -1 the length turns negative and the division
  // below flips the normal; only 1 or -1 leaves it at unit length.
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) * mtype;
  for (int k = 0; k < 3; ++k)
    n[k] /= len;
}

// Spans (0, 0, 0) to (2, 1, 1), which is where the expected bounding box and the +x plane at x = 2
// in the tests come from.
const char *const Box_Model = R"({"parameters": [{"name": "span", "value": 2.0}],
 "bodies": [{"primitive": "box", "origin": [0, 0, 0], "size": ["span", 1, 1]}],
 "outputs": [{"name": "bbox", "body": 1}]})";

TEST(DulmVelocity, BoxWidthMovesOnlyThePlusXFace)
{
  Kernel k;
  Model model(k.context, Box_Model);
  ASSERT_EQ(model.status, 0);
  dulmModel *m = model.m;
  ASSERT_EQ(m->nbody, 1);
  const int span = model.param("span");
  // Parameter index 0 addresses no element but clears every velocity, so span is the only thing
  // that moves once the next line has run.
  ASSERT_EQ(dulmSetVelocity(m, 0, 0, 0, 0), 0);
  ASSERT_EQ(dulmSetVelocity(m, span, 1, 1, 1.0), 0);
  // Step 0 leaves the choice to the modeller. The step really used is known only after a velocity
  // query, so fdStep is checked after the loop over the faces.
  ASSERT_EQ(dulmSetFDstep(m, 0), 0);
  model.tessellate();
  int nface = 0;
  ego *faces = nullptr;
  ASSERT_EQ(GX_getBodyTopos(m->bodies[1].body, nullptr, GX_FACE, &nface, &faces), GX_SUCCESS);
  ASSERT_EQ(nface, 6);
  int moving = 0;
  for (int f = 1; f <= nface; ++f) {
    double box[6];
    ASSERT_EQ(GX_getBoundingBox(faces[f - 1], box), GX_SUCCESS);
    // A face lies in the plane x = 2 when both its smallest and its largest x are 2. The opposite
    // face gives 0 and 0, and the four side faces give 0 and 2, so they fail on box[0].
    const bool plusX = std::fabs(box[0] - 2) < 1e-6 && std::fabs(box[3] - 2) < 1e-6;
    moving += plusX;
    const Model::Points p = model.face_points(f);
    const int n = static_cast<int>(p.uv.size() / 2);
    // A rectangular face has at least its four corners. This also stops the test when face_points
    // came back empty, where the loop below would otherwise pass without checking a point.
    ASSERT_GT(n, 3);
    for (int i = 0; i < n; ++i) {
      double nrm[3];
      normal(faces[f - 1], &p.uv[2 * static_cast<size_t>(i)], nrm);
      const double *v = &p.vel[3 * static_cast<size_t>(i)];
      // Only the component along the normal is compared, so a point sliding within its own plane
      // does not count as movement. On the +x face a velocity of (1, 0, 0) against the normal (1,
      // 0, 0) gives 1.
      EXPECT_NEAR(v[0] * nrm[0] + v[1] * nrm[1] + v[2] * nrm[2], plusX ? 1.0 : 0.0, 1e-8)
          << "face " << f << " point " << i;
    }
  }
  GX_free(faces);
  // Guards the classification itself: had no face been recognised as +x, the loop would have
  // expected 0 everywhere.
  EXPECT_EQ(moving, 1);
  EXPECT_DOUBLE_EQ(m->fdStep, 2e-6); // 1e-6 * max(1, |span|)

  // Nodes at x = span move with it; the others stay.
  int nnode = 0;
  // Passing null for the list asks for the count alone. The loop fetches the list again on each
  // turn and frees it once the node has been evaluated.
  ASSERT_EQ(GX_getBodyTopos(m->bodies[1].body, nullptr, GX_NODE, &nnode, nullptr), GX_SUCCESS);
  for (int i = 1; i <= nnode; ++i) {
    double v[3], x[18];
    ego *nodes = nullptr;
    ASSERT_EQ(GX_getBodyTopos(m->bodies[1].body, nullptr, GX_NODE, &nnode, &nodes), GX_SUCCESS);
    ASSERT_EQ(GX_evaluate(nodes[i - 1], nullptr, x), GX_SUCCESS);
    GX_free(nodes);
    ASSERT_EQ(dulmGetVel(m, 1, DULM_NODE, i, 1, nullptr, v), 0);
    // The box has nodes at x = 0 and x = 2 only, so 1 separates the two groups without comparing
    // coordinates exactly.
    EXPECT_NEAR(v[0], x[0] > 1 ? 1.0 : 0.0, 1e-8);
    EXPECT_NEAR(v[1], 0.0, 1e-8);
    EXPECT_NEAR(v[2], 0.0, 1e-8);
  }
}

TEST(DulmVelocity, BoundingBoxDerivative)
{
  Kernel k;
  Model model(k.context, Box_Model);
  ASSERT_EQ(model.status, 0);
  dulmModel *m = model.m;
  const int bbox = model.param("bbox");
  int type = 0, rows = 0, cols = 0;
  const char *name = nullptr;
  ASSERT_EQ(dulmGetPmtr(m, bbox, &type, &rows, &cols, &name), 0);
  EXPECT_EQ(type, DULM_OUTPMTR);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cols, 6);
  EXPECT_STREQ(name, "bbox");
  ASSERT_EQ(dulmSetVelocity(m, model.param("span"), 1, 1, 1.0), 0);
  // Smallest x, y, z followed by largest x, y, z. Of these only the largest x equals span, so its
  // derivative is 1 and the other five are 0.
  const double values[6] = {0, 0, 0, 2, 1, 1};
  const double dots[6] = {0, 0, 0, 1, 0, 0};
  for (int c = 1; c <= 6; ++c) {
    double value = 0, dot = 0;
    ASSERT_EQ(dulmGetValu(m, bbox, 1, c, &value, &dot), 0);
    EXPECT_NEAR(value, values[c - 1], 1e-6) << c;
    EXPECT_NEAR(dot, dots[c - 1], 1e-6) << c;
  }
  // A design parameter answers its value and its velocity.
  double value = 0, dot = 0;
  ASSERT_EQ(dulmGetValu(m, model.param("span"), 1, 1, &value, &dot), 0);
  EXPECT_EQ(value, 2.0);
  EXPECT_EQ(dot, 1.0);
  // The output has one row of six columns, so column 7 is the first one out of range.
  EXPECT_EQ(dulmGetValu(m, bbox, 1, 7, &value, &dot), DULM_BADINDEX);
  // An output is computed from the built model, so it cannot be given a velocity of its own.
  EXPECT_EQ(dulmSetVelocity(m, bbox, 1, 1, 1.0), DULM_BADARG);
}

TEST(DulmVelocity, SphereRadiusMovesPointsAlongTheirRadius)
{
  Kernel k;
  Model model(k.context, R"({"parameters": [{"name": "r", "value": 1.5}],
    "bodies": [{"primitive": "sphere", "center": [1, -2, 0.5], "radius": "r"}]})");
  ASSERT_EQ(model.status, 0);
  dulmModel *m = model.m;
  ASSERT_EQ(dulmSetVelocity(m, model.param("r"), 1, 1, 1.0), 0);
  // An explicit step: the radius is rebuilt at 1.50001 and 1.49999, and the difference is divided
  // by 2e-5. Positions are linear in the radius, so central differences add rounding error but no
  // truncation error.
  ASSERT_EQ(dulmSetFDstep(m, 1e-5), 0);
  model.tessellate();
  int nface = 0;
  ASSERT_EQ(GX_getBodyTopos(m->bodies[1].body, nullptr, GX_FACE, &nface, nullptr), GX_SUCCESS);
  const double c[3] = {1, -2, 0.5};
  for (int f = 1; f <= nface; ++f) {
    const Model::Points p = model.face_points(f);
    ASSERT_GT(p.xyz.size(), 0u);
    // The index runs over coordinates, not points, and i % 3 picks the matching axis of the
    // centre. A point is c + r * d with d a fixed direction, so its velocity is d = (x - c) / r;
    // the top point (1, -2, 2) gives (0, 0, 1).
    for (size_t i = 0; i < p.xyz.size(); ++i)
      EXPECT_NEAR(p.vel[i], (p.xyz[i] - c[i % 3]) / 1.5, 1e-8) << "point " << i / 3;
  }
  EXPECT_DOUBLE_EQ(m->fdStep, 1e-5);
}

TEST(DulmVelocity, AStepThatChangesTheTopologyFails)
{
  // Two and a half copies: the step rounds to three one way and two the other.
  Kernel k;
  Model model(k.context, R"({"parameters": [{"name": "n", "value": 2.5}],
    "bodies": [{"primitive": "sphere", "center": [0, 0, 0], "radius": 1, "copies": "n", "offset": [3, 0, 0]}]})");
  ASSERT_EQ(model.status, 0);
  dulmModel *m = model.m;
  // A half rounds up here, so 2.5 builds three spheres.
  EXPECT_EQ(m->nbody, 3);
  ASSERT_EQ(dulmSetVelocity(m, model.param("n"), 1, 1, 1.0), 0);
  double uv[2] = {0.5, 0.5}, v[3];
  // The modeller's step is 2.5e-6, so one side has n = 2.5000025 and three bodies, the other n =
  // 2.4999975 and two. The second no longer matches the model.
  EXPECT_EQ(dulmGetVel(m, 1, DULM_FACE, 1, 1, uv, v), DULM_TOPO_CHANGED);
  // A whole number of copies keeps the topology: nothing moves.
  ASSERT_EQ(dulmSetValu(m, model.param("n"), 1, 1, 2.0), 0);
  // dulmSetValu only stores the value; the body table changes with this call.
  ASSERT_EQ(dulmBuild(m, nullptr), 0);
  EXPECT_EQ(m->nbody, 2);
  ASSERT_EQ(dulmGetVel(m, 2, DULM_FACE, 1, 1, uv, v), 0);
  // Both perturbed values round to 2 and the offset does not depend on n, so the two builds are
  // identical and the difference is exactly 0, with no tolerance needed.
  EXPECT_EQ(v[0], 0.0);
}

TEST(DulmVelocity, ABodyTheKernelCannotCountIsAnErrorNotAnEmptyBody)
{
  // Body 2 of the built model replaced by one of its faces: the topology
  // comparison must pass the kernel's refusal on, not compare a count of 0.
  Kernel k;
  Model model(k.context, R"({"parameters": [{"name": "n", "value": 2}],
    "bodies": [{"primitive": "sphere", "center": [0, 0, 0], "radius": 1, "copies": "n", "offset": [3, 0, 0]}]})");
  ASSERT_EQ(model.status, 0);
  dulmModel *m = model.m;
  ASSERT_EQ(m->nbody, 2);
  ASSERT_EQ(dulmSetVelocity(m, model.param("n"), 1, 1, 1.0), 0);
  int nface = 0;
  ego *faces = nullptr;
  ASSERT_EQ(GX_getBodyTopos(m->bodies[2].body, nullptr, GX_FACE, &nface, &faces), GX_SUCCESS);
  ASSERT_GT(nface, 0);
  ego body = m->bodies[2].body;
  // The query below is about body 1, so the refusal can only surface if the comparison covers the
  // other bodies as well.
  m->bodies[2].body = faces[0];
  double uv[2] = {0.5, 0.5}, v[3];
  EXPECT_EQ(dulmGetVel(m, 1, DULM_FACE, 1, 1, uv, v), GX_NOTBODY);
  // The model owns its bodies and deletes them, so the real one must be back in the table before
  // the model is used again or freed. Freeing the list afterwards releases the array, not the
  // faces in it.
  m->bodies[2].body = body;
  GX_free(faces);
  // The same query succeeds once the body is back, so the failed one left nothing behind in the
  // model.
  ASSERT_EQ(dulmGetVel(m, 1, DULM_FACE, 1, 1, uv, v), 0);
  EXPECT_EQ(v[0], 0.0);
}

TEST(Dulm, BadModelFilesAreRefusedWithAReason)
{
  Kernel k;
  struct Case {
    const char *json;
    const char *reason;
  };
  // From broken syntax to errors of meaning: an unknown primitive, a size naming an undeclared
  // parameter, two values for a parameter declared without rows or columns, and a key the format
  // does not have.
  const Case cases[] = {
      {"{\"bodies\": [", "not valid JSON"},
      {"{\"bodies\": [{\"primitive\": \"cube\"}]}", "unknown primitive \"cube\""},
      {"{\"bodies\": [{\"primitive\": \"box\", \"origin\": [0, 0, 0], \"size\": [\"w\", 1, 1]}]}",
       "no design parameter \"w\""},
      {"{\"parameters\": [{\"name\": \"w\", \"value\": [1, 2]}], \"bodies\": []}",
       "parameter \"w\" needs rows x columns values"},
      {"{\"bodies\": [], \"colour\": 1}", "unknown key \"colour\""},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    write_file(dir.file("m.json"), c.json);
    dulmModel *m = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dulmLoadModel(k.context, dir.file("m.json").c_str(), &m), DULM_BADFILE) << c.json;
    // The whole output is compared, so a second line or a missing path would fail too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), dir.file("m.json") + ": " + c.reason + "\n");
    EXPECT_EQ(m, nullptr);
  }
  dulmModel *m = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(dulmLoadModel(k.context, "no/such/model.json", &m), DULM_BADFILE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "no/such/model.json: cannot open the model file\n");
}

TEST(Dulm, ModelFilesBeyondTheModellersLimitsAreRefused)
{
  // Reasons of the file's text carry their line; reasons of its meaning follow
  // the path alone.
  Kernel k;
  // The brackets are balanced, so the text is refused for its depth and not for being cut short.
  const std::string deep = std::string(257, '[') + std::string(257, ']');
  // Left without its closing brace so that a case can append keys such as copies before closing
  // it.
  const std::string box = "{\"primitive\": \"box\", \"origin\": [0, 0, 0], \"size\": [1, 1, 1]";
  const std::string c3 = "{\"parameters\": [{\"name\": \"c\", \"columns\": 3, \"value\": [1, 2, 3]}],\n";
  struct Case {
    std::string json;
    std::string reason; // after the path
  };
  // 4294967297 is 2^32 + 1, which would become a valid 1 if it were narrowed to 32 bits before the
  // range check. The substr calls cut the box text just before its origin array, so that a
  // malformed element reference can take its place. In the copies cases, 600 and 600 are each
  // within the limit but make 1200 together, and 1e300 fits no integer type, so it must be refused
  // before any conversion.
  const Case cases[] = {
      {"{\"bodies\": [],\n \"bodies\": []}", ":2: duplicate key \"bodies\""},
      {"{\"parameters\": [{\"name\": \"w\", \"value\": 1,\n\n \"name\": \"v\"}], \"bodies\": []}",
       ":3: duplicate key \"name\""},
      {"{\"bodies\": [],\n \"x\": " + deep + "}", ":2: nesting deeper than 256"},
      {"{\"parameters\": [{\"name\": \"w\\u0000x\", \"value\": 1}], \"bodies\": []}",
       ":1: a text holds a NUL character"},
      {"{\"parameters\": [{\"name\": \"w\", \"rows\": 4294967297, \"value\": 1}], \"bodies\": []}",
       ": \"rows\" of \"w\" must be a whole number from 1 to 2147483647"},
      {"{\"bodies\": [" + box + "}], \"outputs\": [{\"name\": \"b\", \"body\": 4294967297}]}",
       ": \"body\" of \"b\" must be a whole number from 1 to 2147483647"},
      {"{\"bodies\": [" + box + "}], \"outputs\": [{\"name\": \"b\", \"body\": 2}]}",
       ": output \"b\" names body 2 of 1"},
      {c3 + "\"bodies\": [" + box.substr(0, box.find("[0,")) + "[\"c[0]\", 0, 0], \"size\": [1, 1, 1]}]}",
       ": no element 0 of \"c\""},
      {c3 + "\"bodies\": [" + box.substr(0, box.find("[0,")) + "[\"c[]\", 0, 0], \"size\": [1, 1, 1]}]}",
       ": bad element reference \"c[]\""},
      {c3 + "\"bodies\": [" + box.substr(0, box.find("[0,")) + "[\"c[+1]\", 0, 0], \"size\": [1, 1, 1]}]}",
       ": bad element reference \"c[+1]\""},
      {c3 + "\"bodies\": [" + box.substr(0, box.find("[0,")) + "[\"c[1\", 0, 0], \"size\": [1, 1, 1]}]}",
       ": bad element reference \"c[1\""},
      {c3 + "\"bodies\": [" + box.substr(0, box.find("[0,")) + "[\"c[1]]\", 0, 0], \"size\": [1, 1, 1]}]}",
       ": bad element reference \"c[1]]\""},
      // The limit counts the copies of every primitive together.
      {"{\"bodies\": [" + box + ", \"copies\": 600, \"offset\": [2, 0, 0]},\n" + box +
           ", \"copies\": 600, \"offset\": [0, 2, 0]}]}",
       ": the model makes more than 1000 bodies"},
      {"{\"bodies\": [" + box + ", \"copies\": 1e300, \"offset\": [2, 0, 0]}]}",
       ": the model makes more than 1000 bodies"},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    write_file(dir.file("m.json"), c.json);
    dulmModel *m = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dulmLoadModel(k.context, dir.file("m.json").c_str(), &m), DULM_BADFILE) << c.json;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), dir.file("m.json") + c.reason + "\n") << c.json;
    EXPECT_EQ(m, nullptr);
  }
  // Only regular files are read.
  ScratchDir dir;
  // The device can be opened but never reaches an end, and the other path is a folder; both must
  // be turned away by file type before their content is read.
  for (const std::string &path : {std::string("/dev/zero"), dir.path()}) {
    dulmModel *m = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dulmLoadModel(k.context, path.c_str(), &m), DULM_BADFILE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), path + ": the model file is not a regular file\n");
  }
}

TEST(Dulm, ARefusedRebuildLeavesTheModelAsItWas)
{
  // Copies driven by a parameter: a value beyond the body limit, one that
  // drops the body an output reads, and a non-finite value are refused, and
  // the built model stays.
  Kernel k;
  Model model(k.context, R"({"parameters": [{"name": "n", "value": 2}],
    "bodies": [{"primitive": "box", "origin": [0, 0, 0], "size": [1, 1, 1], "copies": "n", "offset": [2, 0, 0]}],
    "outputs": [{"name": "last", "body": 2}]})");
  ASSERT_EQ(model.status, 0);
  (void)dulmSetOutLevel(model.m, 0); // answers the former level, not needed here
  const int n = model.param("n");
  // The handles are kept so that the test can tell untouched bodies from equal ones built anew.
  const ego first = model.m->bodies[1].body, second = model.m->bodies[2].body;
  struct Case {
    double value;
    int status;
  };
  // 1001 is one past the limit, 1e300 is far beyond any integer, and 1 leaves no body 2 for the
  // output to read.
  for (const Case c : {Case{1001, DULM_TOOMANY}, Case{1e300, DULM_TOOMANY}, Case{1, DULM_BADINDEX}}) {
    // Setting succeeds for any finite value; the body limit and the output's body are checked only
    // when building.
    ASSERT_EQ(dulmSetValu(model.m, n, 1, 1, c.value), 0);
    EXPECT_EQ(dulmBuild(model.m, nullptr), c.status) << c.value;
    EXPECT_EQ(model.m->nbody, 2);
    EXPECT_EQ(model.m->bodies[1].body, first);
    EXPECT_EQ(model.m->bodies[2].body, second);
  }
  EXPECT_EQ(dulmSetValu(model.m, n, 1, 1, HUGE_VAL), DULM_BADARG);
  EXPECT_EQ(dulmSetValu(model.m, n, 1, 1, std::nan("")), DULM_BADARG);
  // A refused build does not block later ones: a valid value builds normally and replaces the two
  // bodies with three.
  ASSERT_EQ(dulmSetValu(model.m, n, 1, 1, 3), 0);
  int nbody = 0;
  EXPECT_EQ(dulmBuild(model.m, &nbody), 0);
  EXPECT_EQ(nbody, 3);
}

TEST(Dulm, SettersAndToolMessages)
{
  Kernel k;
  Model model(k.context, Box_Model);
  ASSERT_EQ(model.status, 0);
  // Each call answers the level before it, so the first shows that a new model starts at 1 and the
  // second that the 0 was stored.
  EXPECT_EQ(dulmSetOutLevel(model.m, 0), 1);
  EXPECT_EQ(dulmSetOutLevel(model.m, 2), 0);
  int nparam = 0, nbody = 0;
  ASSERT_EQ(dulmInfo(model.m, &nparam, &nbody), 0);
  // One design parameter and one output, counted together.
  EXPECT_EQ(nparam, 2);
  EXPECT_EQ(nbody, 1);
  EXPECT_EQ(model.m->bodies[1].onStack, 1);
  EXPECT_EQ(model.m->bodies[1].botype, GX_SOLIDBODY);
  // Zero has a meaning of its own, the modeller's choice, so only negative steps are refused here.
  EXPECT_EQ(dulmSetFDstep(model.m, -1), DULM_BADARG);
  int i = 0;
  EXPECT_EQ(dulmFindPmtr(model.m, "depth", &i), DULM_NOTFOUND);
  testing::internal::CaptureStdout();
  tim_bcst("flowchart", "timMesg|flowchart|show");
  tim_hold("skrivo", "flowchart");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tim_bcst flowchart: timMesg|flowchart|show\ntim_hold skrivo for flowchart\n");
}

} // namespace
