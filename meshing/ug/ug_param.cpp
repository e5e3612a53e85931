// The named-parameter registry: creation, growth, definitions, lookups by
// name and the value stores.
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

// Counters of ug_set_param_def: entries of each section whose defaults have
// already been copied into their values. Process-wide; one registry is under
// construction at a time. Reset by ug_malloc_param and ug_set_param_def(null).
struct DefCounters {
  INT_ n_char = 0;
  INT_ n_double = 0;
  INT_ n_int = 0;
} g_def;

// This is the capacity each section starts with. grown_slots then takes it from 100 to 125, 156,
// 195 and so on.
constexpr INT_ kInitialSlots = 100;

// Slot arrays: taken from the counted allocator and constructed in place, so
// that text slots can be std::string while failures stay injectable.
template <class T> T *new_slots(INT_ *err, INT_ n, const T &fill)
{
  // Callers pass one err through a whole series of these calls and test it once at the end, so a
  // failure only shows as a null array here.
  T *a = static_cast<T *>(ug_malloc(err, static_cast<std::size_t>(n) * sizeof(T)));
  if (!a)
    return nullptr;
  // The memory is raw, so each slot needs placement new before use. Assigning to a std::string
  // that was never constructed would be undefined behaviour.
  for (INT_ i = 0; i < n; ++i)
    new (a + i) T(fill);
  return a;
}

// The count must be the number of constructed slots, that is the section's capacity, not its
// number of entries. Null is accepted so that a partly allocated set can be released by the same
// calls as a complete one.
template <class T> void delete_slots(T *a, INT_ n)
{
  if (!a)
    return;
  for (INT_ i = 0; i < n; ++i)
    a[i].~T();
  ug_free(a);
}

// Moves the n_old slots of a into a new array b (of n_new slots, already
// filled) and releases a.
template <class T> void move_slots(T *&a, T *b, INT_ n_old)
{
  // For the long descriptions the slots are plain pointers, so ownership of the texts passes to b,
  // and delete_slots then destroys only the old array. b must have at least n_old slots.
  for (INT_ i = 0; i < n_old; ++i)
    b[i] = std::move(a[i]);
  delete_slots(a, n_old);
  a = b;
}

// The caller owns the copy and releases it with ug_free. The text must not be null, which is why
// callers wrap it in nz.
char *copy_text(INT_ *err, const char *text)
{
  const std::size_t n = std::strlen(text) + 1;
  char *p = static_cast<char *>(ug_malloc(err, n));
  if (p)
    std::memcpy(p, text, n);
  return p;
}

// Null texts become empty ones, because neither std::strlen nor std::string accepts a null
// pointer.
const char *nz(const char *s)
{
  return s ? s : "";
}

// One section seen through references, so that growth and release are
// written once for the three of them.
struct TextFields {
  // These are references to the registry's own pointers. The struct can be passed by value, and an
  // assignment through it still changes the registry.
  std::string *&short_desc;
  char **&long_desc;
  std::string *&name;
  std::string *&alt_names;
};

// The numeric sections add a length that tells scalars from vectors: -1 marks a scalar, and 0 or
// more is the element count of a vector whose elements start at offset in the section's pool.
template <class V> struct NumberFields {
  TextFields text;
  INT_ *&level;
  INT_ *&length;
  INT_ *&offset;
  V *&value;
  V *&def;
  V *&inp;
  V *&max;
  V *&min;
};

TextFields char_text(UG_Param_Struct *p)
{
  return {p->Char_Param_Short_Desc, p->Char_Param_Long_Desc, p->Char_Param_Name, p->Char_Param_Alt_Names};
}

// The initialisers are matched by position with the members of NumberFields. Value, default,
// input, maximum and minimum share one type, so a swapped pair would still compile.
NumberFields<double> double_fields(UG_Param_Struct *p)
{
  return {{p->Double_Param_Short_Desc, p->Double_Param_Long_Desc, p->Double_Param_Name,
           p->Double_Param_Alt_Names},
          p->Double_Param_Level,
          p->Double_Param_Length,
          p->Double_Param_Offset,
          p->Double_Param_Value,
          p->Double_Param_Def,
          p->Double_Param_Inp,
          p->Double_Param_Max,
          p->Double_Param_Min};
}

NumberFields<INT_> int_fields(UG_Param_Struct *p)
{
  return {{p->Int_Param_Short_Desc, p->Int_Param_Long_Desc, p->Int_Param_Name, p->Int_Param_Alt_Names},
          p->Int_Param_Level,
          p->Int_Param_Length,
          p->Int_Param_Offset,
          p->Int_Param_Value,
          p->Int_Param_Def,
          p->Int_Param_Inp,
          p->Int_Param_Max,
          p->Int_Param_Min};
}

// Here n is the capacity. The slots past the last entry hold null long descriptions, and these are
// passed to ug_free as well.
void free_text_fields(TextFields f, INT_ n)
{
  delete_slots(f.short_desc, n);
  // The texts have to be freed before the array that holds the only pointers to them.
  if (f.long_desc) {
    for (INT_ i = 0; i < n; ++i)
      ug_free(f.long_desc[i]);
  }
  delete_slots(f.long_desc, n);
  delete_slots(f.name, n);
  delete_slots(f.alt_names, n);
  // Clearing the pointers through the references leaves the registry with no dangling arrays.
  f.short_desc = nullptr;
  f.long_desc = nullptr;
  f.name = nullptr;
  f.alt_names = nullptr;
}

template <class V> void free_number_fields(NumberFields<V> f, INT_ n)
{
  free_text_fields(f.text, n);
  delete_slots(f.level, n);
  delete_slots(f.length, n);
  delete_slots(f.offset, n);
  delete_slots(f.value, n);
  delete_slots(f.def, n);
  delete_slots(f.inp, n);
  delete_slots(f.max, n);
  delete_slots(f.min, n);
  f.level = f.length = f.offset = nullptr;
  f.value = f.def = f.inp = f.max = f.min = nullptr;
}

// New text slot arrays of n slots with free-slot values; all or none.
struct NewText {
  // These arrays belong to whoever holds the struct until adopt_text hands them to the registry or
  // drop_new_text releases them.
  std::string *short_desc = nullptr;
  char **long_desc = nullptr;
  std::string *name = nullptr;
  std::string *alt_names = nullptr;
};

NewText new_text_fields(INT_ *err, INT_ n)
{
  NewText t;
  t.short_desc = new_slots<std::string>(err, n, std::string());
  t.long_desc = new_slots<char *>(err, n, nullptr);
  t.name = new_slots<std::string>(err, n, std::string());
  t.alt_names = new_slots<std::string>(err, n, std::string());
  return t;
}

void drop_new_text(NewText &t, INT_ n)
{
  delete_slots(t.short_desc, n);
  delete_slots(t.long_desc, n);
  delete_slots(t.name, n);
  delete_slots(t.alt_names, n);
}

// Nothing is allocated in this step, so once every new array exists the switch to the larger
// arrays cannot stop halfway.
void adopt_text(TextFields f, NewText &t, INT_ n_old)
{
  move_slots(f.short_desc, t.short_desc, n_old);
  move_slots(f.long_desc, t.long_desc, n_old);
  move_slots(f.name, t.name, n_old);
  move_slots(f.alt_names, t.alt_names, n_old);
}

// Every array is allocated before the first one is moved. On failure the new ones are dropped and
// the section keeps its old arrays, entries and capacity. The caller must record n_new as the
// capacity after a return of 0.
template <class V> INT_ grow_numbers(NumberFields<V> f, INT_ n_old, INT_ n_new)
{
  INT_ err = 0;
  NewText t = new_text_fields(&err, n_new);
  // The fill values describe a free slot: level 5, length -1 for a scalar, and zero for everything
  // else. Equal limits of zero count as no limits in clamp_value.
  INT_ *level = new_slots<INT_>(&err, n_new, 5);
  INT_ *length = new_slots<INT_>(&err, n_new, -1);
  INT_ *offset = new_slots<INT_>(&err, n_new, 0);
  V *value = new_slots<V>(&err, n_new, V(0));
  V *def = new_slots<V>(&err, n_new, V(0));
  V *inp = new_slots<V>(&err, n_new, V(0));
  V *max = new_slots<V>(&err, n_new, V(0));
  V *min = new_slots<V>(&err, n_new, V(0));
  if (err) {
    drop_new_text(t, n_new);
    delete_slots(level, n_new);
    delete_slots(length, n_new);
    delete_slots(offset, n_new);
    delete_slots(value, n_new);
    delete_slots(def, n_new);
    delete_slots(inp, n_new);
    delete_slots(max, n_new);
    delete_slots(min, n_new);
    return err;
  }
  // n_old must be the old capacity, because move_slots uses it both to move the slots and to
  // destroy the old ones.
  adopt_text(f.text, t, n_old);
  move_slots(f.level, level, n_old);
  move_slots(f.length, length, n_old);
  move_slots(f.offset, offset, n_old);
  move_slots(f.value, value, n_old);
  move_slots(f.def, def, n_old);
  move_slots(f.inp, inp, n_old);
  move_slots(f.max, max, n_old);
  move_slots(f.min, min, n_old);
  return 0;
}

INT_ grown_slots(INT_ n)
{
  // The result is rounded to the nearest integer, so 125 gives 156.25 and then 156. It exceeds n
  // only from n = 2 upwards, since 1 gives 1 again.
  return static_cast<INT_>(std::lround(1.25 * n));
}

// Checks and splits a suffix: 0 none, 1 "@def", 2 "@inp", 3 "@max", 4 "@min",
// -1 any other.
int suffix_of(const char *name)
{
  if (!name)
    return 0;
  // Only the part from the first @ is judged, and it must match exactly: "tol@max" gives 3, while
  // "tol@maximum" gives -1. Whether the part before it names a parameter is decided by find_entry.
  const char *at = std::strchr(name, '@');
  if (!at)
    return 0;
  if (std::strcmp(at, "@def") == 0)
    return 1;
  if (std::strcmp(at, "@inp") == 0)
    return 2;
  if (std::strcmp(at, "@max") == 0)
    return 3;
  if (std::strcmp(at, "@min") == 0)
    return 4;
  return -1;
}

// Index of the first entry of a section that the query names, or -1.
INT_ find_entry(const std::string *names, const std::string *alts, INT_ n, const char *query)
{
  // Entries are tried in the order of their definition, so when two share a name or an alternative
  // name the earlier one is found.
  for (INT_ i = 0; i < n; ++i) {
    // The name test can also return -1 for an overlong suffixed query. Comparing with 1 makes that
    // count as no match.
    if (ug_get_param_name_from_alt_names(names[i].c_str(), alts[i].c_str(), query) == 1)
      return i;
  }
  return -1;
}

bool matches_with_minus(const char *query, const std::string &candidate)
{
  // Without this test an empty query, or a lone minus sign, would match an entry that has no
  // alternative names.
  if (candidate.empty())
    return false;
  if (candidate == query)
    return true;
  // One leading minus is ignored on the query side only: "-tol" finds "tol", but "tol" does not
  // find a candidate spelled "-tol".
  return query[0] == '-' && candidate == query + 1;
}

// Report lines are formed in 81 characters, so at most 80 are visible.
void report(const std::string &line)
{
  ug_message(line.substr(0, 80));
}

template <class V> V clamp_value(V value, V min, V max)
{
  // Limits apply only when min is below max. With limits 0 and 10 a value of 12 becomes 10 and -3
  // becomes 0, while with limits 0 and 0 both stay as they are.
  if (min < max) {
    if (value < min)
      return min;
    if (value > max)
      return max;
  }
  return value;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation, growth and release
// ---------------------------------------------------------------------------

INT_ ug_malloc_param(UG_Param_Struct **param)
{
  // Both calls clear state that lies outside the registry. Creating a second registry while
  // another is still being defined would make the next ug_set_param_def start again at that one's
  // first entry.
  ug_set_param_def(nullptr);
  ug_reset_param_parser();

  INT_ err = 0;
  auto *p = static_cast<UG_Param_Struct *>(ug_malloc(&err, sizeof(UG_Param_Struct)));
  *param = p;
  if (!p)
    return ug_error(100413, "unable to allocate space for parameter structure");
  // The entry counts, pool sizes and pointers must start at zero. Later code reads a null pool as
  // empty, and ug_free_param skips null arrays.
  std::memset(static_cast<void *>(p), 0, sizeof(UG_Param_Struct));

  const INT_ n = kInitialSlots;
  // The capacities have to agree with the arrays below, because growth and release take their slot
  // counts from them.
  p->Max_Char_Params = n;
  p->Max_Double_Params = n;
  p->Max_Int_Params = n;

  NewText t = new_text_fields(&err, n);
  p->Char_Param_Short_Desc = t.short_desc;
  p->Char_Param_Long_Desc = t.long_desc;
  p->Char_Param_Name = t.name;
  p->Char_Param_Alt_Names = t.alt_names;
  p->Char_Param_Value = new_slots<std::string>(&err, n, std::string());
  p->Char_Param_Def = new_slots<std::string>(&err, n, std::string());
  p->Char_Param_Level = new_slots<INT_>(&err, n, 5);
  p->Char_Param_Kind = new_slots<INT_>(&err, n, UG_PARAM_TEXT);

  // The lambda receives the field struct by value, but its members are references, so the
  // assignments land in p. The second argument supplies the element type and the zero used as
  // fill.
  auto numbers = [&](auto f, auto zero) {
    using V = decltype(zero);
    NewText nt = new_text_fields(&err, n);
    f.text.short_desc = nt.short_desc;
    f.text.long_desc = nt.long_desc;
    f.text.name = nt.name;
    f.text.alt_names = nt.alt_names;
    f.level = new_slots<INT_>(&err, n, 5);
    f.length = new_slots<INT_>(&err, n, -1);
    f.offset = new_slots<INT_>(&err, n, 0);
    f.value = new_slots<V>(&err, n, zero);
    f.def = new_slots<V>(&err, n, zero);
    f.inp = new_slots<V>(&err, n, zero);
    f.max = new_slots<V>(&err, n, zero);
    f.min = new_slots<V>(&err, n, zero);
  };
  numbers(double_fields(p), 0.0);
  numbers(int_fields(p), INT_(0));

  // One test covers all the allocations above. On failure the structure stays reachable through
  // *param, with null for the arrays that were not obtained, and the caller can hand it to
  // ug_free_param.
  if (err)
    return ug_error(100414, "unable to allocate space for parameter structure");
  return 0;
}

INT_ ug_realloc_param(UG_Param_Struct *p)
{
  // A section grows only when its count already exceeds its capacity, so the caller must raise the
  // count first. Being exactly full triggers nothing. Each section takes one growth step per call.
  if (p->Number_of_Char_Params > p->Max_Char_Params) {
    const INT_ n_old = p->Max_Char_Params;
    const INT_ n_new = grown_slots(n_old);
    INT_ err = 0;
    NewText t = new_text_fields(&err, n_new);
    std::string *value = new_slots<std::string>(&err, n_new, std::string());
    std::string *def = new_slots<std::string>(&err, n_new, std::string());
    INT_ *level = new_slots<INT_>(&err, n_new, 5);
    INT_ *kind = new_slots<INT_>(&err, n_new, UG_PARAM_TEXT);
    // Up to this point the registry has not been touched, so dropping the new arrays leaves the
    // old text section usable.
    if (err) {
      drop_new_text(t, n_new);
      delete_slots(value, n_new);
      delete_slots(def, n_new);
      delete_slots(level, n_new);
      delete_slots(kind, n_new);
      return ug_error(100415, "unable to reallocate space for parameter structure");
    }
    adopt_text(char_text(p), t, n_old);
    move_slots(p->Char_Param_Value, value, n_old);
    move_slots(p->Char_Param_Def, def, n_old);
    move_slots(p->Char_Param_Level, level, n_old);
    move_slots(p->Char_Param_Kind, kind, n_old);
    // The capacity is updated as soon as its own section has moved. If a later section then fails
    // to grow, this one is still consistent.
    p->Max_Char_Params = n_new;
  }
  if (p->Number_of_Double_Params > p->Max_Double_Params) {
    const INT_ n_new = grown_slots(p->Max_Double_Params);
    if (grow_numbers(double_fields(p), p->Max_Double_Params, n_new))
      return ug_error(100416, "unable to reallocate space for parameter structure");
    p->Max_Double_Params = n_new;
  }
  if (p->Number_of_Int_Params > p->Max_Int_Params) {
    const INT_ n_new = grown_slots(p->Max_Int_Params);
    if (grow_numbers(int_fields(p), p->Max_Int_Params, n_new))
      return ug_error(100417, "unable to reallocate space for parameter structure");
    p->Max_Int_Params = n_new;
  }
  return 0;
}

void ug_free_param(UG_Param_Struct *p)
{
  if (!p)
    return;
  // The capacities are used rather than the entry counts, because every slot was constructed,
  // including the free ones.
  const INT_ nc = p->Max_Char_Params;
  free_text_fields(char_text(p), nc);
  delete_slots(p->Char_Param_Value, nc);
  delete_slots(p->Char_Param_Def, nc);
  delete_slots(p->Char_Param_Level, nc);
  delete_slots(p->Char_Param_Kind, nc);
  free_number_fields(double_fields(p), p->Max_Double_Params);
  free_number_fields(int_fields(p), p->Max_Int_Params);
  // The pools hold plain numbers and need no destructor calls. Vectors handed out by the readers
  // point into them and end with them.
  ug_free(p->Double_Param_Pool);
  ug_free(p->Int_Param_Pool);
  ug_free(p);
}

// ---------------------------------------------------------------------------
// Definitions
// ---------------------------------------------------------------------------

namespace
{

// Takes the next index of a section, growing it when full. On a growth
// failure the entry is not counted, so that the section never claims more
// entries than it has slots.
INT_ next_index(UG_Param_Struct *p, INT_ &count, const INT_ &slots, INT_ *index)
{
  *index = count;
  // The count refers to the registry's own field and is raised before the growth test because
  // ug_realloc_param compares that field with the capacity. With 100 slots, the 101st definition
  // gets index 100, raises the count to 101 and so grows the section to 125.
  ++count;
  if (*index >= slots) {
    const INT_ status = ug_realloc_param(p);
    if (status) {
      --count;
      return status;
    }
  }
  return 0;
}

// The index must come from next_index, which guarantees that the slot exists. Only the definition
// is written here: the current value follows in ug_set_param_def and the input value in
// ug_set_param_inp.
template <class V>
INT_ define_number(NumberFields<V> f, INT_ index, const char *name, const char *alt_names,
                   const char *short_desc, const char *long_desc, INT_ level, INT_ list_flag, V def, V min,
                   V max, INT_ error_number)
{
  INT_ err = 0;
  f.text.long_desc[index] = copy_text(&err, nz(long_desc));
  if (err)
    return ug_error(error_number, "unable to allocate required memory");
  // The std::string texts allocate through the standard allocator, so their failure arrives as an
  // exception instead of through err. It is turned into the same error number.
  try {
    f.text.name[index] = nz(name);
    f.text.alt_names[index] = nz(alt_names);
    f.text.short_desc[index] = nz(short_desc);
  } catch (const std::bad_alloc &) {
    return ug_error(error_number, "unable to allocate required memory");
  }
  f.level[index] = level;
  // A list starts as a vector of length 0, and -1 marks a scalar. The other functions tell the two
  // apart by this field alone.
  f.length[index] = list_flag ? 0 : -1;
  f.offset[index] = 0;
  f.def[index] = def;
  f.min[index] = min;
  f.max[index] = max;
  return 0;
}

} // namespace

INT_ ug_set_char_param_struct(const char *name, const char *alt_names, const char *short_desc,
                              const char *long_desc, const char *default_text, INT_ level, INT_ kind,
                              UG_Param_Struct *p)
{
  INT_ index = 0;
  // This may replace the section's arrays, so the slots are reached through p afterwards and no
  // array pointer is kept across the call.
  INT_ status = next_index(p, p->Number_of_Char_Params, p->Max_Char_Params, &index);
  if (status)
    return status;
  INT_ err = 0;
  p->Char_Param_Long_Desc[index] = copy_text(&err, nz(long_desc));
  if (err)
    return ug_error(100418, "unable to allocate required memory");
  try {
    p->Char_Param_Name[index] = nz(name);
    p->Char_Param_Alt_Names[index] = nz(alt_names);
    p->Char_Param_Short_Desc[index] = nz(short_desc);
    // The default is kept apart from the value, which stays empty until ug_set_param_def copies it
    // over.
    p->Char_Param_Def[index] = nz(default_text);
  } catch (const std::bad_alloc &) {
    return ug_error(100418, "unable to allocate required memory");
  }
  p->Char_Param_Level[index] = level;
  p->Char_Param_Kind[index] = kind;
  return 0;
}

INT_ ug_set_double_param_struct(const char *name, const char *alt_names, const char *short_desc,
                                const char *long_desc, INT_ level, INT_ list_flag, double default_value,
                                double min_value, double max_value, UG_Param_Struct *p)
{
  INT_ index = 0;
  INT_ status = next_index(p, p->Number_of_Double_Params, p->Max_Double_Params, &index);
  if (status)
    return status;
  return define_number(double_fields(p), index, name, alt_names, short_desc, long_desc, level, list_flag,
                       default_value, min_value, max_value, 100419);
}

INT_ ug_set_int_param_struct(const char *name, const char *alt_names, const char *short_desc,
                             const char *long_desc, INT_ level, INT_ list_flag, INT_ default_value,
                             INT_ min_value, INT_ max_value, UG_Param_Struct *p)
{
  INT_ index = 0;
  INT_ status = next_index(p, p->Number_of_Int_Params, p->Max_Int_Params, &index);
  if (status)
    return status;
  return define_number(int_fields(p), index, name, alt_names, short_desc, long_desc, level, list_flag,
                       default_value, min_value, max_value, 100420);
}

// Only entries defined since the last call are handled. With 40 integer parameters done and 10
// more defined, the next call copies indices 40 to 49, so values already changed among the first
// 40 survive.
void ug_set_param_def(UG_Param_Struct *p)
{
  if (!p) {
    g_def = DefCounters{};
    return;
  }
  for (INT_ i = g_def.n_char; i < p->Number_of_Char_Params; ++i)
    p->Char_Param_Value[i] = p->Char_Param_Def[i];
  for (INT_ i = g_def.n_double; i < p->Number_of_Double_Params; ++i) {
    // Vectors are skipped, as their elements live in the pool and the default is a single number.
    if (p->Double_Param_Length[i] == -1)
      p->Double_Param_Value[i] = p->Double_Param_Def[i];
  }
  for (INT_ i = g_def.n_int; i < p->Number_of_Int_Params; ++i) {
    if (p->Int_Param_Length[i] == -1)
      p->Int_Param_Value[i] = p->Int_Param_Def[i];
  }
  // The counts become the starting indices of the next call, which is what keeps it from resetting
  // earlier values.
  g_def.n_char = p->Number_of_Char_Params;
  g_def.n_double = p->Number_of_Double_Params;
  g_def.n_int = p->Number_of_Int_Params;
}

// This takes a snapshot of the current scalar values, which the "@inp" suffix reads back. A
// further call overwrites it. Text parameters have no input store.
void ug_set_param_inp(UG_Param_Struct *p)
{
  if (!p)
    return;
  for (INT_ i = 0; i < p->Number_of_Double_Params; ++i) {
    if (p->Double_Param_Length[i] == -1)
      p->Double_Param_Inp[i] = p->Double_Param_Value[i];
  }
  for (INT_ i = 0; i < p->Number_of_Int_Params; ++i) {
    if (p->Int_Param_Length[i] == -1)
      p->Int_Param_Inp[i] = p->Int_Param_Value[i];
  }
}

// The stored scalars themselves are clamped here. That matters for defaults, which
// ug_set_param_def copies unclamped, and for limits that were changed after a value was stored.
void ug_check_param(UG_Param_Struct *p)
{
  if (!p)
    return;
  for (INT_ i = 0; i < p->Number_of_Int_Params; ++i) {
    if (p->Int_Param_Length[i] == -1)
      p->Int_Param_Value[i] = clamp_value(p->Int_Param_Value[i], p->Int_Param_Min[i], p->Int_Param_Max[i]);
  }
  for (INT_ i = 0; i < p->Number_of_Double_Params; ++i) {
    if (p->Double_Param_Length[i] == -1)
      p->Double_Param_Value[i] =
          clamp_value(p->Double_Param_Value[i], p->Double_Param_Min[i], p->Double_Param_Max[i]);
  }
}

// ---------------------------------------------------------------------------
// Name test and readers
// ---------------------------------------------------------------------------

INT_ ug_get_param_name_from_alt_names(const char *name, const char *alt_names, const char *query)
{
  if (!query)
    return 0;
  const std::string n = nz(name);
  // The complete query is compared with the primary name before any suffix is looked for. A
  // leading minus is allowed in this comparison.
  if (matches_with_minus(query, n))
    return 1;
  // A suffixed query is matched against the primary name only, without alternative names and
  // without dropping a minus. "tol@max" is cut to "tol" and compared exactly.
  if (const char *at = std::strchr(query, '@')) {
    const std::size_t prefix = static_cast<std::size_t>(at - query);
    // A name of 24 characters and a suffix of 4, such as "@def", add up to the limit of 28. Longer
    // queries are refused with -1.
    if (prefix > 24 || std::strlen(query) > 28)
      return -1;
    return n == std::string(query, prefix) ? 1 : 0;
  }
  const std::string alts = nz(alt_names);
  std::size_t start = 0;
  // The list is split at single spaces. For "a bc" the pieces start at 0 and 2, then start becomes
  // 5, which is past the size of 4, and the loop ends. Doubled spaces give empty pieces, which
  // matches_with_minus rejects.
  while (start <= alts.size()) {
    std::size_t end = alts.find(' ', start);
    if (end == std::string::npos)
      end = alts.size();
    if (matches_with_minus(query, alts.substr(start, end - start)))
      return 1;
    start = end + 1;
  }
  return 0;
}

namespace
{

// A scalar parameter by the suffix of its name: none gives its value within
// its limits, the others its default, input, maximum or minimum. Returns its
// index, -1 when the name is unknown, -3 when the parameter is a vector.
template <class V>
INT_ get_scalar_param(const char *name, V *value, const std::string *names, const std::string *alts, INT_ n,
                      const INT_ *length, const V *val, const V *def, const V *inp, const V *max,
                      const V *min)
{
  // A null name matches no entry and so ends as -1. On every negative return the caller's value is
  // left unwritten.
  const INT_ i = find_entry(names, alts, n, name);
  if (i < 0)
    return -1;
  if (length[i] != -1)
    return -3;
  switch (suffix_of(name)) {
  // The clamping applies to the returned copy, and the stored value is unchanged. The suffixed
  // forms return their numbers as stored.
  case 0:
    *value = clamp_value(val[i], min[i], max[i]);
    break;
  case 1:
    *value = def[i];
    break;
  case 2:
    *value = inp[i];
    break;
  case 3:
    *value = max[i];
    break;
  case 4:
    *value = min[i];
    break;
  // The lookup accepts any text after the @ as long as the prefix is a known name, so an unknown
  // suffix is only refused here.
  default:
    return -1;
  }
  return i;
}

} // namespace

INT_ ug_get_int_param_(const char *name, INT_ *value, UG_Param_Struct *p)
{
  if (!p)
    return -2;
  return get_scalar_param(name, value, p->Int_Param_Name, p->Int_Param_Alt_Names, p->Number_of_Int_Params,
                          p->Int_Param_Length, p->Int_Param_Value, p->Int_Param_Def, p->Int_Param_Inp,
                          p->Int_Param_Max, p->Int_Param_Min);
}

INT_ ug_get_double_param_(const char *name, double *value, UG_Param_Struct *p)
{
  if (!p)
    return -2;
  return get_scalar_param(name, value, p->Double_Param_Name, p->Double_Param_Alt_Names,
                          p->Number_of_Double_Params, p->Double_Param_Length, p->Double_Param_Value,
                          p->Double_Param_Def, p->Double_Param_Inp, p->Double_Param_Max, p->Double_Param_Min);
}

INT_ ug_get_char_param_(const char *name, std::string &value, UG_Param_Struct *p)
{
  if (!p)
    return -2;
  const INT_ i = find_entry(p->Char_Param_Name, p->Char_Param_Alt_Names, p->Number_of_Char_Params, name);
  if (i < 0)
    return -1;
  // Text parameters have no input value or limits, so just the plain name and "@def" are accepted.
  const int suffix = suffix_of(name);
  if (suffix != 0 && suffix != 1)
    return -1;
  // A current value of "?" gives -3, and since this test comes before the choice below, that holds
  // for a request of the default too.
  if (p->Char_Param_Value[i] == "?")
    return -3;
  value = suffix == 1 ? p->Char_Param_Def[i] : p->Char_Param_Value[i];
  return i;
}

INT_ ug_get_char_param_(const char *name, char *buffer, UG_Param_Struct *p)
{
  std::string value;
  const INT_ i = ug_get_char_param_(name, value, p);
  if (i >= 0) {
    // The buffer must hold UG_PARAM_TEXT_BUFFER characters. Longer text is cut to leave room for
    // the terminator, and on failure the buffer is not written.
    const std::size_t n = std::min<std::size_t>(value.size(), UG_PARAM_TEXT_BUFFER - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
  }
  return i;
}

INT_ ug_get_int_param_vector_(const char *name, INT_ *length, INT_ **values, UG_Param_Struct *p)
{
  if (!p)
    return -2;
  const INT_ i = find_entry(p->Int_Param_Name, p->Int_Param_Alt_Names, p->Number_of_Int_Params, name);
  if (i < 0)
    return -1;
  // The codes mirror the scalar readers: there -3 means the parameter is a vector, here that it is
  // a scalar.
  if (p->Int_Param_Length[i] == -1)
    return -3;
  *length = p->Int_Param_Length[i];
  *values = p->Int_Param_Pool ? p->Int_Param_Pool + p->Int_Param_Offset[i] : nullptr;
  return i;
}

// The caller receives a pointer into the shared pool, not a copy. Storing any double vector may
// move the pool, so the pointer should be fetched again after such a call.
INT_ ug_get_double_param_vector_(const char *name, INT_ *length, double **values, UG_Param_Struct *p)
{
  if (!p)
    return -2;
  const INT_ i =
      find_entry(p->Double_Param_Name, p->Double_Param_Alt_Names, p->Number_of_Double_Params, name);
  if (i < 0)
    return -1;
  if (p->Double_Param_Length[i] == -1)
    return -3;
  *length = p->Double_Param_Length[i];
  *values = p->Double_Param_Pool ? p->Double_Param_Pool + p->Double_Param_Offset[i] : nullptr;
  return i;
}

INT_ ug_get_int_param(const char *name, INT_ *value, UG_Param_Struct *p)
{
  const INT_ i = ug_get_int_param_(name, value, p);
  // The underscored readers return an index, and 0 is a valid one. This form turns any index into
  // 1 and passes the negative codes through.
  return i >= 0 ? 1 : i;
}

INT_ ug_get_double_param(const char *name, double *value, UG_Param_Struct *p)
{
  const INT_ i = ug_get_double_param_(name, value, p);
  return i >= 0 ? 1 : i;
}

INT_ ug_get_int_param_or(const char *name, INT_ fallback, UG_Param_Struct *p)
{
  INT_ value = fallback;
  // The fallback is returned for an unknown name, a vector parameter and a null registry alike, so
  // the caller cannot tell these cases apart.
  return ug_get_int_param(name, &value, p) == 1 ? value : fallback;
}

double ug_get_double_param_or(const char *name, double fallback, UG_Param_Struct *p)
{
  double value = fallback;
  return ug_get_double_param(name, &value, p) == 1 ? value : fallback;
}

INT_ ug_get_char_param(const char *name, char *buffer, UG_Param_Struct *p)
{
  const INT_ i = ug_get_char_param_(name, buffer, p);
  return i >= 0 ? 1 : i;
}

INT_ ug_get_char_param(const char *name, std::string &value, UG_Param_Struct *p)
{
  const INT_ i = ug_get_char_param_(name, value, p);
  return i >= 0 ? 1 : i;
}

INT_ ug_get_int_param_vector(const char *name, INT_ *length, INT_ **values, UG_Param_Struct *p)
{
  const INT_ i = ug_get_int_param_vector_(name, length, values, p);
  return i >= 0 ? 1 : i;
}

INT_ ug_get_double_param_vector(const char *name, INT_ *length, double **values, UG_Param_Struct *p)
{
  const INT_ i = ug_get_double_param_vector_(name, length, values, p);
  return i >= 0 ? 1 : i;
}

// ---------------------------------------------------------------------------
// Writers
// ---------------------------------------------------------------------------

INT_ ug_set_int_param(const char *name, INT_ value, UG_Param_Struct *p)
{
  if (!p)
    return -2;
  const INT_ i = find_entry(p->Int_Param_Name, p->Int_Param_Alt_Names, p->Number_of_Int_Params, name);
  // An unknown name and a vector both give -1 here, whereas the reader reports a vector as -3.
  if (i < 0 || p->Int_Param_Length[i] != -1)
    return -1;
  switch (suffix_of(name)) {
  case 0:
    // A plain name goes through the store by index, which clamps the value. The suffixed cases
    // below write their field directly.
    ug_set_int_param_(i, 0, value, p);
    break;
  case 1:
    p->Int_Param_Def[i] = value;
    break;
  case 2:
    p->Int_Param_Inp[i] = value;
    break;
  case 3:
    // Changing a limit does not touch the stored value. It takes effect when the value is next
    // read, set or checked.
    p->Int_Param_Max[i] = value;
    break;
  case 4:
    p->Int_Param_Min[i] = value;
    break;
  default:
    return -1;
  }
  return 1;
}

INT_ ug_set_double_param(const char *name, double value, UG_Param_Struct *p)
{
  if (!p)
    return -2;
  const INT_ i =
      find_entry(p->Double_Param_Name, p->Double_Param_Alt_Names, p->Number_of_Double_Params, name);
  if (i < 0 || p->Double_Param_Length[i] != -1)
    return -1;
  switch (suffix_of(name)) {
  case 0:
    ug_set_double_param_(i, 0, value, p);
    break;
  case 1:
    p->Double_Param_Def[i] = value;
    break;
  case 2:
    p->Double_Param_Inp[i] = value;
    break;
  case 3:
    p->Double_Param_Max[i] = value;
    break;
  case 4:
    p->Double_Param_Min[i] = value;
    break;
  default:
    return -1;
  }
  return 1;
}

INT_ ug_set_char_param(const char *name, const char *text, UG_Param_Struct *p)
{
  if (!p)
    return -2;
  std::string current;
  // The reader is called for the index, and the text it returns is not used. Each of its refusals
  // becomes -1.
  const INT_ i = ug_get_char_param_(name, current, p);
  if (i < 0)
    return -1;
  ug_set_char_param_(i, 0, text, p);
  return 1;
}

INT_ ug_set_int_param_vector(const char *name, INT_ count, const INT_ *values, UG_Param_Struct *p)
{
  INT_ length = 0;
  INT_ *old = nullptr;
  // Only the index is needed from this lookup. The old elements are not reused, because the store
  // below appends a new segment.
  const INT_ i = ug_get_int_param_vector_(name, &length, &old, p);
  if (i == -2)
    return -2;
  if (i < 0 || count < 0)
    return -1;
  const INT_ status = ug_set_int_param_vector_(i, 0, count, values, p);
  return status ? status : 1;
}

INT_ ug_set_double_param_vector(const char *name, INT_ count, const double *values, UG_Param_Struct *p)
{
  INT_ length = 0;
  double *old = nullptr;
  const INT_ i = ug_get_double_param_vector_(name, &length, &old, p);
  if (i == -2)
    return -2;
  if (i < 0)
    return -1;
  // A negative count gives -2 here, the same code as a null registry, while the integer version
  // answers -1.
  if (count < 0)
    return -2;
  const INT_ status = ug_set_double_param_vector_(i, 0, count, values, p);
  return status ? status : 1;
}

// ---------------------------------------------------------------------------
// Value stores by index
// ---------------------------------------------------------------------------

INT_ ug_set_int_param_(INT_ index, INT_ report_flag, INT_ value, UG_Param_Struct *p)
{
  if (!p || index < 0 || index >= p->Number_of_Int_Params)
    return -1;
  // A value equal to both the default and the current value returns early, without clamping and
  // without a report line even when one was requested.
  if (value == p->Int_Param_Def[index] && value == p->Int_Param_Value[index])
    return 0;
  // Clamping comes before the store and the report, so the line shows the number that was actually
  // kept.
  value = clamp_value(value, p->Int_Param_Min[index], p->Int_Param_Max[index]);
  p->Int_Param_Value[index] = value;
  if (report_flag > 0)
    report(ug_sprintf("UG PARAM : %-24s    = %-10i", p->Int_Param_Name[index].c_str(), value));
  return 0;
}

INT_ ug_set_double_param_(INT_ index, INT_ report_flag, double value, UG_Param_Struct *p)
{
  if (!p || index < 0 || index >= p->Number_of_Double_Params)
    return -1;
  if (value == p->Double_Param_Def[index] && value == p->Double_Param_Value[index])
    return 0;
  value = clamp_value(value, p->Double_Param_Min[index], p->Double_Param_Max[index]);
  p->Double_Param_Value[index] = value;
  // The %g format prints six significant digits, so the line can show less than is stored: 1234567
  // appears as 1.23457e+06.
  if (report_flag > 0)
    report(ug_sprintf("UG PARAM : %-24s    = %-10g", p->Double_Param_Name[index].c_str(), value));
  return 0;
}

INT_ ug_set_char_param_(INT_ index, INT_ report_flag, const char *text, UG_Param_Struct *p)
{
  if (!p || index < 0 || index >= p->Number_of_Char_Params)
    return -1;
  text = nz(text);
  // Both comparisons are needed. If only the default matched, a parameter that had been changed
  // could not be set back to it.
  if (p->Char_Param_Def[index] == text && p->Char_Param_Value[index] == text)
    return 0;
  p->Char_Param_Value[index] = text;
  if (report_flag > 0) {
    // The fixed parts take 11 and 6 characters and the name 24, which leaves 39 of the 80 for the
    // text when the name fits its column. The stored value keeps its full length.
    const std::string shown = p->Char_Param_Value[index].substr(0, 39);
    report(ug_sprintf("UG PARAM : %-24s    = %-39s", p->Char_Param_Name[index].c_str(), shown.c_str()));
  }
  return 0;
}

namespace
{

// Appends count values to a section's pool as the entry's new segment.
template <class V>
bool append_segment(V *&pool, INT_ &pool_size, INT_ &offset, INT_ &length, INT_ count, const V *values)
{
  // An empty vector needs no memory. It leaves the pool as it is, even null, and just records
  // length 0.
  if (count > 0) {
    INT_ err = 0;
    // Summed in 64 bits: the pool's size must stay an INT_.
    const std::int64_t total = std::int64_t{pool_size} + count;
    if (total > INT32_MAX)
      return false;
    // The block may move, so values must not point into this same pool. The pool pointer is
    // replaced only after success, and on failure the entry's offset and length stay as they were.
    V *grown = ug_realloc_array<V>(&err, pool, ug_entries(total));
    if (err)
      return false;
    pool = grown;
    std::memcpy(pool + pool_size, values, static_cast<std::size_t>(count) * sizeof(V));
  }
  // The offset must be taken before the pool size is raised. With 5 elements in the pool, storing
  // 4 gives offset 5, length 4 and a new size of 9. The entry's former segment stays in the pool
  // unused. Offsets, unlike pointers, remain valid when the pool moves.
  offset = pool_size;
  length = count;
  pool_size += count;
  return true;
}

} // namespace

INT_ ug_set_int_param_vector_(INT_ index, INT_ report_flag, INT_ count, const INT_ *values,
                              UG_Param_Struct *p)
{
  if (!p || count < 0 || index < 0 || index >= p->Number_of_Int_Params)
    return -1;
  if (!append_segment(p->Int_Param_Pool, p->Int_Param_Pool_Size, p->Int_Param_Offset[index],
                      p->Int_Param_Length[index], count, values))
    return ug_error(100407, "unable to allocate space for vector data");
  if (report_flag > 0) {
    // The pointer is formed after the append, because the pool may have moved during it.
    const INT_ *v = p->Int_Param_Pool + p->Int_Param_Offset[index];
    for (INT_ j = 0; j < count; ++j) {
      // Long vectors are shortened to the first 100 elements and the last one: with 250 elements,
      // indices 0 to 99 and 249 are reported.
      if (j < 100 || j == count - 1)
        report(ug_sprintf("UG PARAM : %-24s[%2i]= %-10i", p->Int_Param_Name[index].c_str(), j, v[j]));
    }
  }
  return 0;
}

INT_ ug_set_double_param_vector_(INT_ index, INT_ report_flag, INT_ count, const double *values,
                                 UG_Param_Struct *p)
{
  if (!p || index < 0 || index >= p->Number_of_Double_Params)
    return -1;
  // The index is checked first, so a bad index together with a negative count gives -1.
  if (count < 0)
    return -2;
  if (!append_segment(p->Double_Param_Pool, p->Double_Param_Pool_Size, p->Double_Param_Offset[index],
                      p->Double_Param_Length[index], count, values))
    return ug_error(100406, "unable to allocate space for vector paramater");
  if (report_flag > 0) {
    const double *v = p->Double_Param_Pool + p->Double_Param_Offset[index];
    for (INT_ j = 0; j < count; ++j) {
      if (j < 100 || j == count - 1)
        report(ug_sprintf("UG PARAM : %-24s[%2i]= %-10g", p->Double_Param_Name[index].c_str(), j, v[j]));
    }
  }
  return 0;
}
