// The facades of the three question windows (connection request, call or
// control prompt, incoming files): what each window shows, the switches it
// hands back, and its callbacks. The window counts `seconds_left` down and
// raises `timed_out` at 0; its buttons and switches first ask click_allowed(),
// so that a click the remote side may have made answers nothing.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <functional>
#include <tuple>

#include "zavc/ui/list_model.hpp"
#include "zavc/ui/property.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::ui {

class QuestionFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the controller")
  ZAVC_UI_PROPERTY(int, seconds_left, 0)
  // The countdown's tick; tests shorten it.
  ZAVC_UI_PROPERTY(int, tick_ms, 1000)

 public:
  using QObject::QObject;

  // False while remote input may have made the click; without a guard true.
  Q_INVOKABLE bool click_allowed() const { return !click_guard_ || click_guard_(); }
  void set_click_guard(std::function<bool()> guard) { click_guard_ = std::move(guard); }

  Q_SIGNAL void accept();
  Q_SIGNAL void decline();
  // The countdown ran out: nobody answered.
  Q_SIGNAL void timed_out();
  // The title bar's close button.
  Q_SIGNAL void close_requested();

 private:
  std::function<bool()> click_guard_;
};

// The base named in full: the QML type registrar finds no base by its short name.
class CallPromptFacade : public zavc::ui::QuestionFacade {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the controller")
  ZAVC_UI_PROPERTY(QString, peer_name, {})
  ZAVC_UI_PROPERTY(zavc::ui::states::PromptKind, prompt_kind, PromptKind::Call)

 public:
  explicit CallPromptFacade(QObject* parent = nullptr) : QuestionFacade(parent) { set_seconds_left(45); }
};

class RequestWindowFacade : public zavc::ui::QuestionFacade {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the controller")
  ZAVC_UI_PROPERTY(QString, headline, {})
  ZAVC_UI_PROPERTY(QString, peer_id_text, {})
  ZAVC_UI_PROPERTY(QString, claimed_name, {})
  ZAVC_UI_PROPERTY(QString, route, {})
  ZAVC_UI_PROPERTY(QString, check_code, {})
  ZAVC_UI_PROPERTY(bool, is_call, false)
  ZAVC_UI_PROPERTY(bool, is_connection_request, true)
  ZAVC_UI_PROPERTY(bool, is_file_request, false)
  ZAVC_UI_PROPERTY(bool, can_trust, false)
  ZAVC_UI_PROPERTY(bool, allow_control, true)
  ZAVC_UI_PROPERTY(bool, allow_clipboard, true)
  ZAVC_UI_PROPERTY(bool, allow_files, false)
  ZAVC_UI_PROPERTY(bool, trust_device, false)

 public:
  explicit RequestWindowFacade(QObject* parent = nullptr) : QuestionFacade(parent) { set_seconds_left(75); }
};

// One offered file or folder.
struct IncomingFileItem {
  QString name;
  QString detail;
  bool is_folder = false;

  bool operator==(const IncomingFileItem&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("name", &IncomingFileItem::name), field("detail", &IncomingFileItem::detail),
                      field("is_folder", &IncomingFileItem::is_folder)};
  }
};
using IncomingFileModel = RowListModel<IncomingFileItem>;

class IncomingFilesFacade : public zavc::ui::QuestionFacade {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the controller")
  Q_PROPERTY(QAbstractItemModel* files READ files CONSTANT)
  ZAVC_UI_PROPERTY(QString, headline, {})
  ZAVC_UI_PROPERTY(QString, more_text, {})
  ZAVC_UI_PROPERTY(QString, total_text, {})
  ZAVC_UI_PROPERTY(QString, save_folder, {})
  ZAVC_UI_PROPERTY(bool, peer_is_old, false)
  ZAVC_UI_PROPERTY(bool, auto_accept, false)

 public:
  explicit IncomingFilesFacade(QObject* parent = nullptr) : QuestionFacade(parent) { set_seconds_left(120); }
  QAbstractItemModel* files() { return &files_; }
  IncomingFileModel& file_rows() { return files_; }

 private:
  IncomingFileModel files_;
};

}  // namespace zavc::ui
