/*
 * Tests Error and Result: context lines wrap an error and are displayed outside-in on one line, a
 * success passes through with_context untouched, and each error kind survives wrapping whatever
 * its message says.
 */
#include "interfaces/base/error.h"

#include <functional>

#include <gtest/gtest.h>

namespace pelto {
namespace {

// Fails with a bare message when ok is false, else yields 7.
Result<int> parse_port(bool ok) {
  if (!ok) return fail("connection refused");
  return 7;
}

Result<int> connect(bool ok) {
  // PELTO_TRY returns early on failure and adds this line as context; on success it binds port, so
  // connect(true) yields 7 + 1 = 8.
  PELTO_TRY(int port, parse_port(ok), "start typed collaboration client");
  return port + 1;
}

TEST(ErrorDisplay, OneLineFromTheOutsideIn) {
  auto r = with_context(connect(false), "open the room");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "connection refused");
  // The display reads outermost first: with_context's line, then PELTO_TRY's, then the original
  // message, while message() keeps only the innermost text.
  EXPECT_EQ(r.error().display(), "open the room: start typed collaboration client: connection refused");
  EXPECT_EQ(fmt::format("{}", r.error()), r.error().display());
}

TEST(ErrorDisplay, SuccessPassesThroughContext) {
  auto r = with_context(connect(true), "open the room");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 8);
}

TEST(ErrorDisplay, BareMessageHasNothingAround) {
  EXPECT_EQ(Error("boom").display(), "boom");
  const Error base("boom");
  // context works on a const Error and returns a new one, so base keeps its bare display.
  Error more = base.context("while testing");
  EXPECT_EQ(base.display(), "boom");
  EXPECT_EQ(more.display(), "while testing: boom");
}

TEST(ErrorDisplay, LineBreaksInAnyPartStayOnOneLine) {
  Error e = Error("first\nsecond\r\nthird").context("read\nthe peer");
  // The display escapes CR and LF as backslash sequences in every part, but message() returns the
  // raw text.
  EXPECT_EQ(e.display(), "read\\nthe peer: first\\nsecond\\r\\nthird");
  EXPECT_EQ(e.message(), "first\nsecond\r\nthird");
}

// Each kind answers its own question and no other, through any number of context lines; the
// message text plays no part in it.
TEST(ErrorKind, EachKindAnswersOnlyItsQuestion) {
  using Question = bool (Error::*)() const;
  // The order here fixes the index that each case's answers field refers to.
  const Question questions[] = {&Error::is_closed,    &Error::is_refused,     &Error::is_invalid_argument,
                                &Error::is_not_found, &Error::is_unsupported, &Error::is_timed_out,
                                &Error::is_cancelled};
  struct Case {
    const char* name;
    Error error;
    int answers;  // index into questions; -1: none (a plain failure)
  } cases[] = {
      {"plain", Error("the peer closed the connection"), -1},
      {"closed", Error::closed("gone"), 0},
      {"refused", Error::refused("the peer closed the connection"), 1},
      {"invalid argument", Error::invalid_argument("x"), 2},
      {"not found", Error::not_found("x"), 3},
      {"unsupported", Error::unsupported("x"), 4},
      {"timed out", Error::timed_out("x"), 5},
      {"cancelled", Error::cancelled("x"), 6},
  };
  for (const auto& c : cases) {
    // Two layers of context must not hide the kind.
    Error wrapped = c.error.context("inner").context("outer");
    for (int q = 0; q < static_cast<int>(std::size(questions)); ++q) {
      EXPECT_EQ(std::invoke(questions[q], c.error), q == c.answers) << c.name << " question " << q;
      EXPECT_EQ(std::invoke(questions[q], wrapped), q == c.answers) << c.name << " wrapped, question " << q;
    }
  }
  EXPECT_NE(Error::refused("x"), Error("x")) << "the kind is part of the error";
}

}  // namespace
}  // namespace pelto
