// The file transfer page's facade (`main.files`): the received files and
// the page's open action (its refresh is the main window's page_selected).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "zavc/ui/property.hpp"

namespace zavc::ui {

class FileTransferPageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  ZAVC_UI_MODEL_PROPERTY(received_files)
  ZAVC_UI_PROPERTY(QString, received_files_summary, {})

 public:
  using QObject::QObject;

  Q_SIGNAL void open_files_window();
};

}  // namespace zavc::ui
