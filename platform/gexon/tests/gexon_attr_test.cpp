// Attributes on every kind of object, kernel memory and the allocation
// failure hook.

#include "gexon_test_util.h"

#include <cstring>

namespace
{

// One row table drives both the writing and the checking. The objects are visited one after
// another, and each ends the loop with four attributes, since "count" is deleted. The later part
// of the test builds on that end state of body.
TEST_F(KernelTest, AttributeTableOnEveryObject)
{
  ego body = box();
  const double params[3] = {1, 0, 0};
  ego tess = nullptr, model = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS);
  std::vector<ego> objects = {context, body, tess};
  for (int cls : {GX_NODE, GX_EDGE, GX_LOOP, GX_FACE, GX_SHELL})
    objects.push_back(topos(body, cls).at(0));
  ego kids[2] = {body, tess};
  ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 2, nullptr, 1, kids, nullptr, &model), GX_SUCCESS);
  objects.push_back(model);

  const int ints[3] = {3, -1, 7};
  const double reals[2] = {0.5, -2.25}, csys[9] = {1, 2, 3, 1, 0, 0, 0, 1, 0};
  // Only the address matters: the "handle" row passes it through the string argument, and the
  // check compares pointers without reading characters. Static storage keeps the address valid
  // after the test body returns.
  static int target = 0;
  struct Row {
    const char *name;
    int type, len;
    const int *ints;
    const double *reals;
    const char *str;
  };
  // Each row fills just one of the three value pointers, the one its type uses. Row order matters,
  // because rows[i] is expected back at index i + 1.
  const Row rows[] = {
      {"count", GX_ATTRINT, 3, ints, nullptr, nullptr},
      {"size", GX_ATTRREAL, 2, nullptr, reals, nullptr},
      {"vornGroup", GX_ATTRSTRING, 0, nullptr, nullptr, "Wing"},
      {"frame", GX_ATTRCSYS, 9, nullptr, csys, nullptr},
      {"handle", GX_ATTRPTR, 1, nullptr, nullptr, reinterpret_cast<const char *>(&target)},
  };
  for (ego obj : objects) {
    for (const Row &r : rows)
      ASSERT_EQ(GX_attributeAdd(obj, r.name, r.type, r.len, r.ints, r.reals, r.str), GX_SUCCESS);
    int num = 0;
    // A count of five also shows that the object held no attribute of another name beforehand.
    ASSERT_EQ(GX_attributeNum(obj, &num), GX_SUCCESS);
    EXPECT_EQ(num, 5);
    for (int i = 0; i < 5; ++i) {
      const Row &r = rows[i];
      const char *name = nullptr, *str = nullptr;
      int atype = 0, len = 0;
      const int *iv = nullptr;
      const double *rv = nullptr;
      ASSERT_EQ(GX_attributeGet(obj, i + 1, &name, &atype, &len, &iv, &rv, &str), GX_SUCCESS);
      EXPECT_STREQ(name, r.name);
      EXPECT_EQ(atype, r.type);
      // The lookup by name overwrites what the lookup by index returned, so the value checks below
      // test this second call.
      ASSERT_EQ(GX_attributeRet(obj, r.name, &atype, &len, &iv, &rv, &str), GX_SUCCESS);
      // Building the vectors from the returned len checks the length together with the values.
      if (r.type == GX_ATTRINT)
        EXPECT_EQ(std::vector<int>(iv, iv + len), std::vector<int>(ints, ints + 3));
      else if (r.type == GX_ATTRREAL || r.type == GX_ATTRCSYS)
        EXPECT_EQ(std::vector<double>(rv, rv + len), std::vector<double>(r.reals, r.reals + r.len));
      else if (r.type == GX_ATTRSTRING)
        EXPECT_STREQ(str, "Wing");
      else
        EXPECT_EQ(str, r.str);
    }
    // Replace keeps the place; delete closes the gap; absent is -1.
    const int one = 42;
    // The new value differs in type and length too: two reals become one integer, still at index
    // 2.
    ASSERT_EQ(GX_attributeAdd(obj, "size", GX_ATTRINT, 1, &one, nullptr, nullptr), GX_SUCCESS);
    const char *name = nullptr;
    int atype = 0, len = 0;
    ASSERT_EQ(GX_attributeGet(obj, 2, &name, &atype, &len, nullptr, nullptr, nullptr), GX_SUCCESS);
    EXPECT_STREQ(name, "size");
    EXPECT_EQ(atype, GX_ATTRINT);
    // "size" moves from index 2 to 1, leaving size, vornGroup, frame and handle. Index 5, tried
    // below, is therefore out of range.
    ASSERT_EQ(GX_attributeDel(obj, "count"), GX_SUCCESS);
    ASSERT_EQ(GX_attributeGet(obj, 1, &name, nullptr, nullptr, nullptr, nullptr, nullptr), GX_SUCCESS);
    EXPECT_STREQ(name, "size");
    EXPECT_EQ(GX_attributeRet(obj, "count", &atype, &len, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(GX_attributeDel(obj, "count"), GX_NOTFOUND);
    EXPECT_EQ(GX_attributeGet(obj, 5, &name, nullptr, nullptr, nullptr, nullptr, nullptr), GX_INDEXERR);
  }
  // Duplicate onto another object, replacing names it already has.
  ego other = sphere();
  const double mine = 9;
  ASSERT_EQ(GX_attributeAdd(other, "size", GX_ATTRREAL, 1, nullptr, &mine, nullptr), GX_SUCCESS);
  ASSERT_EQ(GX_attributeAdd(other, "own", GX_ATTRREAL, 1, nullptr, &mine, nullptr), GX_SUCCESS);
  // body brings four names and other has two, with "size" in both: 4 + 2 - 1 = 5. The integer type
  // read back below shows that the source's "size" won over the real one.
  ASSERT_EQ(GX_attributeDup(body, other), GX_SUCCESS);
  int num = 0, atype = 0, len = 0;
  ASSERT_EQ(GX_attributeNum(other, &num), GX_SUCCESS);
  EXPECT_EQ(num, 5);
  ASSERT_EQ(GX_attributeRet(other, "size", &atype, &len, nullptr, nullptr, nullptr), GX_SUCCESS);
  EXPECT_EQ(atype, GX_ATTRINT);
  // A copy of a body carries the attributes of the body and of its entities.
  ego copy = nullptr;
  ASSERT_EQ(GX_copyObject(other, nullptr, &copy), GX_SUCCESS);
  ASSERT_EQ(GX_attributeRet(copy, "own", &atype, &len, nullptr, nullptr, nullptr), GX_SUCCESS);
  // The mark is set after the first copy was made, so a second copy is needed to see it. Looking
  // it up at the same edge position relies on the copy keeping the edge order.
  ASSERT_EQ(GX_attributeAdd(topos(other, GX_EDGE).at(1), "mark", GX_ATTRINT, 1, &num, nullptr, nullptr),
            GX_SUCCESS);
  ego copy2 = nullptr;
  ASSERT_EQ(GX_copyObject(other, nullptr, &copy2), GX_SUCCESS);
  EXPECT_EQ(GX_attributeRet(topos(copy2, GX_EDGE).at(1), "mark", &atype, &len, nullptr, nullptr, nullptr),
            GX_SUCCESS);
  // Bad input.
  EXPECT_EQ(GX_attributeAdd(body, "", GX_ATTRINT, 1, ints, nullptr, nullptr), GX_NONAME);
  // Zero length is refused for integers, although the string row above passes 0 and is accepted.
  EXPECT_EQ(GX_attributeAdd(body, "x", GX_ATTRINT, 0, ints, nullptr, nullptr), GX_NODATA);
  EXPECT_EQ(GX_attributeAdd(body, "x", 7, 1, ints, nullptr, nullptr), GX_BADTYPE);
  EXPECT_EQ(GX_attributeAdd(nullptr, "x", GX_ATTRINT, 1, ints, nullptr, nullptr), GX_NULLOBJ);
  EXPECT_EQ(GX_attributeRet(body, nullptr, &atype, &len, nullptr, nullptr, nullptr), GX_NONAME);
}

TEST(KernelMemory, AllocationRulesAndFailureHook)
{
  // A request for zero bytes still yields a pointer, which has to be freed like any other.
  void *zero = GX_alloc(0);
  EXPECT_NE(zero, nullptr);
  GX_free(zero);
  GX_free(nullptr);
  char *text = GX_strdup("wing");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "wing");
  // Growing the block from the five bytes of "wing" must keep its text.
  text = static_cast<char *>(GX_reall(text, 64));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "wing");
  GX_free(text);
  EXPECT_EQ(GX_strdup(nullptr), nullptr);

  // The third allocation from now fails, then allocations work again.
  GXS_failAllocationAfter(3);
  // The declarators are evaluated from left to right, so c is the third allocation and d the first
  // after the failure.
  void *a = GX_alloc(8), *b = GX_alloc(8), *c = GX_alloc(8), *d = GX_alloc(8);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  GX_free(a), GX_free(b), GX_free(d);
  // Kernel objects count too: a failed make leaves no half-made body.
  ego context = nullptr;
  // This test has no fixture, so it opens its own context and must close it at the end.
  ASSERT_EQ(GX_open(&context), GX_SUCCESS);
  const double data[6] = {0, 0, 0, 1, 1, 1};
  // The hook is armed afresh for each n, so the failure falls on the first, second and then third
  // allocation inside the make. Expecting GX_MALLOC each time relies on a box needing at least
  // three.
  for (int n = 1; n <= 3; ++n) {
    ego body = nullptr;
    GXS_failAllocationAfter(n);
    EXPECT_EQ(GX_makeSolidBody(context, GX_BOX, data, &body), GX_MALLOC) << n;
    EXPECT_EQ(body, nullptr);
  }
  GXS_failAllocationAfter(0);
  ego next = nullptr;
  // The context must still answer a query and close normally after the three failed makes.
  ASSERT_EQ(GX_getInfo(context, nullptr, nullptr, nullptr, nullptr, &next), GX_SUCCESS);
  EXPECT_EQ(GX_close(context), GX_SUCCESS);
}

} // namespace
