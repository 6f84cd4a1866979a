#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/history_store.h"
#include "app/services/sorvane_api.h"
#include "app/services/writing_catalog.h"
#include "app/state/root_controllers.h"
#include "app/state/source_app.h"
#include "app/state/writing_status.h"
#include "base/liveness.h"
#include "base/notifier.h"
#include "base/task.h"

namespace sorvane {

class AccountController;
class AppSettings;
class HistoryController;

inline constexpr char kEmptyInputMessage[] = "Type or paste some text first.";

// An editable text with its selection, as a text field holds it. Offsets
// are UTF-16 code units, the unit the screens count in; start == end is a
// caret.
struct TextInput {
  std::string text{};
  std::size_t selectionStart = 0;
  std::size_t selectionEnd = 0;

  // `text` with the caret after its last character.
  static TextInput caretAtEnd(std::string text);

  friend bool operator==(const TextInput&, const TextInput&) = default;
};

// The state of the Write page: the user's text, the tool that ran last, the
// tone, the last suggestion (one text, or reply ideas for `reply`), the last
// error and the running request. One tool runs at a time; each suggestion
// is recorded in the history, when there is one, and later marked with what
// the user did with it. Every change notifies. Loop thread only.
//
// The main app shares one instance between the Write page, the desktop
// controller and the History screen; each popup process has its own,
// without a history.
class WritingController final : public Notifier, public WritingControl {
 public:
  // All four must outlive the controller; `history` may be null (the
  // popup). Requests in flight when the controller is destroyed end without
  // touching it.
  WritingController(SorvaneApi& api, AccountController& account, AppSettings& settings, HistoryController* history);
  ~WritingController() override;

  WritingStatus status() const { return status_; }
  // The tool of the last run or restore.
  std::optional<WritingAction> action() const { return action_; }
  // The tone `adjustTone` uses.
  Tone tone() const { return tone_; }
  const TextInput& input() const { return input_; }
  // The suggestion as one text, trimmed; none after `reply`.
  const std::optional<std::string>& result() const { return result_; }
  const std::vector<std::string>& replies() const { return replies_; }
  const std::optional<SorvaneException>& error() const { return error_; }
  // The application the text was captured from.
  const std::optional<SourceApp>& source() const { return source_; }
  // The exact input the shown suggestion was made from.
  const std::optional<std::string>& resultSource() const { return resultSource_; }
  // The history entry of the shown suggestion.
  const std::optional<std::string>& historyId() const { return historyId_; }
  bool isRunning() const { return static_cast<bool>(cancelToken_); }

  bool hasResult() const { return result_.has_value() || !replies_.empty(); }
  // The input was edited after the shown suggestion was made (exact
  // comparison, white space included).
  bool resultIsStale() const;
  // The translation language of the settings.
  const std::string& language() const;
  // Why the input cannot be sent: empty after trimming, or longer than
  // kMaxWritingLength UTF-16 code units (exactly that many is allowed).
  std::optional<std::string_view> blockedReason() const;

  // Runs `tool` on the input. Does nothing while a request runs or while the
  // input is blocked. `about` is sent only by create tools (the popup's
  // `smartReply`). Service failures end up in error(); the task fails only
  // for anything unexpected.
  Task<void> run(WritingAction tool, std::optional<std::string> about = std::nullopt);
  // Stops the running request; an earlier suggestion stays.
  void cancel();
  // A new text (caret at its end) from `source`, or typed here when none;
  // the suggestion is discarded.
  void load(std::string text, std::optional<SourceApp> source = std::nullopt);
  // Shows a history entry of an edit tool again; other entries are ignored.
  void restore(const HistoryEntry& entry);
  void discardResult();
  // Puts the result into the input, which makes it current again.
  void useResult();
  // Records what the user did with the shown suggestion.
  void markOutcome(HistoryOutcome outcome);
  void dismissError();
  void clearSource();
  void setTone(Tone tone);
  // The user's edits of the text field.
  void setInput(TextInput input);

  // Cancels the running request, releases the input, never notifies again.
  void dispose() override;

 private:
  void settle();
  Task<void> attachHistoryId(Task<std::optional<std::string>> adding, std::uint64_t resultSerial);
  void setResult(std::optional<std::string> result);

  SorvaneApi& api_;
  AccountController& account_;
  AppSettings& settings_;
  HistoryController* history_;
  // Tested by the operations in flight after each wait: they may end after
  // the controller is gone.
  Liveness liveness_;

  TextInput input_;
  WritingStatus status_ = WritingStatus::idle;
  std::optional<WritingAction> action_;
  Tone tone_ = kDefaultTone;
  std::optional<std::string> result_;
  // Bumped whenever result_ is replaced, so that a late history id can
  // tell whether the result it belongs to is still shown.
  std::uint64_t resultSerial_ = 0;
  std::vector<std::string> replies_;
  std::optional<SorvaneException> error_;
  std::shared_ptr<CancelToken> cancelToken_;
  std::optional<SourceApp> source_;
  std::optional<std::string> resultSource_;
  std::optional<std::string> historyId_;
};

}  // namespace sorvane
