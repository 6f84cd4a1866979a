/*
 * Turns the arguments, with the environment as a fallback for the endpoint settings, into a
 * CommandLine holding options, an error or a help request. The loop checks each value on its own
 * and stops at the first failure; a repeated option overrides the earlier one. Rules that span
 * several options, such as an endpoint needing a model, are checked after the loop, when order no
 * longer matters. Options are stored in the result only once everything has passed, so a caller
 * can tell success by their presence.
 */
#include "service/service_options.h"

#include <charconv>
#include <limits>

#include "service/chat_writer.h"

namespace sorvane::service {

namespace {

// The whole text has to be a number: "80x", " 80" and "+80" are refused. A value too big for Int,
// such as 70000 for a 16-bit port, is reported through `ec` rather than wrapped.
template <class Int>
std::optional<Int> parseNumber(std::string_view text, Int min, Int max) {
  Int value{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

// Compares ASCII ranges directly, so the locale has no influence. Empty names and names starting
// with a digit are refused.
bool isEnvironmentName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// An origin is scheme, host and port only: links are built by appending
// "/dashboard" and the like.
bool isPlainOrigin(std::string_view origin) {
  // The search below starts 3 past this position to skip the slashes of "://". Even a lone
  // trailing slash is refused, since appending a path would double it. Scheme and host are left to
  // isLoopbackHttpUrl().
  std::size_t schemeEnd = origin.find("://");
  if (schemeEnd == std::string_view::npos) return false;
  return origin.find_first_of("/?#", schemeEnd + 3) == std::string_view::npos;
}

}  // namespace

// Defaults and limits are written out by hand, so a change to one has to be repeated here. The
// text is a raw string: its indentation and line breaks are printed as they stand.
std::string usageText() {
  return R"(Usage: sorvane-service [options]

A stand-in for the Sorvane web service on 127.0.0.1.

  --port N                 port to listen on (default 8765; 0 picks a free one)
  --origin URL             origin used in links (default http://127.0.0.1:PORT)
  --test-mode              enable the test control API under /test/
  --confirm-sign-in        the connect page asks before signing in
  --deny-sign-in           the connect page always answers access_denied
  --code-ttl-seconds N     lifetime of one-time sign-in codes (default 120)
  --user-name TEXT         name of the account signed in (default "Sorvane Developer")
  --user-email TEXT        e-mail of that account (default developer@example.com)
  --max-text-chars N       longest text accepted by api/v1/write (default 20000)
  --refuse-marker TEXT     text that makes api/v1/write answer 422 (default "[[refuse]]";
                           empty disables it)
  --max-body-bytes N       largest request body (default 1048576)
  --llm-base-url URL       OpenAI-compatible endpoint: https, or http on loopback, e.g. http://127.0.0.1:11434/v1
                           (env SORVANE_LLM_BASE_URL)
  --llm-model NAME         model to ask (env SORVANE_LLM_MODEL)
  --llm-key-env VAR        environment variable holding the endpoint's key (default SORVANE_LLM_KEY)
  --release-version V      publish a release in api/v1/app/latest ...
  --release-file PATH      ... whose installer is this file, served under /downloads/
  --release-notes TEXT     ... with these notes
  --release-size N         ... announced with this size instead of the file's
  --release-sha256 HEX     ... announced with this SHA-256 instead of the file's
  --quiet                  do not log requests
  --help                   show this text
)";
}

// Expects the arguments without the program name. The environment comes in as a function, so a
// caller can supply its own values.
CommandLine parseCommandLine(std::span<const std::string_view> args, const EnvironmentLookup& environment) {
  CommandLine result;
  ServiceOptions options;
  std::optional<std::string> releaseVersion;
  std::optional<std::string> releaseFile;
  std::optional<std::string> releaseNotes;
  std::optional<std::uint64_t> releaseSize;
  std::optional<std::string> releaseSha256;
  // Returns the result with options still unset, which marks the failure for the caller.
  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> inlineValue;
    // Splits at the first '=', so a value may contain more of them: "--origin=a=b" gives "a=b".
    if (std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    // Consumes the next argument by advancing `i`, so call it at most once per option. That
    // argument is taken even if it starts with "--". An inline "--refuse-marker=" yields an empty
    // string, which differs from a missing value.
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return std::string(*inlineValue);
      if (i + 1 >= args.size()) return std::nullopt;
      return std::string(args[++i]);
    };
    // Switches take no value: "--quiet=1" fails this test and drops through to the unknown-option
    // error.
    auto flag = [&]() { return !inlineValue; };

    // Returns at once, so later arguments are not checked; an earlier mistake has already been
    // reported.
    if (arg == "--help" || arg == "-h") {
      result.help = true;
      return result;
    } else if (arg == "--test-mode" && flag()) {
      options.testMode = true;
    } else if (arg == "--confirm-sign-in" && flag()) {
      options.signIn = SignInMode::confirm;
    } else if (arg == "--deny-sign-in" && flag()) {
      options.signIn = SignInMode::deny;
    } else if (arg == "--quiet" && flag()) {
      options.quiet = true;
    } else if (arg == "--port") {
      auto v = value();
      auto port = v ? parseNumber<std::uint16_t>(*v, 0, 65535) : std::nullopt;
      if (!port) return fail("--port needs a number from 0 to 65535");
      options.port = *port;
    } else if (arg == "--origin") {
      auto v = value();
      if (!v || !isLoopbackHttpUrl(*v) || !isPlainOrigin(*v)) {
        return fail("--origin needs an http(s) origin on 127.0.0.1, [::1] or localhost, without a path");
      }
      options.origin = *v;
    } else if (arg == "--code-ttl-seconds") {
      auto v = value();
      auto seconds = v ? parseNumber<long>(*v, 1, 24 * 3600) : std::nullopt;
      if (!seconds) return fail("--code-ttl-seconds needs a number from 1 to 86400");
      options.codeLifetime = std::chrono::seconds(*seconds);
    } else if (arg == "--user-name" || arg == "--user-email") {
      auto v = value();
      if (!v) return fail(std::string(arg) + " needs a value");
      (arg == "--user-name" ? options.userName : options.userEmail) = *v;
    } else if (arg == "--max-text-chars") {
      auto v = value();
      auto n = v ? parseNumber<std::size_t>(*v, 1, 10'000'000) : std::nullopt;
      if (!n) return fail("--max-text-chars needs a positive number");
      options.maxTextLength = *n;
    } else if (arg == "--refuse-marker") {
      auto v = value();
      if (!v) return fail("--refuse-marker needs a value");
      options.refusalMarker = *v;
    } else if (arg == "--max-body-bytes") {
      auto v = value();
      auto n = v ? parseNumber<std::size_t>(*v, 1024, 1024 * 1024 * 1024) : std::nullopt;
      if (!n) return fail("--max-body-bytes needs a number from 1024 to 1073741824");
      options.maxBodyBytes = *n;
    } else if (arg == "--llm-base-url" || arg == "--llm-model") {
      auto v = value();
      if (!v || v->empty()) return fail(std::string(arg) + " needs a value");
      (arg == "--llm-base-url" ? options.llmBaseUrl : options.llmModel) = *v;
    } else if (arg == "--llm-key-env") {
      auto v = value();
      if (!v || !isEnvironmentName(*v)) return fail("--llm-key-env needs the name of an environment variable");
      options.llmKeyEnv = *v;
    } else if (arg == "--release-version") {
      releaseVersion = value();
      if (!releaseVersion || releaseVersion->empty()) return fail("--release-version needs a value");
    } else if (arg == "--release-file") {
      releaseFile = value();
      if (!releaseFile || releaseFile->empty()) return fail("--release-file needs a path");
    } else if (arg == "--release-size") {
      auto v = value();
      // The upper bound is the type's own maximum, so only the overflow check in parseNumber()
      // limits large values.
      releaseSize = v ? parseNumber<std::uint64_t>(*v, 1, std::numeric_limits<std::uint64_t>::max()) : std::nullopt;
      if (!releaseSize) return fail("--release-size needs a positive number");
    } else if (arg == "--release-sha256") {
      releaseSha256 = value();
      if (!releaseSha256 || releaseSha256->empty()) return fail("--release-sha256 needs a value");
    } else if (arg == "--release-notes") {
      releaseNotes = value();
      if (!releaseNotes) return fail("--release-notes needs a value");
    } else {
      // Quotes args[i] rather than `arg`, which may have lost its "=value" part.
      return fail("unknown option " + std::string(args[i]));
    }
  }

  // The command line wins because the environment is asked only while the setting is empty. Unset
  // and empty variables both count as not configured.
  if (options.llmBaseUrl.empty()) options.llmBaseUrl = environment("SORVANE_LLM_BASE_URL").value_or("");
  if (options.llmModel.empty()) options.llmModel = environment("SORVANE_LLM_MODEL").value_or("");
  if (!options.llmBaseUrl.empty()) {
    // The key travels with every request: plain http only where it cannot
    // leave the machine.
    bool secure = options.llmBaseUrl.rfind("https://", 0) == 0 && options.llmBaseUrl.size() > 8 &&
                  options.llmBaseUrl.find_first_of(" @", 8) == std::string::npos;
    if (!secure && !isLoopbackHttpUrl(options.llmBaseUrl)) {
      return fail("the chat-completions endpoint must be an https URL, or http on 127.0.0.1, [::1] or localhost");
    }
    if (options.llmModel.empty()) return fail("a chat-completions endpoint needs --llm-model (or SORVANE_LLM_MODEL)");
  }

  // One release option is enough to demand both version and file, so notes alone are an error.
  // Size and hash stay optional, so an unset one can be told from an announced one.
  if (releaseVersion || releaseFile || releaseNotes || releaseSize || releaseSha256) {
    if (!releaseVersion || !releaseFile) return fail("a release needs both --release-version and --release-file");
    options.release =
        ReleaseOptions{*releaseVersion, *releaseFile, releaseNotes.value_or(""), releaseSize, releaseSha256};
  }
  result.options = std::move(options);
  return result;
}

}  // namespace sorvane::service
