// The file transfer page's facade (`main.files`): the folder received files
// go to, the files received so far, and the page's two buttons (its refresh
// is also the main window's page_selected).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <tuple>

#include "zavc/ui/list_model.hpp"
#include "zavc/ui/property.hpp"

namespace zavc::ui {

// One received file: its name, and its size with its age.
struct ReceivedFileRow {
  QString name;
  QString detail;

  bool operator==(const ReceivedFileRow&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("name", &ReceivedFileRow::name), field("detail", &ReceivedFileRow::detail)};
  }
};
using ReceivedFileModel = RowListModel<ReceivedFileRow>;

class FileTransferPageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  ZAVC_UI_PROPERTY(QString, received_folder, {})
  Q_PROPERTY(QAbstractItemModel* received_files READ received_files CONSTANT)

 public:
  using QObject::QObject;

  QAbstractItemModel* received_files() { return &files_; }
  ReceivedFileModel& received_rows() { return files_; }

  Q_SIGNAL void refresh_received_files();
  Q_SIGNAL void open_received_folder();

 private:
  ReceivedFileModel files_{this};
};

}  // namespace zavc::ui
