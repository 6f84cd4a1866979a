/*
 * Sends a writing request to a chat completions endpoint and turns the answer into a WriteAnswer.
 * write() has buildChatPrompt() put the request into a system and a user message, complete() posts
 * them as JSON through curl, and splitReplies() cuts the answer up when several replies were asked
 * for. Failures of the transfer, the status or the answer's shape surface as WriterError. While a
 * transfer runs, curl's callbacks share a Transfer with complete(): one fills its body, the other
 * watches the stop flag.
 */
#include "service/chat_writer.h"

#include <curl/curl.h>

#include <memory>

#include "base/json.h"
#include "service/http_message.h"
#include "service/text_tools.h"

namespace sorvane::service {

namespace {

struct CurlEasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// Answers of a chat endpoint are small; anything far larger is not one.
constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

// Lives on complete()'s stack for the whole transfer. `stopping` must be set before curl runs,
// since progress() reads it without a null check.
struct Transfer {
  std::string body;
  const std::atomic<bool>* stopping = nullptr;
};

// curl may call this many times with parts of the body, and the parts do not end in a zero byte.
// Returning fewer bytes than given makes curl fail. With 4,194,000 bytes held, a part of 1,000
// would pass the limit of 4,194,304 and is refused whole.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  if (transfer->body.size() + bytes > kMaxAnswerBytes) return 0;  // aborts the transfer
  transfer->body.append(data, bytes);
  return bytes;
}

// A non-zero result makes curl abort, so a stop request ends a running transfer before its
// timeout.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stopping->load() ? 1 : 0;
}

// Gives the task sentence for the system message. An unset tone counts as professional and an
// unset language as English, but only adjustTone and translate use these two values.
std::string taskFor(const WriteRequest& r) {
  const std::string tonePhrase = std::string(phraseOf(r.tone.value_or(Tone::professional)));
  const std::string language = r.targetLanguage.value_or("English");
  switch (r.action) {
    case WritingAction::rewrite:
      return "Rewrite the user's text so that it is clearer and reads more smoothly. Keep its meaning and its "
             "language.";
    case WritingAction::fixGrammar:
      return "Correct the grammar, spelling and punctuation of the user's text. Keep the wording otherwise "
             "unchanged and keep its language.";
    case WritingAction::adjustTone:
      return "Rewrite the user's text so that it sounds " + tonePhrase + ". Keep its meaning and its language.";
    case WritingAction::translate:
      return "Translate the user's text into " + language + ". Keep its meaning, tone and formatting.";
    case WritingAction::shorter:
      return "Make the user's text shorter: cut it down and keep the point. Keep its language.";
    case WritingAction::longer:
      return "Make the user's text longer: add detail and explanation that fit it. Keep its language.";
    case WritingAction::simpler:
      return "Rewrite the user's text in plain words anyone can follow. Keep its meaning and its language.";
    case WritingAction::reply:
      return "The user received the message below. Write three different short replies to it, each ready to send, "
             "in the message's language. Answer with a JSON array of exactly three strings and nothing else.";
    case WritingAction::email:
      return "Write a complete email from the user's notes. Start with a line \"Subject: \" and the subject, then a "
             "blank line, then the email.";
    case WritingAction::summarize:
      return r.format == SummaryFormat::points
                 ? "Summarize the user's text as key points, one per line, each starting with \"- \"."
                 : "Summarize the user's text as one short paragraph.";
    case WritingAction::smartReply:
      return "The user received the message below. Write a complete reply to it.";
    case WritingAction::proposal:
      return r.platform == PostPlatform::job
                 ? "Write a cover letter for the job described by the user."
                 : "Write a proposal for the " + std::string(labelOf(r.platform.value_or(PostPlatform::upwork))) +
                       " job post given by the user.";
    case WritingAction::socialPost: {
      std::string out = "Write a " + std::string(labelOf(r.platform.value_or(PostPlatform::facebook))) +
                        " post about what the user describes.";
      if (r.platform == PostPlatform::x) out += " Keep it within 280 characters.";
      return out;
    }
    case WritingAction::ask:
      return "Do what the user asks and write the text they need.";
  }
  return "";
}

std::string_view revisionFor(DraftChange change) {
  switch (change) {
    case DraftChange::shorter:
      return "Make the earlier draft shorter.";
    case DraftChange::longer:
      return "Make the earlier draft longer, with more detail.";
    case DraftChange::simpler:
      return "Make the earlier draft simpler, in plain words.";
    case DraftChange::tone:
      return "Write the earlier draft again in the tone asked for.";
  }
  return "";
}

// Strips a Markdown code fence a model may wrap JSON in.
std::string_view unfenced(std::string_view text) {
  text = trimText(text);
  if (!text.starts_with("```")) return text;
  // With the tag json and the content [], the first line break is at 7 and the closing fence at
  // 11, so 3 characters from 8 on are taken and trimmed to []. When there is only an opening
  // fence, rfind() finds that one at 0 and the text comes back as it is.
  std::size_t firstLine = text.find('\n');
  std::size_t closing = text.rfind("```");
  if (firstLine == std::string_view::npos || closing <= firstLine) return text;
  return trimText(text.substr(firstLine + 1, closing - firstLine - 1));
}

// Cleans one line of a plain-text list: 2) "Sounds good." loses two characters for the marker,
// then the space, then the quotes. Digits count as a marker only with a dot or bracket after them,
// so "10 minutes" stays whole.
std::string_view withoutListMarker(std::string_view line) {
  line = trimText(line);
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits > 0 && digits < line.size() && (line[digits] == '.' || line[digits] == ')')) {
    line.remove_prefix(digits + 1);
  } else if (line.starts_with("- ") || line.starts_with("* ")) {
    line.remove_prefix(2);
  } else if (line.starts_with("\xE2\x80\xA2")) {
    line.remove_prefix(3);
  }
  line = trimText(line);
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
  return trimText(line);
}

}  // namespace

// Adds to the system message only what the request sets, one line per item. The revision line
// speaks of an earlier draft, which the user message carries when both draft and change are
// present.
ChatPrompt buildChatPrompt(const WriteRequest& r) {
  ChatPrompt prompt;
  std::string& s = prompt.system;
  s = "You are Sorvane, a writing assistant.\nTask: " + std::string(labelOf(r.action)) + ". " + taskFor(r);
  // adjustTone already names the tone in its task sentence.
  if (r.tone && r.action != WritingAction::adjustTone) s += "\nTone: " + std::string(phraseOf(*r.tone)) + ".";
  if (isCreate(r.action)) {
    if (r.targetLanguage) s += "\nWrite it in " + *r.targetLanguage + ".";
    if (r.about && !isBlank(*r.about)) {
      switch (r.action) {
        case WritingAction::email:
          s += "\nThe email is for: " + *r.about;
          break;
        case WritingAction::smartReply:
          s += "\nWhat the reply should say: " + *r.about;
          break;
        case WritingAction::proposal:
          s += "\nThe user's skills: " + *r.about;
          break;
        default:
          s += "\nMore about it: " + *r.about;
          break;
      }
    }
    if (r.length) {
      switch (*r.length) {
        case TextLength::short_:
          s += "\nLength: short.";
          break;
        case TextLength::medium:
          s += "\nLength: medium.";
          break;
        case TextLength::long_:
          s += "\nLength: long and detailed.";
          break;
      }
    }
    if (r.change) s += "\nRevision: " + std::string(revisionFor(*r.change));
  }
  // A reply request asks for a JSON array, whose quotation marks this line would forbid.
  if (r.action != WritingAction::reply) {
    s += "\nAnswer with the finished text only: no introduction, no quotation marks, no notes.";
  }

  prompt.user = r.text;
  if (r.draft && r.change) prompt.user = "Request:\n" + r.text + "\n\nEarlier draft:\n" + *r.draft;
  return prompt;
}

// Tries JSON first, as a bare array or an object with a "replies" array, and otherwise reads one
// reply per line. Returns at most three, possibly none; write() turns none into an error.
std::vector<std::string> splitReplies(std::string_view content) {
  std::vector<std::string> replies;
  std::string_view body = unfenced(content);
  if (std::optional<Json> parsed = parseJson(body)) {
    const Json* list = parsed->is_array() ? &*parsed : arrayMember(*parsed, "replies");
    if (list) {
      for (const Json& item : *list) {
        if (!item.is_string()) continue;
        std::string_view text = trimText(item.get_ref<const std::string&>());
        if (!text.empty() && replies.size() < 3) replies.emplace_back(text);
      }
      // Returned even when empty: JSON with a list but no usable strings must not be split into
      // lines as if it were text.
      return replies;
    }
  }
  std::size_t start = 0;
  while (start <= body.size() && replies.size() < 3) {
    std::size_t end = body.find('\n', start);
    std::string_view line =
        withoutListMarker(body.substr(start, end == std::string_view::npos ? body.npos : end - start));
    if (!line.empty()) replies.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return replies;
}

// Parses the URL by hand and accepts http or https with a host spelled as one of three loopback
// names; nothing is resolved. Scheme and host are compared in lower case.
bool isLoopbackHttpUrl(std::string_view url) {
  std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return false;
  std::string scheme = toLowerAscii(url.substr(0, schemeEnd));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = url.substr(schemeEnd + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Text before an @ is user information, so localhost@other would really lead to the host
  // `other`.
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with("[")) {
    // An IPv6 host contains colons, so the port is looked for after the bracket. In [::1]:8080 the
    // bracket closes at 4, the host is the first 5 characters and the port is 8080.
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else if (std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (authority.find(':') != std::string_view::npos && !authority.starts_with("[") && port.empty()) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  if (port.size() > 5) return false;
  std::string lowerHost = toLowerAscii(host);
  return lowerHost == "127.0.0.1" || lowerHost == "localhost" || lowerHost == "[::1]";
}

// Without its trailing slashes the base URL can take "/chat/completions" directly. stopping_
// refers to the caller's flag, which must outlive the writer.
ChatWriter::ChatWriter(ChatEndpoint endpoint, const std::atomic<bool>& stopping)
    : endpoint_(std::move(endpoint)), stopping_(stopping) {
  while (endpoint_.baseUrl.ends_with('/')) endpoint_.baseUrl.pop_back();
}

std::string ChatWriter::describe() const {
  return "chat completions at " + endpoint_.baseUrl + " with model " + endpoint_.model;
}

std::string ChatWriter::complete(const ChatPrompt& prompt) {
  Json request = Json::object();
  request["model"] = endpoint_.model;
  request["messages"] = Json::array(
      {Json{{"role", "system"}, {"content", prompt.system}}, Json{{"role", "user"}, {"content", prompt.user}}});
  const std::string body = dumpJson(request);
  const std::string url = endpoint_.baseUrl + "/chat/completions";

  CurlEasy curl(curl_easy_init());
  if (!curl) throw WriterError("could not create a curl handle");
  curl_slist* rawHeaders = curl_slist_append(nullptr, "Content-Type: application/json");
  CurlList headers(rawHeaders);
  // Appending to a non-empty list returns the same head, so `headers` goes on owning the whole
  // list. A failed append returns null and leaves the list for `headers` to free.
  if (rawHeaders) rawHeaders = curl_slist_append(rawHeaders, "Accept: application/json");
  if (!rawHeaders) throw WriterError("out of memory");
  if (!endpoint_.apiKey.empty()) {
    std::string header = "Authorization: Bearer " + std::string(endpoint_.apiKey.view());
    // curl keeps its own copy until the list is freed; ours goes at once.
    bool appended = curl_slist_append(rawHeaders, header.c_str()) != nullptr;
    wipe(header);
    if (!appended) throw WriterError("out of memory");
  }

  Transfer transfer;
  transfer.stopping = &stopping_;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed, so it ends as a status other than 200 and the request with its key
  // is not sent on.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Proxy settings from the environment must not route this elsewhere.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // Keeps curl's timeouts from using signals, which would affect the whole process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // curl does not copy the body, so `body` has to live until the transfer is over.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  // Covers the whole transfer in seconds, connecting included.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(endpoint_.timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // Progress reports are off by default; without this, progress() would never be called.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) throw WriterError(std::string("chat endpoint: ") + curl_easy_strerror(result));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) throw WriterError("chat endpoint answered status " + std::to_string(status));

  std::optional<Json> answer = parseJson(transfer.body);
  const Json* choices = answer ? arrayMember(*answer, "choices") : nullptr;
  // Each lookup goes on only if the one before found something, so a wrong shape ends in the
  // single error below.
  const Json* message = choices && !choices->empty() ? objectMember(choices->front(), "message") : nullptr;
  std::optional<std::string> content = message ? stringMember(*message, "content") : std::nullopt;
  if (!content) throw WriterError("chat endpoint answered without choices[0].message.content");
  return *content;
}

// Exactly one half of the result is filled: the list for reply, the text for the other actions.
WriteAnswer ChatWriter::write(const WriteRequest& request) {
  std::string content = complete(buildChatPrompt(request));
  if (request.action == WritingAction::reply) {
    std::vector<std::string> replies = splitReplies(content);
    if (replies.empty()) throw WriterError("chat endpoint answered without replies");
    return {std::nullopt, std::move(replies)};
  }
  std::string_view text = trimText(content);
  if (text.empty()) throw WriterError("chat endpoint answered with empty text");
  return {std::string(text), {}};
}

}  // namespace sorvane::service
