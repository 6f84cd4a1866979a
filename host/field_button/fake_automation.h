/*
 * Answers the Automation calls from data that a test supplies. add() makes an element that shares
 * the tree's mutex, and setFocused() or setDescendants() then makes it findable. Results are
 * copied out under the lock, so a reader's copy stays whole while the test changes the data. The
 * mutex is held by shared pointer, so an element may outlive the tree that made it.
 */
#pragma once

// A UI Automation element tree made by tests, for machines without a UI
// Automation client (Wine 8). Elements and the tree may be changed by a test
// while the button thread reads them: every access takes the tree's mutex.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/field_button/automation.h"

namespace sorvane {

struct FakeElementData {
  // Reset this to nullopt to imitate a failed query; left alone, the query succeeds with default
  // facts.
  std::optional<ElementFacts> facts = ElementFacts{};
  // Without a rectangle the tracker's fieldRect() finds nothing, so the button does not attach to
  // the element.
  std::optional<ScreenRect> rect;
  std::optional<bool> keyboardFocus = true;
  // Text pattern: none without it.
  std::optional<std::vector<std::wstring>> selection;
  std::wstring document;
  // Value pattern: none without it.
  std::optional<std::wstring> value;
};

class FakeAutomation;

class FakeElement final : public AutomationElement {
 public:
  FakeElement(std::shared_ptr<std::mutex> mutex, FakeElementData data)
      : mutex_(std::move(mutex)), data_(std::move(data)) {}

  // `change` runs with the mutex held, and the mutex is not recursive: calling another method of
  // the element or the tree from inside it would deadlock.
  void update(const std::function<void(FakeElementData&)>& change) {
    std::lock_guard lock(*mutex_);
    change(data_);
  }

  std::optional<ElementFacts> facts() override {
    std::lock_guard lock(*mutex_);
    return data_.facts;
  }
  std::optional<ScreenRect> boundingRect() override {
    std::lock_guard lock(*mutex_);
    return data_.rect;
  }
  std::optional<bool> hasKeyboardFocus() override {
    std::lock_guard lock(*mutex_);
    return data_.keyboardFocus;
  }
  // The limit applies to each range, not to their sum: two ranges of 5 units with a limit of 3
  // give 3 + 3.
  std::optional<std::vector<std::wstring>> selectionTexts(std::size_t maxUnits) override {
    std::lock_guard lock(*mutex_);
    if (!data_.selection) return std::nullopt;
    std::vector<std::wstring> ranges = *data_.selection;
    for (std::wstring& range : ranges) range.resize(std::min(range.size(), maxUnits));
    return ranges;
  }
  std::optional<std::wstring> documentText(std::size_t maxUnits) override {
    std::lock_guard lock(*mutex_);
    // The selection stands for the whole text pattern, so `document` is out of reach until a
    // selection, even an empty list, is set.
    if (!data_.selection) return std::nullopt;
    return data_.document.substr(0, maxUnits);
  }
  std::optional<std::wstring> valueText() override {
    std::lock_guard lock(*mutex_);
    return data_.value;
  }

 private:
  std::shared_ptr<std::mutex> mutex_;
  FakeElementData data_;
};

class FakeAutomation final : public Automation {
 public:
  std::shared_ptr<FakeElement> add(FakeElementData data) {
    return std::make_shared<FakeElement>(mutex_, std::move(data));
  }
  void setFocused(std::shared_ptr<FakeElement> element) {
    std::lock_guard lock(*mutex_);
    focused_ = std::move(element);
  }
  // The descendants of `window`, in tree order.
  void setDescendants(WindowId window, std::vector<std::pair<int, std::shared_ptr<FakeElement>>> controlTypes) {
    std::lock_guard lock(*mutex_);
    descendants_[window] = std::move(controlTypes);
  }
  int textElementQueries() const {
    std::lock_guard lock(*mutex_);
    return textElementQueries_;
  }

  ElementPtr focusedElement() override {
    std::lock_guard lock(*mutex_);
    return focused_;
  }
  ElementPtr focusedEditIn(WindowId window) override {
    std::vector<std::pair<int, std::shared_ptr<FakeElement>>> list;
    {
      std::lock_guard lock(*mutex_);
      // Copied so that the lock is released before the loop: hasKeyboardFocus() takes the same
      // mutex.
      list = descendants_[window];
    }
    for (auto& [type, element] : list) {
      if (type == kEditControlType && element->hasKeyboardFocus() == true) return element;
    }
    return nullptr;
  }
  bool hasTextElements(WindowId window) override {
    std::lock_guard lock(*mutex_);
    // Counted before the search, so a test can tell a fresh query from an answer out of the
    // tracker's cache.
    ++textElementQueries_;
    for (auto& [type, element] : descendants_[window]) {
      if (type == kEditControlType || type == kDocumentControlType) return true;
    }
    return false;
  }

 private:
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<FakeElement> focused_;
  std::map<WindowId, std::vector<std::pair<int, std::shared_ptr<FakeElement>>>> descendants_;
  int textElementQueries_ = 0;
};

}  // namespace sorvane
