#include "zavc/ui/share_picker.hpp"

#include <QMetaProperty>

namespace zavc::ui {

namespace picker_rules {

bool can_confirm(bool has_selection, bool change_mode, bool selected_is_shown) {
  if (!has_selection) return false;
  return !change_mode || !selected_is_shown;
}

int columns(bool windows_tab, int screen_count, double window_width) {
  if (!windows_tab) return screen_count >= 3 ? 3 : 2;
  const double w = window_width - 48;
  if (w > 820) return 4;
  if (w > 560) return 3;
  return 2;
}

QString hint(bool has_selection, bool change_mode, const PickerSource& selected) {
  if (!has_selection)
    return QStringLiteral("Щёлкните экран или окно, чтобы выбрать. Двойной щелчок — выбрать и сразу показать.");
  if (change_mode && selected.is_shown) return QStringLiteral("Это уже показывается. Выберите другой экран или окно.");
  if (selected.is_window)
    return QStringLiteral("Выбрано окно «") + selected.title +
           QStringLiteral(
               "». Собеседник увидит только его (в оранжевой рамке) и не сможет им управлять. "
               "Свернёте окно — показ встанет на паузу.");
  return QStringLiteral("Выбран ") + selected.title +
         QStringLiteral(". Собеседник увидит весь этот экран, в том числе уведомления и другие окна на нём.");
}

}  // namespace picker_rules

SharePickerFacade::SharePickerFacade(QObject* parent) : QObject(parent) {
  const QMetaObject* meta = metaObject();
  const int slot = meta->indexOfMethod("recompute()");
  const int first_derived = meta->indexOfProperty("has_selection");
  for (int i = meta->propertyOffset(); i < first_derived; ++i) {
    const QMetaProperty p = meta->property(i);
    if (p.hasNotifySignal()) QMetaObject::connect(this, p.notifySignalIndex(), this, slot);
  }
  for (PickerSourceModel* m : {screens_, windows_}) {
    connect(m, &QAbstractItemModel::dataChanged, this, &SharePickerFacade::recompute);
    connect(m, &QAbstractItemModel::modelReset, this, &SharePickerFacade::recompute);
    connect(m, &QAbstractItemModel::rowsInserted, this, &SharePickerFacade::recompute);
    connect(m, &QAbstractItemModel::rowsRemoved, this, &SharePickerFacade::recompute);
  }
  recompute();
}

PickerSource SharePickerFacade::selected() const {
  const auto& rows = list(selected_tab_).rows();
  if (selected_index_ < 0 || selected_index_ >= static_cast<int>(rows.size())) return {};
  return rows[static_cast<std::size_t>(selected_index_)];
}

void SharePickerFacade::select(int index) {
  set_selected_tab(static_cast<int>(current_tab_));
  set_selected_index(index);
}

void SharePickerFacade::pick(int index) {
  select(index);
  confirm_selected();
}

void SharePickerFacade::confirm_selected() {
  if (can_confirm_) Q_EMIT confirm(selected_tab_, selected_index_);
}

void SharePickerFacade::choose_tab(int tab) {
  set_current_tab(static_cast<PickerTab>(tab));
  Q_EMIT tab_changed(tab);
}

void SharePickerFacade::recompute() {
  const PickerSource s = selected();
  const bool has = selected_index_ >= 0 && !s.title.isEmpty();
  set_has_selection(has);
  set_can_confirm(picker_rules::can_confirm(has, change_mode_, s.is_shown));
  // What is shown now, selected on the other tab, is nothing to say under
  // this tab's tiles: the hint asks for a choice there.
  const bool on_other_tab = (selected_tab_ != 0) != (current_tab_ != PickerTab::Screens);
  const bool described = has && !(change_mode_ && s.is_shown && on_other_tab);
  set_hint_on_selection(described);
  set_selected_is_window(described && s.is_window);
  set_hint_text(picker_rules::hint(described, change_mode_, s));
  if (change_mode_) {
    set_title_text(current_source_label_.isEmpty() ? QStringLiteral("Что показывать вместо текущего?")
                                                   : QStringLiteral("Сейчас показывается: ") + current_source_label_);
  } else {
    set_title_text(peer_name_.isEmpty() ? QStringLiteral("Что показать собеседнику?")
                                        : QStringLiteral("Что показать: ") + peer_name_ + QStringLiteral("?"));
  }
  set_columns(picker_rules::columns(current_tab_ == PickerTab::Windows, screens_->size(), window_width_));
  set_visible_count(list(static_cast<int>(current_tab_)).size());
  set_screen_count(screens_->size());
  set_window_count(windows_->size());
}

}  // namespace zavc::ui
