#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/services/history_store.h"
#include "app/services/sorvane_api.h"
#include "app/services/writing_catalog.h"
#include "app/state/root_controllers.h"
#include "app/state/writing_status.h"
#include "base/liveness.h"
#include "base/notifier.h"
#include "base/task.h"

namespace sorvane {

class AccountController;
class HistoryController;

inline constexpr char kEmptyFormMessage[] = "Fill in the form first.";

// The create tools in the order the Create page lists them.
inline constexpr std::array<WritingAction, 6> kCreateTools{
    WritingAction::email,    WritingAction::summarize,  WritingAction::smartReply,
    WritingAction::proposal, WritingAction::socialPost, WritingAction::ask,
};

// True for the tools whose form has the second, "about" input.
constexpr bool takesAbout(WritingAction tool) {
  return tool == WritingAction::email || tool == WritingAction::smartReply || tool == WritingAction::proposal;
}

// The inputs, options and outcome of one create tool. Kept for the app's
// life so that switching tools loses nothing.
struct CreateForm {
  explicit CreateForm(WritingAction tool);

  WritingAction action;
  std::string text{};          // the main input
  std::string about{};         // the second input; ignored unless takesAbout(action)
  std::optional<Tone> tone{};  // none reads "Natural"
  TextLength length = TextLength::medium;
  SummaryFormat format = SummaryFormat::paragraph;  // summarize only
  std::optional<PostPlatform> platform{};
  std::optional<std::string> language{};  // none: the language of the input
  WritingStatus status = WritingStatus::idle;
  std::optional<std::string> result{};  // trimmed
  std::optional<SorvaneException> error{};
  std::optional<std::string> historyId{};  // the history entry of `result`
  // Bumped whenever `result` is replaced or cleared, so that a late history
  // id never attaches to a newer result.
  std::uint64_t generation = 0;

  // The length counted against the limit, in UTF-16 code units, untrimmed:
  // the main input, plus the second input where the tool takes one.
  std::size_t chars() const;
  bool hasResult() const { return result.has_value(); }
};

// The option choices update() applies to the selected form.
struct ToneChoice {
  std::optional<Tone> tone;  // none: "Natural"
};
struct LanguageChoice {
  std::optional<std::string> language;  // none: the language of the input
};
using CreateFormChange = std::variant<ToneChoice, TextLength, SummaryFormat, PostPlatform, LanguageChoice>;

// The state of the Create page: one form per create tool, one request at a
// time across all of them. Generates a text, revises the last result,
// records each result in the history and marks copies there. Every change
// notifies, until dispose(). Loop thread only.
class CreateController final : public Notifier, public CreateControl {
 public:
  // All three must outlive the controller. Requests in flight when it is
  // destroyed end without touching it.
  CreateController(SorvaneApi& api, AccountController& account, HistoryController& history);
  ~CreateController() override;

  WritingAction selected() const { return selected_; }
  // The form of the selected tool.
  const CreateForm& form() const { return formOf(selected_); }
  // Any create tool's form; a programming error for an edit tool.
  const CreateForm& formOf(WritingAction tool) const;
  std::span<const CreateForm> forms() const { return forms_; }
  // The tool whose request is in flight.
  std::optional<WritingAction> running() const { return running_; }
  bool isRunning() const { return running_.has_value(); }
  // Why the selected form cannot be sent: no main input, or too long.
  std::optional<std::string_view> blockedReason() const;

  // Shows another create tool's form; a running request goes on.
  void select(WritingAction tool);
  // The selected form's inputs, as the user edits them.
  void setText(std::string text);
  void setAbout(std::string about);
  // Applies one option choice to the selected form. A platform of another
  // tool is ignored; a blank language means the language of the input.
  void update(const CreateFormChange& change);
  // Generates the selected form's text. Does nothing while any request runs
  // or the form is blocked. Service failures end up on the form; the task
  // fails only for anything unexpected.
  Task<void> generate();
  // Revises the selected form's result; `tone` goes with DraftChange::tone.
  // Does nothing without a result, and otherwise as generate().
  Task<void> revise(DraftChange change, std::optional<Tone> tone = std::nullopt);
  // Stops the running request; the form that ran keeps its older result.
  void cancel();
  void dismissError();
  // Empties the selected form's inputs and result; its options stay.
  void clear();
  // Shows a history entry of a create tool again; other entries are ignored.
  void restore(const HistoryEntry& entry);
  // Marks the selected form's history entry `copied`.
  void markCopied();

  // Cancels the running request and releases every form's inputs; never
  // notifies again.
  void dispose() override;

 private:
  struct Revision {
    DraftChange change;
    std::optional<Tone> tone;
  };

  CreateForm& mutableForm(WritingAction tool);
  Task<void> runForm(std::optional<Revision> revision);
  Task<void> attachHistoryId(Task<std::optional<std::string>> adding, WritingAction tool, std::uint64_t generation);
  static void settle(CreateForm& form);

  SorvaneApi& api_;
  AccountController& account_;
  HistoryController& history_;
  // Tested by the operations in flight after each wait: they may end after
  // the controller is gone.
  Liveness liveness_;
  std::array<CreateForm, kCreateTools.size()> forms_;
  WritingAction selected_ = WritingAction::email;
  std::shared_ptr<CancelToken> cancelToken_;
  std::optional<WritingAction> running_;
};

}  // namespace sorvane
