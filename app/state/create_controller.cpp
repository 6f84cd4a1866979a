/*
 * Keeps one form per create tool and runs at most one writing request across them. Edits go to the
 * selected form, and a request copies that form's inputs, waits for the service, then writes the
 * answer or error back to the form it started from, which need not be the selected one by then.
 * The result is recorded in the history without holding up the run, and the entry's id is attached
 * later. Code that resumes after a wait first checks the liveness token, then the cancel token or
 * the form's generation, before it changes a form.
 */
#include "app/state/create_controller.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/services/unicode_text.h"
#include "app/state/account_controller.h"
#include "app/state/history_controller.h"
#include "base/utf.h"

namespace sorvane {

namespace {

// Takes the first platform listed for the tool, or none for a tool without platforms.
std::optional<PostPlatform> defaultPlatform(WritingAction tool) {
  std::vector<PostPlatform> platforms = postPlatformsOf(tool);
  if (platforms.empty()) return std::nullopt;
  return platforms.front();
}

std::optional<std::string> defaultLanguage(WritingAction tool) {
  if (tool == WritingAction::email || tool == WritingAction::proposal || tool == WritingAction::socialPost) {
    return std::string(kFallbackLanguage);
  }
  return std::nullopt;
}

// These two are written in the voice of the input, so the form's tone is
// not sent; only an explicit tone revision is.
bool keepsOwnVoice(WritingAction tool) { return tool == WritingAction::summarize || tool == WritingAction::ask; }

// The position in kCreateTools is also the position in forms_, so proposal gives 3. An edit tool
// throws instead of yielding an index past the end.
std::size_t indexOf(WritingAction tool) {
  auto found = std::find(kCreateTools.begin(), kCreateTools.end(), tool);
  if (found == kCreateTools.end()) throw std::invalid_argument("not a create tool");
  return static_cast<std::size_t>(found - kCreateTools.begin());
}

// The result decides whether listeners are told, so choosing the current value again causes no
// notification.
template <class T>
bool assignChanged(T& field, T value) {
  if (field == value) return false;
  field = std::move(value);
  return true;
}

// Applies one option choice; true when the form changed.
struct ApplyChange {
  CreateForm& form;
  bool operator()(const ToneChoice& choice) const { return assignChanged(form.tone, choice.tone); }
  bool operator()(TextLength length) const { return assignChanged(form.length, length); }
  bool operator()(SummaryFormat format) const { return assignChanged(form.format, format); }
  bool operator()(PostPlatform platform) const {
    // The service refuses a platform of another tool.
    if (tool(platform) != form.action) return false;
    return assignChanged(form.platform, std::optional<PostPlatform>(platform));
  }
  // Blank text is stored as none, so there is only one way to say "the language of the input": "
  // French " becomes "French", while "   " clears the choice.
  bool operator()(const LanguageChoice& choice) const {
    std::optional<std::string> language;
    if (choice.language) {
      std::string_view trimmed = trimWhitespace(*choice.language);
      if (!trimmed.empty()) language = std::string(trimmed);
    }
    return assignChanged(form.language, std::move(language));
  }
};

}  // namespace

CreateForm::CreateForm(WritingAction tool)
    : action(tool), platform(defaultPlatform(tool)), language(defaultLanguage(tool)) {}

// With 10 units of text and 5 of about, an email counts 15 but a summary 10. A character outside
// the basic plane, such as most emoji, counts as two.
std::size_t CreateForm::chars() const {
  std::size_t units = utf16Length(text);
  if (takesAbout(action)) units += utf16Length(about);
  return units;
}

// The forms must follow the order of kCreateTools, because indexOf() looks them up by that
// position.
CreateController::CreateController(SorvaneApi& api, AccountController& account, HistoryController& history)
    : api_(api), account_(account), history_(history), forms_{CreateForm(kCreateTools[0]),
                                                              CreateForm(kCreateTools[1]),
                                                              CreateForm(kCreateTools[2]),
                                                              CreateForm(kCreateTools[3]),
                                                              CreateForm(kCreateTools[4]),
                                                              CreateForm(kCreateTools[5])} {}

// Liveness ends before the cancel, so a run that resumes because of it finds the controller gone
// and returns without using its members.
CreateController::~CreateController() {
  liveness_.end();
  if (cancelToken_) cancelToken_->cancel();
}

const CreateForm& CreateController::formOf(WritingAction tool) const { return forms_[indexOf(tool)]; }

CreateForm& CreateController::mutableForm(WritingAction tool) { return forms_[indexOf(tool)]; }

// Emptiness is judged on the trimmed main input alone, so a filled second input does not help. The
// length is judged untrimmed, and exactly kMaxWritingLength still passes.
std::optional<std::string_view> CreateController::blockedReason() const {
  const CreateForm& current = form();
  if (trimWhitespace(current.text).empty()) return kEmptyFormMessage;
  if (current.chars() > kMaxWritingLength) return kTextTooLongMessage;
  return std::nullopt;
}

// The resting status follows from the result: a form that still holds an older one returns to
// success, otherwise to idle.
void CreateController::settle(CreateForm& form) {
  form.error.reset();
  form.status = form.hasResult() ? WritingStatus::success : WritingStatus::idle;
}

// Refusing edit tools keeps selected_ valid for indexOf(), which form() and the setters depend on.
void CreateController::select(WritingAction tool) {
  if (tool == selected_ || !isCreate(tool)) return;
  selected_ = tool;
  notifyListeners();
}

void CreateController::setText(std::string text) {
  CreateForm& current = mutableForm(selected_);
  if (current.text == text) return;
  current.text = std::move(text);
  notifyListeners();
}

void CreateController::setAbout(std::string about) {
  CreateForm& current = mutableForm(selected_);
  if (current.about == about) return;
  current.about = std::move(about);
  notifyListeners();
}

void CreateController::update(const CreateFormChange& change) {
  CreateForm& current = mutableForm(selected_);
  if (std::visit(ApplyChange{current}, change)) notifyListeners();
}

Task<void> CreateController::generate() { return runForm(std::nullopt); }

Task<void> CreateController::revise(DraftChange change, std::optional<Tone> tone) {
  return runForm(Revision{change, tone});
}

// Shared by generate() and revise(); a revision also sends the current result as the draft.
// Nothing suspends between the check of running_ and setting it, so two runs cannot both get past
// it.
Task<void> CreateController::runForm(std::optional<Revision> revision) {
  const WritingAction tool = selected_;
  CreateForm& form = mutableForm(tool);
  if (running_ || blockedReason() || (revision && !form.result)) co_return;

  // The local copy identifies this run after the wait, when cancelToken_ may be empty or belong to
  // a newer run.
  auto token = std::make_shared<CancelToken>();
  cancelToken_ = token;
  running_ = tool;
  std::optional<Tone> givenTone = revision ? revision->tone : std::nullopt;
  // A revision's tone becomes the form's tone for later runs, except for summarize and ask, where
  // it is sent once and not kept.
  if (givenTone && !keepsOwnVoice(tool)) form.tone = givenTone;
  form.status = WritingStatus::loading;
  form.error.reset();
  notifyListeners();

  Liveness::Token life = liveness_.token();
  // Own copies, so edits made during the wait change neither the request nor the history entry.
  std::string text(trimWhitespace(form.text));
  std::string about = takesAbout(tool) ? std::string(trimWhitespace(form.about)) : std::string();
  std::optional<Tone> tone = givenTone ? givenTone : (keepsOwnVoice(tool) ? std::nullopt : form.tone);
  CreateOptions options{
      .about = about.empty() ? std::nullopt : std::optional<std::string>(about),
      .length = form.length,
      .format = tool == WritingAction::summarize ? std::optional<SummaryFormat>(form.format) : std::nullopt,
      .platform = form.platform,
      .draft = revision ? form.result : std::nullopt,
      .change = revision ? std::optional<DraftChange>(revision->change) : std::nullopt,
  };
  std::optional<std::string> language = form.language;

  std::optional<WriteResult> answer;
  std::optional<SorvaneException> failure;
  bool localFailure = false;
  std::exception_ptr unexpected;
  if (const std::optional<std::string>& signInToken = account_.token()) {
    WriteInputs inputs{.text = text,
                       .token = *signInToken,
                       .tone = tone,
                       .language = std::move(language),
                       .options = std::move(options),
                       .cancelToken = token};
    try {
      Task<WriteResult> writing = api_.write(tool, std::move(inputs));
      WriteResult written = co_await writing;
      answer = std::move(written);
    } catch (const SorvaneException& e) {
      failure = e;
    } catch (...) {
      // Held back until the form has left the loading state and listeners know; rethrown at the
      // end.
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

  // A cancelled run keeps nothing: cancel() settled the form already.
  CreateForm& ran = mutableForm(tool);
  if (!token->cancelled()) {
    if (answer) {
      ran.result = std::string(trimWhitespace(answer->result.value_or(std::string())));
      ran.status = WritingStatus::success;
      ran.historyId.reset();
      // The new number goes along with the pending history id. If this run makes it 5 and clear()
      // then makes it 6, the id arriving for 5 is dropped.
      ++ran.generation;
      HistoryEntry entry = HistoryEntry::now({
          .action = tool,
          .original = about.empty() ? text : text + "\n\n" + about,
          .result = *ran.result,
          .source = HistorySource::write,
          .outcome = HistoryOutcome::suggested,
      });
      spawn(attachHistoryId(history_.add(std::move(entry)), tool, ran.generation));
    } else if (failure) {
      if (failure->kind() == SorvaneErrorKind::cancelled) {
        settle(ran);
      } else {
        ran.error = *failure;
        ran.status = WritingStatus::error;
        // A local failure has no sign-in to forget; forgetting one could
        // delete a stored token the account has not read yet.
        if (!localFailure) account_.handleError(*failure);
      }
    } else {
      // Never leave the form loading after an unexpected failure.
      settle(ran);
    }
  }

  // After a cancel() a newer run may already be in flight. Resetting its token and running_ here
  // would let another request start beside it.
  if (cancelToken_ == token) {
    cancelToken_.reset();
    running_.reset();
  }
  notifyListeners();
  if (unexpected) std::rethrow_exception(unexpected);
}

// The pending task is taken by value so that it lives as long as this wait.
Task<void> CreateController::attachHistoryId(Task<std::optional<std::string>> adding, WritingAction tool,
                                             std::uint64_t generation) {
  Liveness::Token life = liveness_.token();
  std::optional<std::string> id = co_await adding;
  if (!life.alive() || !id) co_return;
  CreateForm& target = mutableForm(tool);
  if (target.generation != generation) co_return;
  target.historyId = std::move(id);
  notifyListeners();
}

// The token is detached before it is cancelled and running_ is freed at once, so a new request can
// start without waiting for the old one to end.
void CreateController::cancel() {
  if (!cancelToken_) return;
  std::exchange(cancelToken_, nullptr)->cancel();
  if (running_) settle(mutableForm(*std::exchange(running_, std::nullopt)));
  notifyListeners();
}

void CreateController::dismissError() {
  // The running form has no error, and its status belongs to its request.
  if (running_ != selected_) settle(mutableForm(selected_));
  notifyListeners();
}

// Cancelling first keeps a late answer from refilling the form. A request of another tool goes on.
void CreateController::clear() {
  if (running_ == selected_) cancel();
  CreateForm& current = mutableForm(selected_);
  current.text.clear();
  current.about.clear();
  current.result.reset();
  current.historyId.reset();
  ++current.generation;
  settle(current);
  notifyListeners();
}

// Stops a running request of any tool. The entry's original may join both inputs with a blank
// line; it all goes into the main input, so the second is emptied. Keeping the entry's id lets
// markCopied() update that same entry.
void CreateController::restore(const HistoryEntry& entry) {
  if (!isCreate(entry.action())) return;
  cancel();
  selected_ = entry.action();
  CreateForm& current = mutableForm(selected_);
  current.text = entry.original();
  current.about.clear();
  current.result = entry.result();
  current.historyId = entry.id();
  ++current.generation;
  settle(current);
  notifyListeners();
}

// Does nothing while the result has no history id, for example before the entry has been added.
void CreateController::markCopied() {
  const CreateForm& current = form();
  if (current.historyId) spawn(history_.setOutcome(*current.historyId, HistoryOutcome::copied));
}

// Ending liveness first makes waiting runs return before they write to the forms emptied below.
void CreateController::dispose() {
  liveness_.end();
  Notifier::dispose();
  if (cancelToken_) std::exchange(cancelToken_, nullptr)->cancel();
  running_.reset();
  for (CreateForm& each : forms_) {
    each.text.clear();
    each.about.clear();
  }
}

}  // namespace sorvane
