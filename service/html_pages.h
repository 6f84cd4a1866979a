#pragma once

#include <string>
#include <string_view>

namespace sorvane::service {

std::string escapeHtml(std::string_view text);

// One small HTML5 document; `bodyHtml` is inserted as it is, so callers
// escape whatever came from outside.
std::string htmlPage(std::string_view title, std::string_view heading, std::string_view bodyHtml);

}  // namespace sorvane::service
