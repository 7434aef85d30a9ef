// The facade of the share picker: the window in which the host chooses a
// whole display or one program window to show. The controller fills the two
// lists (their thumbnails as they come), the mode and the first selection;
// the window tracks the selection and raises confirm, cancel, refresh and
// tab_changed. recompute() derives the texts and whether a pick may go.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QObject>
#include <QString>
#include <tuple>

#include "zavc/ui/list_model.hpp"
#include "zavc/ui/property.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::ui {

// One tile: a display or a program window.
struct PickerSource {
  QString title;
  QString subtitle;
  QImage thumbnail;
  bool has_thumbnail = false;
  bool is_shown = false;  // shown to the peer now
  bool is_window = false;
  bool operator==(const PickerSource&) const = default;
  static constexpr auto fields() {
    return std::tuple{
        field("title", &PickerSource::title),         field("subtitle", &PickerSource::subtitle),
        field("thumbnail", &PickerSource::thumbnail), field("has_thumbnail", &PickerSource::has_thumbnail),
        field("is_shown", &PickerSource::is_shown),   field("is_window", &PickerSource::is_window)};
  }
};
using PickerSourceModel = RowListModel<PickerSource>;

namespace picker_rules {
// The commit rule: something selected, and in change mode not what is shown.
bool can_confirm(bool has_selection, bool change_mode, bool selected_is_shown);
// Grid columns: the windows tab by the window's width, the displays tab by their count.
int columns(bool windows_tab, int screen_count, double window_width);
QString hint(bool has_selection, bool change_mode, const PickerSource& selected);
}  // namespace picker_rules

class SharePickerFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the share picker's controller makes it")

  Q_PROPERTY(QObject* screens READ screens CONSTANT)
  Q_PROPERTY(QObject* windows READ windows CONSTANT)
  ZAVC_UI_PROPERTY(bool, change_mode, false)
  ZAVC_UI_PROPERTY(QString, peer_name, {})
  ZAVC_UI_PROPERTY(QString, current_source_label, {})
  ZAVC_UI_PROPERTY(zavc::ui::states::PickerTab, current_tab, states::PickerTab::Screens)
  ZAVC_UI_PROPERTY(int, selected_tab, 0)
  ZAVC_UI_PROPERTY(int, selected_index, -1)
  ZAVC_UI_PROPERTY(bool, protected_display, false)
  ZAVC_UI_PROPERTY(int, quality, 1)
  ZAVC_UI_PROPERTY(double, window_width, 920)

  // Derived: written only by recompute().
  ZAVC_UI_PROPERTY(bool, has_selection, false)
  ZAVC_UI_PROPERTY(bool, can_confirm, false)
  // The hint (its text, icon and box) tells of the selection, else asks for one.
  ZAVC_UI_PROPERTY(bool, hint_on_selection, false)
  ZAVC_UI_PROPERTY(bool, selected_is_window, false)
  ZAVC_UI_PROPERTY(QString, hint_text, {})
  ZAVC_UI_PROPERTY(QString, title_text, {})
  ZAVC_UI_PROPERTY(int, columns, 2)
  ZAVC_UI_PROPERTY(int, visible_count, 0)
  ZAVC_UI_PROPERTY(int, screen_count, 0)
  ZAVC_UI_PROPERTY(int, window_count, 0)

 public:
  explicit SharePickerFacade(QObject* parent = nullptr);

  PickerSourceModel* screens() const { return screens_; }
  PickerSourceModel* windows() const { return windows_; }
  PickerSourceModel& list(int tab) const { return tab == 0 ? *screens_ : *windows_; }
  // The selected row, or an empty one.
  PickerSource selected() const;

  // A click on tile `index` of the visible tab selects it.
  Q_INVOKABLE void select(int index);
  // A double click: select, then confirm when allowed.
  Q_INVOKABLE void pick(int index);
  // The primary button and Return.
  Q_INVOKABLE void confirm_selected();
  Q_INVOKABLE void choose_tab(int tab);

 Q_SIGNALS:
  void confirm(int tab, int index);
  void cancel();
  void refresh();
  void tab_changed(int tab);
  void protected_toggled(bool on);

 private:
  Q_SLOT void recompute();

  PickerSourceModel* screens_ = new PickerSourceModel(this);
  PickerSourceModel* windows_ = new PickerSourceModel(this);
};

}  // namespace zavc::ui
