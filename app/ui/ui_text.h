#pragma once

// Text between the controllers (UTF-8, enumerations by member name) and the
// screens (QString), shared by every adapter.

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/enum_names.h"
#include "base/secure_buffer.h"

namespace sorvane::ui_text {

inline QString text(std::string_view value) {
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}
inline QString text(const std::string& value) { return text(std::string_view(value)); }
inline QString text(const std::optional<std::string>& value) { return value ? text(*value) : QString(); }

// Texts crossing here may be captured text or suggestions: the
// intermediate UTF-8 copy is wiped rather than left in freed memory.
inline std::string utf8(const QString& value) {
  QByteArray bytes = value.toUtf8();
  std::string converted(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  secureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
  return converted;
}

template <class E>
QString nameOf(E value) {
  return text(memberName(value));
}
template <class E>
std::optional<E> fromName(const QString& name) {
  return memberFromName<E>(utf8(name));
}

}  // namespace sorvane::ui_text
