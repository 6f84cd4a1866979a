/*
 * Holds the text being written and runs one tool at a time on it, turning the answer into a
 * suggestion, reply ideas or an error. run() copies what it needs, waits for the service, then
 * checks two things before storing: that the controller still lives, and that its own cancel token
 * was not cancelled. The token also marks which run is current, so cancel() can settle the state
 * at once and a new run may start while the old one is still ending. History ids arrive later
 * still and are matched by a serial number.
 */
#include "app/state/writing_controller.h"

#include <exception>
#include <utility>

#include "app/services/unicode_text.h"
#include "app/state/account_controller.h"
#include "app/state/app_settings.h"
#include "app/state/history_controller.h"
#include "base/utf.h"

namespace sorvane {

TextInput TextInput::caretAtEnd(std::string text) {
  // Measured before the text is moved away. A letter followed by an emoji outside the basic plane
  // gives 1 + 2 = 3 units.
  std::size_t end = utf16Length(text);
  return TextInput{std::move(text), end, end};
}

WritingController::WritingController(SorvaneApi& api, AccountController& account, AppSettings& settings,
                                     HistoryController* history)
    : api_(api), account_(account), settings_(settings), history_(history) {}

WritingController::~WritingController() {
  // Ended before the cancel, so a run that the cancel wakes finds the controller gone and touches
  // no member.
  liveness_.end();
  if (cancelToken_) cancelToken_->cancel();
}

bool WritingController::resultIsStale() const { return hasResult() && resultSource_ != input_.text; }

const std::string& WritingController::language() const { return settings_.translateLanguage(); }

std::optional<std::string_view> WritingController::blockedReason() const {
  // Only this test trims; the length test below counts the surrounding white space too.
  if (trimWhitespace(input_.text).empty()) return kEmptyInputMessage;
  if (utf16Length(input_.text) > kMaxWritingLength) return kTextTooLongMessage;
  return std::nullopt;
}

// Picks the resting status when a run ends without a new suggestion: an earlier text or reply list
// shows again as `success`, otherwise the page is idle.
void WritingController::settle() { status_ = hasResult() ? WritingStatus::success : WritingStatus::idle; }

void WritingController::setResult(std::optional<std::string> result) {
  result_ = std::move(result);
  // Clearing counts as a replacement too, so an id still on its way for a discarded result is
  // dropped.
  ++resultSerial_;
}

Task<void> WritingController::run(WritingAction tool, std::optional<std::string> about) {
  if (status_ == WritingStatus::loading || blockedReason()) co_return;

  std::string text = input_.text;
  auto token = std::make_shared<CancelToken>();
  cancelToken_ = token;
  action_ = tool;
  status_ = WritingStatus::loading;
  error_.reset();
  notifyListeners();

  // Everything the request and the history entry need, taken now: the
  // controller may change (or go) while the request runs.
  Liveness::Token life = liveness_.token();
  // Tone, language and options are filled only for the tools that use them and stay empty for the
  // others.
  std::optional<Tone> tone = tool == WritingAction::adjustTone ? std::optional<Tone>(tone_) : std::nullopt;
  std::optional<std::string> language =
      tool == WritingAction::translate ? std::optional<std::string>(settings_.translateLanguage()) : std::nullopt;
  std::optional<CreateOptions> options;
  if (isCreate(tool)) options = CreateOptions{.about = std::move(about)};
  std::string appName = source_ ? source_->name() : std::string();

  std::optional<WriteResult> answer;
  std::optional<SorvaneException> failure;
  // Made here rather than by the service, so the account has nothing to
  // forget (see below).
  bool localFailure = false;
  // Kept until the state is settled and the token released, then rethrown; otherwise the page
  // would stay in `loading`.
  std::exception_ptr unexpected;
  if (const std::optional<std::string>& signInToken = account_.token()) {
    WriteInputs inputs{.text = text,
                       .token = *signInToken,
                       .tone = tone,
                       .language = language,
                       .options = options,
                       .cancelToken = token};
    try {
      Task<WriteResult> writing = api_.write(tool, std::move(inputs));
      WriteResult written = co_await writing;
      answer = std::move(written);
    } catch (const SorvaneException& e) {
      failure = e;
    } catch (...) {
      unexpected = std::current_exception();
    }
  } else {
    failure = SorvaneException(SorvaneErrorKind::signedOut, kSignedOutWritingMessage);
    localFailure = true;
  }

  if (!life.alive()) {
    if (unexpected) std::rethrow_exception(unexpected);
    co_return;
  }

  // A cancelled run keeps nothing: cancel() has settled the status already,
  // and a newer run may own it by now.
  if (!token->cancelled()) {
    if (answer) {
      // The text as sent, not the current input: if the user edited it during the wait,
      // resultIsStale() is true from the start.
      resultSource_ = text;
      status_ = WritingStatus::success;
      // The old id names the previous suggestion; keeping it would let markOutcome() mark the
      // wrong entry.
      historyId_.reset();
      // Reply ideas and a single result exclude each other, so each branch clears the other.
      // Replies are not written to the history.
      if (tool == WritingAction::reply) {
        setResult(std::nullopt);
        replies_ = std::move(answer->replies);
      } else {
        setResult(std::string(trimWhitespace(answer->result.value_or(std::string()))));
        replies_.clear();
        if (history_) {
          HistoryEntry entry = HistoryEntry::now({
              .action = tool,
              .tone = tone,
              .original = text,
              .result = *result_,
              .appName = appName,
              .source = HistorySource::write,
              .outcome = HistoryOutcome::suggested,
          });
          // The serial is read after setResult(), so it names this very result.
          spawn(attachHistoryId(history_->add(std::move(entry)), resultSerial_));
        }
      }
    } else if (failure) {
      // The service reported a cancel that did not come through this run's token; it is no error
      // to show.
      if (failure->kind() == SorvaneErrorKind::cancelled) {
        settle();
      } else {
        error_ = *failure;
        status_ = WritingStatus::error;
        // The account holds no token when the failure is local; forgetting
        // the sign-in then could delete a stored token it has not read yet.
        if (!localFailure) account_.handleError(*failure);
      }
    } else if (status_ == WritingStatus::loading) {
      // Never leave the page stuck in loading, where run() refuses to start.
      settle();
    }
  }

  if (life.alive()) {
    // A newer run may have stored its own token since, which must stay.
    if (cancelToken_ == token) cancelToken_.reset();
    notifyListeners();
  }
  if (unexpected) std::rethrow_exception(unexpected);
}

Task<void> WritingController::attachHistoryId(Task<std::optional<std::string>> adding, std::uint64_t resultSerial) {
  Liveness::Token life = liveness_.token();
  std::optional<std::string> id = co_await adding;
  // If the id was requested at serial 5 and another result has made it 6, the id belongs to a
  // suggestion no longer shown and is ignored.
  if (!life.alive() || !id || resultSerial_ != resultSerial) co_return;
  historyId_ = std::move(id);
  notifyListeners();
}

void WritingController::cancel() {
  if (!cancelToken_) return;
  // Emptied first, so isRunning() is already false for anything the cancel wakes and for the
  // listeners told below.
  std::shared_ptr<CancelToken> token = std::exchange(cancelToken_, nullptr);
  token->cancel();
  settle();
  notifyListeners();
}

void WritingController::load(std::string text, std::optional<SourceApp> source) {
  // Done before the input changes; the cancel inside discardResult() then finds no request left.
  cancel();
  source_ = std::move(source);
  input_ = TextInput::caretAtEnd(std::move(text));
  discardResult();
}

void WritingController::restore(const HistoryEntry& entry) {
  if (isCreate(entry.action())) return;
  cancel();
  source_.reset();
  input_ = TextInput::caretAtEnd(entry.original());
  action_ = entry.action();
  // An entry without a tone leaves the chosen tone as it is.
  if (entry.tone()) tone_ = *entry.tone();
  // This raises the serial, so a pending id of the earlier suggestion cannot overwrite the entry's
  // id set below.
  setResult(entry.result());
  replies_.clear();
  resultSource_ = entry.original();
  error_.reset();
  status_ = WritingStatus::success;
  historyId_ = entry.id();
  notifyListeners();
}

void WritingController::discardResult() {
  // A request left running would come back into a page that shows nothing.
  cancel();
  historyId_.reset();
  setResult(std::nullopt);
  resultSource_.reset();
  error_.reset();
  replies_.clear();
  status_ = WritingStatus::idle;
  notifyListeners();
}

void WritingController::useResult() {
  if (!result_) return;
  input_ = TextInput::caretAtEnd(*result_);
  // Input and source become the same text, so the result no longer counts as stale. Reply ideas
  // have no single text and never get here.
  resultSource_ = *result_;
  markOutcome(HistoryOutcome::used);
  notifyListeners();
}

void WritingController::markOutcome(HistoryOutcome outcome) {
  // Without a history, or while the suggestion has no id, there is nothing to mark.
  if (historyId_ && history_) spawn(history_->setOutcome(*historyId_, outcome));
}

void WritingController::dismissError() {
  error_.reset();
  // A running request owns the status; there is no error to dismiss then.
  if (!cancelToken_) settle();
  notifyListeners();
}

void WritingController::clearSource() {
  if (!source_) return;
  source_.reset();
  notifyListeners();
}

void WritingController::setTone(Tone tone) {
  if (tone == tone_) return;
  tone_ = tone;
  notifyListeners();
}

void WritingController::setInput(TextInput input) {
  // The selection is part of the comparison, so moving only the caret notifies, while setting an
  // identical value does not.
  if (input == input_) return;
  input_ = std::move(input);
  notifyListeners();
}

void WritingController::dispose() {
  // Liveness and notifications end before the cancel, so a run resumed by it neither changes the
  // state nor reaches a listener.
  liveness_.end();
  Notifier::dispose();
  if (cancelToken_) std::exchange(cancelToken_, nullptr)->cancel();
  input_ = TextInput{};
}

}  // namespace sorvane
