#pragma once
// Terminal questions and text-line parsing of the airfoil programs.
//
// Questions: each prints an empty line, the caller's prompt up to (not
// including) its first '^', and a marker ("   i>  ", "   r>  ", " y/n>  ",
// "   s>  ", "   c>  ") with no line end, then reads the terminal (af_io.h:
// af_set_terminal chooses the streams).  At the end of the terminal's input
// every question returns AF_END_OF_INPUT at once and leaves its answer as it
// was, so a caller can stop cleanly; otherwise it returns AF_OK.
//
// Parsing: a line of text is turned into a counted list of numbers by
// free-format reading (blanks or commas between values; ",," a null value
// that leaves its target unchanged; an in-line comment from '!' on is
// blanked).  Lines are std::string and are never cut to a fixed length.
//
// Arrays are passed as pointers to their first entry (vals[0] is value 1).

#include "af_io.h"

#include <cstdint>
#include <string>

constexpr int AF_COMMAND_LENGTH = 4; // characters of a menu command word

// One integer / one real; a malformed answer asks again, an empty line
// waits for the next one, "/" or "," keeps the value.
[[nodiscard]] int aski(const std::string &ptxt, int32_t &ival);
[[nodiscard]] int askr(const std::string &ptxt, double &rval);
// Yes/no: lans = true for 'y' or 'Y', false for 'n' or 'N' (the first
// character of the answer); anything else asks again.
[[nodiscard]] int askl(const std::string &ptxt, bool &lans);
// One whole line into str.
[[nodiscard]] int asks(const std::string &ptxt, std::string &str);
// A command: the first AF_COMMAND_LENGTH characters of the answer,
// upper-cased, trailing blanks dropped.
[[nodiscard]] int askc(const std::string &ptxt, std::string &comand);
// A command word and its arguments: leading blanks are dropped; the word
// ends before the first blank, '-', '+', '.', ',' or digit; comand gets the
// word (at most AF_COMMAND_LENGTH characters, upper-cased) and cargs the
// rest of the line without its leading blanks.  A line that begins with a
// number or a separator gives its first characters as comand and the whole
// line as cargs.
[[nodiscard]] int askc2(const std::string &ptxt, std::string &comand, std::string &cargs);

// Upper-cases the letters a-z of str in place.
void lc2uc(std::string &str);
// Removes the leading blanks of str; nch = length up to the last non-blank
// (0 for a blank string).
void strip(std::string &str, int &nch);

// Reads one line from the terminal and up to n integers (reals) from it into
// vals; on success fail = false and the values read replace the first
// entries of vals (null fields and an empty line change nothing); on a
// malformed line fail = true and vals is unchanged.  At the end of input:
// fail = true, vals unchanged, AF_END_OF_INPUT.  No prompt is printed.
[[nodiscard]] int readi(int n, int32_t *vals, bool &fail);
[[nodiscard]] int readr(int n, double *vals, bool &fail);

// Parses up to n numbers of text into vals.  n on entry: the most wanted
// (0 or less: all fields of the line); on return: the number read.  Fields
// are counted over the whole text (so trailing words count); when fewer
// wanted values than fields stand first, trailing text is harmless.  On a
// malformed value n = 0 and fail = true.  getint and getflt treat a tab as
// a blank; getint1 and getflt1 do not.
void getint(const std::string &text, int32_t *vals, int &n, bool &fail);
void getflt(const std::string &text, double *vals, int &n, bool &fail);
void getint1(const std::string &text, int32_t *vals, int &n, bool &fail);
void getflt1(const std::string &text, double *vals, int &n, bool &fail);

// Next line of the text file f, of any length, without its line end (LF,
// or CR LF); a UTF-8 byte-order mark that begins the file is dropped.
// AF_OK; AF_END_OF_INPUT at the end of the file (line empty); AF_STOP on a
// read error.
[[nodiscard]] int af_file_line(FILE *f, std::string &line);

// Next data line of the text file open on channel iu (read as af_file_line
// reads it): lines that begin
// with '!' or '#' and blank lines (nothing but blanks and tabs) are skipped
// (each line read adds 1 to nread, the caller's running counter).  A line
// ends at a line feed or at CR LF.  ltxt gets the line without its
// leading blanks; nch its length up to the last non-blank, cut before a
// '!' or '|' that is not its first character (the text itself is not cut).
// Returns AF_OK; AF_END_OF_INPUT at the end of the file (ltxt = "EOF");
// AF_STOP on a read error or a channel that is not open (ltxt = "ERR").
[[nodiscard]] int rdline(int iu, std::string &ltxt, int &nch, int &nread);

// Command-line argument ipos (0: the program name; see af_set_args), or
// an empty (blank) string when there are fewer arguments.
void getarg0(int ipos, std::string &atxt);
