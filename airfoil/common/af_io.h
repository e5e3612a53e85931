#pragma once
// Console and file-channel services of the airfoil programs.
//
// Both programs talk to one terminal (questions, answers, one-line messages)
// and read and write their case files through small integer file channels
// ("units"), so that a routine can be told either a file name or a channel
// already open.  This header holds those two services, the status values
// that every airfoil routine returns, and the few number formats that the
// case files and messages share (fixed columns and free format).
//
// Everything here is process-wide: the programs are single-threaded and the
// terminal, the channel table and the command line live for the whole run.

#include <cstdint>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------------------
// Status values returned by the airfoil routines.
//
//   AF_OK            0   done.
//   AF_STOP          1   an array limit, a malformed file or an illegal value
//                        that the run cannot go on with; the routine has
//                        printed its one-line message already.  The program's
//                        main stops with a non-zero exit status.
//   AF_NO_FILE       2   a file could not be opened (no message: the caller
//                        decides what follows).
//   AF_END_OF_INPUT -1   a terminal question met the end of its input; the
//                        answer keeps its previous value.  An iteration
//                        prompt or a menu treats this as "stop".
// ---------------------------------------------------------------------------
constexpr int AF_OK = 0;
constexpr int AF_STOP = 1;
constexpr int AF_NO_FILE = 2;
constexpr int AF_END_OF_INPUT = -1;

// ---------------------------------------------------------------------------
// Terminal.
// ---------------------------------------------------------------------------

// Sets the streams that stand for the terminal (questions are read from
// `in`, prompts and messages go to `out`).  nullptr restores stdin/stdout.
// Tests point both at files so that nothing touches the real terminal.
void af_set_terminal(FILE *in, FILE *out);
FILE *af_terminal_in();
FILE *af_terminal_out();

// Writes one message line (a line end is added) to the terminal and flushes.
void af_message(const std::string &line);

// Keeps the command line for getarg0 (argument 0 is the program name).
// The strings are copied.
void af_set_args(int argc, const char *const *argv);
[[nodiscard]] int af_arg_count(); // number of arguments after the program name
const std::string &af_arg(int i); // 0 <= i <= af_arg_count()

// ---------------------------------------------------------------------------
// File channels.  A channel is an integer naming an open file; opening a
// channel that is already open closes its old file first.
// ---------------------------------------------------------------------------

// Opens `path` with the fopen `mode` on channel `unit`.  AF_OK or AF_NO_FILE.
[[nodiscard]] int af_open_unit(int unit, const std::string &path, const char *mode);
// Attaches a file opened elsewhere to `unit`; the channel owns it afterwards.
void af_attach_unit(int unit, FILE *file);
// The open file of `unit`, or nullptr.
FILE *af_unit(int unit);
// Closes `unit` when it is open; otherwise does nothing.
void af_close_unit(int unit);

// True when `name` is empty or all blanks ("no name": use the open channel).
bool af_blank(const std::string &name);

// The reason of a failed open or write, from its errno value `e`: the text
// of `e`, or of EIO when the failure left no errno (0).
std::string af_reason(int e);
// ": " and the text of `e`, or nothing for 0 (a failure with no reason).
std::string af_reason_suffix(int e);

// ---------------------------------------------------------------------------
// Number formats of the case files.
// ---------------------------------------------------------------------------

// Integer right-justified in w columns (w asterisks when it does not fit).
std::string af_fmt_i(long value, int w);
// Real in w columns with d decimals, fixed point ("   0.50000").
std::string af_fmt_f(double value, int w, int d);
// Real in w columns in exponent form with d digits after the point and a
// leading zero, as in "   0.600E+07".
std::string af_fmt_e(double value, int w, int d);
// Real in w columns with d significant digits: for 0.1 <= |value| < 10^d
// (after rounding to d digits) in fixed point in w-4 columns followed by
// four blanks, as in "   1.00000    " (G14.6); otherwise as af_fmt_e.
std::string af_fmt_g(double value, int w, int d);
// One real written in free format: a blank and the shortest form that
// keeps 15 significant digits.
std::string af_free(double value);

// ---------------------------------------------------------------------------
// Free-format ("list-directed") reading of one text line.
//
// Values are separated by blanks or by a comma with optional blanks around
// it; two commas in a row (or a comma first) give a null value that leaves
// its target unchanged; r*v repeats v r times and r* gives r null values; a
// slash ends the read and leaves the remaining targets unchanged.  Reading
// past the last value of the line, or a value that is not a number of the
// wanted kind, is an error: the targets read so far keep their new values.
// Integers take an optional sign and digits; reals also take a point and an
// exponent introduced by E or D.
// ---------------------------------------------------------------------------

// Reads n integers into vals[0..n-1].  AF_OK or AF_STOP (no message).
[[nodiscard]] int af_list_read(const std::string &text, int32_t *vals, int n);
// Reads n reals into vals[0..n-1].  AF_OK or AF_STOP (no message).
[[nodiscard]] int af_list_read(const std::string &text, double *vals, int n);
// As af_list_read, but the end of the text ends the read like a slash:
// reads at most n items and sets nread to the number of items read (repeats
// expanded, null values included).  AF_OK, or AF_STOP on a malformed value.
[[nodiscard]] int af_list_read_upto(const std::string &text, int32_t *vals, int n, int &nread);
[[nodiscard]] int af_list_read_upto(const std::string &text, double *vals, int n, int &nread);

// ---------------------------------------------------------------------------
// Numbers read whole.  Free format takes a comma for a separator, so a
// number written with a decimal comma ("4,50000") reads as two numbers, 4
// and 50000, and a reader that wants fewer would take its first part.  The
// readers of the input files refuse such an item, as they refuse one that
// is no number of its kind, and name it with the file and the line.
// ---------------------------------------------------------------------------

// The first item of text cut by a decimal comma: on a line that separates
// its items with blanks, an item that holds a comma between two digits
// ("0.5 0,25" gives "0,25"; "3,4,5" alone is three numbers).  Empty when
// there is none.
std::string af_decimal_comma_item(const std::string &text);

// Why the items of text do not read whole, for a reader's message after
// the file and the line: "a decimal comma in 0,25 (a number takes a
// decimal point; a comma separates two numbers)" when af_decimal_comma_item
// finds one, else the first item up to the end or a slash that is no
// number of its kind ("xx: no number", "23.5: no whole number").  kinds
// gives the kind of each item in turn, 'i' integer or 'r' real; its last
// letter stands for every item after it (a repeat r*v counts r items).
// Empty when every item reads.
std::string af_number_refusal(const std::string &text, const std::string &kinds = "r");

// True when a free-format record of the n values vals, read from text,
// goes on after them (an item a reader wanting n values would drop); item
// gets the first item after them as the text gives it, or stays empty
// when none can be told apart (a repeat or an empty item).  A slash ends a
// record; a label after "|" or "!" is no item.
bool af_item_after(const std::string &text, const int32_t *vals, int n, std::string &item);
bool af_item_after(const std::string &text, const double *vals, int n, std::string &item);
