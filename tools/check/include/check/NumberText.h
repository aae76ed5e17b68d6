// How a text the handheld reads as a number is written: the one judgement
// of a number's text that orvend-check, the sync and orvend-inspect share.
//
// The handheld reads a decimal number as C reads one: an optional sign,
// digits with one '.' among them, an optional exponent. The examples write
// every number as "-8.2147", "0.000031" or "55"; "-.5", "5." and "1e-3" are
// read alike (statistics programs write covariances as "4.09e-05"). Blanks
// around a number are skipped. What C would read only in part ("0,061" is
// read as 0) or not at all is no number.
#pragma once

#include <string>
#include <string_view>

namespace check {

struct NumberVerdict {
  enum Kind {
    Plain,   // read as written
    Unread,  // not a number the handheld reads: "0,061", "1 000", "abc", ""
  } kind = Plain;
  std::string why;      // what is wrong, for Unread: "a comma is not read as a decimal point"
  std::string written;  // how to write it, when that is plain: "0.061"; else empty
};

// text is UTF-8.
NumberVerdict judgeNumber(std::string_view text);

// judgeNumber(text).kind == Plain, without making a verdict: for the
// hundreds of thousands of a matrix.
bool isPlainNumber(std::string_view text);

// "the MSE is '0,061', which the handheld does not read as a number: write
// 0.061: a comma is not read as a decimal point". what names the number
// ("the MSE").
std::string numberMessage(const std::string& what, std::string_view text,
                          const NumberVerdict& verdict);

}  // namespace check
