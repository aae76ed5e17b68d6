/*
 * Decides whether a text is a plain decimal number and, if not, says why and, where one reading
 * stands out, how to write it. judgeNumber accepts through isPlainNumber first, then tries known
 * misspellings in a fixed order, and the first that fits gives the verdict. A rewriting is offered
 * only after isPlainNumber or isGrouped has accepted its shape. numberMessage then turns the
 * verdict into a sentence.
 */
#include "check/NumberText.h"

#include <algorithm>

namespace check {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool allDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }

// Blanks a number may stand between: XML's white space.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool isPlain(std::string_view s) { return isPlainNumber(s); }

// what must not be empty: it would match at every position without moving i, and the loop would
// not end.
std::string without(std::string_view s, std::string_view what) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, what.size(), what) == 0) {
      i += what.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string replaced(std::string_view s, char from, char to) {
  std::string out(s);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

// Digit groups of three after the first: "1,234,567" with sep ','.
bool isGrouped(std::string_view s, char sep) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  size_t start = 0;
  bool first = true;
  for (;;) {
    const size_t end = s.find(sep, start);
    // An empty group, as in "1,,234" or after a trailing separator, fails allDigits before
    // group[0] is read.
    const std::string_view group = s.substr(start, end == std::string_view::npos ? end : end - start);
    // A first group of "0" separates no thousands: 0,061 is a decimal comma.
    if (!allDigits(group) || (first ? group.size() > 3 || group[0] == '0' : group.size() != 3))
      return false;
    // Still being on the first group means no separator was found, so "123" is not grouped.
    if (end == std::string_view::npos) return !first;
    first = false;
    start = end + 1;
  }
}

// An empty written means there is no single correction to offer; numberMessage tests for that.
NumberVerdict unread(std::string why, std::string written = {}) {
  return {NumberVerdict::Unread, std::move(why), std::move(written)};
}

}  // namespace

// A scanner of the one grammar in one pass: each branch is a part of it
// (blanks, sign, digits, point, exponent).
bool isPlainNumber(std::string_view text) {
  // One pass: blanks, sign, digits and a point, exponent, blanks.
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
  // Counts digits on both sides of the point together, so "5." and ".5" pass but "." does not.
  size_t digits = 0;
  while (i < n && isDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    size_t exponent = 0;
    while (i < n && isDigit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  while (i < n && isBlank(text[i])) ++i;
  return i == n;
}

// One verdict per way the handheld's reading of a number differs from the
// author's.
NumberVerdict judgeNumber(std::string_view text) {
  if (isPlainNumber(text)) return {};
  const std::string_view s = trimmed(text);
  if (s.empty()) return unread("it is empty");
  // A minus sign of typography, or a no-break space.
  constexpr std::string_view kMinus = "\xE2\x88\x92";  // U+2212
  // The sign takes three bytes in UTF-8, hence substr(3).
  if (s.compare(0, kMinus.size(), kMinus) == 0 && isPlain("-" + std::string(s.substr(3)))) {
    return unread("'\xE2\x88\x92' is not the minus sign '-'", "-" + std::string(s.substr(3)));
  }
  // Removes spaces, tabs, U+00A0 and U+202F, but not line ends. This comes before the comma and
  // point tests, which need the digits unbroken.
  const std::string unbroken = without(without(without(without(s, " "), "\t"), "\xC2\xA0"),
                                       "\xE2\x80\xAF");
  if (unbroken != s) {
    if (isPlain(unbroken)) return unread("a blank inside a number is not read", unbroken);
    if (isGrouped(unbroken, ',')) return unread("a blank inside a number is not read", without(unbroken, ","));
    return unread("a blank inside a number is not read");
  }
  const size_t comma = s.find(',');
  const size_t point = s.find('.');
  if (comma != std::string_view::npos && point == std::string_view::npos) {
    // Must precede the decimal comma test, which "1,234" would pass too. It can mean 1234 or
    // 1.234, so both go into the reason and written stays empty.
    if (isGrouped(s, ',')) {
      return unread("a comma is not read: write " + without(s, ",") +
                    " if it separates thousands, or " + replaced(s, ',', '.') +
                    " if it is a decimal comma");
    }
    if (isPlain(replaced(s, ',', '.'))) {
      return unread("a comma is not read as a decimal point", replaced(s, ',', '.'));
    }
  }
  if (comma != std::string_view::npos && point != std::string_view::npos) {
    // 1,234.5 (thousands, then the point) or 1.234,5 (the other way round).
    const char thousands = comma < point ? ',' : '.';
    const char decimal = comma < point ? '.' : ',';
    // For "1.234,5" the decimal sign is ',', grouped is "1.234" and fraction "5", giving "1234.5".
    const size_t last = s.rfind(decimal);
    const std::string grouped(s.substr(0, last));
    const std::string_view fraction = s.substr(last + 1);
    if (isGrouped(grouped, thousands) && allDigits(fraction)) {
      return unread("a thousands separator is not read",
                    without(grouped, std::string(1, thousands)) + "." + std::string(fraction));
    }
  }
  // "1.234.567" is rewritten as 1234567, while "1.2.3" has no valid grouping and gets only the
  // reason.
  if (point != std::string_view::npos && s.find('.', point + 1) != std::string_view::npos) {
    if (isGrouped(s, '.')) return unread("a thousands separator is not read", without(s, "."));
    return unread("it holds more than one '.'");
  }
  return unread("it is not a decimal number");
}

std::string numberMessage(const std::string& what, std::string_view text,
                          const NumberVerdict& verdict) {
  std::string message = what + " is '" + std::string(text) + "'";
  message += ", which the handheld does not read as a number: ";
  if (!verdict.written.empty()) return message + "write " + verdict.written + ": " + verdict.why;
  // Must match the start of judgeNumber's reason for an ambiguous comma. That reason already says
  // what to write, so the general example is left off.
  constexpr std::string_view kComma = "a comma is not read: ";
  if (verdict.why.compare(0, kComma.size(), kComma) == 0) return message + verdict.why;
  return message + verdict.why + "; write a decimal number such as 0.061";
}

}  // namespace check
