// The new-chat dialog's facade (`main.new_chat_dialog`): the group being
// made, the search, the people found and the two buttons.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractItemModel>
#include <QImage>
#include <QObject>
#include <QString>
#include <tuple>

#include "zavc/ui/list_model.hpp"
#include "zavc/ui/property.hpp"

namespace zavc::ui {

// One person of the dialog's list.
struct ChatCandidateRow {
  // The row's only identifier: there is no second, unformatted ID beside it.
  QString id_text;  // "482 913 053": handed back when the row is ticked
  QString letter;
  QString subtitle;
  QString name;
  QImage avatar;
  int hue = 0;
  bool has_avatar = false;
  bool selected = false;
  bool staff = false;

  // The tick counts too: a row with selected flipped no longer equals its earlier copy.
  bool operator==(const ChatCandidateRow&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("id_text", &ChatCandidateRow::id_text),
                      field("letter", &ChatCandidateRow::letter),
                      field("subtitle", &ChatCandidateRow::subtitle),
                      field("name", &ChatCandidateRow::name),
                      field("avatar", &ChatCandidateRow::avatar),
                      field("hue", &ChatCandidateRow::hue),
                      field("has_avatar", &ChatCandidateRow::has_avatar),
                      field("selected", &ChatCandidateRow::selected),
                      field("staff", &ChatCandidateRow::staff)};
  }
};
using ChatCandidateModel = RowListModel<ChatCandidateRow>;

// What the dialog shows for its mode, the number ticked and the search.
struct NewChatParts {
  QString title;
  QString subtitle;
  QString button_text;
  QString empty_text;
  // Default-made parts allow no sending and hide the name.
  bool can_send = false;
  bool name_shown = false;
  // One comparison covers all six values, which also share one change signal in the facade.
  bool operator==(const NewChatParts&) const = default;
};
// Mind the argument order: bool and int convert to each other silently, so a call with edits_group
// and selected swapped still compiles, and (true, 3) would arrive as (true, 1).
NewChatParts new_chat_parts(bool edits_group, int selected, bool searching, bool search_empty);

// State flows two ways here: the macro properties can be written from QML and C++, while the six
// values taken from parts_ have no setter and are read-only to QML. User actions leave as signals.
class NewChatDialogFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its dialogs")

  ZAVC_UI_PROPERTY(bool, new_chat_edits_group, false)
  ZAVC_UI_PROPERTY(int, new_chat_selected_count, 0)
  ZAVC_UI_PROPERTY(QString, new_chat_group_name, {})
  ZAVC_UI_PROPERTY(QString, new_chat_search_text, {})
  ZAVC_UI_PROPERTY(bool, new_chat_searching, false)
  ZAVC_UI_PROPERTY(QString, new_chat_text, {})
  Q_PROPERTY(QAbstractItemModel* new_chat_results READ new_chat_results CONSTANT)
  Q_PROPERTY(QString new_chat_title READ new_chat_title NOTIFY new_chat_parts_changed)
  Q_PROPERTY(QString new_chat_subtitle READ new_chat_subtitle NOTIFY new_chat_parts_changed)
  Q_PROPERTY(QString new_chat_button_text READ new_chat_button_text NOTIFY new_chat_parts_changed)
  Q_PROPERTY(QString new_chat_empty_text READ new_chat_empty_text NOTIFY new_chat_parts_changed)
  Q_PROPERTY(bool new_chat_can_send READ new_chat_can_send NOTIFY new_chat_parts_changed)
  Q_PROPERTY(bool new_chat_name_shown READ new_chat_name_shown NOTIFY new_chat_parts_changed)

 public:
  explicit NewChatDialogFacade(QObject* parent = nullptr);

  // The address of a member, the same for the dialog's whole life, which is what lets the property
  // be CONSTANT; changes to the rows have to be announced by the model itself.
  QAbstractItemModel* new_chat_results() { return &results_; }
  // The same model with its row type kept, for C++ code; being neither a property nor invokable,
  // it is not visible to QML.
  ChatCandidateModel& candidate_rows() { return results_; }

  QString new_chat_title() const { return parts_.title; }
  QString new_chat_subtitle() const { return parts_.subtitle; }
  QString new_chat_button_text() const { return parts_.button_text; }
  QString new_chat_empty_text() const { return parts_.empty_text; }
  bool new_chat_can_send() const { return parts_.can_send; }
  bool new_chat_name_shown() const { return parts_.name_shown; }

  Q_SIGNAL void close_new_chat();
  // Carries no arguments, so a handler has to get the typed name and the ticked people elsewhere,
  // such as from this facade.
  Q_SIGNAL void new_chat_send();
  // A row's tick (its id_text), and the search field's edit (its text).
  Q_SIGNAL void chat_selected(const QString& id);
  Q_SIGNAL void write_to_id(const QString& id);

 Q_SIGNALS:
  // Shared by six properties: one emission makes QML reread each bound one, even those that kept
  // their value. Emit it after parts_ holds the new values, or bindings read the old ones.
  void new_chat_parts_changed();

 private:
  void update_parts();

  // Destroyed as a member, before the QObject base deletes its remaining children, so being handed
  // the dialog as parent does not delete it twice.
  ChatCandidateModel results_{this};
  // Backs the six getters; assigning it alone does not refresh QML, which waits for
  // new_chat_parts_changed.
  NewChatParts parts_;
};

}  // namespace zavc::ui
