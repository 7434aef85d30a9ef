// A list model of plain row records for QML repeaters. It tells its views only
// what really changed: a row replaced by an equal one notifies nobody, a
// changed row keeps its delegate (data changed, not removed and re-added) and
// reports only its changed roles. Lists whose rows have a key (a contact, a
// chat message) are replaced by key, so a row that moved keeps its delegate.
//
// A row type lists its fields once, and each field becomes a role of that name:
//   struct ChatMessage {
//     QString meta; QString text; bool mine = false;
//     bool operator==(const ChatMessage&) const = default;
//     static constexpr auto fields() {
//       return std::tuple{ui::field("meta", &ChatMessage::meta), ...};
//     }
//   };
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariant>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

namespace zavc::ui {

template <class Row, class T>
struct Field {
  const char* name;
  T Row::*member;
};

template <class Row, class T>
constexpr Field<Row, T> field(const char* name, T Row::*member) {
  return {name, member};
}

template <class Row>
class RowListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  static constexpr int k_first_role = Qt::UserRole + 1;
  static constexpr std::size_t k_field_count = std::tuple_size_v<decltype(Row::fields())>;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const std::size_t f = static_cast<std::size_t>(role - k_first_role);
    if (role < k_first_role || f >= k_field_count) return {};
    return field_value(rows_[static_cast<std::size_t>(index.row())], f, std::make_index_sequence<k_field_count>());
  }

  QHash<int, QByteArray> roleNames() const override {
    QHash<int, QByteArray> names;
    int role = k_first_role;
    std::apply([&](const auto&... f) { ((names.insert(role++, QByteArray(f.name))), ...); }, Row::fields());
    return names;
  }

  const std::vector<Row>& rows() const { return rows_; }
  int size() const { return static_cast<int>(rows_.size()); }

  // Replaces every row. Rows present before and after are compared in place
  // (changed ones report their changed roles); the surplus is added or
  // removed at the end.
  void set_rows(std::vector<Row> rows) {
    const std::size_t common = std::min(rows.size(), rows_.size());
    for (std::size_t i = 0; i < common; ++i) set_row(static_cast<int>(i), std::move(rows[i]));
    if (rows.size() < rows_.size()) {
      remove(static_cast<int>(rows.size()), static_cast<int>(rows_.size() - rows.size()));
    } else if (rows.size() > rows_.size()) {
      const int first = static_cast<int>(rows_.size());
      beginInsertRows(QModelIndex(), first, static_cast<int>(rows.size()) - 1);
      for (std::size_t i = common; i < rows.size(); ++i) rows_.push_back(std::move(rows[i]));
      endInsertRows();
    }
  }

  // Replaces every row, pairing old and new rows by `key` (a member pointer
  // or a function of the row): rows whose key is gone are removed, rows
  // found further down are moved up, new keys are inserted, and each kept
  // row reports only its changed roles. An equal list reports nothing. Of
  // rows sharing a key, they pair in order.
  template <class KeyFn>
  void set_rows_by_key(std::vector<Row> rows, KeyFn key) {
    using Key = std::decay_t<std::invoke_result_t<KeyFn&, const Row&>>;
    QSet<Key> wanted;
    for (const Row& r : rows) wanted.insert(std::invoke(key, r));
    // Gone rows leave first, from the end, a run of neighbours at a time.
    for (int end = size(); end > 0;) {
      if (wanted.contains(std::invoke(key, rows_[static_cast<std::size_t>(end - 1)]))) {
        --end;
        continue;
      }
      int first = end - 1;
      while (first > 0 && !wanted.contains(std::invoke(key, rows_[static_cast<std::size_t>(first - 1)]))) --first;
      remove(first, end - first);
      end = first;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const int at = static_cast<int>(i);
      const Key k = std::invoke(key, rows[i]);
      int found = -1;
      for (int j = at; j < size(); ++j) {
        if (std::invoke(key, rows_[static_cast<std::size_t>(j)]) == k) {
          found = j;
          break;
        }
      }
      if (found < 0) {
        insert(at, std::move(rows[i]));
        continue;
      }
      if (found != at) {
        beginMoveRows(QModelIndex(), found, found, QModelIndex(), at);
        std::rotate(rows_.begin() + at, rows_.begin() + found, rows_.begin() + found + 1);
        endMoveRows();
      }
      set_row(at, std::move(rows[i]));
    }
    // Rows of a repeated key beyond the new list's count.
    if (size() > static_cast<int>(rows.size()))
      remove(static_cast<int>(rows.size()), size() - static_cast<int>(rows.size()));
  }

  // Replaces one row; nothing is reported when the new row equals the old.
  void set_row(int i, Row row) {
    if (i < 0 || i >= size()) return;
    Row& old = rows_[static_cast<std::size_t>(i)];
    const QList<int> changed = changed_roles(old, row, std::make_index_sequence<k_field_count>());
    if (changed.isEmpty()) return;
    old = std::move(row);
    const QModelIndex at = index(i);
    Q_EMIT dataChanged(at, at, changed);
  }

  void insert(int i, Row row) {
    if (i < 0 || i > size()) i = size();
    beginInsertRows(QModelIndex(), i, i);
    rows_.insert(rows_.begin() + i, std::move(row));
    endInsertRows();
  }

  void append(Row row) { insert(size(), std::move(row)); }

  void remove(int first, int count = 1) {
    if (first < 0 || count <= 0 || first >= size()) return;
    count = std::min(count, size() - first);
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
    endRemoveRows();
  }

  void clear() { remove(0, size()); }

 private:
  template <std::size_t... I>
  static QVariant field_value(const Row& row, std::size_t f, std::index_sequence<I...>) {
    QVariant out;
    const auto fields = Row::fields();
    ((f == I ? (out = QVariant::fromValue(row.*(std::get<I>(fields).member)), 0) : 0), ...);
    return out;
  }

  template <std::size_t... I>
  static QList<int> changed_roles(const Row& a, const Row& b, std::index_sequence<I...>) {
    QList<int> out;
    const auto fields = Row::fields();
    ((a.*(std::get<I>(fields).member) == b.*(std::get<I>(fields).member)
          ? void()
          : out.append(k_first_role + static_cast<int>(I))),
     ...);
    return out;
  }

  std::vector<Row> rows_;
};

}  // namespace zavc::ui
