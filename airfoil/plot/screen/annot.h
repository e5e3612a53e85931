// Interactive annotation of the page on the screen: labels, symbols, lines
// and arrows placed with the mouse, texts and settings typed at the terminal.
// Everything is drawn through the ordinary plotting calls, so it is logged
// with the page and comes back on a replay or a hardcopy.
#ifndef PLOT_ANNOT_H
#define PLOT_ANNOT_H

// Runs the annotation menu; size is the reference character size in user
// units (texts and symbols are drawn size * width factor). The answers are
// read from the plotting library's input (pl_set_input, standard input by
// default). Returns 0 when the user leaves the menu with an empty answer, 1
// when the annotation had to stop: the input ended, or no screen window
// can give a cursor position. The width factor and the symbol type persist
// from one call to the next; the last pen width set here stays in force.
[[nodiscard]] int annot(double size);

#endif
