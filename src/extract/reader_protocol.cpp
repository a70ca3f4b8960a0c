/*
 * Turns requests and replies into byte strings and back, and carries such bodies over a socket as
 * frames. The encoders append fields with put_u32 and put_string; the decoders take them back in
 * the same order through BodyReader, so a field changed on one side must change on the other.
 * send_frame and receive_frame treat the body as plain bytes and leave its decoding to the caller.
 */
#include "extract/reader_protocol.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace kelbo {
namespace {

void put_u32(std::string& out, std::uint32_t value) {
  // Shifting, rather than copying memory, gives the same byte order on any machine: 258 is written
  // as 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void put_string(std::string& out, std::string_view text) {
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

std::uint32_t u32_at(std::string_view bytes) {
  std::uint32_t value = 0;
  // Needs at least four bytes, which the callers ensure. Without the unsigned cast a byte of 0x80
  // or more could turn negative and spoil the higher bits.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Reads the fields of a body in order; any read past its end makes the whole body invalid.
class BodyReader {
 public:
  // Keeps a view, not a copy, so the body must outlive the reader.
  explicit BodyReader(std::string_view body) : rest_(body) {}

  std::optional<std::uint32_t> u32() {
    if (rest_.size() < 4) return std::nullopt;
    const auto value = u32_at(rest_);
    rest_.remove_prefix(4);
    return value;
  }
  std::optional<unsigned char> u8() {
    if (rest_.empty()) return std::nullopt;
    const auto value = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }
  std::optional<std::string> string() {
    const auto size = u32();
    // The length comes from the message, so it is held against what is left before anything is
    // copied: a length of 10 with 9 bytes left fails.
    if (!size || rest_.size() < *size) return std::nullopt;
    std::string value(rest_.substr(0, *size));
    rest_.remove_prefix(*size);
    return value;
  }
  bool at_end() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace

std::string encode_request(const ReaderRequest& request) {
  std::string body;
  put_string(body, request.ext);
  put_string(body, request.path);
  return body;
}

std::optional<ReaderRequest> decode_request(std::string_view body) {
  BodyReader in(body);
  auto ext = in.string();
  auto path = in.string();
  if (!ext || !path || !in.at_end()) return std::nullopt;
  return ReaderRequest{std::move(*ext), std::move(*path)};
}

std::string encode_reply(const ReaderReply& reply) {
  std::string body;
  body += static_cast<char>(reply.text ? 1 : 0);
  // The string is written even when there is no text, so the layout stays fixed; the flag before
  // it tells an empty text from none.
  put_string(body, reply.text.value_or(""));
  put_u32(body, static_cast<std::uint32_t>(reply.log_lines.size()));
  for (auto& line : reply.log_lines) {
    body += static_cast<char>(line.level);
    put_string(body, line.message);
  }
  return body;
}

std::optional<ReaderReply> decode_reply(std::string_view body) {
  BodyReader in(body);
  const auto has_text = in.u8();
  auto text = in.string();
  const auto count = in.u32();
  if (!has_text || *has_text > 1 || !text || !count) return std::nullopt;
  ReaderReply reply;
  if (*has_text) reply.text = std::move(*text);
  // The count reserves no memory: each line takes at least five bytes, so a count too large soon
  // fails on a read past the end.
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto level = in.u8();
    auto message = in.string();
    // Checked before the cast below; off is a threshold, not a level a message can have.
    if (!level || *level >= spdlog::level::off || !message) return std::nullopt;
    reply.log_lines.push_back({static_cast<spdlog::level::level_enum>(*level), std::move(*message)});
  }
  if (!in.at_end()) return std::nullopt;
  return reply;
}

bool send_frame(int socket, std::string_view body) {
  std::string frame;
  frame.reserve(4 + body.size());
  put_u32(frame, static_cast<std::uint32_t>(body.size()));
  frame += body;
  std::string_view rest = frame;
  while (!rest.empty()) {
    const ssize_t sent = ::send(socket, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

ReceivedFrame receive_frame(int socket, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  // Fills `into` completely, waiting for the socket no later than the deadline.
  const auto fill = [&](char* into, std::size_t size) -> FrameStatus {
    std::size_t have = 0;
    while (have < size) {
      int wait_ms = -1;
      if (deadline != Clock::time_point::max()) {
        // Rounded up, so that 0.3 ms left still waits 1 ms instead of counting as timed out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return FrameStatus::TimedOut;
        // The cap keeps the value within an int; a later deadline just takes more rounds of the
        // loop.
        wait_ms = static_cast<int>(std::min<long long>(left, 60'000));
      }
      pollfd ready{socket, POLLIN, 0};
      const int polled = ::poll(&ready, 1, wait_ms);
      if (polled < 0 && errno != EINTR) return FrameStatus::Closed;
      if (polled <= 0) continue;
      const ssize_t got = ::recv(socket, into + have, size - have, 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return FrameStatus::Closed;
      have += static_cast<std::size_t>(got);
    }
    return FrameStatus::Received;
  };
  char header[4];
  if (auto status = fill(header, sizeof header); status != FrameStatus::Received) return {status, {}};
  const std::size_t size = u32_at(std::string_view(header, sizeof header));
  // Checked before the body is allocated, since the size is whatever the peer sent.
  if (size > READER_MAX_FRAME) return {FrameStatus::Closed, {}};
  std::string body(size, '\0');
  if (auto status = fill(body.data(), size); status != FrameStatus::Received) return {status, {}};
  return {FrameStatus::Received, std::move(body)};
}

}  // namespace kelbo
