#include "af_param.h"

#include "af_io.h"
#include "af_prompt.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace
{

// Integer part of v + bias as the file's integer codes are rounded, or
// `fallback` when v is no sensible integer.
int32_t truncated(double v, double bias, int32_t fallback)
{
  const double t = std::trunc(v + bias);
  if (!(t > -1.0e9 && t < 1.0e9))
    return fallback;
  return static_cast<int32_t>(t);
}

class ParamReader
{
public:
  ParamReader(int unit, std::string label) : unit_(unit), label_(std::move(label)) {}

  // Next value line; AF_OK, AF_END_OF_INPUT or AF_STOP.
  int next()
  {
    ++line_;
    const int status = rdline(unit_, text_, nch_, nread_);
    if (status == AF_OK)
      text_.erase(static_cast<std::size_t>(nch_)); // numbers up to the comment
    return status;
  }
  // next(), noting the file line of the value line in p.
  int next(MsParams &p)
  {
    const int status = next();
    if (status == AF_OK && line_ >= 1 && line_ <= 10)
      p.LINE[line_ - 1] = nread_;
    return status;
  }
  const std::string &text() const { return text_; }
  int stop(const char *what, const std::string &why = "")
  {
    af_message("MSREAD: " + std::string(what) + " value line " + std::to_string(line_) + " of " + label_ +
               " (file line " + std::to_string(nread_) + ")" + (why.empty() ? "" : ": " + why));
    return AF_STOP;
  }
  // True when the value line does not read whole with the items of the
  // given kinds (af_number_refusal): a decimal comma, always, and with
  // `failed` (the line's read went wrong) the item that is no number of
  // its kind.  why gets the reason.
  bool refused(const char *kinds, bool failed, std::string &why) const
  {
    if (!failed && af_decimal_comma_item(text_).empty())
      return false;
    why = af_number_refusal(text_, kinds);
    return true;
  }
  int line() const { return line_; }
  int file_line() const { return nread_; }

private:
  int unit_;
  std::string label_;
  std::string text_;
  int nch_ = 0, nread_ = 0, line_ = 0;
};

int read_params(ParamReader &rd, bool &error, int &error_line, std::string &error_why, int maxcodes, int nbl,
                MsParams &p)
{
  bool fail = false;
  // Marks the flag, and keeps the file line of the first value line that
  // did not parse (or holds a decimal comma, which would give a number's
  // first part) and the reason, so that the caller can name them.
  const auto note = [&](bool bad, const char *kinds) {
    std::string why;
    if (!rd.refused(kinds, bad, why))
      return;
    if (!error) {
      error_line = rd.file_line();
      error_why = why;
    }
    error = true;
  };
  std::string why;
  // Lines 1 and 2: the code lists.
  for (int list = 0; list < 2; ++list) {
    if (rd.next(p) != AF_OK)
      return rd.stop("File ends before");
    int32_t *codes = list == 0 ? p.IGVAR : p.IGCON;
    // Never more codes than the arrays hold, whatever maxcodes says.
    int n = maxcodes >= 1 && maxcodes <= NGLX ? maxcodes : NGLX;
    getint(rd.text(), codes, n, fail);
    note(fail, "i");
    (list == 0 ? p.NVAR : p.NCON) = n;
  }
  // A code 16 placed before a code 5 is exchanged with it, once.
  for (int i = 0; i < p.NVAR - 1; ++i) {
    if (p.IGVAR[i] != 16)
      continue;
    bool swapped = false;
    for (int k = i + 1; k < p.NVAR; ++k)
      if (p.IGVAR[k] == 5) {
        p.IGVAR[k] = 16;
        p.IGVAR[i] = 5;
        swapped = true;
        break;
      }
    if (swapped)
      break;
  }
  // Line 3: required.
  if (rd.next(p) != AF_OK)
    return rd.stop("File ends before");
  double v3[3] = {p.MACHin, p.CLIFin, p.ALFAin / AF_DEGREE};
  if (rd.refused("r", af_list_read(rd.text(), v3, 3) != AF_OK, why))
    return rd.stop("Read error on", why);
  p.MACHin = v3[0];
  p.CLIFin = v3[1];
  p.ALFAin = v3[2] * AF_DEGREE;
  // Line 4.
  if (rd.next(p) != AF_OK)
    return rd.stop("File ends before");
  {
    int32_t iv[2] = {p.ISMOM, p.IFFBC};
    int n = 2;
    getint(rd.text(), iv, n, fail);
    note(fail, "iir");
    if (n >= 1)
      p.ISMOM = iv[0];
    if (n >= 2)
      p.IFFBC = iv[1];
    double rv[5] = {};
    n = 5;
    getflt(rd.text(), rv, n, fail);
    note(fail, "r");
    if (n > 3) {
      p.DOUXin = rv[2];
      p.DOUYin = rv[3];
    }
    if (n == 5)
      p.SRCEin = rv[4];
  }
  // Line 5.
  if (rd.next(p) != AF_OK)
    return rd.stop("File ends before");
  {
    double rv[3] = {p.REYNin, p.ACRIT, 0.0};
    int n = 3;
    getflt(rd.text(), rv, n, fail);
    note(fail || n < 2, "r");
    if (n >= 1)
      p.REYNin = rv[0];
    if (n >= 2)
      p.ACRIT = rv[1];
    p.KTRTYP_given = n >= 3 ? rv[2] : 1.0;
    const int32_t k = n >= 3 ? truncated(rv[2], 0.001, 0) : 0;
    p.KTRTYP = (k == 1 || k == 2) ? k : 1;
  }
  // Line 6.
  if (rd.next(p) != AF_OK)
    return rd.stop("File ends before");
  {
    int n = 2 * nbl;
    getflt(rd.text(), p.XTR, n, fail);
    note(fail, "r");
    for (int k = n; k < 2 * nbl; ++k)
      p.XTR[k] = 1.0;
  }
  // Line 7: required.
  if (rd.next(p) != AF_OK)
    return rd.stop("File ends before");
  double v7[2] = {p.MCRIT, p.MUCON};
  if (rd.refused("r", af_list_read(rd.text(), v7, 2) != AF_OK, why))
    return rd.stop("Read error on", why);
  p.MCRIT = v7[0];
  p.MUCON = v7[1];
  // Lines 8 to 10 are optional: the end of the file ends the read.
  int status = rd.next(p);
  if (status == AF_END_OF_INPUT)
    return AF_OK;
  int32_t v8[2] = {p.ISMOVE, p.ISPRES};
  if (status != AF_OK)
    return rd.stop("Read error on");
  if (rd.refused("i", af_list_read(rd.text(), v8, 2) != AF_OK, why))
    return rd.stop("Read error on", why);
  p.ISMOVE = v8[0];
  p.ISPRES = v8[1];
  status = rd.next(p);
  if (status == AF_END_OF_INPUT)
    return AF_OK;
  int32_t v9[2] = {p.NMODN, p.NPOSN};
  if (status != AF_OK)
    return rd.stop("Read error on");
  if (rd.refused("i", af_list_read(rd.text(), v9, 2) != AF_OK, why))
    return rd.stop("Read error on", why);
  // Counts of the state's mode and position arrays: within their limits, as
  // the state file's own counts are.
  if (v9[0] < 0 || v9[0] > NMODX || v9[1] < 0 || v9[1] > NPOSX)
    return rd.stop("Value out of range on");
  p.NMODN = v9[0];
  p.NPOSN = v9[1];
  status = rd.next(p);
  if (status == AF_END_OF_INPUT)
    return AF_OK;
  if (status != AF_OK)
    return rd.stop("Read error on");
  double v10[4] = {};
  int n = 4;
  getflt(rd.text(), v10, n, fail);
  note(fail, "r");
  if (n == 4) {
    const int32_t side = truncated(v10[0], 0.0001, -1);
    if (v10[0] < 0.0 || side < 0 || side > 2 * nbl) // a side of the elements, or 0 for none
      return rd.stop("Value out of range on");
    p.ISDELH = side;
    p.XCDELH = v10[1];
    p.PTRHin = v10[2];
    p.ETAH = v10[3];
  }
  return AF_OK;
}

// A fixed-width field that its value fills gets a blank in front, so that
// it never runs into the field before it (as the codes are written).
std::string sep(std::string field)
{
  if (field.empty() || field[0] != ' ')
    field.insert(0, 1, ' ');
  return field;
}

std::string code_line(const int32_t *codes, int n)
{
  if (n < 1)
    return " ! none";
  // Three columns per code; a code that fills them gets a blank of its own
  // so that neighbours never run together.
  std::string line = " ";
  for (int k = 0; k < n; ++k) {
    std::string c = af_fmt_i(codes[k], 3);
    if (c[0] != ' ')
      c = " " + std::to_string(codes[k]);
    line += c;
  }
  return line;
}

} // namespace

int msread(int unit, const std::string &name, bool &error, int maxcodes, int nbl, MsParams &p,
           int *error_line, std::string *error_why)
{
  const bool named = !af_blank(name);
  const std::string label = named ? name : "unit " + std::to_string(unit);
  if (maxcodes > NGLX || nbl < 1 || nbl > NBX) {
    af_close_unit(unit);
    af_message("MSREAD: Array limit " + std::string(maxcodes > NGLX ? "NGLX" : "NBX") + " too small for " +
               label);
    return AF_STOP;
  }
  if (named ? af_open_unit(unit, name, "r") != AF_OK : af_unit(unit) == nullptr) {
    af_message("MSREAD: Cannot open " + label);
    return AF_STOP;
  }
  for (int k = 0; k < std::max(maxcodes, 0); ++k) {
    p.IGVAR[k] = 0;
    p.IGCON[k] = 0;
  }
  p.NVAR = p.NCON = 0;
  p.DOUXin = p.DOUYin = p.SRCEin = 0.0;
  p.KTRTYP = 1;
  p.ISMOVE = p.ISPRES = 999;
  p.NMODN = p.NPOSN = 0;
  p.ISDELH = 0;
  p.XCDELH = 0.0;
  p.PTRHin = p.ETAH = 1.0;
  for (int32_t &l : p.LINE)
    l = 0;
  p.KTRTYP_given = 1.0;
  error = false;
  ParamReader rd(unit, label);
  int bad_line = 0;
  std::string bad_why;
  const int status = read_params(rd, error, bad_line, bad_why, maxcodes, nbl, p);
  if (error_line != nullptr)
    *error_line = bad_line;
  if (error_why != nullptr)
    *error_why = bad_why;
  af_close_unit(unit);
  return status;
}

int mswrit(int unit, const std::string &name, int nbl, const MsParams &p)
{
  const bool named = !af_blank(name);
  if (nbl < 1 || nbl > NBX || p.NVAR > NGLX || p.NCON > NGLX) {
    af_close_unit(unit);
    af_message(std::string("MSWRIT: Array limit ") + (nbl < 1 || nbl > NBX ? "NBX" : "NGLX") + " exceeded");
    return AF_STOP;
  }
  std::string text;
  text += code_line(p.IGVAR, p.NVAR) + "\n";
  text += code_line(p.IGCON, p.NCON) + "\n";
  text += sep(af_fmt_f(p.MACHin, 10, 5)) + sep(af_fmt_f(p.CLIFin, 10, 5)) +
          sep(af_fmt_f(p.ALFAin / AF_DEGREE, 10, 5)) + "  | MACHin  CLIFin  ALFAin\n";
  text += sep(af_fmt_i(p.ISMOM, 3)) + sep(af_fmt_i(p.IFFBC, 3)) + sep(af_fmt_f(p.DOUXin, 8, 4)) +
          sep(af_fmt_f(p.DOUYin, 8, 4)) + sep(af_fmt_f(p.SRCEin, 8, 4)) +
          "  | ISMOM  IFFBC  [ DOUXin DOUYin SRCEin ]\n";
  text += sep(af_fmt_e(p.REYNin, 12, 3)) + sep(af_fmt_f(p.ACRIT, 8, 3)) + sep(af_fmt_i(p.KTRTYP, 6)) +
          "    " + "  | REYNin ACRIT [ KTRTYP ]\n";
  {
    std::string values;
    for (int k = 0; k < 2 * nbl; ++k)
      values += sep(af_fmt_f(p.XTR[k], 10, 4));
    // The comment starts after the values, at column 21 for one element.
    const std::size_t at = std::max(values.size(), static_cast<std::size_t>(20 * nbl));
    std::string line(std::max<std::size_t>(80, at + 23), ' ');
    line.replace(0, values.size(), values);
    const std::string tail = "            | XTR1 XTR2";
    line.replace(at, tail.size(), tail);
    text += line + "\n";
  }
  text += sep(af_fmt_f(p.MCRIT, 8, 3)) + sep(af_fmt_f(p.MUCON, 8, 3)) + std::string(14, ' ') +
          "  | MCRIT  MUCON\n";
  text +=
      sep(af_fmt_i(p.ISMOVE, 5)) + sep(af_fmt_i(p.ISPRES, 5)) + std::string(20, ' ') + "  | ISMOVE  ISPRES\n";
  text +=
      sep(af_fmt_i(p.NMODN, 5)) + sep(af_fmt_i(p.NPOSN, 5)) + std::string(20, ' ') + "  | NMODN   NPOSN \n";
  if (p.ISDELH > 0 && p.ISDELH <= 2 * nbl)
    text += sep(af_fmt_i(p.ISDELH, 3)) + sep(af_fmt_f(p.XCDELH, 9, 5)) + sep(af_fmt_f(p.PTRHin, 9, 5)) +
            sep(af_fmt_f(p.ETAH, 9, 5)) + "  | ISDELH  XCDELH  PTRHin ETAH\n";

  if (named) {
    // Written beside its final name and renamed into place when complete
    // (UG_Atomic_File: the former file's mode and a link at the name kept).
    af_close_unit(unit);
    UG_Atomic_File file(name);
    if (!file) {
      af_message("MSWRIT: Cannot open " + name + " for writing: " + af_reason(errno));
      return AF_STOP;
    }
    if (!file.write(text) || !file.commit()) {
      af_message("MSWRIT: Write error on " + name + ": " + af_reason(errno));
      return AF_STOP;
    }
    return AF_OK;
  }
  FILE *f = af_unit(unit);
  if (!f) {
    af_message("MSWRIT: Unit " + std::to_string(unit) + " is not open");
    return AF_STOP;
  }
  errno = 0;
  const bool ok = std::fputs(text.c_str(), f) >= 0 && std::fflush(f) == 0;
  const int reason = errno;
  af_close_unit(unit);
  if (!ok) {
    af_message("MSWRIT: Write error on unit " + std::to_string(unit) + ": " + af_reason(reason));
    return AF_STOP;
  }
  return AF_OK;
}
