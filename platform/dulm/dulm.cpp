// The DULM modeller: parameters, builds of primitive bodies, and velocities
// by central differences (see dulm.h for the method and the file format).
#include "dulm.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <istream>
#include <streambuf>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{

// One named matrix, either a design parameter read from the file or an output parameter measured
// on a built body. Elements lie row by row in flat vectors, and velocity has as many entries as
// values. An output parameter is one row of six whose stored values and velocities stay 0, because
// dulmGetValu works out the real ones on request.
struct Param {
  std::string name;
  int type = DULM_DESPMTR;
  int rows = 1, cols = 1;
  std::vector<double> values;
  std::vector<double> velocity;
  int body = 0; // output parameters: the body whose bounding box they give
};

// A number of the model file: a literal, or an element of a parameter.
struct Ref {
  // Used only while param is negative. It carries its own sign, so sign below applies to parameter
  // references alone.
  double literal = 0;
  int param = -1; // index into the parameter list
  // Zero-based and flat across the rows, whereas the model file counts from 1.
  int element = 0;
  double sign = 1;
};

// One entry of the "bodies" list, kept as references rather than numbers so that build_at can
// evaluate it again at any parameter values.
struct Primitive {
  std::string kind;
  std::vector<Ref> data; // in the order GX_makeSolidBody takes them
  // Rounded to a whole number at build time. Copy c is moved by c times the offset, so the first
  // copy stays in place.
  Ref copies;
  Ref offset[3];
};

using Values = std::vector<std::vector<double>>;

// A build of the model at some parameter values, its bodies owned here.
struct Build {
  // The destructor deletes these handles, so two Builds must never hold the same ones. Pass a
  // Build by reference, and empty this list when another owner takes the bodies over, as dulmBuild
  // does.
  std::vector<ego> bodies;
  void clear()
  {
    for (ego b : bodies)
      (void)GX_deleteObject(b); // clean-up: one still in use goes with its context
    bodies.clear();
  }
  ~Build() { clear(); }
};

} // namespace

// Everything behind a dulmModel that callers do not see. Bodies live in three places: table holds
// those of the last dulmBuild, while plus and minus hold the shifted ones that velocities are
// measured on.
struct dulmPrivate {
  ego context = nullptr;
  // Filled once by parse_model and not resized afterwards, so one-based parameter numbers and the
  // name pointers given out by dulmGetPmtr hold until dulmFree.
  std::vector<Param> params; // design parameters first, then output parameters
  std::vector<Primitive> primitives;
  double step = 0; // requested; 0 = the modeller's choice
  int outLevel = 1;
  // Backs the pointer returned by dulmGetTessVel; the next such call that gets as far as computing
  // velocities overwrites it.
  std::vector<double> tessVels;
  // The two perturbed builds of the current velocities, kept until a value,
  // velocity or step changes.
  bool perturbed = false;
  // The step that plus and minus were really built with. It means something only while perturbed
  // is true.
  double h = 0;
  Build plus, minus;
  // Slot 0 is an empty placeholder so that bodies count from 1. When this vector is reassigned,
  // dulmModel::bodies has to be pointed at it again.
  std::vector<dulmBody> table; // backing store of dulmModel::bodies
};

namespace
{

// Gives 0 for an unknown kind, which parse_model has already refused. A new kind must be added
// here, in parse_model's list of keys and, if it has a second point that moves with the copies, in
// build_at.
int kind_stype(const std::string &kind)
{
  if (kind == "box")
    return GX_BOX;
  if (kind == "sphere")
    return GX_SPHERE;
  if (kind == "cone")
    return GX_CONE;
  if (kind == "cylinder")
    return GX_CYLINDER;
  if (kind == "torus")
    return GX_TORUS;
  return 0;
}

// Values come in as an argument rather than from the parameters, so the same primitives can be
// evaluated at the current, raised and lowered values.
double value_of(const Ref &r, const Values &values)
{
  if (r.param < 0)
    return r.literal;
  return r.sign * values[static_cast<size_t>(r.param)][static_cast<size_t>(r.element)];
}

// Keeps the order of params, output parameters included, so that Ref::param indexes the result
// directly.
Values current(const dulmPrivate *p)
{
  Values v;
  for (const Param &q : p->params)
    v.push_back(q.values);
  return v;
}

// Copies of each primitive at the given values, or DULM_TOOMANY when they
// would make more than DULM_MAX_BODIES bodies in all.
int count_copies(const dulmPrivate *p, const Values &values, std::vector<long> &copies)
{
  copies.clear();
  long total = 0;
  for (const Primitive &prim : p->primitives) {
    const double c = value_of(prim.copies, values);
    // Tested before rounding, because std::lround has no defined result for NaN or a value too
    // large for long.
    if (!(c < DULM_MAX_BODIES + 0.5)) // also NaN
      return DULM_TOOMANY;
    // Anything below 1, zero and negatives included, still makes one body. Halves round up: 2.5
    // gives 3 copies.
    copies.push_back(c < 1 ? 1L : std::lround(c));
    total += copies.back();
    // Checked after each primitive, so the sum stays small however many primitives the file lists.
    if (total > DULM_MAX_BODIES)
      return DULM_TOOMANY;
  }
  return 0;
}

// Builds every primitive (and its copies) at the given values.
int build_at(const dulmPrivate *p, const Values &values, Build &out)
{
  // Deletes whatever an earlier build left in out. A failure further down clears it again, so the
  // caller gets either all bodies or none.
  out.clear();
  std::vector<long> counts;
  const int status = count_copies(p, values, counts);
  if (status != 0)
    return status;
  for (size_t i = 0; i < p->primitives.size(); ++i) {
    const Primitive &prim = p->primitives[i];
    const long copies = counts[i];
    std::vector<double> base;
    for (const Ref &r : prim.data)
      base.push_back(value_of(r, values));
    // Bodies come out primitive by primitive with copies side by side: a primitive with 3 copies
    // followed by a single one gives bodies 1 to 3 and body 4. Output parameters and the ibody
    // arguments rely on this numbering.
    for (long c = 0; c < copies; ++c) {
      // Each copy starts from the unshifted data, so shifts do not add up: with offset x = 2 the
      // third copy moves by 2 * 2 = 4.
      std::vector<double> data = base;
      const double shift[3] = {c * value_of(prim.offset[0], values), c * value_of(prim.offset[1], values),
                               c * value_of(prim.offset[2], values)};
      // Points to move: the first point of every kind, the second of
      // cylinders and cones; the torus axis and all lengths stay.
      const int points = (prim.kind == "cylinder" || prim.kind == "cone") ? 2 : 1;
      // Works because parse_model puts the points first in data, three numbers each. For a
      // cylinder, entries 0 to 5 are moved and the radius at entry 6 is left alone.
      for (int k = 0; k < points; ++k)
        for (int d = 0; d < 3; ++d)
          data[static_cast<size_t>(3 * k + d)] += shift[d];
      ego body = nullptr;
      if (GX_makeSolidBody(p->context, kind_stype(prim.kind), data.data(), &body) != GX_SUCCESS) {
        out.clear();
        return DULM_BUILD_FAILED;
      }
      out.bodies.push_back(body);
    }
  }
  return 0;
}

// Counts of faces, edges and nodes of every body; the kernel's status when
// it cannot count them (a failed count is no count of 0).
int topology(const std::vector<ego> &bodies, std::vector<int> &t)
{
  // The result is flat, three counts per body in body order, so comparing two such vectors also
  // shows a different number of bodies.
  t.clear();
  for (ego b : bodies)
    for (int oclass : {GX_FACE, GX_EDGE, GX_NODE}) {
      int n = 0;
      const int status = GX_getBodyTopos(b, nullptr, oclass, &n, nullptr);
      if (status != GX_SUCCESS)
        return status;
      t.push_back(n);
    }
  return 0;
}

// Lets queries answer 0 without paying for two extra builds. Output parameters never count, as
// their stored velocities stay 0.
bool any_velocity(const dulmPrivate *p)
{
  for (const Param &q : p->params)
    for (double v : q.velocity)
      if (v != 0)
        return true;
  return false;
}

// Must run whenever a value, a velocity, the step or the built bodies change, since perturb reuses
// the two builds for as long as the flag is set. Harmless when nothing has been built.
void drop_perturbed(dulmPrivate *p)
{
  p->perturbed = false;
  p->plus.clear();
  p->minus.clear();
}

// Makes the builds at p + h v and p - h v (kept until something changes).
int perturb(dulmModel *m)
{
  // Starts from the current parameter values but compares with the bodies in the table, which date
  // from the last dulmBuild.
  dulmPrivate *p = m->priv;
  if (p->perturbed)
    return 0;
  double h = p->step;
  if (h <= 0) {
    // The automatic step scales with the largest parameter that has a velocity, and never falls
    // below 1e-6. A moving value of 250 gives h = 2.5e-4, while one of 0.01 gives 1e-6.
    double size = 1;
    for (const Param &q : p->params)
      for (size_t e = 0; e < q.values.size(); ++e)
        if (q.velocity[e] != 0)
          size = std::max(size, std::fabs(q.values[e]));
    h = 1e-6 * size;
  }
  Values up = current(p), down = up;
  for (size_t i = 0; i < p->params.size(); ++i)
    for (size_t e = 0; e < up[i].size(); ++e) {
      // The shift is h times the velocity, so a velocity of 3 moves its parameter by 3h. Elements
      // with velocity 0 are the same in both builds.
      up[i][e] += h * p->params[i].velocity[e];
      down[i][e] -= h * p->params[i].velocity[e];
    }
  int status = build_at(p, up, p->plus);
  if (status == 0)
    status = build_at(p, down, p->minus);
  if (status != 0) {
    drop_perturbed(p);
    return status;
  }
  std::vector<ego> built;
  for (int i = 1; i <= m->nbody; ++i)
    built.push_back(m->bodies[i].body);
  // Velocities pair entities by their number alone, so both builds must have the same counts as
  // the table. This also catches a changing number of copies: a moving count of 2.5 rounds to 3 in
  // the raised build and to 2 in the lowered one.
  std::vector<int> t, plus, minus;
  status = topology(built, t);
  if (status == 0)
    status = topology(p->plus.bodies, plus);
  if (status == 0)
    status = topology(p->minus.bodies, minus);
  if (status == 0 && (plus != t || minus != t))
    status = DULM_TOPO_CHANGED;
  if (status != 0) {
    drop_perturbed(p);
    return status;
  }
  // Set only after every check has passed, so a failed attempt is made afresh on the next query.
  p->h = h;
  p->perturbed = true;
  return 0;
}

// Position of point k of an entity at its parameters.
int position(ego entity, int kind, const double *params, int k, double xyz[3])
{
  // Room for the position, which comes first, and the derivatives that follow it. Only the first
  // three numbers are used.
  double result[18] = {};
  // Faces take two parameters per point and edges one: point 2 of a face reads params[4] and
  // params[5]. A node has none, so the zeroed result array stands in and params may be null.
  const double *at = kind == DULM_FACE ? params + 2 * k : kind == DULM_EDGE ? params + k : result;
  const int status = GX_evaluate(entity, at, result);
  if (status == GX_SUCCESS)
    for (int d = 0; d < 3; ++d)
      xyz[d] = result[d];
  return status;
}

// Turns a one-based index into the entity of that body. On failure *entity is left untouched. Any
// kind other than node or edge is taken as a face, so callers check the kind first.
int entity_of(ego body, int kind, int index, ego *entity)
{
  const int oclass = kind == DULM_NODE ? GX_NODE : kind == DULM_EDGE ? GX_EDGE : GX_FACE;
  int n = 0;
  ego *list = nullptr;
  int status = GX_getBodyTopos(body, nullptr, oclass, &n, &list);
  if (status != GX_SUCCESS)
    return status;
  if (index < 1 || index > n)
    status = DULM_BADINDEX;
  else
    *entity = list[index - 1];
  // Frees only the list, on the bad-index path as well. The entity picked from it belongs to the
  // body and lasts as long as the body does.
  GX_free(list);
  return status;
}

// Resolves a model-file number; throws the complaint.
Ref make_ref(const nlohmann::json &j, const std::vector<Param> &params)
{
  Ref r;
  if (j.is_number()) {
    r.literal = j.get<double>();
    return r;
  }
  if (!j.is_string())
    throw std::string("a number or a parameter name is needed");
  // Traced for "-len[2]": the minus sets sign to -1, the bracket is then at 3 with the digits from
  // 4 up to 5, element becomes 2, the name is cut to "len" and the stored element is 1.
  std::string text = j.get<std::string>();
  if (!text.empty() && text[0] == '-') {
    r.sign = -1;
    text.erase(0, 1);
  }
  // "name[k]": k is decimal digits alone, and the bracket closes the text.
  long element = 1;
  const size_t bracket = text.find('[');
  if (bracket != std::string::npos) {
    const size_t first = bracket + 1, last = text.size() - 1;
    // Between one and nine digits are allowed, so the number built below fits a long of any size.
    bool ok = text[last] == ']' && last > first && last - first <= 9;
    element = 0;
    for (size_t i = first; ok && i < last; ++i) {
      ok = text[i] >= '0' && text[i] <= '9';
      element = 10 * element + (text[i] - '0');
    }
    if (!ok)
      throw "bad element reference \"" + j.get<std::string>() + "\"";
    text.erase(bracket);
  }
  for (size_t i = 0; i < params.size(); ++i)
    if (params[i].name == text && params[i].type == DULM_DESPMTR) {
      // Element 0 and anything past the last value are refused here, which is why value_of can
      // index without a check. Without a bracket the reference means element 1.
      if (element < 1 || element > static_cast<long>(params[i].values.size()))
        throw "no element " + std::to_string(element) + " of \"" + text + "\"";
      r.param = static_cast<int>(i);
      r.element = element - 1;
      return r;
    }
  throw "no design parameter \"" + text + "\"";
}

// Reads exactly count references from one key of a body. When count is 1, a bare number or name
// does as well as a list of one.
std::vector<Ref> refs(const nlohmann::json &item, const char *key, size_t count,
                      const std::vector<Param> &params)
{
  if (!item.contains(key))
    throw std::string("missing \"") + key + "\"";
  const nlohmann::json &j = item.at(key);
  std::vector<Ref> out;
  if (count == 1 && !j.is_array()) {
    out.push_back(make_ref(j, params));
    return out;
  }
  if (!j.is_array() || j.size() != count)
    throw std::string("\"") + key + "\" must hold " + std::to_string(count) + " numbers";
  for (const auto &x : j)
    out.push_back(make_ref(x, params));
  return out;
}

// A count of the file ("rows", "columns", "body"): an integer from 1 to
// INT_MAX, 1 when absent.
int positive(const nlohmann::json &item, const char *key, const std::string &owner)
{
  if (!item.contains(key))
    return 1;
  const nlohmann::json &v = item.at(key);
  // The unsigned test turns away negative numbers and anything written with a fraction, such as
  // 2.0. The upper bound keeps the cast to int exact.
  if (!v.is_number_unsigned() || v.get<uint64_t>() < 1 || v.get<uint64_t>() > INT_MAX)
    throw std::string("\"") + key + "\" of \"" + owner + "\" must be a whole number from 1 to " +
        std::to_string(INT_MAX);
  return static_cast<int>(v.get<uint64_t>());
}

// Order matters: parameters are read before bodies, because make_ref looks names up as it goes,
// and outputs come last so that design parameters keep the lowest numbers. Every complaint is
// thrown, and dulmLoadModel prints it and frees the half-filled model.
void parse_model(const nlohmann::json &root, dulmPrivate *p)
{
  if (!root.is_object())
    throw std::string("not a model description");
  for (const auto &[key, value] : root.items())
    if (key != "parameters" && key != "bodies" && key != "outputs")
      throw "unknown key \"" + key + "\"";
  if (root.contains("parameters"))
    for (const auto &j : root.at("parameters")) {
      Param q;
      if (!j.is_object() || !j.contains("name") || !j.at("name").is_string() || !j.contains("value"))
        throw std::string("a parameter needs a name and a value");
      q.name = j.at("name").get<std::string>();
      q.rows = positive(j, "rows", q.name);
      q.cols = positive(j, "columns", q.name);
      const nlohmann::json &v = j.at("value");
      if (v.is_number())
        q.values.push_back(v.get<double>());
      else if (v.is_array())
        for (const auto &x : v) {
          if (!x.is_number())
            throw "parameter \"" + q.name + "\" must hold numbers";
          q.values.push_back(x.get<double>());
        }
      // The product is taken in size_t because rows and columns may each be as large as INT_MAX.
      // Three rows by two columns need exactly 6 values.
      if (q.rows < 1 || q.cols < 1 || q.values.size() != static_cast<size_t>(q.rows) * q.cols)
        throw "parameter \"" + q.name + "\" needs rows x columns values";
      for (const Param &other : p->params)
        if (other.name == q.name)
          throw "duplicate parameter \"" + q.name + "\"";
      q.velocity.assign(q.values.size(), 0.0);
      p->params.push_back(q);
    }
  if (!root.contains("bodies") || !root.at("bodies").is_array())
    throw std::string("a model needs a list of \"bodies\"");
  for (const auto &j : root.at("bodies")) {
    Primitive prim;
    if (!j.is_object() || !j.contains("primitive") || !j.at("primitive").is_string())
      throw std::string("a body needs a \"primitive\"");
    prim.kind = j.at("primitive").get<std::string>();
    // Appends in call order, and that order is the layout the kernel expects, so the calls below
    // must not be rearranged.
    auto add = [&](const char *key, size_t n) {
      const std::vector<Ref> r = refs(j, key, n, p->params);
      prim.data.insert(prim.data.end(), r.begin(), r.end());
    };
    if (prim.kind == "box") {
      add("origin", 3);
      add("size", 3);
    } else if (prim.kind == "sphere") {
      add("center", 3);
      add("radius", 1);
    } else if (prim.kind == "cylinder") {
      add("base", 3);
      add("top", 3);
      add("radius", 1);
    } else if (prim.kind == "cone") {
      add("apex", 3);
      add("base", 3);
      add("radius", 1);
    } else if (prim.kind == "torus") {
      add("center", 3);
      add("axis", 3);
      add("major", 1);
      add("minor", 1);
    } else {
      throw "unknown primitive \"" + prim.kind + "\"";
    }
    // Without "copies" there is one body and the offset stays 0. With it, "offset" is required
    // too.
    prim.copies.literal = 1;
    if (j.contains("copies")) {
      prim.copies = make_ref(j.at("copies"), p->params);
      const std::vector<Ref> off = refs(j, "offset", 3, p->params);
      std::copy(off.begin(), off.end(), prim.offset);
    }
    p->primitives.push_back(prim);
  }
  if (root.contains("outputs"))
    for (const auto &j : root.at("outputs")) {
      Param q;
      if (!j.is_object() || !j.contains("name") || !j.at("name").is_string() || !j.contains("body") ||
          !j.at("body").is_number_integer())
        throw std::string("an output needs a name and a body number");
      q.name = j.at("name").get<std::string>();
      q.type = DULM_OUTPMTR;
      q.cols = 6;
      q.body = positive(j, "body", q.name);
      q.values.assign(6, 0.0);
      q.velocity.assign(6, 0.0);
      p->params.push_back(q);
    }
}

// The first output parameter whose body a build of nbody bodies lacks, or null.
const Param *missing_output_body(const dulmPrivate *p, size_t nbody)
{
  for (const Param &q : p->params)
    if (q.type == DULM_OUTPMTR && static_cast<size_t>(q.body) > nbody)
      return &q;
  return nullptr;
}

// Takes ownership of the bodies. The old ones are deleted first, so any body handle a caller kept
// from the table is dead afterwards. Tessellation pointers are reset to null but not deleted, as
// they belong to whoever stored them.
void set_table(dulmModel *m, std::vector<ego> bodies)
{
  dulmPrivate *p = m->priv;
  for (size_t i = 1; i < p->table.size(); ++i)
    (void)GX_deleteObject(p->table[i].body); // clean-up: one still in use goes with its context
  p->table.assign(bodies.size() + 1, dulmBody{0, DULM_NULLBODY, nullptr, nullptr});
  for (size_t i = 0; i < bodies.size(); ++i)
    p->table[i + 1] = dulmBody{1, GX_SOLIDBODY, bodies[i], nullptr};
  m->bodies = p->table.data();
  m->nbody = static_cast<int>(bodies.size());
}

// Shared guard of the calls that name one element. All three indices count from 1, and on success
// *q points into the model's own list, so writes through it are lasting.
int check_element(dulmModel *m, int ipmtr, int irow, int icol, Param **q)
{
  if (!m)
    return DULM_BADARG;
  if (ipmtr < 1 || ipmtr > static_cast<int>(m->priv->params.size()))
    return DULM_BADINDEX;
  *q = &m->priv->params[static_cast<size_t>(ipmtr - 1)];
  if (irow < 1 || irow > (*q)->rows || icol < 1 || icol > (*q)->cols)
    return DULM_BADINDEX;
  return 0;
}

// Reads a whole model file: a regular file of at most DULM_MAX_FILE_BYTES, so
// that a device or a pipe named as the model cannot make the read endless.
bool read_model_file(const char *path, std::string &text, std::string &why)
{
  // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before the file type
  // could be looked at. The type and size are then read from the open descriptor, so they describe
  // the file that is actually read.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = "cannot open the model file";
    return false;
  }
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    why = "the model file is not a regular file";
  else if (st.st_size > DULM_MAX_FILE_BYTES)
    why = "the model file is larger than " + std::to_string(DULM_MAX_FILE_BYTES) + " bytes";
  // A file that grows while it is read is still cut at the limit.
  char chunk[65536];
  // An empty why means no error so far, here and in the return value. The caller must therefore
  // pass both strings in empty.
  while (why.empty()) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0)
      break;
    if (n < 0)
      why = "cannot read the model file";
    else if (text.size() + static_cast<size_t>(n) > static_cast<size_t>(DULM_MAX_FILE_BYTES))
      why = "the model file is larger than " + std::to_string(DULM_MAX_FILE_BYTES) + " bytes";
    else
      text.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return why.empty();
}

// A stream over the text that counts the newlines it has handed out.
class CountingBuffer : public std::streambuf
{
public:
  // Keeps a reference, so the text must outlive the buffer. No get area is ever set up, which
  // makes the stream come to uflow for each character it consumes; with one, characters would pass
  // by uncounted.
  explicit CountingBuffer(const std::string &text) : text_(text) {}
  int line() const { return line_; }
  bool last_was_newline() const { return pos_ > 0 && text_[pos_ - 1] == '\n'; }

protected:
  // Looks at the next character without moving on, so a newline is not counted until uflow
  // consumes it.
  int_type underflow() override
  {
    return pos_ < text_.size() ? traits_type::to_int_type(text_[pos_]) : traits_type::eof();
  }
  int_type uflow() override
  {
    if (pos_ >= text_.size())
      return traits_type::eof();
    const char c = text_[pos_++];
    if (c == '\n')
      ++line_;
    return traits_type::to_int_type(c);
  }

private:
  const std::string &text_;
  size_t pos_ = 0;
  int line_ = 1;
};

// A first pass over the model file that refuses, with the line, what JSON
// allows but a model cannot mean: nesting deeper than 256 (a parsed tree is
// freed recursively, so depth is stack), a key given twice in one object (the
// parser would silently keep one), a text holding a NUL (names become C
// strings) and a number beyond a double's range. Syntax errors are left to
// the parse that follows. A number is only known once the character after it
// has been read, so a number whose lookahead was a newline is on the line
// before.
class FileCheck : public nlohmann::json_sax<nlohmann::json>
{
public:
  static constexpr size_t Max_Depth = 256;
  explicit FileCheck(const CountingBuffer &input) : input_(input) {}
  std::string why;
  int line = 0;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t v, const string_t &) override
  {
    return std::isfinite(v) || refuse("number out of range", true);
  }
  bool string(string_t &v) override
  {
    return v.find('\0') == std::string::npos || refuse("a text holds a NUL character", false);
  }
  bool binary(binary_t &) override { return false; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t &k) override
  {
    if (k.find('\0') != std::string::npos)
      return refuse("a text holds a NUL character", false);
    // The back of keys_ belongs to the object being read, because start_object has just pushed it
    // and inner containers have been popped again. The same key in two different objects is fine.
    return keys_.back().insert(k).second || refuse("duplicate key \"" + k + "\"", false);
  }
  bool end_object() override
  {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override
  {
    keys_.pop_back();
    return true;
  }
  // Stops the pass without setting why, and that is how check_json tells a syntax error from a
  // refusal.
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
  {
    return false;
  }

private:
  bool open()
  {
    // Arrays push an entry too, though they have no keys, so the size of keys_ is the nesting
    // depth. The 256th open container is accepted and the 257th refused.
    if (keys_.size() >= Max_Depth)
      return refuse("nesting deeper than " + std::to_string(Max_Depth), false);
    keys_.emplace_back();
    return true;
  }
  // Always returns false, which ends the parse and lets callers write "condition || refuse(...)".
  bool refuse(const std::string &text, bool number)
  {
    why = text;
    line = input_.line();
    // The character after a number has been read already.
    if (number && line > 1 && input_.last_was_newline())
      --line;
    return false;
  }
  const CountingBuffer &input_;
  std::vector<std::unordered_set<std::string>> keys_; // per open container: its keys so far
};

// True unless the check pass refuses the text (then with the line and why).
bool check_json(const std::string &text, int &line, std::string &why)
{
  CountingBuffer buffer(text);
  std::istream in(&buffer);
  FileCheck check(buffer);
  if (nlohmann::json::sax_parse(in, &check, nlohmann::detail::input_format_t::json, true) ||
      check.why.empty())
    return true;
  line = check.line;
  why = check.why;
  return false;
}

} // namespace

// Hands out a model only when the file was read, checked, parsed and built. Otherwise *model stays
// null, the reason is printed and everything made so far is freed.
int dulmLoadModel(ego context, const char *path, dulmModel **model)
{
  if (!path || !model)
    return DULM_BADARG;
  *model = nullptr;
  std::string text, why;
  if (!read_model_file(path, text, why)) {
    std::printf("%s: %s\n", path, why.c_str());
    return DULM_BADFILE;
  }
  int line = 0;
  if (!check_json(text, line, why)) {
    std::printf("%s:%d: %s\n", path, line, why.c_str());
    return DULM_BADFILE;
  }
  // Exceptions are switched off, so a syntax error gives a discarded value instead of a throw.
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded()) {
    std::printf("%s: not valid JSON\n", path);
    return DULM_BADFILE;
  }
  // Owned by this function until it is stored in *model at the end, so every failure from here on
  // has to go through dulmFree.
  auto *m = new dulmModel{0, nullptr, 0.0, new dulmPrivate};
  m->priv->context = context;
  try {
    parse_model(root, m->priv);
  } catch (const std::string &why) {
    std::printf("%s: %s\n", path, why.c_str());
    dulmFree(m);
    return DULM_BADFILE;
  } catch (const nlohmann::json::exception &e) {
    std::printf("%s: %s\n", path, e.what());
    dulmFree(m);
    return DULM_BADFILE;
  }
  m->priv->table.assign(1, dulmBody{0, DULM_NULLBODY, nullptr, nullptr});
  m->bodies = m->priv->table.data();
  // The first build prints its info line, since the output level starts at 1 and can only be
  // changed once the caller has the model.
  const int status = dulmBuild(m, nullptr);
  if (status != 0) {
    if (status == DULM_TOOMANY) {
      std::printf("%s: the model makes more than %d bodies\n", path, DULM_MAX_BODIES);
    } else if (status == DULM_BADINDEX) {
      // dulmBuild returns just a status, so the bodies are counted again to name the output and
      // the total in the message.
      std::vector<long> counts;
      count_copies(m->priv, current(m->priv), counts);
      long nbody = 0;
      for (long c : counts)
        nbody += c;
      const Param *q = missing_output_body(m->priv, static_cast<size_t>(nbody));
      std::printf("%s: output \"%s\" names body %d of %ld\n", path, q ? q->name.c_str() : "", q ? q->body : 0,
                  nbody);
    } else {
      std::printf("%s: the model cannot be built (status %d)\n", path, status);
    }
    dulmFree(m);
    // Too many bodies or an output without its body are mistakes in the file and are reported as
    // such. Other build failures keep their own status.
    return status == DULM_BADINDEX || status == DULM_TOOMANY ? DULM_BADFILE : status;
  }
  *model = m;
  return 0;
}

// Accepts null and a model that failed halfway through loading. Tessellations stored in the table
// are not deleted here, and the name and velocity pointers handed out earlier end with the model.
void dulmFree(dulmModel *m)
{
  if (!m)
    return;
  drop_perturbed(m->priv);
  for (size_t i = 1; i < m->priv->table.size(); ++i)
    (void)GX_deleteObject(m->priv->table[i].body); // clean-up: one still in use goes with its context
  delete m->priv;
  delete m;
}

// The parameter count includes the output parameters. Either pointer may be null.
int dulmInfo(dulmModel *m, int *nparam, int *nbody)
{
  if (!m)
    return DULM_BADARG;
  if (nparam)
    *nparam = static_cast<int>(m->priv->params.size());
  if (nbody)
    *nbody = m->nbody;
  return 0;
}

// Each result pointer may be null. The name is not a copy: it points into the model and must not
// be freed.
int dulmGetPmtr(dulmModel *m, int ipmtr, int *type, int *nrow, int *ncol, const char **name)
{
  if (!m)
    return DULM_BADARG;
  if (ipmtr < 1 || ipmtr > static_cast<int>(m->priv->params.size()))
    return DULM_BADINDEX;
  const Param &q = m->priv->params[static_cast<size_t>(ipmtr - 1)];
  if (type)
    *type = q.type;
  if (nrow)
    *nrow = q.rows;
  if (ncol)
    *ncol = q.cols;
  if (name)
    *name = q.name.c_str();
  return 0;
}

// Numbers start at 1, and the first parameter with that name wins. *ipmtr is not touched when
// there is none.
int dulmFindPmtr(dulmModel *m, const char *name, int *ipmtr)
{
  if (!m || !name || !ipmtr)
    return DULM_BADARG;
  for (size_t i = 0; i < m->priv->params.size(); ++i)
    if (m->priv->params[i].name == name) {
      *ipmtr = static_cast<int>(i) + 1;
      return 0;
    }
  return DULM_NOTFOUND;
}

// Only stores the value; the bodies keep their old shape until dulmBuild is called. Output
// parameters, NaN and infinities are refused.
int dulmSetValu(dulmModel *m, int ipmtr, int irow, int icol, double value)
{
  Param *q = nullptr;
  const int status = check_element(m, ipmtr, irow, icol, &q);
  if (status != 0)
    return status;
  if (q->type != DULM_DESPMTR || !std::isfinite(value))
    return DULM_BADARG;
  // Row by row: with 4 columns, row 2 and column 3 give 1 * 4 + 2 = 6.
  q->values[static_cast<size_t>((irow - 1) * q->cols + (icol - 1))] = value;
  drop_perturbed(m->priv);
  return 0;
}

int dulmBuild(dulmModel *m, int *nbody)
{
  if (!m)
    return DULM_BADARG;
  dulmPrivate *p = m->priv;
  // The new bodies are made next to the old ones, so when a build fails the model keeps its last
  // good bodies. On an early return the destructor of built deletes the new ones.
  Build built;
  const int status = build_at(p, current(p), built);
  if (status != 0)
    return status;
  if (missing_output_body(p, built.bodies.size()))
    return DULM_BADINDEX;
  std::vector<ego> bodies = built.bodies;
  // Emptied without deleting, because set_table now owns these handles; otherwise the destructor
  // would delete them a second time.
  built.bodies.clear();
  set_table(m, bodies);
  drop_perturbed(p);
  if (p->outLevel > 0)
    std::printf(" DULM Info: built %d bodies\n", m->nbody);
  if (nbody)
    *nbody = m->nbody;
  return 0;
}

// For a design parameter this returns what is stored. For an output parameter it measures the
// bounding box of the body as last built, and takes its velocity from the boxes of the two
// perturbed builds.
int dulmGetValu(dulmModel *m, int ipmtr, int irow, int icol, double *value, double *dot)
{
  Param *q = nullptr;
  int status = check_element(m, ipmtr, irow, icol, &q);
  if (status != 0)
    return status;
  const size_t e = static_cast<size_t>((irow - 1) * q->cols + (icol - 1));
  if (q->type == DULM_DESPMTR) {
    if (value)
      *value = q->values[e];
    if (dot)
      *dot = q->velocity[e];
    return 0;
  }
  if (q->body < 1 || q->body > m->nbody)
    return DULM_BADINDEX;
  double box[6];
  status = GX_getBoundingBox(m->bodies[q->body].body, box);
  if (status != GX_SUCCESS)
    return status;
  if (value)
    *value = box[e];
  if (dot) {
    *dot = 0;
    if (any_velocity(m->priv)) {
      status = perturb(m);
      if (status != 0)
        return status;
      double up[6], down[6];
      // Body numbers start at 1 in the table but at 0 in a Build. The index is in range because
      // perturb accepts only builds with as many bodies as the table.
      const size_t b = static_cast<size_t>(q->body - 1);
      status = GX_getBoundingBox(m->priv->plus.bodies[b], up);
      if (status == GX_SUCCESS)
        status = GX_getBoundingBox(m->priv->minus.bodies[b], down);
      if (status != GX_SUCCESS)
        return status;
      *dot = (up[e] - down[e]) / (2 * m->priv->h);
      m->fdStep = m->priv->h;
    }
  }
  return 0;
}

// Parameter 0 clears all velocities and ignores the other arguments. The perturbed builds are
// dropped before the indices are checked, so even a refused call makes the next query rebuild
// them.
int dulmSetVelocity(dulmModel *m, int ipmtr, int irow, int icol, double value)
{
  if (!m)
    return DULM_BADARG;
  drop_perturbed(m->priv);
  if (ipmtr == 0) {
    for (Param &q : m->priv->params)
      std::fill(q.velocity.begin(), q.velocity.end(), 0.0);
    return 0;
  }
  Param *q = nullptr;
  const int status = check_element(m, ipmtr, irow, icol, &q);
  if (status != 0)
    return status;
  if (q->type != DULM_DESPMTR)
    return DULM_BADARG;
  q->velocity[static_cast<size_t>((irow - 1) * q->cols + (icol - 1))] = value;
  return 0;
}

// A step of 0 hands the choice back to perturb.
int dulmSetFDstep(dulmModel *m, double step)
{
  if (!m || step < 0)
    return DULM_BADARG;
  drop_perturbed(m->priv);
  m->priv->step = step;
  return 0;
}

// Returns the previous level rather than a status, so a nonzero answer is no error by itself.
// Level 0 silences the line printed by dulmBuild.
int dulmSetOutLevel(dulmModel *m, int level)
{
  if (!m)
    return DULM_BADARG;
  const int old = m->priv->outLevel;
  m->priv->outLevel = level;
  return old;
}

// Evaluates the same entity at the same parameters in both perturbed builds and divides the
// difference by 2h. A velocity therefore follows a point of fixed parameters, not a fixed place in
// space.
int dulmGetVel(dulmModel *m, int ibody, int kind, int index, int npnt, const double *params, double *vels)
{
  if (!m || npnt < 0 || (npnt > 0 && !vels) || (kind != DULM_NODE && !params && npnt > 0))
    return DULM_BADARG;
  if (kind != DULM_NODE && kind != DULM_EDGE && kind != DULM_FACE)
    return DULM_BADARG;
  if (ibody < 1 || ibody > m->nbody || m->bodies[ibody].botype == DULM_NULLBODY)
    return DULM_BADINDEX;
  // Only the status matters: it makes a bad index fail even when all velocities are 0 and nothing
  // else would look at it.
  ego check = nullptr;
  int status = entity_of(m->bodies[ibody].body, kind, index, &check);
  if (status != 0)
    return status;
  if (!any_velocity(m->priv)) {
    std::fill(vels, vels + 3 * npnt, 0.0);
    m->fdStep = 0;
    return 0;
  }
  status = perturb(m);
  if (status != 0)
    return status;
  const size_t b = static_cast<size_t>(ibody - 1);
  ego up = nullptr, down = nullptr;
  status = entity_of(m->priv->plus.bodies[b], kind, index, &up);
  if (status == 0)
    status = entity_of(m->priv->minus.bodies[b], kind, index, &down);
  if (status != 0)
    return status;
  // With h = 1e-6 the scale is 500000, so a point that sits 2e-6 further out in the raised build
  // than in the lowered one has velocity 1.
  const double scale = 1 / (2 * m->priv->h);
  for (int k = 0; k < npnt; ++k) {
    double a[3], c[3];
    status = position(up, kind, params, k, a);
    if (status == GX_SUCCESS)
      status = position(down, kind, params, k, c);
    // Points before the failing one have already been written, so vels is not to be used after an
    // error.
    if (status != GX_SUCCESS)
      return status;
    for (int d = 0; d < 3; ++d)
      vels[3 * k + d] = (a[d] - c[d]) * scale;
  }
  m->fdStep = m->priv->h;
  return 0;
}

// Velocities at the points of the tessellation the caller stored in the body's table entry, which
// dulmBuild resets to null. The array belongs to the model and is valid until the next call of
// this function or dulmFree.
int dulmGetTessVel(dulmModel *m, int ibody, int kind, int index, int *npnt, const double **vels)
{
  if (!m || !npnt || !vels)
    return DULM_BADARG;
  *npnt = 0;
  *vels = nullptr;
  if (ibody < 1 || ibody > m->nbody)
    return DULM_BADINDEX;
  ego tess = m->bodies[ibody].tess;
  if (!tess && kind != DULM_NODE)
    return DULM_BADARG;
  // The defaults serve a node: a single point, no parameters and no tessellation needed.
  int n = 1;
  const double *params = nullptr;
  int status = 0;
  if (kind == DULM_FACE) {
    const double *xyz = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    int ntri = 0;
    // Only the number of points and their parameters are used; the other arguments are there
    // because the call fills them.
    status = GX_getTessFace(tess, index, &n, &xyz, &params, &ptype, &pindex, &ntri, &tris, &tric);
  } else if (kind == DULM_EDGE) {
    const double *xyz = nullptr;
    status = GX_getTessEdge(tess, index, &n, &xyz, &params);
  }
  if (status != GX_SUCCESS)
    return status;
  m->priv->tessVels.assign(3 * static_cast<size_t>(n), 0.0);
  status = dulmGetVel(m, ibody, kind, index, n, params, m->priv->tessVels.data());
  if (status != 0)
    return status;
  *npnt = n;
  *vels = m->priv->tessVels.data();
  return 0;
}

// Prints the message and reports success, with null texts shown as empty. The flush makes the line
// appear at once even when output goes to a file or a pipe.
extern "C" int tim_bcst(const char *module, const char *message)
{
  std::printf("tim_bcst %s: %s\n", module ? module : "", message ? message : "");
  std::fflush(stdout);
  return 0;
}

// Despite its name it does not wait: it prints who holds for whom and returns 0 straight away.
extern "C" int tim_hold(const char *module, const char *forModule)
{
  std::printf("tim_hold %s for %s\n", module ? module : "", forModule ? forModule : "");
  std::fflush(stdout);
  return 0;
}
