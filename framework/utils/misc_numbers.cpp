// Fixed-width number fields, byte order, coordinate helpers and a dense LU
// solver without pivoting.
//
// The card-based structural formats give every number a fixed field, so a
// real is written with as many digits as the field holds: fixed notation
// while its decimal exponent fits, else a mantissa with the shortest
// exponent ("1.500E-7"). The exponent is always read back from the formatted
// text, since rounding to the field's digits may raise it (9.9999999 in eight
// characters is "10.00000").
#include "misc_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

void nan_string(char *out)
{
  std::printf("\tReturning a 'NaN' string.\n");
  std::strcpy(out, "NaN");
}

// The decimal exponent of a "%E" text.
int exponent_of(const char *text)
{
  const char *e = std::strchr(text, 'E');
  return e ? static_cast<int>(std::strtol(e + 1, nullptr, 10)) : 0;
}

// text into exactly width characters: padded with blanks on the left (right
// justified) or the right, or cut to its first width characters.
void place(const std::string &text, int width, int justify, char *out)
{
  const size_t w = static_cast<size_t>(width);
  std::string field = text.substr(0, w);
  if (field.size() < w)
    field = justify ? std::string(w - field.size(), ' ') + field : field + std::string(w - field.size(), ' ');
  std::memcpy(out, field.c_str(), w + 1);
}

} // namespace

extern "C" {

int convert_integerToString(int value, int fieldWidth, int justify, char *out)
{
  if (!out)
    return -307;
  if (fieldWidth <= 0) {
    std::printf("Error in convert_integerToString: fieldWidth <= 0 \n");
  } else if (fieldWidth > 15) {
    std::printf("Error in convert_integerToString: fieldWidth > 15 not verified\n");
  } else {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, justify ? "%*d" : "%-*d", fieldWidth, value);
    if (n >= 0 && n <= fieldWidth) {
      std::memcpy(out, buffer, static_cast<size_t>(n) + 1);
      return 0;
    }
    std::printf("Error in convert_integerToString: Input %i fails with requested fieldWidth of %d\n", value,
                fieldWidth);
  }
  nan_string(out);
  return -311;
}

int convert_doubleToString(double value, int fieldWidth, int justify, char *out)
{
  if (!out)
    return -307;
  const int w = fieldWidth;
  int minimum = 0;
  if (value < 0 && w < 3)
    minimum = 2;
  else if (value > 0 && value < 1 && w < 3)
    minimum = 2;
  else if (w < 2)
    minimum = 1;
  if (minimum > 0) {
    std::printf(
        "Error in convert_doubleToString: Input fieldWidth of %d must be greater than %d for the input "
        "value %E\n",
        w, minimum, value);
    nan_string(out);
    return -311;
  }
  // Work buffers sized from the width: every text below has at most w digits
  // plus sign, point and exponent.
  std::vector<char> buffer(static_cast<size_t>(w) + 48);
  if (value == 0) {
    std::snprintf(buffer.data(), buffer.size(), "%#.*f", w - 2, 0.0);
    place(buffer.data(), w, justify, out);
    return 0;
  }
  if (!std::isfinite(value)) {
    std::printf("Error in convert_doubleToString: Cannot write %E with field with %d!\n", value, w);
    nan_string(out);
    return -311;
  }
  const int s = value < 0 ? 1 : 0;
  const int p = w - s - 2;
  std::snprintf(buffer.data(), buffer.size(), "%1.*E", p, value);
  int e = exponent_of(buffer.data());
  if (e >= -1 && e < w - s - 1) {
    std::snprintf(buffer.data(), buffer.size(), "%#*.*f", w, p - std::max(e, 0), value);
    place(buffer.data(), w, justify, out);
    return 0;
  }
  // Exponent notation with the shortest exponent; repeated while rounding
  // changes the exponent's length (bounded: the lengths settle or alternate).
  std::string joined;
  size_t previous = static_cast<size_t>(w);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string exponent = std::to_string(e);
    const int length = static_cast<int>(exponent.size()) + (e >= 0 ? 1 : 0); // "%+d"
    const int decimals = p - length - 1;
    if (decimals < 0) {
      std::printf("Error in convert_doubleToString: Cannot write %E with field with %d!\n", value, w);
      nan_string(out);
      return -311;
    }
    std::snprintf(buffer.data(), buffer.size(), "%#1.*E", decimals, value);
    e = exponent_of(buffer.data());
    *std::strchr(buffer.data(), 'E') = '\0';
    char tail[16];
    std::snprintf(tail, sizeof tail, "%+d", e);
    joined = std::string(buffer.data()) + "E" + tail;
    const size_t n = joined.size();
    if (n == static_cast<size_t>(w) ||
        (n < static_cast<size_t>(w) && (previous > n ? previous - n : n - previous) == 2))
      break;
    previous = n;
  }
  place(joined, w, justify, out);
  return 0;
}

int get_MachineENDIANNESS(void)
{
  const uint16_t probe = 1;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 1 ? 0 : 1;
}

void maxCoords(int n, const double *xyz, double *x, double *y, double *z)
{
  double m[3] = {0, 0, 0};
  for (int i = 0; i < n && xyz; ++i)
    for (int k = 0; k < 3; ++k)
      m[k] = std::max(m[k], xyz[3 * i + k]);
  *x = m[0];
  *y = m[1];
  *z = m[2];
}

void minCoords(int n, const double *xyz, double *x, double *y, double *z)
{
  double m[3] = {0, 0, 0};
  for (int i = 0; i < n && xyz; ++i)
    for (int k = 0; k < 3; ++k)
      m[k] = std::min(m[k], xyz[3 * i + k]);
  *x = m[0];
  *y = m[1];
  *z = m[2];
}

double max_DoubleVal(double a, double b)
{
  return b <= a ? a : b;
}

double min_DoubleVal(double a, double b)
{
  return a <= b ? a : b;
}

void cross_DoubleVal(const double *a, const double *b, double *out)
{
  const double c0 = a[1] * b[2] - b[1] * a[2];
  const double c1 = a[2] * b[0] - b[2] * a[0];
  const double c2 = a[0] * b[1] - b[0] * a[1];
  out[0] = c0;
  out[1] = c1;
  out[2] = c2;
}

double dot_DoubleVal(const double *a, const double *b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double dist_DoubleVal(const double *a, const double *b)
{
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(dot_DoubleVal(d, d));
}

int factorLU(int n, double *A)
{
  for (int i = 0; i + 1 < n; ++i) {
    const double pivot = A[i * n + i];
    if (pivot == 0.0)
      return -311;
    for (int j = i + 1; j < n; ++j) {
      const double m = A[j * n + i] / pivot;
      for (int k = i; k < n; ++k)
        A[j * n + k] -= m * A[i * n + k];
      A[j * n + i] = m;
    }
  }
  return 0;
}

int backsolveLU(int n, const double *LU, const double *b, double *x)
{
  for (int i = 0; i < n; ++i) {
    double sum = b[i];
    for (int j = 0; j < i; ++j)
      sum -= LU[i * n + j] * x[j];
    x[i] = sum;
  }
  for (int k = n - 1; k >= 0; --k) {
    double sum = x[k];
    for (int l = k + 1; l < n; ++l)
      sum -= LU[k * n + l] * x[l];
    x[k] = sum / LU[k * n + k];
  }
  return 0;
}

int solveLU(int n, double *A, const double *b, double *x)
{
  if (int status = factorLU(n, A))
    return status;
  return backsolveLU(n, A, b, x);
}

} // extern "C"
