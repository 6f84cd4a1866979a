#pragma once

#include <string_view>

#include "service/writer.h"

namespace sorvane::service {

// Every offline suggestion carries this, so nobody mistakes demo text for a
// real suggestion.
inline constexpr std::string_view kOfflineLabel = "[Offline demo] ";

// A deterministic writer for development without a language model: simple
// word lists and templates that still do something recognisable per tool.
class OfflineWriter final : public Writer {
 public:
  WriteAnswer write(const WriteRequest& request) override;
  std::string describe() const override { return "offline demo writer"; }
};

}  // namespace sorvane::service
