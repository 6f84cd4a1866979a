/*
 * Builds small standalone HTML pages as strings: title and heading are escaped and set into a
 * fixed template with inline styles, while the body markup goes in untouched.
 */
#include "service/html_pages.h"

namespace sorvane::service {

// Replaces the characters that could end or open markup in HTML text and quoted attribute values.
// The input is read once and the output is not scanned again, so the & of an entity just written
// stays single: a<b gives a&lt;b. Other bytes, UTF-8 sequences included, are copied unchanged.
std::string escapeHtml(std::string_view text) {
  std::string out;
  // A lower bound only; the string grows further when something is escaped.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string htmlPage(std::string_view title, std::string_view heading, std::string_view bodyHtml) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  page += escapeHtml(title);
  page +=
      "</title>\n<style>\n"
      "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
      "background:#f0fdf4;font-family:'Segoe UI',system-ui,sans-serif;color:#1f2937}\n"
      ".card{background:#fff;padding:40px 48px;border-radius:16px;box-shadow:0 4px 24px #0001;max-width:560px}\n"
      "h1{font-size:22px;color:#065f2a;margin:0 0 8px}\np,li,td{color:#4b5563;line-height:1.5}\n"
      "td{padding:2px 12px 2px 0}\nbutton{font:inherit;padding:8px 20px;margin-right:8px;border-radius:8px;"
      "border:1px solid #065f2a;background:#fff;color:#065f2a;cursor:pointer}\n"
      "button.primary{background:#065f2a;color:#fff}\ncode{background:#f3f4f6;padding:1px 4px;border-radius:4px}\n"
      "</style>\n</head>\n<body>\n<div class=\"card\">\n<h1>";
  page += escapeHtml(heading);
  page += "</h1>\n";
  page += bodyHtml;
  page += "\n</div>\n</body>\n</html>\n";
  return page;
}

}  // namespace sorvane::service
