#pragma once
// What the program and its reader process say over their socket. Each message is a frame: a
// 4-byte little-endian length, then the body. The program asks for one document at a time; the
// reader answers its text and the log lines the readers wrote meanwhile, which the program then
// writes into its own log.

#include <spdlog/common.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelbo {

// Larger frames are refused: a reply holds at most TEXT_LIMIT bytes of text and a few log lines.
inline constexpr std::size_t READER_MAX_FRAME = 16u << 20;

// The first frame a reader process sends: it has started and speaks this protocol.
inline constexpr std::string_view READER_HELLO = "kelbo-extract 1";
// The socket a reader process finds its parent on.
inline constexpr int READER_SOCKET_FD = 3;

struct ReaderRequest {
  std::string ext;
  std::string path;
};

struct ForwardedLogLine {
  spdlog::level::level_enum level;
  std::string message;
};

struct ReaderReply {
  std::optional<std::string> text;
  std::vector<ForwardedLogLine> log_lines;
};

std::string encode_request(const ReaderRequest& request);
std::optional<ReaderRequest> decode_request(std::string_view body);
std::string encode_reply(const ReaderReply& reply);
std::optional<ReaderReply> decode_reply(std::string_view body);

// Sends one frame on the socket; false when the peer is gone (never raises SIGPIPE).
bool send_frame(int socket, std::string_view body);

enum class FrameStatus { Received, Closed, TimedOut };

struct ReceivedFrame {
  FrameStatus status;
  std::string body;
};

// Receives one frame, waiting until the deadline at most (time_point::max() waits for ever).
// Closed also stands for a broken frame: either way the peer cannot be trusted any further.
ReceivedFrame receive_frame(int socket, std::chrono::steady_clock::time_point deadline);

}  // namespace kelbo
