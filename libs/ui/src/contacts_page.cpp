/*
 * Turns contact entries into maps for QML and keeps the page's counts and visibility flags in step
 * with two list models. Row inserts, removals, resets and a changed search status all lead to the
 * same recount, which reads the models afresh instead of tracking differences.
 */
#include "zavc/ui/contacts_page.hpp"

namespace zavc::ui {

QVariantMap contact_record(const ContactEntry& entry) {
  QVariantMap out;
  // The fold inserts one key per descriptor in ContactEntry::fields(), so a field listed there
  // reaches the map without a change here.
  std::apply(
      [&](const auto&... f) { ((out.insert(QString::fromLatin1(f.name), QVariant::fromValue(entry.*f.member))), ...); },
      ContactEntry::fields());
  return out;
}

ContactsPageFacade::ContactsPageFacade(QObject* parent) : QObject(parent) {
  for (QAbstractItemModel* model :
       {static_cast<QAbstractItemModel*>(contacts_), static_cast<QAbstractItemModel*>(people_)}) {
    connect(model, &QAbstractItemModel::rowsInserted, this, &ContactsPageFacade::recount);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ContactsPageFacade::recount);
    connect(model, &QAbstractItemModel::modelReset, this, &ContactsPageFacade::recount);
  }
  connect(this, &ContactsPageFacade::people_search_status_changed, this, &ContactsPageFacade::recount);
}

QVariantMap ContactsPageFacade::contact_record(int row) const {
  if (row < 0 || row >= contacts_->size()) return {};
  return ui::contact_record(contacts_->rows()[static_cast<std::size_t>(row)]);
}

void ContactsPageFacade::recount() {
  set_contacts_shown_count(contacts_->size());
  set_people_found_count(people_->size());
  set_contact_cards_shown(contacts_->size() > 0);
  // With no people found, a status text alone keeps the section visible.
  set_directory_section_shown(people_->size() > 0 || !people_search_status_.isEmpty());
}

}  // namespace zavc::ui
