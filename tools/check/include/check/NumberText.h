// How a text the handheld reads as a number is written: the one judgement
// of a number's text that orvend-check, the sync and orvend-inspect share.
//
// The handheld reads a decimal number as the examples write every one of
// theirs: an optional '-', digits, and optionally a '.' with digits after
// it ("-8.2147", "0.000031", "55"). Blanks around it are skipped.
#pragma once

#include <string>
#include <string_view>

namespace check {

struct NumberVerdict {
  enum Kind {
    Plain,    // read as written
    Unusual,  // a form no example uses: "-.5", "5.", "+1", "1e-3"
    Unread,   // not a number the handheld reads: "0,061", "1 000", "abc", ""
  } kind = Plain;
  std::string why;      // what is wrong, for Unusual and Unread: "a comma is not read as a decimal point"
  std::string written;  // how to write it, when that is plain: "0.061"; else empty
};

// text is UTF-8.
NumberVerdict judgeNumber(std::string_view text);

// "the MSE is '0,061', which the handheld does not read as a number: write
// 0.061: a comma is not read as a decimal point"; for an Unusual one "... is
// '-.5', a form of number the handheld may not read: write -0.5 (...)".
// what names the number ("the MSE").
std::string numberMessage(const std::string& what, std::string_view text,
                          const NumberVerdict& verdict);

}  // namespace check
