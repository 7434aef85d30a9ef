// The contacts page's facade (`main.contacts`): the contact list (filtered
// by the page's search), the people the directory search found, and whether
// an account is signed in. Actions several pages share (connect, copy, open
// a chat) are the main window's.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "zavc/ui/contact_rows.hpp"
#include "zavc/ui/property.hpp"

namespace zavc::ui {

class ContactsPageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  Q_PROPERTY(QAbstractItemModel* contacts_model READ contacts_model CONSTANT)
  Q_PROPERTY(QAbstractItemModel* people_search_results READ people_search_results CONSTANT)
  // Contacts in the book before the search filters them.
  ZAVC_UI_PROPERTY(int, contacts_count, 0)
  ZAVC_UI_PROPERTY(QString, people_search_status, {})
  ZAVC_UI_PROPERTY(bool, account_signed_in, false)
  // The search field's text; written before people_search_changed.
  ZAVC_UI_PROPERTY(QString, contacts_search_text, {})
  // Row counts of the two lists and the page's parts that follow them.
  ZAVC_UI_PROPERTY(int, contacts_shown_count, 0)
  ZAVC_UI_PROPERTY(int, people_found_count, 0)
  ZAVC_UI_PROPERTY(bool, contact_cards_shown, false)
  ZAVC_UI_PROPERTY(bool, directory_section_shown, false)

 public:
  explicit ContactsPageFacade(QObject* parent = nullptr);

  QAbstractItemModel* contacts_model() const { return contacts_; }
  QAbstractItemModel* people_search_results() const { return people_; }
  ContactEntryModel& contacts() { return *contacts_; }
  ContactRowModel& people() { return *people_; }

  // The card's record for the edit dialog; empty for a row out of range.
  Q_INVOKABLE QVariantMap contact_record(int row) const;

  // Adds a person the directory search found.
  Q_SIGNAL void add_contact_from_request(const QString& key, const QString& name);
  Q_SIGNAL void people_search_changed(const QString& text);

 private:
  void recount();

  ContactEntryModel* contacts_ = new ContactEntryModel(this);
  ContactRowModel* people_ = new ContactRowModel(this);
};

}  // namespace zavc::ui
