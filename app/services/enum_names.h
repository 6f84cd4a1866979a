#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace sorvane {

// Enumerations travel and are stored by member name and are read back by
// exact match. Each enumeration provides an EnumTable<E> holding `entries`:
// one record per member, in declaration order, each with at least `member`
// and `name`.
template <class E>
struct EnumTable;

template <class E>
constexpr const auto& enumEntries() {
  return EnumTable<E>::entries;
}

// True when entry i describes the member whose value is i, so that a member
// can index its own record.
template <class E>
constexpr bool entriesFollowDeclarationOrder() {
  const auto& entries = enumEntries<E>();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (static_cast<std::size_t>(entries[i].member) != i) return false;
  }
  return true;
}

template <class E>
constexpr const auto& enumEntry(E value) {
  static_assert(entriesFollowDeclarationOrder<E>(), "enumeration table out of declaration order");
  const auto& entries = enumEntries<E>();
  auto index = static_cast<std::size_t>(value);
  if (index >= entries.size()) throw std::out_of_range("value outside its enumeration");
  return entries[index];
}

template <class E>
constexpr std::string_view memberName(E value) {
  return enumEntry(value).name;
}

// Case-sensitive: "Dark" is not `dark`.
template <class E>
constexpr std::optional<E> memberFromName(std::string_view name) {
  for (const auto& entry : enumEntries<E>()) {
    if (entry.name == name) return entry.member;
  }
  return std::nullopt;
}

template <class E>
constexpr auto allMembers() {
  std::array<E, EnumTable<E>::entries.size()> members{};
  for (std::size_t i = 0; i < members.size(); ++i) members[i] = EnumTable<E>::entries[i].member;
  return members;
}

}  // namespace sorvane
