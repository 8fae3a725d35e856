#pragma once
// Failures as values. An Error carries a kind, the message of what went wrong and, on the way up, a
// chain of short context lines naming what the caller was doing ("start typed collaboration client").
// Callers tell failures apart by their kind (is_closed(), is_refused(), ...), never by the message
// text, so a message can be reworded freely.
// Display: one line naming what failed from the outside in, each context then the message, joined by
// ": " ("open the room: start typed collaboration client: connection refused").
//
//   return pelto::fail("socket closed");
//   return pelto::fail(pelto::Error::closed("the peer closed the connection"));
//   auto r = open(path);  if (!r) return pelto::fail(std::move(r.error()).context("open the room"));
//   PELTO_TRY(auto conn, open(path), "open the room");   // the same in one expression
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace pelto {

class Error {
 public:
  // A failure of no more particular kind: a fault of the system or of what it depends on.
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The peer closed the connection.
  static Error closed(std::string message) { return Error(Kind::Closed, std::move(message)); }
  // The request was understood and turned down: a rule, a limit, a policy or stale targets.
  static Error refused(std::string message) { return Error(Kind::Refused, std::move(message)); }
  // The request itself is malformed: its arguments do not fit what they are given to.
  static Error invalid_argument(std::string message) {
    return Error(Kind::InvalidArgument, std::move(message));
  }
  // What the request names is not there (any longer).
  static Error not_found(std::string message) { return Error(Kind::NotFound, std::move(message)); }
  // Nothing here can carry the request out.
  static Error unsupported(std::string message) { return Error(Kind::Unsupported, std::move(message)); }
  // Nobody answered in time.
  static Error timed_out(std::string message) { return Error(Kind::TimedOut, std::move(message)); }
  // The request was called off.
  static Error cancelled(std::string message) { return Error(Kind::Cancelled, std::move(message)); }

  bool is_closed() const { return kind_ == Kind::Closed; }
  bool is_refused() const { return kind_ == Kind::Refused; }
  bool is_invalid_argument() const { return kind_ == Kind::InvalidArgument; }
  bool is_not_found() const { return kind_ == Kind::NotFound; }
  bool is_unsupported() const { return kind_ == Kind::Unsupported; }
  bool is_timed_out() const { return kind_ == Kind::TimedOut; }
  bool is_cancelled() const { return kind_ == Kind::Cancelled; }

  // Adds one context line (what the caller was doing) and hands the error on; the kind stays.
  Error context(std::string line) && {
    contexts_.push_back(std::move(line));
    return std::move(*this);
  }
  Error context(std::string line) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(line));
  }

  const std::string& message() const { return message_; }

  // The chain on one line, joined by ": ". A line break inside a part is shown as "\n", so the
  // display is always one line whatever the parts hold.
  std::string display() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  enum class Kind : uint8_t {
    Failed,
    Closed,
    Refused,
    InvalidArgument,
    NotFound,
    Unsupported,
    TimedOut,
    Cancelled
  };
  Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_ = Kind::Failed;
  std::string message_;
  std::vector<std::string> contexts_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

template <class... Args>
std::unexpected<Error> failf(fmt::format_string<Args...> format, Args&&... args) {
  return fail(fmt::format(format, std::forward<Args>(args)...));
}

// Adds a context line to a failed result in one expression; a success passes through untouched.
template <class T>
Result<T> with_context(Result<T>&& result, std::string_view line) {
  if (!result) return std::unexpected<Error>(std::move(result.error()).context(std::string(line)));
  return std::move(result);
}

}  // namespace pelto

template <>
struct fmt::formatter<pelto::Error> : fmt::formatter<std::string> {
  auto format(const pelto::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.display(), ctx);
  }
};

// PELTO_TRY(decl, expr, context): evaluates expr (a Result); on failure returns its error with the
// context line added; on success binds the value to decl.
#define PELTO_CONCAT_INNER(a, b) a##b
#define PELTO_CONCAT(a, b) PELTO_CONCAT_INNER(a, b)
#define PELTO_TRY(decl, expr, ctx)                                                        \
  auto PELTO_CONCAT(pelto_try_, __LINE__) = (expr);                                       \
  if (!PELTO_CONCAT(pelto_try_, __LINE__))                                                \
    return std::unexpected<::pelto::Error>(                                               \
        std::move(PELTO_CONCAT(pelto_try_, __LINE__).error()).context(std::string(ctx))); \
  decl = std::move(*PELTO_CONCAT(pelto_try_, __LINE__))
// PELTO_CHECK(expr, context): the same for a Result<void>.
#define PELTO_CHECK(expr, ctx)                                                                            \
  do {                                                                                                    \
    auto pelto_check_r = (expr);                                                                          \
    if (!pelto_check_r)                                                                                   \
      return std::unexpected<::pelto::Error>(std::move(pelto_check_r.error()).context(std::string(ctx))); \
  } while (0)
