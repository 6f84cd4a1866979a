#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "base/secure_buffer.h"
#include "service/writer.h"

namespace sorvane::service {

struct ChatPrompt {
  std::string system;
  std::string user;
};

// The instructions for one request: the tool, the tone's phrase, the
// language and the create options go into the system message, the user's
// text (and an earlier draft) into the user message.
ChatPrompt buildChatPrompt(const WriteRequest& request);

// Reads the three replies out of a model's answer: a JSON array of strings
// (also inside a code fence or under "replies"), else one reply per line
// with list markers removed. At most three; may be empty.
std::vector<std::string> splitReplies(std::string_view content);

struct ChatEndpoint {
  // e.g. "http://127.0.0.1:11434/v1"; "/chat/completions" is appended.
  std::string baseUrl;
  std::string model;
  // Sent as a bearer token when not empty; never logged.
  SecureBuffer apiKey;
  std::chrono::seconds timeout{90};
};

// True for http(s) URLs whose host is 127.0.0.1, [::1] or localhost: the
// only endpoints this service talks to.
bool isLoopbackHttpUrl(std::string_view url);

// Writes through an OpenAI-compatible chat-completions endpoint.
class ChatWriter final : public Writer {
 public:
  // `stopping` aborts transfers in flight when the service shuts down.
  ChatWriter(ChatEndpoint endpoint, const std::atomic<bool>& stopping);
  WriteAnswer write(const WriteRequest& request) override;
  std::string describe() const override;

 private:
  // POSTs one chat request and gives the first choice's message content.
  std::string complete(const ChatPrompt& prompt);

  ChatEndpoint endpoint_;
  const std::atomic<bool>& stopping_;
};

}  // namespace sorvane::service
