/*
 * Turns a search of the history into flat rows for a list view, with a heading row wherever the
 * day changes. A new history, query, limit or date is stored and leads to rebuild, which searches,
 * cuts the matches to the limit and builds a fresh row list. applyRows then edits the current rows
 * step by step until they equal the fresh ones, so a view keeps its delegates for rows that stay.
 * The counts are updated last and announced by one signal.
 */
#include "app/ui/history_list_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_set>

#include "app/services/history_store.h"
#include "app/services/writing_catalog.h"
#include "app/state/history_controller.h"

namespace sorvane {

namespace {

// Passes the length explicitly, since a string_view need not end in a null character.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// Day headings and time labels both use this local time, so an entry is grouped by the user's
// calendar day and not by the UTC one.
QDateTime localTimeOf(HistoryTime time) {
  qint64 milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(milliseconds).toLocalTime();
}

struct KeyHash {
  std::size_t operator()(const QString& key) const { return qHash(key); }
};

}  // namespace

// `day` must be a valid date: dayOfWeek and month count from 1, Monday and January first, and
// return 0 for an invalid date, which has no place in the tables. The year is added only when it
// differs from today's.
QString historyDayLabel(const QDate& day, const QDate& today) {
  static constexpr const char* kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (day == today) return QStringLiteral("Today");
  if (day == today.addDays(-1)) return QStringLiteral("Yesterday");
  QString label = QStringLiteral("%1, %2 %3")
                      .arg(QLatin1String(kWeekdays[day.dayOfWeek() - 1]), QLatin1String(kMonths[day.month() - 1]))
                      .arg(day.day());
  if (day.year() != today.year()) label += QStringLiteral(", %1").arg(day.year());
  return label;
}

QString historyTimeLabel(const QTime& time) {
  // Hours 0 and 12 both read as 12: 00:05 becomes "12:05 AM", 12:05 "12:05 PM" and 13:07 "1:07
  // PM".
  int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  return QStringLiteral("%1:%2 %3")
      .arg(hour)
      .arg(time.minute(), 2, 10, QLatin1Char('0'))
      .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

HistoryListModel::HistoryListModel(QObject* parent) : QAbstractListModel(parent) {}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, so Qt's models report zero rows under any valid parent.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case keyRole:
      return row.key;
    case kindRole:
      return row.isDay ? QStringLiteral("day") : QStringLiteral("entry");
    case dayLabelRole:
      return row.dayLabel;
    case entryIdRole:
      return row.entryId;
    case actionRole:
      return row.action;
    case isCreateRole:
      return row.isCreate;
    case toolTagRole:
      return row.toolTag;
    case appTagRole:
      return row.appTag;
    case timeLabelRole:
      return row.timeLabel;
    case outcomeLabelRole:
      return row.outcomeLabel;
    case originalRole:
      return row.original;
    case resultRole:
      return row.result;
    default:
      return {};
  }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const {
  return {{keyRole, "key"},
          {kindRole, "kind"},
          {dayLabelRole, "dayLabel"},
          {entryIdRole, "entryId"},
          {actionRole, "action"},
          {isCreateRole, "isCreate"},
          {toolTagRole, "toolTag"},
          {appTagRole, "appTag"},
          {timeLabelRole, "timeLabel"},
          {outcomeLabelRole, "outcomeLabel"},
          {originalRole, "original"},
          {resultRole, "result"}};
}

void HistoryListModel::setHistory(QObject* object) {
  // An object of another type casts to null and is treated like clearing the history, which
  // empties the list.
  auto* history = qobject_cast<UiHistory*>(object);
  if (history_ == history) return;
  // Without this, the previous history would go on triggering rebuilds of a list that no longer
  // shows it.
  QObject::disconnect(historyConnection_);
  history_ = history;
  if (history_) historyConnection_ = connect(history_, &UiAdapter::changed, this, &HistoryListModel::rebuild);
  Q_EMIT historyChanged();
  rebuild();
}

void HistoryListModel::setQuery(const QString& query) {
  if (query == query_) return;
  query_ = query;
  // A new search starts again from the first page. The limit is set directly and not through
  // setShown, so that one rebuild covers both changes.
  shown_ = kPageSize;
  Q_EMIT queryChanged();
  rebuild();
}

void HistoryListModel::setShown(int shown) {
  // A negative limit must not get through: freshRows converts it to an unsigned size, where -1
  // would be huge and show every match.
  shown = std::max(0, shown);
  if (shown == shown_) return;
  shown_ = shown;
  rebuild();
}

void HistoryListModel::setToday(const QDate& today) {
  if (today == today_) return;
  today_ = today;
  Q_EMIT todayChanged();
  rebuild();
}

void HistoryListModel::showMore() { setShown(shown_ + kPageSize); }

// Searches only the rows now in the list, so an entry filtered out by the query or beyond the
// limit gives false and leaves the clipboard alone.
bool HistoryListModel::copyResult(const QString& id) const {
  auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& candidate) { return candidate.entryId == id; });
  if (row == rows_.end() || !QGuiApplication::clipboard()) return false;
  QGuiApplication::clipboard()->setText(row->result);
  return true;
}

std::vector<HistoryListModel::Row> HistoryListModel::freshRows(const std::vector<HistoryEntry>& matches) const {
  // Without a date set from outside, the system's date is read afresh on each rebuild.
  QDate today = today_.isValid() ? today_ : QDate::currentDate();
  std::vector<Row> rows;
  QString previousDay;
  // The limit counts entries, not rows: two entries from different days with a limit of 2 make
  // four rows, headings included.
  for (std::size_t i = 0; i < matches.size() && i < static_cast<std::size_t>(shown_); ++i) {
    const HistoryEntry& entry = matches[i];
    QDateTime local = localTimeOf(entry.time());
    QString day = historyDayLabel(local.date(), today);
    QString id = text(entry.id());
    // Comparing with the previous label alone is enough, because a group is a run of neighbouring
    // entries. The first entry always gets a heading, as no label is empty.
    if (day != previousDay) {
      // Keyed by the group's first entry: one day may head two groups when
      // an older entry sits between newer ones.
      Row heading;
      heading.key = QStringLiteral("day:") + id;
      heading.isDay = true;
      heading.dayLabel = day;
      rows.push_back(std::move(heading));
      previousDay = day;
    }
    WritingAction action = entry.action();
    bool create = isCreate(action);
    Row row;
    row.key = QStringLiteral("entry:") + id;
    row.dayLabel = day;
    row.entryId = id;
    row.action = text(memberName(action));
    row.isCreate = create;
    // Only a tone adjustment names its tone in the tag; an entry stored without one is shown as
    // professional.
    row.toolTag = action == WritingAction::adjustTone
                      ? QStringLiteral("Tone: ") + text(label(entry.tone().value_or(Tone::professional)))
                      : text(shortLabel(action));
    row.appTag =
        entry.appName().empty() ? (create ? QStringLiteral("Create") : QStringLiteral("Write")) : text(entry.appName());
    row.timeLabel = historyTimeLabel(local.time());
    row.outcomeLabel = text(label(entry.outcome()));
    row.original = text(entry.original());
    row.result = text(entry.result());
    rows.push_back(std::move(row));
  }
  return rows;
}

// Recomputes everything from the stored inputs; with no history it leaves no rows and zero counts.
// The total covers the whole history and ignores the query. The counts change after the rows, so a
// handler of a row signal still reads the old counts.
void HistoryListModel::rebuild() {
  std::vector<HistoryEntry> matches;
  int total = 0;
  if (history_) {
    HistoryController& controller = history_->controller();
    matches = controller.search(query_.toStdString());
    total = static_cast<int>(controller.entries().size());
  }
  int matching = static_cast<int>(matches.size());
  int showing = std::min(matching, shown_);
  applyRows(freshRows(matches));
  total_ = total;
  matching_ = matching;
  showing_ = showing;
  // `shown` shares this signal, so it fires on every rebuild.
  Q_EMIT countsChanged();
}

// Changes rows_ into `fresh` with single row signals instead of a model reset, which would make
// views drop their state. Rows are matched by key, so keys must be unique within each list.
void HistoryListModel::applyRows(std::vector<Row> fresh) {
  std::unordered_set<QString, KeyHash> freshKeys;
  for (const Row& row : fresh) freshKeys.insert(row.key);
  // Shrinks during the walk: it holds the keys of the old rows from `at` onward, so finding a
  // fresh key in it means that row still lies further down.
  std::unordered_set<QString, KeyHash> oldKeys;
  for (const Row& row : rows_) oldKeys.insert(row.key);

  // Both lists follow the history's order, so one walk finds the rows to
  // keep, to drop and to add.
  std::size_t at = 0;
  std::size_t next = 0;
  while (next < fresh.size()) {
    if (at < rows_.size() && rows_[at].key == fresh[next].key) {
      // The same key can carry new content, for example a heading that turns from Today to
      // Yesterday at midnight. Equal rows send no signal.
      if (!(rows_[at] == fresh[next])) {
        rows_[at] = std::move(fresh[next]);
        QModelIndex changed = index(static_cast<int>(at));
        Q_EMIT dataChanged(changed, changed);
      }
      // Reads the key from rows_, since the fresh row may just have been moved from.
      oldKeys.erase(rows_[at].key);
      ++at;
      // With old rows A B C and fresh rows B A C, A is dropped because B lies further down, B is
      // kept, A is inserted after it, and C is kept. `next` stays put on a removal, so the same
      // fresh row is tried against the following old one.
      ++next;
    } else if (at < rows_.size() && (!freshKeys.contains(rows_[at].key) || oldKeys.contains(fresh[next].key))) {
      // Gone, or out of order: a row that moved is dropped here and added
      // again where it now belongs.
      beginRemoveRows({}, static_cast<int>(at), static_cast<int>(at));
      oldKeys.erase(rows_[at].key);
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
      endRemoveRows();
    } else {
      // The row is new or was dropped earlier in the walk. Qt requires the begin call before the
      // data changes and the end call after it, here and for removals.
      beginInsertRows({}, static_cast<int>(at), static_cast<int>(at));
      rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(fresh[next]));
      endInsertRows();
      ++at;
      ++next;
    }
  }
  // Old rows past the last fresh one go in a single removal; an empty fresh list clears everything
  // this way. The last index is inclusive, hence the -1, and the check avoids announcing an empty
  // range.
  if (at < rows_.size()) {
    beginRemoveRows({}, static_cast<int>(at), static_cast<int>(rows_.size()) - 1);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at), rows_.end());
    endRemoveRows();
  }
}

}  // namespace sorvane
