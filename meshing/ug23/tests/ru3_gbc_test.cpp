/*
 * Checks how surface faces get their boundary condition codes by surface ID, and how those codes
 * are validated, named and classed. ListSet builds the ID lists by hand for ru3_set_ibcibf_lists,
 * while Registry stores them in a parameter structure from which ru3_set_ibcibf reads them. Either
 * way the lists are applied in a fixed order, a later one replacing what an earlier one wrote, and
 * the pairs of BC_IDs and Grid_BC_Flag come last. The codes are then checked, and an invalid one
 * ends the call with 370.
 */
#include "ug23_fixtures.h"
#include "ug_param.h"

using namespace fixtures;

namespace
{

// Keeps the lists alive while RU3_BC_ID_Lists points at them.
struct ListSet {
  // The lists hold bare pointers into these vectors. A std::map does not move its elements on
  // insertion, so adding one list leaves the pointers of the others valid.
  std::map<std::string, std::vector<INT_>> store;
  RU3_BC_ID_Lists lists;
  ListSet &set(const std::string &name, std::vector<INT_> ids)
  {
    // The vector is stored before its address is taken. Setting a name again replaces the vector,
    // so pointer and count are written anew as well.
    store[name] = std::move(ids);
    const std::vector<INT_> &v = store[name];
    RU3_BC_ID_Lists::List l{static_cast<INT_>(v.size()), v.data()};
    RU3_BC_ID_Lists &x = lists;
    // An unknown name makes at() throw below, so a misspelt list cannot pass for an empty one.
    std::map<std::string, RU3_BC_ID_Lists::List *> slot = {
        {"BL_IDs", &x.BL_IDs},
        {"BL_Int_IDs", &x.BL_Int_IDs},
        {"Fixed_BL_Int_IDs", &x.Fixed_BL_Int_IDs},
        {"FF_IDs", &x.FF_IDs},
        {"Std_IDs", &x.Std_IDs},
        {"Trnsp_IDs", &x.Trnsp_IDs},
        {"Trnsp_BL_IDs", &x.Trnsp_BL_IDs},
        {"Trnsp_BL_Int_IDs", &x.Trnsp_BL_Int_IDs},
        {"Trnsp_Intl_IDs", &x.Trnsp_Intl_IDs},
        {"Trnsp_Intl_BL_IDs", &x.Trnsp_Intl_BL_IDs},
        {"Trnsp_Src_IDs", &x.Trnsp_Src_IDs},
        {"BC_IDs", &x.BC_IDs},
        {"Grid_BC_Flag", &x.Grid_BC_Flag},
    };
    *slot.at(name) = l;
    return *this;
  }
};

struct BcCase {
  const char *name;
  std::vector<std::pair<std::string, std::vector<INT_>>> lists;
  // Decides which lists count. The fixed BL list is applied for 3, -3 and 43 but not for 4, the
  // source list for 3 and 44 but not for 2 or 5.
  INT_ program;
  std::vector<INT_> expected; // codes of faces 1..6 (surface IDs 1, 2, 3, 3, 2, 1)
};

// Each ID covers two faces, so a match that stopped at the first face would show.
const std::vector<INT_> kIds = {0, 1, 2, 3, 3, 2, 1};
const INT_ kU = UNSET_RU3_GBC;

TEST(BoundaryConditions, ListPrecedence)
{
  // The last case stacks the lists: ID 1 keeps -1 from BL_IDs, ID 2 has that replaced by 2, and ID
  // 3, named in all four lists, ends with the source code 3.
  const std::vector<BcCase> cases = {
      {"later list wins", {{"Std_IDs", {3}}, {"Trnsp_IDs", {3}}}, 4, {kU, kU, 5, 5, kU, kU}},
      {"pairs override every list",
       {{"FF_IDs", {1}}, {"BC_IDs", {1}}, {"Grid_BC_Flag", {-1}}},
       4,
       {-1, kU, kU, kU, kU, -1}},
      {"pairs of unequal length are ignored",
       {{"FF_IDs", {1}}, {"BC_IDs", {1, 2}}, {"Grid_BC_Flag", {-1}}},
       4,
       {0, kU, kU, kU, kU, 0}},
      {"later pair for the same ID wins",
       {{"BC_IDs", {2, 2}}, {"Grid_BC_Flag", {1, 990}}},
       4,
       {kU, 990, kU, kU, 990, kU}},
      {"fixed BL lists only for the volume codes", {{"Fixed_BL_Int_IDs", {2}}}, 4, {kU, kU, kU, kU, kU, kU}},
      {"fixed BL list for program 3", {{"Fixed_BL_Int_IDs", {2}}}, 3, {kU, 7, kU, kU, 7, kU}},
      {"fixed BL list for program -3", {{"Fixed_BL_Int_IDs", {2}}}, -3, {kU, 7, kU, kU, 7, kU}},
      {"fixed BL list for program 43", {{"Fixed_BL_Int_IDs", {2}}}, 43, {kU, 7, kU, kU, 7, kU}},
      {"source list ignored for program 2", {{"Trnsp_Src_IDs", {1}}}, 2, {kU, kU, kU, kU, kU, kU}},
      {"source list ignored for program 5", {{"Trnsp_Src_IDs", {1}}}, 5, {kU, kU, kU, kU, kU, kU}},
      {"source list for program 44", {{"Trnsp_Src_IDs", {1}}}, 44, {3, kU, kU, kU, kU, 3}},
      {"each list's code",
       {{"BL_IDs", {1}}, {"BL_Int_IDs", {2}}, {"Trnsp_BL_Int_IDs", {3}}},
       4,
       {-1, 2, 4, 4, 2, -1}},
      {"transparent BL and internal lists",
       {{"Trnsp_BL_IDs", {1}}, {"Trnsp_Intl_IDs", {2}}, {"Trnsp_Intl_BL_IDs", {3}}},
       4,
       {-5, 6, -6, -6, 6, -5}},
      {"full precedence order",
       {{"BL_IDs", {1, 2, 3}}, {"BL_Int_IDs", {2, 3}}, {"FF_IDs", {3}}, {"Trnsp_Src_IDs", {3}}},
       3,
       {-1, 2, 3, 3, 2, -1}},
  };
  for (const BcCase &c : cases) {
    ListSet l;
    // The order of these calls has no effect, since each name fills its own field. Precedence
    // comes from the function under test.
    for (const auto &[name, ids] : c.lists)
      l.set(name, ids);
    // Starting from kU makes faces that no list names visible in the result.
    std::vector<INT_> bc(7, kU);
    EXPECT_EQ(ru3_set_ibcibf_lists(0, c.program, 6, bc.data(), kIds.data(), &l.lists), 0) << c.name;
    EXPECT_EQ(std::vector<INT_>(bc.begin() + 1, bc.end()), c.expected) << c.name;
  }
}

TEST(BoundaryConditions, InvalidCodesAreRefused)
{
  // 989 is still refused while 990 is accepted. -3, -4 and -7 are refused although 3, 4 and 7 are
  // codes that the lists hand out.
  for (INT_ code : {8, -3, -4, 500, 989, -7}) {
    // Only face 3 carries the code under test, and a null list pointer sets nothing, so the check
    // alone decides the result.
    std::vector<INT_> bc = {0, 1, 1, code, 1, 1, 1};
    CapturedLines lines;
    EXPECT_EQ(ru3_set_ibcibf_lists(1, 4, 6, bc.data(), kIds.data(), nullptr), 370) << code;
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR 370 : invalid surface grid BC flag found ***"}));
    EXPECT_TRUE(lines.messages().empty()) << "no table after an invalid code";
  }
  for (INT_ code : {990, 12345, -9999, -2, -100, 106, -306, 205}) {
    std::vector<INT_> bc = {0, 1, 1, code, 1, 1, 1};
    EXPECT_EQ(ru3_set_ibcibf_lists(0, 4, 6, bc.data(), kIds.data(), nullptr), 0) << code;
  }
  // A list can bring an invalid code in through the pairs; what was set stays.
  ListSet l;
  // Faces 1 and 6 become 1 from Std_IDs, faces 2 and 5 become 8 from the pair, and faces 3 and 4
  // keep 0. A caller must therefore expect bc to be changed even when it gets 370.
  l.set("Std_IDs", {1}).set("BC_IDs", {2}).set("Grid_BC_Flag", {8});
  std::vector<INT_> bc(7, 0);
  CapturedLines lines;
  EXPECT_EQ(ru3_set_ibcibf_lists(0, 4, 6, bc.data(), kIds.data(), &l.lists), 370);
  EXPECT_EQ(bc, (std::vector<INT_>{0, 1, 8, 0, 0, 8, 1}));
}

TEST(BoundaryConditions, TablePerSurfaceId)
{
  const std::vector<INT_> ids = {0, 5, 1, 2, 5, 1};
  // The first face of an ID supplies its row. ID 5 shows the nameless -2 of face 1, not the 0 of
  // face 4, and ID 1 shows the 1 of face 2, not the 0 of face 5. Rows come out sorted by ID.
  std::vector<INT_> bc = {0, -2, 1, -1, 0, 0};
  CapturedLines lines;
  ASSERT_EQ(ru3_set_ibcibf_lists(1, 4, 5, bc.data(), ids.data(), nullptr), 0);
  EXPECT_EQ(lines.messages(), (std::vector<std::string>{
                                  "",
                                  "RU3      : Boundary Conditions",
                                  "",
                                  "RU3      :  B-Face ID            Boundary Condition",
                                  "RU3      :          1                         Solid",
                                  "RU3      :          2                    Solid w/BL",
                                  "RU3      :          5                   Not Defined",
                              }));
  CapturedLines silent;
  ASSERT_EQ(ru3_set_ibcibf_lists(0, 4, 5, bc.data(), ids.data(), nullptr), 0);
  EXPECT_TRUE(silent.messages().empty());
}

TEST(BoundaryConditions, NamesAndClasses)
{
  const std::vector<std::pair<INT_, std::string>> names = {
      {0, "FarField"},
      {1, "Solid"},
      {-1, "Solid w/BL"},
      {2, "BL Intersecting"},
      {3, "Transparent Source"},
      {4, "Transparent BL Intersecting"},
      {5, "Transparent"},
      {-5, "Transparent w/BL"},
      {6, "Internal Transparent"},
      {-6, "Internal Transparent w/BL"},
      {7, "Fixed BL Intersecting"},
      {990, "Not Defined"},
  };
  for (const auto &[code, name] : names)
    EXPECT_EQ(ru3_gbc_name(code), name) << code;
  // -3 and -4 count as transparent although the validity check refuses them, so this answer says
  // nothing about whether a code is valid.
  for (INT_ code : {3, -3, 4, -4, 5, -5, 6, -6, 105, -105, 106, -106})
    EXPECT_TRUE(ru3_gbc_is_transparent(code)) << code;
  // A last digit of 5 is not enough: 105 is transparent and 205 is not.
  for (INT_ code : {0, 1, -1, 2, -2, 7, 100, 205, 990})
    EXPECT_FALSE(ru3_gbc_is_transparent(code)) << code;
}

} // namespace

namespace
{

// A registry with the family-wide options of a program code.
struct Registry {
  UG_Param_Struct *param = nullptr;
  explicit Registry(INT_ program)
  {
    CapturedLines quiet;
    // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor,
    // hence EXPECT.
    EXPECT_EQ(ug_malloc_param(&param), 0);
    EXPECT_EQ(ug_initialize_molv_param(program, param), 0);
  }
  ~Registry() { ug_free_param(param); }
  void set(const char *name, std::vector<INT_> values)
  {
    // Success is 1 here, whereas the two calls in the constructor return 0.
    EXPECT_EQ(ug_set_int_param_vector(name, static_cast<INT_>(values.size()), values.data(), param), 1)
        << name;
  }
};

TEST(BoundaryConditions, ListsFromTheParameterRegistry)
{
  Registry r(3);
  // ID 3 is also in Trnsp_IDs, which wins with 5. ID 1 gets 0 from FF_IDs, then 1 from this list,
  // and finally -1 from the pair.
  r.set("Std_IDs", {3, 1});
  r.set("Trnsp_IDs", {3});
  r.set("Fixed_BL_Int_IDs", {2});
  r.set("FF_IDs", {1});
  r.set("BC_IDs", {1});
  r.set("Grid_BC_Flag", {-1});
  struct Case {
    INT_ program;
    std::vector<INT_> expected;
  };
  // Both cases read the registry made for program 3, so the argument of the call decides: program
  // 4 passes over Fixed_BL_Int_IDs and leaves ID 2 at kU.
  for (const Case &c : {Case{3, {-1, 7, 5, 5, 7, -1}}, Case{4, {-1, kU, 5, 5, kU, -1}}}) {
    std::vector<INT_> bc(7, kU);
    CapturedLines lines;
    EXPECT_EQ(ru3_set_ibcibf(0, c.program, 6, bc.data(), kIds.data(), r.param), 0);
    EXPECT_EQ(std::vector<INT_>(bc.begin() + 1, bc.end()), c.expected) << "program " << c.program;
  }
  // Pairs of unequal length change nothing.
  r.set("Grid_BC_Flag", {-1, 2});
  std::vector<INT_> bc(7, kU);
  EXPECT_EQ(ru3_set_ibcibf(0, 3, 6, bc.data(), kIds.data(), r.param), 0);
  // Without the pair ID 1 falls back to 1, which also shows that Std_IDs is applied after FF_IDs.
  EXPECT_EQ(std::vector<INT_>(bc.begin() + 1, bc.end()), (std::vector<INT_>{1, 7, 5, 5, 7, 1}));
}

TEST(BoundaryConditions, RegistryWithoutTheListsOrNoRegistry)
{
  Registry planar(2); // the planar mesher's options hold none of the lists
  UG_Param_Struct *bare = nullptr;
  ASSERT_EQ(ug_malloc_param(&bare), 0);
  for (UG_Param_Struct *param : {planar.param, bare, static_cast<UG_Param_Struct *>(nullptr)}) {
    std::vector<INT_> bc = {0, 1, 2, 5, 5, 2, 1};
    const std::vector<INT_> before = bc;
    EXPECT_EQ(ru3_set_ibcibf(0, 4, 6, bc.data(), kIds.data(), param), 0);
    EXPECT_EQ(bc, before);
    // The validity check has to run even when there was no list to read.
    bc[3] = 8;
    CapturedLines lines;
    EXPECT_EQ(ru3_set_ibcibf(1, 4, 6, bc.data(), kIds.data(), param), 370);
  }
  ug_free_param(bare);
}

} // namespace
