/*
 * Implements the non-blocking framed connection. read_available pulls bytes into the FrameReader
 * and decodes each complete frame into an envelope. queue and queue_frame append shared encoded
 * frames to out_ and call flush_some; flush repeats flush_some under poll until out_ drains.
 * failure_ ends both directions and write_failure_ ends only sending; each is set once, by end or
 * end_writing, and then returned by every later call.
 */
#include "interfaces/collab/connection.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

#include "interfaces/collab/codec.h"

namespace pelto::collab {

namespace {
// Room asked of the reader before each recv; the budget is checked only before a read, so the last
// recv may carry taken past it.
constexpr size_t kReadChunk = size_t{64} << 10;
}

Result<Connection> Connection::adopt(UniqueFd fd) {
  if (!fd.valid()) return fail("no socket to use");
  PELTO_CHECK(set_nonblocking(fd.get()), "prepare the room connection");
  size_socket_buffers(fd.get());
  return Connection(std::move(fd));
}

// Keeps only the first error: a later one is dropped and the stored one returned, so every caller
// sees the same reason.
std::unexpected<Error> Connection::end(Error error) {
  if (!failure_) failure_ = std::move(error);
  return fail(*failure_);
}

// Empties the queue and counters so wants_write turns false, while failure_ stays unset and
// reading goes on.
std::unexpected<Error> Connection::end_writing(Error error) {
  if (!write_failure_) write_failure_ = std::move(error);
  out_.clear();
  out_offset_ = 0;
  unsent_ = 0;
  return fail(*write_failure_);
}

// A full failure is reported in preference to a write failure; either one refuses new frames.
std::optional<Error> Connection::sending_refused() const {
  if (failure_) return failure_;
  return write_failure_;
}

// Reads, then decodes. Example: a peer has sent 100 KiB; the first recv fills the 64 KiB room, the
// second returns the remaining 36 KiB, the third gets EAGAIN, and the decode loop returns every
// complete frame.
Result<std::vector<Envelope>> Connection::read_available(size_t budget) {
  if (failure_) return fail(*failure_);
  std::vector<Envelope> out;
  size_t taken = 0;
  while (!peer_closed_ && taken < budget) {
    auto room = reader_.prepare(kReadChunk);
    ssize_t n = ::recv(fd_.get(), room.data(), room.size(), MSG_DONTWAIT);
    if (n > 0) {
      reader_.commit(static_cast<size_t>(n));
      taken += static_cast<size_t>(n);
      continue;
    }
    if (n == 0 || (n < 0 && errno == ECONNRESET)) {  // a reset is a close with our data unread
      peer_closed_ = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    // Keep what already arrived; the socket error comes after it.
    failure_ = Error(fmt::format("read from the room: {}", std::strerror(errno)));
    break;
  }
  // A framing or decode error after some envelopes is stored, not returned, so those envelopes
  // reach the caller and the check at the top reports the error next call.
  while (true) {
    auto frame = reader_.next();
    if (!frame) {
      if (out.empty()) return end(std::move(frame.error()));
      failure_ = std::move(frame.error());
      return out;
    }
    // No whole frame left: the buffer is empty or holds part of one.
    if (!*frame) break;
    auto envelope = decode(**frame);
    if (!envelope) {
      if (out.empty()) return end(std::move(envelope.error()));
      failure_ = std::move(envelope.error());
      return out;
    }
    out.push_back(std::move(*envelope));
  }
  // A close is reported only when no other failure is stored, and its text says whether part of a
  // frame was left.
  if (peer_closed_ && !failure_) {
    Error closed =
        Error::closed(reader_.buffered() > 0 ? "the peer closed the connection in the middle of a message"
                                             : "the peer closed the connection");
    if (out.empty()) return end(std::move(closed));
    failure_ = std::move(closed);
  }
  // A socket error stored with no new frames is returned now.
  if (out.empty() && failure_) return fail(*failure_);
  return out;
}

// An encoding failure returns without touching out_ or either failure slot, so the connection
// stays usable.
Result<void> Connection::queue(const Envelope& envelope) {
  if (auto refused = sending_refused()) return fail(std::move(*refused));
  PELTO_TRY(auto frame, encode(envelope), fmt::format("send a {} message", kind_name(envelope.body)));
  return queue_frame(std::make_shared<const Bytes>(std::move(frame)));
}

// unsent_ counts the whole frame at once; flush_some subtracts what the socket takes.
Result<void> Connection::queue_frame(std::shared_ptr<const Bytes> frame) {
  if (auto refused = sending_refused()) return fail(std::move(*refused));
  unsent_ += frame->size();
  out_.push_back(std::move(frame));
  return flush_some();
}

// Example: frames of 10 and 20 bytes queued, 4 bytes of the first written: keep is 1, the 20-byte
// frame goes and unsent_ becomes 6.
void Connection::discard_unsent() {
  if (out_.empty()) return;
  size_t keep = out_offset_ > 0 ? 1 : 0;
  out_.resize(keep);
  unsent_ = keep ? out_.front()->size() - out_offset_ : 0;
}

// Sends from out_offset_ in the front frame and pops it after its last byte; EAGAIN returns
// success so the caller waits for POLLOUT.
Result<void> Connection::flush_some() {
  if (auto refused = sending_refused()) return fail(std::move(*refused));
  while (!out_.empty()) {
    const Bytes& front = *out_.front();
    ssize_t n = ::send(fd_.get(), front.data() + out_offset_, front.size() - out_offset_,
                       MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
      return end_writing(Error(fmt::format("write to the room: {}", std::strerror(errno))));
    }
    out_offset_ += static_cast<size_t>(n);
    unsent_ -= static_cast<size_t>(n);
    if (out_offset_ == front.size()) {
      out_.pop_front();
      out_offset_ = 0;
    }
  }
  return {};
}

// A negative timeout polls with -1 forever; otherwise the time left is recomputed each round, and
// running out returns an error that ends nothing and keeps the queue.
Result<void> Connection::flush(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  while (true) {
    PELTO_CHECK(flush_some(), "flush the room connection");
    if (out_.empty()) return {};
    int wait = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return failf("{} bytes still unsent after {} ms", unsent_, timeout_ms);
      wait = static_cast<int>(left);
    }
    pollfd p{fd_.get(), POLLOUT, 0};
    int rc = ::poll(&p, 1, wait);
    // EINTR goes round to another write; any other poll error ends the whole connection.
    if (rc < 0 && errno != EINTR) return end(Error(fmt::format("wait to write: {}", std::strerror(errno))));
  }
}

}  // namespace pelto::collab
