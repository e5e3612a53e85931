// The BL record: growth rule, and its passage through the temporary data
// file with and without duplicated transparent faces.
#include "kibo3_internal.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// Checks the BL record through its life: created empty, grown by kibo3_realloc_bl, saved to a
// temporary file and read back, and released by the deleter here. Reading takes two calls with an
// allocation between them: the first brings the counts, from which the caller sizes the arrays,
// and the second fills the arrays and discards the file. The flag mtbf decides whether the arrays
// ibltbf and itbfn take part, so it has to be set before the arrays are made.
struct BlRecordDeleter {
  void operator()(kibo3_bl_struct *bl) const { kibo3_free_bl(bl); }
};
using BlRecordPtr = std::unique_ptr<kibo3_bl_struct, BlRecordDeleter>;

BlRecordPtr bl_record()
{
  kibo3_bl_struct *bl = nullptr;
  EXPECT_EQ(kibo3_malloc_bl(&bl, nullptr), 0);
  return BlRecordPtr(bl);
}

TEST(Kibo3BlRecord, NewRecordIsEmptyWithTheDefaultGrowth)
{
  BlRecordPtr bl = bl_record();
  ASSERT_TRUE(bl);
  EXPECT_EQ(bl->nmnrealloc, 10000);
  EXPECT_EQ(bl->crealloc, 1.25);
  EXPECT_EQ(bl->nblnb + bl->mblnb + bl->nblf + bl->mblf + bl->mtbf + bl->mtbfn, 0);
  kibo3_free_bl(nullptr);
}

TEST(Kibo3BlRecord, GrowthRule)
{
  // With factor 1.5 and minimum step 1000 the new size is the largest of the request, 1.5 times
  // the capacity and the capacity plus 1000. From 100, a request of 120 gives max(120, 150, 1100)
  // = 1100; from 10000, a request of 10001 gives max(10001, 15000, 11000) = 15000. A request that
  // already fits changes nothing.
  struct Case {
    INT_ capacity, request, grown;
  } cases[] = {{100, 120, 1100}, {10000, 10001, 15000}, {100, 100, 100}, {100, 5000, 5000}, {0, 1, 1000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << " -> " << c.request);
    BlRecordPtr bl = bl_record();
    bl->crealloc = 1.5;
    bl->nmnrealloc = 1000;
    if (c.capacity > 0) {
      ASSERT_EQ(kibo3_realloc_bl(0, 0, c.capacity, 0, bl.get()), 0);
    }
    bl->mblnb = c.capacity; // the capacity under test; the arrays are at least that large
    bl->mblf = c.capacity;
    const CapturedOutput out =
        capture_output([&] { ASSERT_EQ(kibo3_realloc_bl(2, c.request, c.request, 0, bl.get()), 0); });
    EXPECT_EQ(bl->mblnb, c.grown);
    EXPECT_EQ(bl->mblf, c.grown);
    EXPECT_EQ(bl->mtbfn, 0); // mtbf 0: never touched
    if (c.grown == c.capacity) {
      EXPECT_EQ(out.out, "");
    } else {
      EXPECT_NE(out.out.find(ug_sprintf("Memory Reallocation: BL BNodes         =%10i", c.grown)),
                std::string::npos);
      // Growth must hand back zeroed entries, entry 0 and the last one included.
      for (INT_ i = 0; i <= c.grown; ++i)
        ASSERT_EQ(bl->iblbf[i], 0);
      bl->xbl[3 * c.grown + 2] = 1.0; // the whole array is there (ASan)
    }
  }
}

void bl_fill(kibo3_bl_struct *bl, INT_ mtbf)
{
  bl->mtbf = mtbf;
  ASSERT_EQ(kibo3_realloc_bl(0, 4, 5, 3, bl), 0);
  bl->nblf = 4;
  bl->nblfm = 3;
  bl->nbln = 12;
  bl->nbltm = 11;
  bl->nblnb = 5;
  bl->nblnbm = 4;
  for (INT_ i = 1; i <= 5; ++i) {
    // Each array gets its own range of values, so arrays swapped or shifted in the file would show
    // up after reading.
    bl->iblact[i] = 10 + i;
    bl->iblord[i] = 6 - i;
    bl->iblbf[i] = -i;
    if (mtbf)
      bl->ibltbf[i] = 20 + i;
  }
  for (INT_ i = 1; i <= 3 && mtbf; ++i)
    bl->itbfn[i] = 30 + i;
}

TEST(Kibo3BlRecord, SaveAndRestoreRoundTrip)
{
  for (INT_ mtbf : {0, 1}) {
    SCOPED_TRACE(mtbf);
    ScratchDir dir;
    ASSERT_EQ(ug_set_tmp_file_dir(dir.path()), 0);
    {
      BlRecordPtr bl = bl_record();
      bl_fill(bl.get(), mtbf);
      ASSERT_EQ(kibo3_save_bl_data(3, bl.get()), 0);
    }
    BlRecordPtr back = bl_record();
    ASSERT_EQ(kibo3_get_bl_data(back.get()), 0);
    EXPECT_EQ(back->mtbf, mtbf);
    EXPECT_EQ(back->nblf, 4);
    EXPECT_EQ(back->nblfm, 3);
    EXPECT_EQ(back->nbln, 12);
    EXPECT_EQ(back->nbltm, 11);
    EXPECT_EQ(back->nblnb, 5);
    EXPECT_EQ(back->nblnbm, 4);
    // The first read leaves the capacities at 0, which shows that no arrays were made; the next
    // call sizes them from the counts just read.
    EXPECT_EQ(back->mblnb, 0);
    ASSERT_EQ(kibo3_realloc_bl(0, back->nblf, back->nblnb, 3, back.get()), 0);
    ASSERT_EQ(kibo3_get_bl_data(back.get()), 0);
    for (INT_ i = 1; i <= 5; ++i) {
      EXPECT_EQ(back->iblact[i], 10 + i);
      EXPECT_EQ(back->iblord[i], 6 - i);
      EXPECT_EQ(back->iblbf[i], -i);
      if (mtbf) {
        EXPECT_EQ(back->ibltbf[i], 20 + i);
      }
    }
    for (INT_ i = 1; i <= 3 && mtbf; ++i)
      EXPECT_EQ(back->itbfn[i], 30 + i);
    // The reader discarded the file.
    BlRecordPtr again = bl_record();
    int status = 0;
    capture_output([&] { status = kibo3_get_bl_data(again.get()); });
    EXPECT_EQ(status, 700);
    ug_free_tmp_files();
    ASSERT_EQ(ug_set_tmp_file_dir("_null_"), 0);
  }
}

TEST(Kibo3BlRecord, MissingOrShortFileIsError700)
{
  ScratchDir dir;
  ASSERT_EQ(ug_set_tmp_file_dir(dir.path()), 0);
  int status = 0;
  BlRecordPtr bl = bl_record();
  CapturedOutput out = capture_output([&] { status = kibo3_get_bl_data(bl.get()); });
  EXPECT_EQ(status, 700);
  EXPECT_NE(out.err.find("*** ERROR 700 : unable to read BL/SL/SNS data from temporary file ***"),
            std::string::npos);
  // Counts only: the arrays are missing.
  FILE *f = ug_fopen("KIBO3_BL_Data_File+", "tmp");
  ASSERT_NE(f, nullptr);
  // Seven counts and no array data: the first read succeeds, and the second, once arrays exist to
  // be filled, runs out of file.
  const INT_ counts[7] = {0, 1, 1, 4, 4, 4, 4};
  ASSERT_EQ(ug_fwrite(counts, sizeof(INT_), 7, f), 7u);
  ASSERT_EQ(ug_close_dataf("KIBO3_BL_Data_File+"), 0);
  ASSERT_EQ(kibo3_get_bl_data(bl.get()), 0);
  ASSERT_EQ(kibo3_realloc_bl(0, 1, 4, 0, bl.get()), 0);
  out = capture_output([&] { status = kibo3_get_bl_data(bl.get()); });
  EXPECT_EQ(status, 700);
  BlRecordPtr again = bl_record();
  // Had the failed read left the file in place, this fresh record would read its counts and return
  // 0.
  capture_output([&] { status = kibo3_get_bl_data(again.get()); });
  EXPECT_EQ(status, 700);
  ug_free_tmp_files();
  ASSERT_EQ(ug_set_tmp_file_dir("_null_"), 0);
}

TEST(Kibo3BlRecord, SaveDsThroughAMap)
{
  // Each target entry i takes source[map[i]], and a map entry of 0 gives 0: map[1] = 2 fetches 20,
  // map[3] = 1 fetches 10. The targets start at -1 so that an entry left unwritten is noticed.
  const INT_ map[] = {0, 2, 0, 1};
  const double source[] = {0, 10, 20};
  double target[] = {-1, -1, -1, -1};
  kibo3_save_ds(3, map, source, target);
  EXPECT_EQ(target[1], 20);
  EXPECT_EQ(target[2], 0);
  EXPECT_EQ(target[3], 10);
  const INT_ zero[] = {0, 0, 0, 0};
  kibo3_save_ds(3, zero, source, target);
  EXPECT_EQ(target[1] + target[2] + target[3], 0);
}

} // namespace
