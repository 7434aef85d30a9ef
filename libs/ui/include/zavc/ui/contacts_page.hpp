// The contacts page's facade (`main.contacts`): the contact list, the people
// search and whether an account is signed in. Actions several pages share
// (connect, copy, open a chat) are the main window's.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "zavc/ui/property.hpp"

namespace zavc::ui {

class ContactsPageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  ZAVC_UI_MODEL_PROPERTY(contacts_model)
  ZAVC_UI_MODEL_PROPERTY(people_search_results)
  ZAVC_UI_PROPERTY(QString, people_search_status, {})
  ZAVC_UI_PROPERTY(bool, account_signed_in, false)

 public:
  using QObject::QObject;

  // Adds the person who asked to be a contact.
  Q_SIGNAL void add_contact_from_request(const QString& key, const QString& name);
  Q_SIGNAL void people_search_changed(const QString& text);
};

}  // namespace zavc::ui
