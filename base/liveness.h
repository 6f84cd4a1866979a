#pragma once

#include <memory>

namespace sorvane {

// Whether an object is still there after a wait. The object holds a
// Liveness; an operation that suspends takes a token before its first
// co_await and tests it after each one, so that it never resumes into an
// object that was disposed or destroyed meanwhile:
//
//   Liveness::Token life = liveness_.token();
//   co_await something;
//   if (!life.alive()) co_return;
//
// Loop thread only.
class Liveness {
 public:
  class Token {
   public:
    bool alive() const { return *alive_; }

   private:
    friend class Liveness;
    explicit Token(std::shared_ptr<const bool> alive) : alive_(std::move(alive)) {}
    std::shared_ptr<const bool> alive_;
  };

  Liveness() = default;
  // Ends the object's life: every token reads dead from then on.
  ~Liveness() { end(); }
  Liveness(const Liveness&) = delete;
  Liveness& operator=(const Liveness&) = delete;

  // The object is disposed before it is destroyed; tokens read dead.
  void end() { *alive_ = false; }
  bool alive() const { return *alive_; }
  Token token() const { return Token(alive_); }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sorvane
