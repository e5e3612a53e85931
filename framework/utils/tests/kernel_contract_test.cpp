// What the utilities rely on of the geometry kernel: allocation, attributes
// of every type read back, and the open state of a tessellation.
#include "gexon.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(KernelContract, AllocationAttributesAndOpenTessellations)
{
  // A request for 0 bytes still gives a pointer that can be freed, so null can be read as failure
  // alone. Freeing null is allowed.
  void *empty = GX_alloc(0);
  EXPECT_NE(empty, nullptr);
  GX_free(empty);
  GX_free(nullptr);
  char *copy = GX_strdup("text");
  EXPECT_STREQ(copy, "text");
  GX_free(copy);

  ego context = nullptr, body = nullptr;
  ASSERT_EQ(GX_open(&context), 0);
  const double box[6] = {0, 0, 0, 1, 2, 3};
  ASSERT_EQ(GX_makeSolidBody(context, GX_BOX, box, &body), 0);
  const int ints[2] = {4, 5};
  // One array serves both real cases: "r" takes the first three values, "c" all twelve.
  const double reals[12] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  char marker = 0;
  struct Case {
    const char *name;
    int type, len;
  };
  const Case cases[] = {{"i", GX_ATTRINT, 2},
                        {"r", GX_ATTRREAL, 3},
                        {"t", GX_ATTRSTRING, 1},
                        {"c", GX_ATTRCSYS, 12},
                        {"p", GX_ATTRPTR, 1}};
  for (const Case &c : cases) {
    // The text argument also carries the pointer attribute. That one must come back as the same
    // address, so it is compared by pointer, while the string is compared by content.
    const char *text = c.type == GX_ATTRPTR ? &marker : "mm";
    ASSERT_EQ(GX_attributeAdd(body, c.name, c.type, c.len, ints, reals, text), 0) << c.name;
    int type = 0, len = 0;
    const int *gotInts = nullptr;
    const double *gotReals = nullptr;
    const char *gotText = nullptr;
    ASSERT_EQ(GX_attributeRet(body, c.name, &type, &len, &gotInts, &gotReals, &gotText), 0) << c.name;
    EXPECT_EQ(type, c.type);
    if (c.type == GX_ATTRINT) {
      EXPECT_EQ(gotInts[1], 5);
    } else if (c.type == GX_ATTRREAL || c.type == GX_ATTRCSYS) {
      // Checking the last value, reals[2] for "r" and reals[11] for "c", shows that the full
      // length was stored.
      EXPECT_EQ(gotReals[len - 1], reals[len - 1]);
    } else if (c.type == GX_ATTRSTRING) {
      EXPECT_STREQ(gotText, "mm");
    } else {
      EXPECT_EQ(gotText, &marker);
    }
  }
  int type = 0, len = 0;
  const int *gi = nullptr;
  const double *gr = nullptr;
  const char *gt = nullptr;
  // An absent attribute is reported as -1.
  EXPECT_EQ(GX_attributeRet(body, "absent", &type, &len, &gi, &gr, &gt), -1);

  ego tess = nullptr, owner = nullptr;
  int state = -1, npts = -1;
  ASSERT_EQ(GX_initTessBody(body, &tess), 0);
  // The return value 1 is no error here: a tessellation that was just started is open, which state
  // 0 reports as well, and it already knows its body.
  EXPECT_EQ(GX_statusTessBody(tess, &owner, &state, &npts), 1);
  EXPECT_EQ(owner, body);
  EXPECT_EQ(state, 0);
  (void)GX_deleteObject(tess);
  (void)GX_deleteObject(body);
  (void)GX_close(context);
}

} // namespace
