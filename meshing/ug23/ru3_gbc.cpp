// Grid boundary-condition codes: validity, classes, printed names, and the
// setting of the codes of all faces from the surface-ID lists.
#include "ru3.h"
#include "ug_param.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

// Accepts 990 and everything above it, and below that only the codes listed. The sign matters for
// the small codes: 5 and -5 both pass, and 3 and 4 pass, but their negatives are not listed.
bool ru3_gbc_is_valid(INT_ code)
{
  if (code >= 990)
    return true;
  switch (code) {
  case -6:
  case -5:
  case -2:
  case -1:
  case 0:
  case 1:
  case 2:
  case 3:
  case 4:
  case 5:
  case 6:
  case 7:
  case -100:
  case 100:
  case -105:
  case 105:
  case -106:
  case 106:
  case -205:
  case 205:
  case -206:
  case 206:
  case -305:
  case 305:
  case -306:
  case 306:
  case UNSET_RU3_GBC:
    return true;
  default:
    return false;
  }
}

// Works on the magnitude, so a code and its negative give the same answer: -5 and 5 are both
// transparent, while 205 and 305 are not.
bool ru3_gbc_is_transparent(INT_ code)
{
  const INT_ a = code < 0 ? -code : code;
  return a == 3 || a == 4 || a == 5 || a == 6 || a == 105 || a == 106;
}

// Returns string literals, so the caller must not free them. The valid codes outnumber the cases
// here, so a code can pass ru3_gbc_is_valid and still print as "Not Defined".
const char *ru3_gbc_name(INT_ code)
{
  switch (code) {
  case FARFIELD_RU3_GBC:
    return "FarField";
  case STD_RU3_GBC:
    return "Solid";
  case -STD_RU3_GBC:
    return "Solid w/BL";
  case BL_INT_RU3_GBC:
    return "BL Intersecting";
  case TRANSP_SRC_RU3_GBC:
    return "Transparent Source";
  case TRANSP_BL_INT_RU3_GBC:
    return "Transparent BL Intersecting";
  case TRANSP_RU3_GBC:
    return "Transparent";
  case -TRANSP_RU3_GBC:
    return "Transparent w/BL";
  case TRANSP_INTRNL_RU3_GBC:
    return "Internal Transparent";
  case -TRANSP_INTRNL_RU3_GBC:
    return "Internal Transparent w/BL";
  case FIXED_BL_INT_RU3_GBC:
    return "Fixed BL Intersecting";
  default:
    return "Not Defined";
  }
}

namespace
{

// Gives code to every face whose surface ID is in the list.
void apply(const RU3_BC_ID_Lists::List &list, INT_ code, INT_ n, INT_ *bc, const INT_ *id)
{
  // An empty list changes nothing, and faces whose ID is not listed keep their code. A later call
  // overwrites an earlier one, which makes the order of calls the priority.
  for (INT_ k = 0; k < list.n; ++k)
    for (INT_ f = 1; f <= n; ++f)
      if (id[f] == list.ids[k])
        bc[f] = code;
}

// The heading is printed even when there are no faces.
void print_table(INT_ n, const INT_ *bc, const INT_ *id)
{
  ug_message("");
  ug_message("RU3      : Boundary Conditions");
  ug_message("");
  ug_message("RU3      :  B-Face ID            Boundary Condition");
  if (n < 1)
    return;
  // One line per surface ID in increasing order, with the code of the
  // first face (in face order) that carries it.
  try {
    std::vector<std::pair<INT_, INT_>> faces;
    faces.reserve(static_cast<std::size_t>(n));
    for (INT_ f = 1; f <= n; ++f)
      faces.emplace_back(id[f], f);
    // Only the IDs are compared, so stability keeps faces of equal ID in face order. With IDs 7,
    // 3, 7 the pairs become (3,2), (7,1), (7,3), and the lines show bc[2] for ID 3 and bc[1] for
    // ID 7.
    std::stable_sort(faces.begin(), faces.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (i > 0 && faces[i].first == faces[i - 1].first)
        continue;
      ug_message(ug_sprintf("RU3      : %10i%30s", faces[i].first, ru3_gbc_name(bc[faces[i].second])));
    }
  } catch (const std::bad_alloc &) {
    // Running out of memory costs only the table; the codes are already set and the caller still
    // returns 0.
    ug_message("RU3      : (table not printed: out of memory)");
  }
}

} // namespace

// Changes the codes in place, then checks them all. With null Lists the given codes are only
// checked and optionally printed. On error 370 the changes already made stay in Surf_Grid_BC_Flag.
int ru3_set_ibcibf_lists(INT_ Message_Flag, INT_ Program_Code, INT_ Number_of_Faces, INT_ *Surf_Grid_BC_Flag,
                         const INT_ *Surf_ID_Flag, const RU3_BC_ID_Lists *Lists)
{
  const INT_ n = Number_of_Faces;
  INT_ *bc = Surf_Grid_BC_Flag;
  const INT_ *id = Surf_ID_Flag;
  // The sign is dropped, so -43 selects the same lists as 43.
  const INT_ code = Program_Code < 0 ? -Program_Code : Program_Code;
  if (Lists != nullptr) {
    const RU3_BC_ID_Lists &l = *Lists;
    // The order of these calls decides conflicts: an ID in both BL_IDs and Std_IDs ends as
    // STD_RU3_GBC, because that list is applied later.
    apply(l.BL_IDs, -STD_RU3_GBC, n, bc, id);
    apply(l.BL_Int_IDs, BL_INT_RU3_GBC, n, bc, id);
    // For other program codes this list is ignored, and its faces keep the code they have so far.
    if (code == 3 || code == 43)
      apply(l.Fixed_BL_Int_IDs, FIXED_BL_INT_RU3_GBC, n, bc, id);
    apply(l.FF_IDs, FARFIELD_RU3_GBC, n, bc, id);
    apply(l.Std_IDs, STD_RU3_GBC, n, bc, id);
    apply(l.Trnsp_IDs, TRANSP_RU3_GBC, n, bc, id);
    apply(l.Trnsp_BL_IDs, -TRANSP_RU3_GBC, n, bc, id);
    apply(l.Trnsp_BL_Int_IDs, TRANSP_BL_INT_RU3_GBC, n, bc, id);
    apply(l.Trnsp_Intl_IDs, TRANSP_INTRNL_RU3_GBC, n, bc, id);
    apply(l.Trnsp_Intl_BL_IDs, -TRANSP_INTRNL_RU3_GBC, n, bc, id);
    if (code == 3 || code == 4 || code == 43 || code == 44)
      apply(l.Trnsp_Src_IDs, TRANSP_SRC_RU3_GBC, n, bc, id);
    // Explicit pairs come last and copy any value; unequal lengths make
    // the pairing meaningless, so both lists are ignored.
    if (l.BC_IDs.n == l.Grid_BC_Flag.n)
      for (INT_ k = 0; k < l.BC_IDs.n; ++k)
        for (INT_ f = 1; f <= n; ++f)
          if (id[f] == l.BC_IDs.ids[k])
            bc[f] = l.Grid_BC_Flag.ids[k];
  }
  // Runs after every assignment, so it also covers codes copied from Grid_BC_Flag and codes the
  // caller gave to faces in no list.
  for (INT_ f = 1; f <= n; ++f)
    if (!ru3_gbc_is_valid(bc[f]))
      return ug_error(370, "invalid surface grid BC flag found");
  if (Message_Flag != 0)
    print_table(n, bc, id);
  return 0;
}

// Collects the ID lists from the parameter registry and hands them to ru3_set_ibcibf_lists, which
// does the setting, checking and printing.
int ru3_set_ibcibf(INT_ Message_Flag, INT_ Program_Code, INT_ Number_of_Faces, INT_ *Surf_Grid_BC_Flag,
                   const INT_ *Surf_ID_Flag, UG_Param_Struct *Param)
{
  if (Param == nullptr)
    return ru3_set_ibcibf_lists(Message_Flag, Program_Code, Number_of_Faces, Surf_Grid_BC_Flag, Surf_ID_Flag,
                                nullptr);
  // Nothing is stored into the registry here, so the pool pointers stay valid.
  RU3_BC_ID_Lists l;
  // Stores the registry's own pointer rather than a copy. A name that is not found, or has no
  // values, leaves its list as constructed.
  auto read = [Param](const char *name, RU3_BC_ID_Lists::List &list) {
    INT_ n = 0;
    INT_ *values = nullptr;
    if (ug_get_int_param_vector(name, &n, &values, Param) == 1 && n > 0 && values != nullptr)
      list = {n, values};
  };
  read("BL_IDs", l.BL_IDs);
  read("BL_Int_IDs", l.BL_Int_IDs);
  read("Fixed_BL_Int_IDs", l.Fixed_BL_Int_IDs);
  read("FF_IDs", l.FF_IDs);
  read("Std_IDs", l.Std_IDs);
  read("Trnsp_IDs", l.Trnsp_IDs);
  read("Trnsp_BL_IDs", l.Trnsp_BL_IDs);
  read("Trnsp_BL_Int_IDs", l.Trnsp_BL_Int_IDs);
  read("Trnsp_Intl_IDs", l.Trnsp_Intl_IDs);
  read("Trnsp_Intl_BL_IDs", l.Trnsp_Intl_BL_IDs);
  read("Trnsp_Src_IDs", l.Trnsp_Src_IDs);
  // This and the next list are read independently; their lengths are compared later, in
  // ru3_set_ibcibf_lists.
  read("BC_IDs", l.BC_IDs);
  read("Grid_BC_Flag", l.Grid_BC_Flag);
  // Passing the address of a local is fine because the callee uses the lists only during the call.
  return ru3_set_ibcibf_lists(Message_Flag, Program_Code, Number_of_Faces, Surf_Grid_BC_Flag, Surf_ID_Flag,
                              &l);
}
